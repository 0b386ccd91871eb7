/*
 * Tests ApplyPatches, which merges a facet's land and statics patch lists into its map and statics
 * files. PatchedWorldFixture builds a seeded random world and patch set, writes them into a world
 * folder, and gives both the request and the expected result through a reference model. The tests
 * run ApplyPatches into a new folder, in place, and from a base of another map number, then
 * compare the files. Damaged patch files must raise ApplyPatchesError naming the file, with
 * nothing written. A last test reads the sample patches back through FindMapPatchFiles and
 * ReadMapPatches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "io/byte_order.h"
#include "formats/map_patches.h"
#include "operations/patches/apply_patches.h"
#include "sample/sample_patches.h"
#include "sample/sample_world.h"
#include "support/patch_model.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;

// 48 blocks in all. The tests count 0 and 47 as inside and 48, -1 and 1000 as outside.
constexpr MapGeometry kPatchedWorld{64, 48};  // 8 x 6 blocks

// Appends value least significant byte first. Going through uint32_t turns -1 into four 0xFF
// bytes.
void PutI32(Bytes& bytes, std::int32_t value) {
    for (int k = 0; k < 4; ++k) {
        bytes.push_back(static_cast<std::uint8_t>(std::uint32_t(value) >> (8 * k)));
    }
}

// A base world of kPatchedWorld and patches over it: blocks listed twice (the later
// entry differing), numbers outside the map, statics blocks emptied both
// ways (lookup -1, length 0), records shared by two entries.
struct PatchedWorldFixture {
    test::TempDir dir;
    Bytes map;
    test::ModelPair statics;
    test::PatchFileBytes patches;

    // Every random byte comes from seed, so each seed yields the same world every run.
    explicit PatchedWorldFixture(std::uint32_t seed) {
        std::mt19937 random(seed);
        map.resize(std::size_t(kPatchedWorld.BlockCount()) * 196);
        for (std::uint8_t& byte : map) {
            byte = static_cast<std::uint8_t>(random());
        }
        statics = test::EncodeStatics(test::RandomStatics(kPatchedWorld, seed, 0.3), kPatchedWorld, seed);
        // Eleven land entries. 3, 17 and 25 appear twice, so their later data must win. 48, -1 and
        // 1000 lie outside. The inside blocks 0, 3, 17, 25 and 47 give the five counted in the
        // first test.
        const std::int32_t numbers[] = {3, 17, 3, 47, 48, -1, 0, 17, 1000, 25, 25};
        for (const std::int32_t number : numbers) {
            PutI32(patches.landList, number);
            // Every entry owns 196 bytes of data, even one outside the map, so entry k's data
            // starts at k * 196.
            for (int b = 0; b < 196; ++b) {
                patches.landData.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        // Ten statics entries. 5 and 9 repeat, and -7 and 48 lie outside, which leaves six
        // distinct blocks inside the map.
        const std::int32_t staticsNumbers[] = {5, 9, 5, 40, -7, 48, 9, 12, 30, 31};
        for (std::size_t k = 0; k < std::size(staticsNumbers); ++k) {
            PutI32(patches.staticsList, staticsNumbers[k]);
            const int records = int(random() % 5);
            // By default an entry points at the end of the data written so far, where its own
            // records are appended below.
            std::int32_t lookup = static_cast<std::int32_t>(patches.staticsData.size());
            std::int32_t length = records * 7;
            if (k == 6) {
                lookup = -1;  // block 9 emptied by its later entry
                length = 0;
            } else if (k == 8) {
                length = 0;  // emptied with a zero length
            } else if (k == 9) {
                lookup = 0;  // shares the first entry's records
                length = 14;
            }
            PutI32(patches.staticsIndex, lookup);
            PutI32(patches.staticsIndex, length);
            // Each index entry is 12 bytes: lookup, length and a third word filled at random.
            PutI32(patches.staticsIndex, int(random()));
            if (k != 6 && k != 8 && k != 9) {
                for (int r = 0; r < records; ++r) {
                    // Seven-byte records whose third and fourth bytes stay below 8.
                    const std::uint8_t record[7] = {
                        static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                        static_cast<std::uint8_t>(random() % 8), static_cast<std::uint8_t>(random() % 8),
                        static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                        static_cast<std::uint8_t>(random())};
                    patches.staticsData.insert(patches.staticsData.end(), record, record + 7);
                }
            }
        }
        // Entry 9 reads 14 bytes from offset 0, so the data is padded to 14 bytes whenever the
        // random records came out shorter.
        if (patches.staticsData.size() < 14) {
            patches.staticsData.resize(14, 1);
        }
        WriteWorld(dir.Path() / "world");
    }

    // Writes the facet 1 base files and all five patch files into world.
    void WriteWorld(const std::filesystem::path& world) const {
        std::filesystem::create_directories(world);
        test::WriteBytes((world / "map1.mul").string(), map);
        test::WriteBytes((world / "staidx1.mul").string(), statics.index);
        test::WriteBytes((world / "statics1.mul").string(), statics.data);
        // The names in other cases, as installers leave them.
        test::WriteBytes((world / "MAPDIFL1.MUL").string(), patches.landList);
        test::WriteBytes((world / "mapdif1.mul").string(), patches.landData);
        test::WriteBytes((world / "StaDifL1.mul").string(), patches.staticsList);
        test::WriteBytes((world / "stadifi1.mul").string(), patches.staticsIndex);
        test::WriteBytes((world / "stadif1.mul").string(), patches.staticsData);
    }

    // Targets facet 1 of the fixture's world with its geometry, writes to to, and keeps the
    // journal in the fixture's directory.
    ApplyPatchesRequest Request(const std::filesystem::path& to) const {
        ApplyPatchesRequest request;
        request.world = dir.Path() / "world";
        request.facet = 1;
        request.to = to;
        request.geometry = kPatchedWorld;
        request.journalDirectory = dir.Path() / "journal";
        return request;
    }

    // The model is built from the same inputs the fixture wrote. Land must match byte for byte,
    // and statics must match once decoded.
    void ExpectPatched(const std::filesystem::path& folder) const {
        const test::PatchedModel model =
            test::ModelPatchedWorld(kPatchedWorld, map, statics.index, statics.data, patches);
        const Bytes index = test::ReadBytes((folder / "staidx1.mul").string());
        const Bytes data = test::ReadBytes((folder / "statics1.mul").string());
        EXPECT_EQ(test::ReadBytes((folder / "map1.mul").string()), model.land);
        EXPECT_EQ(test::DecodeStatics(index, data, kPatchedWorld), model.statics);
        // The base data stays as it was; every entry points inside the data.
        ASSERT_GE(data.size(), statics.data.size());
        EXPECT_TRUE(std::equal(statics.data.begin(), statics.data.end(), data.begin()));
        // A lookup of 0xFFFFFFFF marks a block without statics. The sum is taken in 64 bits so
        // lookup plus length cannot wrap.
        for (std::size_t at = 0; at + 12 <= index.size(); at += 12) {
            const std::uint32_t lookup = LoadU32Le(index.data() + at);
            const std::uint32_t length = LoadU32Le(index.data() + at + 4);
            if (lookup != 0xFFFFFFFFu) {
                EXPECT_LE(std::uint64_t(lookup) + length, data.size()) << at / 12;
            }
        }
    }
};

// The seeds change only the random bytes. The block numbers, and so the summary counts, stay
// fixed.
TEST(MapPatchesTest, NewFilesHoldTheBaseWithTheLastEntryOfEveryBlock) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        PatchedWorldFixture world(seed);
        const std::filesystem::path out = world.dir.Path() / "out";
        std::filesystem::create_directories(out);
        const ApplyPatchesSummary summary = ApplyPatches(world.Request(out));
        world.ExpectPatched(out);
        EXPECT_FALSE(summary.inPlace);
        EXPECT_EQ(summary.landBlocksPatched, 5u);      // 0, 3, 17, 25, 47
        EXPECT_EQ(summary.staticsBlocksReplaced, 6u);  // 5, 9, 12, 30, 31, 40
        EXPECT_EQ(summary.blocksOutside, 3u + 2u);  // 48, -1, 1000; -7, 48
        // The world's own files are untouched.
        EXPECT_EQ(test::ReadBytes((world.dir.Path() / "world" / "map1.mul").string()), world.map);
    }
}

TEST(MapPatchesTest, InPlaceChangesTheWorldsOwnFilesAndADryRunNothing) {
    PatchedWorldFixture world(4);
    const std::filesystem::path own = world.dir.Path() / "world";
    ApplyPatchesRequest request = world.Request(own);
    request.dryRun = true;
    // A dry run still reports in-place work but leaves the base files as they were.
    EXPECT_TRUE(ApplyPatches(request).inPlace);
    EXPECT_EQ(test::ReadBytes((own / "map1.mul").string()), world.map);
    EXPECT_EQ(test::ReadBytes((own / "statics1.mul").string()), world.statics.data);
    request.dryRun = false;
    ApplyPatches(request);
    world.ExpectPatched(own);
}

TEST(MapPatchesTest, ABaseOfAnotherNumberGoesIntoNewFilesOfThePatchedNumber) {
    PatchedWorldFixture world(5);
    const std::filesystem::path old = world.dir.Path() / "old";
    std::filesystem::create_directories(old);
    // An older client: Trammel is map0 with the patches of map 1.
    test::WriteBytes((old / "map0.mul").string(), world.map);
    test::WriteBytes((old / "staidx0.mul").string(), world.statics.index);
    test::WriteBytes((old / "statics0.mul").string(), world.statics.data);
    // Copies the patch files under their mixed-case names and skips the facet 1 base files, so the
    // outputs do not exist yet.
    for (const auto& entry : std::filesystem::directory_iterator(world.dir.Path() / "world")) {
        const std::string name = entry.path().filename().string();
        if (name != "map1.mul" && name != "staidx1.mul" && name != "statics1.mul") {
            std::filesystem::copy_file(entry.path(), old / entry.path().filename());
        }
    }
    ApplyPatchesRequest request = world.Request(old);
    request.world = old;
    // base = 0 reads the map0 files, while facet 1 still selects the patches and names the output
    // files.
    request.base = 0;
    ApplyPatches(request);
    world.ExpectPatched(old);
    EXPECT_EQ(test::ReadBytes((old / "map0.mul").string()), world.map);
    // Run again, the files it would write exist: refused, nothing changes.
    const Bytes before = test::ReadBytes((old / "map1.mul").string());
    EXPECT_THROW(ApplyPatches(request), ApplyPatchesError);
    EXPECT_EQ(test::ReadBytes((old / "map1.mul").string()), before);
}

TEST(MapPatchesTest, DamagedPatchesAreRefusedNamingTheFileAndEntryWithNothingWritten) {
    struct Case {
        const char* name;
        const char* file;  // the file damaged, in the world folder
        void (*damage)(test::PatchFileBytes&);
        const char* expected;  // part of the message
    };
    // Entry 11 (block 25) is the only land entry cut short by one byte. Dropping 12 index bytes
    // loses statics entry 10 (block 31). Data of 13 bytes leaves entry 10, which reads 14 bytes
    // from offset 0, past the end.
    const Case cases[] = {
        {"land list cut", "MAPDIFL1.MUL", [](test::PatchFileBytes& p) { p.landList.pop_back(); },
         "MAPDIFL1.MUL"},
        {"statics list cut", "StaDifL1.mul",
         [](test::PatchFileBytes& p) { p.staticsList.erase(p.staticsList.end() - 2, p.staticsList.end()); },
         "not a multiple of 4"},
        {"land data short", "mapdif1.mul",
         [](test::PatchFileBytes& p) { p.landData.erase(p.landData.end() - 1, p.landData.end()); },
         "entry 11 of 11 (block 25)"},
        {"statics index short", "stadifi1.mul",
         [](test::PatchFileBytes& p) { p.staticsIndex.erase(p.staticsIndex.end() - 12, p.staticsIndex.end()); },
         "entry 10 of 10 (block 31)"},
        {"entry past the data", "stadif1.mul",
         [](test::PatchFileBytes& p) { p.staticsData.resize(13); },
         "points past the end of stadif1.mul"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchedWorldFixture world(6);
        test::PatchFileBytes damaged = world.patches;
        c.damage(damaged);
        const std::filesystem::path own = world.dir.Path() / "world";
        // All five patch files are rewritten from the damaged copy, so the four undamaged ones
        // keep their bytes.
        const Bytes* bytes[] = {&damaged.landList, &damaged.landData, &damaged.staticsList,
                                &damaged.staticsIndex, &damaged.staticsData};
        const char* names[] = {"MAPDIFL1.MUL", "mapdif1.mul", "StaDifL1.mul", "stadifi1.mul",
                               "stadif1.mul"};
        for (int k = 0; k < 5; ++k) {
            test::WriteBytes((own / names[k]).string(), *bytes[k]);
        }
        // The out-of-place pass runs first and creates out, so is_empty can still check it during
        // the in-place pass.
        for (const bool inPlace : {false, true}) {
            const std::filesystem::path to = inPlace ? own : world.dir.Path() / "out";
            std::filesystem::create_directories(to);
            try {
                ApplyPatches(world.Request(to));
                ADD_FAILURE() << "no error";
            } catch (const ApplyPatchesError& failure) {
                EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos)
                    << failure.what();
                EXPECT_NE(std::string(failure.what()).find(c.file), std::string::npos)
                    << failure.what();
            }
            // A refused run must leave out empty and the world's base files unchanged in both
            // passes.
            EXPECT_TRUE(std::filesystem::is_empty(world.dir.Path() / "out"));
            EXPECT_EQ(test::ReadBytes((own / "map1.mul").string()), world.map);
            EXPECT_EQ(test::ReadBytes((own / "statics1.mul").string()), world.statics.data);
            EXPECT_EQ(test::ReadBytes((own / "staidx1.mul").string()), world.statics.index);
        }
    }
}

TEST(MapPatchesTest, TheSamplePatchesCoverTheirSquareWithTheDirtBlockLast) {
    test::TempDir dir;
    SampleWorldOptions options;
    // 256 x 256 cells make 32 x 32 blocks.
    options.geometry = {256, 256};
    options.mapNumber = 2;
    WriteSampleWorld(dir.Path(), options);
    const SamplePatchSummary written = WriteSamplePatches(dir.Path(), options.geometry, 2);
    // 257 land entries read back as 256 distinct blocks, for land and statics alike.
    EXPECT_EQ(written.landEntries, 16u * 16u + 1u);
    const MapPatches patches = ReadMapPatches(FindMapPatchFiles(dir.Path(), 2), options.geometry);
    ASSERT_EQ(patches.landBlocks.size(), 256u);
    EXPECT_EQ(patches.staticsBlocks.size(), 256u);
    const std::int64_t first = options.geometry.BlockNumber(4, 4);
    // landBlocks and landBytes run in parallel, with 196 bytes per block.
    const auto at = std::find(patches.landBlocks.begin(), patches.landBlocks.end(), first);
    ASSERT_NE(at, patches.landBlocks.end());
    const std::size_t k = std::size_t(at - patches.landBlocks.begin());
    // The tile of the block's first cell sits in bytes 4 and 5 after the block header, low byte
    // first.
    const std::uint16_t tile = static_cast<std::uint16_t>(patches.landBytes[k * 196 + 4] |
                                                          patches.landBytes[k * 196 + 5] << 8);
    EXPECT_GE(tile, kSamplePatchDirtTile);
    EXPECT_LT(tile, kSamplePatchDirtTile + 4);
}

}  // namespace
}  // namespace kestrel
