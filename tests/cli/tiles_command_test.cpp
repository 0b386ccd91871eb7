/*
 * End-to-end tests of the tile checks, remapping, statics cleaning and missing-tile rendering, run
 * in-process through RunCli with captured streams. The fixture builds two sample worlds with
 * make-sample in a temporary directory: "from" as the source and "to" as a destination whose
 * folder also serves as the client and lacks some art. Each test drives one or more commands and
 * compares the written files byte for byte against models from the support headers, or searches
 * the captured text for exact messages. Refusals are checked to leave every destination file
 * unchanged, and the clean-statics test relies on the journal kept under the state directory for
 * undo.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cli/cli_app.h"
#include "formats/map_geometry.h"
#include "sample/sample_client.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"
#include "support/tile_model.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::TempDir;

// Exit status plus everything the command wrote to standard output and standard error.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line with string streams in place of the console, so tests can search the text;
// the status is passed through as RunCli returns it.
Outcome RunKestrel(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Formats an id the way the commands name tiles, with four upper-case hex digits: 4 gives "0x0004"
// and 3278 gives "0x0CCE". The eight-byte buffer fits "0x", four digits and the terminator, which
// covers any 16-bit id.
std::string Hex(int id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

// Matches the "--size 128x96" given to make-sample; kWhole is the inclusive area x 0..127, y
// 0..95, the same bounds Transplant passes on the command line.
constexpr MapGeometry kSize{128, 96};
constexpr test::ModelArea kWhole{0, 127, 0, 95};

// A source world and a destination world whose client (its own folder) lacks
// the art of some tiles the source uses; the journal kept in the test's
// directory.
class TilesCommandTest : public ::testing::Test {
protected:
    // XDG_STATE_HOME is pointed into the test directory before any command runs, so the journal
    // that undo reads is private to this test.
    TilesCommandTest() {
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        Make("from", {"--seed", "7"});
        // Different seeds give the two worlds different contents; --art-gaps leaves some land and
        // item art out of the destination's client files.
        Make("to", {"--seed", "8", "--art-gaps"});
    }

    // Creates a 128x96 sample world in its own folder; the extra arguments are appended after the
    // size.
    void Make(const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> arguments = {"make-sample", dir.File(name), "--size", "128x96"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const Outcome made = RunKestrel(arguments);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // The whole source map onto the destination's, land and statics.
    std::vector<std::string> Transplant(std::vector<std::string> more) const {
        // A zero offset over the full area makes each destination cell correspond to the same
        // source cell, and the destination folder is also the client checked for art.
        std::vector<std::string> arguments = {
            "transplant", "--from",  dir.File("from"), "--to",      dir.File("to"),
            "--min-x",    "0",       "--max-x",        "127",       "--min-y",
            "0",          "--max-y", "95",             "--off-x",   "0",
            "--off-y",    "0",       "--off-z",        "0",         "--from-size",
            "128x96",     "--to-size", "128x96",       "--client",  dir.File("to")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // The land file, statics index and statics data in that fixed order; tests index the result by
    // position (0 land, 1 index, 2 data).
    std::vector<Bytes> World(const std::string& name) const {
        return {ReadBytes(dir.File(name + "/map0.mul")), ReadBytes(dir.File(name + "/staidx0.mul")),
                ReadBytes(dir.File(name + "/statics0.mul"))};
    }

    TempDir dir;
};

// Counts every land tile and item graphic the source uses, so the refusal's per-tile counts can be
// checked against independently computed numbers.
TEST_F(TilesCommandTest, ATransplantIsRefusedNamingEveryMissingTileWithItsCount) {
    const std::vector<Bytes> before = World("to");
    const std::vector<Bytes> source = World("from");
    const auto land = test::CountLandTiles(source[0], kSize, kWhole);
    const auto items =
        test::CountItemGraphics(test::DecodeStatics(source[1], source[2], kSize), kWhole);

    const Outcome refused = RunKestrel(Transplant({}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(World("to"), before) << "nothing may be written";
    // Counts the gap tiles the source actually uses; only those can be named in the refusal.
    int named = 0;
    for (const std::uint16_t id : SampleArtGapLand()) {
        if (land.contains(id)) {
            ++named;
            // The message puts two spaces between the id and "no art", and the cell count appears
            // separately.
            EXPECT_NE(refused.err.find("land " + Hex(id) + "  no art"), std::string::npos)
                << refused.err;
            EXPECT_NE(refused.err.find(std::to_string(land.at(id)) + " cells"), std::string::npos)
                << Hex(id) << ": " << refused.err;
        }
    }
    for (const std::uint16_t id : SampleArtGapItems()) {
        if (items.contains(id)) {
            ++named;
            EXPECT_NE(refused.err.find("item " + Hex(id) + "  no art"), std::string::npos)
                << refused.err;
            EXPECT_NE(refused.err.find(std::to_string(items.at(id)) + " statics"),
                      std::string::npos)
                << Hex(id) << ": " << refused.err;
        }
    }
    // Two land gaps plus two item gaps: every tile left out of the client must occur in the
    // source, or the refusal is not fully exercised.
    EXPECT_EQ(named, 4) << "the sample must use every tile its art gaps leave out";
    // The check command lists the same.
    const Outcome check = RunKestrel({"check", "--from", dir.File("from"), "--client",
                                      dir.File("to"), "--from-size", "128x96"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.out.find("The destination lacks 2 land tiles and 2 item graphics."),
              std::string::npos)
        << check.out;
}

TEST_F(TilesCommandTest, WithARemapTheWrittenWorldIsTheSourcesWithExactlyTheRemappedIds) {
    const std::vector<Bytes> before = World("to");
    const std::vector<Bytes> source = World("from");
    // The table allows whole-line and trailing "#" comments, and a range such as 0x1363-0x1365
    // sends each id in it to one target.
    test::WriteText(dir.File("remap.txt"),
                    "# stand-ins for the tiles the client lacks\n"
                    "land 0x0004 -> 0x0003\n"
                    "land 0x0006 -> 0x0005   # grass too\n"
                    "item 0x0CCE -> 0x0CCD\n"
                    "item 0x1363-0x1365 -> 0x1366\n");
    // The same rules as the file, land pairs first and item pairs second, with the range written
    // out as three separate entries.
    const test::ModelRemap remap{{{0x0004, 0x0003}, {0x0006, 0x0005}},
                                 {{0x0CCE, 0x0CCD}, {0x1363, 0x1366}, {0x1364, 0x1366},
                                  {0x1365, 0x1366}}};

    // A dry run must report what it would remap yet leave all three destination files untouched.
    const Outcome dry = RunKestrel(Transplant({"--remap", dir.File("remap.txt"), "--dry-run"}));
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("Remapped: "), std::string::npos) << dry.out;
    EXPECT_EQ(World("to"), before);

    const Outcome done = RunKestrel(Transplant({"--remap", dir.File("remap.txt")}));
    ASSERT_EQ(done.status, 0) << done.err;
    const std::vector<Bytes> after = World("to");
    EXPECT_EQ(after[0], test::ExpectedRemappedLand(source[0], kSize, before[0], kSize, kWhole, 0,
                                                   0, remap));
    // Filled in by ExpectedTransplant; its values are not checked here.
    test::ModelCounts counts;
    // Expected statics: the model transplant of source onto destination first, then the remap
    // applied over the whole area.
    const test::CellStatics expected = test::RemapStaticsIn(
        test::ExpectedTransplant(test::DecodeStatics(source[1], source[2], kSize), kSize,
                                 test::DecodeStatics(before[1], before[2], kSize), kSize,
                                 {0, 127, 0, 95, 0, 0, 0}, counts),
        kWhole, remap);
    EXPECT_EQ(test::DecodeStatics(after[1], after[2], kSize), expected);
    // Checks that the written index and data still agree as a pair.
    EXPECT_EQ(test::StaticsPairProblem(after[1], after[2], kSize), std::nullopt);
}

TEST_F(TilesCommandTest, ABadRemapTableIsRefusedWithItsLineAndNothingIsWritten) {
    // Each case pairs a table with the text expected right after its path, so messages read
    // "path:line: message"; a cycle is reported on its first line, and a rule overlapping an
    // earlier one names both lines.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"land 0x0004 -> 0x0003\nfoo 1 -> 2\n", ":2: unknown word 'foo'"},
        {"land 0x0004 0x0003\n", ":1: no '->'"},
        {"land 0x10000 -> 0x0003\n", ":1: 'land 0x10000 -> 0x0003' is not a rule"},
        {"land 0x0003 -> 0x0005\nland 0x0005 -> 0x0003\n", ":1: the rules make a cycle through land 0x0003"},
        {"# comment\n\nland 0x0004 -> 0x0006\n",
         ":3: the target land 0x0006 is one the destination client lacks (no art)"},
        {"item 0x40FF-0x4000 -> 0x0CCD\n", ":1: the range 0x40FF-0x4000 ends before it starts"},
        {"item 0x1364 -> 0x1363\nitem 0x1360-0x1370 -> 0x1363\n",
         ":2: item 0x1364 already has a rule, on line 1"},
    };
    const std::vector<Bytes> before = World("to");
    // Every case reuses one file name and must leave the destination exactly as it was before the
    // loop.
    for (const auto& bad : cases) {
        test::WriteText(dir.File("remap.txt"), bad.text);
        const Outcome refused = RunKestrel(Transplant({"--remap", dir.File("remap.txt")}));
        EXPECT_EQ(refused.status, 1) << bad.text;
        EXPECT_NE(refused.err.find(dir.File("remap.txt") + bad.message), std::string::npos)
            << bad.text << " gave " << refused.err;
        EXPECT_EQ(World("to"), before) << bad.text;
    }
    // A table that cannot be read is refused with its file name in the message.
    const Outcome unreadable = RunKestrel(Transplant({"--remap", dir.File("none.txt")}));
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("none.txt"), std::string::npos) << unreadable.err;
}

// Walks one client folder through successive faults, repairing each before introducing the next.
TEST_F(TilesCommandTest, ABadClientFolderIsNamedWithTheReason) {
    // An empty folder fails first on the missing tiledata.mul.
    std::filesystem::create_directory(dir.File("client"));
    const auto check = [&] {
        return RunKestrel({"check", "--from", dir.File("from"), "--client", dir.File("client"),
                           "--from-size", "128x96"});
    };
    Outcome outcome = check();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("has no tiledata.mul"), std::string::npos) << outcome.err;

    const Bytes tiles = ReadBytes(dir.File("to/tiledata.mul"));
    // One byte short makes the length match neither tiledata layout, and the message quotes that
    // length.
    test::WriteBytes(dir.File("client/tiledata.mul"), Bytes(tiles.begin(), tiles.end() - 1));
    outcome = check();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("tiledata.mul: its length of " + std::to_string(tiles.size() - 1) +
                               " bytes fits neither tiledata layout"),
              std::string::npos)
        << outcome.err;

    test::WriteBytes(dir.File("client/tiledata.mul"), tiles);
    const Bytes index = ReadBytes(dir.File("to/artidx.mul"));
    // Cutting 12 bytes removes one index entry, dropping the count from 81920 to 81919; art.mul is
    // copied so the index is the remaining fault.
    test::WriteBytes(dir.File("client/artidx.mul"), Bytes(index.begin(), index.end() - 12));
    std::filesystem::copy_file(dir.File("to/art.mul"), dir.File("client/art.mul"));
    outcome = check();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("artidx.mul: it holds 81919 entries, fewer than the 81920"),
              std::string::npos)
        << outcome.err;

    // A folder that does not exist is reported even without --from-size.
    outcome = RunKestrel({"check", "--from", dir.File("from"), "--client", dir.File("nowhere")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(dir.File("nowhere") + " is not a folder that can be read"),
              std::string::npos)
        << outcome.err;

    // 128 is one past the last column of a 128-wide map; status 2 marks a bad command line, as
    // opposed to 1 for a refused operation.
    outcome = RunKestrel({"check", "--from", dir.File("from"), "--client", dir.File("to"),
                          "--from-size", "128x96", "--max-x", "128"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("--max-x: "), std::string::npos) << outcome.err;
}

// copy-map and copy-statics apply the same art check as transplant, and the same --missing and
// --remap options.
TEST_F(TilesCommandTest, CopyMapAndCopyStaticsRefuseMissingTilesAndRemapThem) {
    const auto copyMap = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = {
            "copy-map", "--source-map", dir.File("from/map0.mul"), "--dest-map",
            dir.File("to/map0.mul"), "--min-x", "0", "--max-x", "127", "--min-y", "0",
            "--max-y", "95", "--off-x", "0", "--off-y", "0", "--off-z", "0",
            "--source-size", "128x96", "--dest-size", "128x96", "--client", dir.File("to")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return RunKestrel(arguments);
    };
    const Bytes before = ReadBytes(dir.File("to/map0.mul"));
    Outcome outcome = copyMap({});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("land 0x0004  no art"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadBytes(dir.File("to/map0.mul")), before);
    // With --missing keep the ids are copied unchanged, and over the full area at zero offset the
    // destination map becomes identical to the source.
    outcome = copyMap({"--missing", "keep"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadBytes(dir.File("to/map0.mul")), ReadBytes(dir.File("from/map0.mul")));

    // copy-statics writes the remapped graphics into the items script.
    test::WriteText(dir.File("remap.txt"), "item 0x0CCE -> 0x0CCD\nitem 0x1364 -> 0x1363\n");
    const auto copyStatics = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = {
            "copy-statics", "--statics-index", dir.File("from/staidx0.mul"), "--statics-data",
            dir.File("from/statics0.mul"), "--source-map", dir.File("from/map0.mul"),
            "--items", dir.File("items.wsc"), "--min-x", "0", "--max-x", "127", "--min-y", "0",
            "--max-y", "95", "--off-x", "0", "--off-y", "0", "--off-z", "0", "--source-size",
            "128x96", "--client", dir.File("to")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return RunKestrel(arguments);
    };
    // Refused without a remap or keep, and the items script is not created at all.
    outcome = copyStatics({});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("items.wsc")));
    outcome = copyStatics({"--remap", dir.File("remap.txt")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string remapped = test::ReadText(dir.File("items.wsc"));
    // Rerunning with keep overwrites the script with unremapped graphics, the baseline for the
    // comparison.
    outcome = copyStatics({"--missing", "keep"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string kept = test::ReadText(dir.File("items.wsc"));
    // The scripts differ only where the graphics were remapped.
    std::string expected = kept;
    // The script writes graphics in decimal: 0x0CCE is 3278, 0x0CCD is 3277, 0x1364 is 4964 and
    // 0x1363 is 4963.
    for (const auto& [from, to] : {std::pair{"3278", "3277"}, std::pair{"4964", "4963"}}) {
        // Matches whole "ID n" lines ending in CRLF and replaces the four digits after "ID "; the
        // replacement has the same length, and the replaced line no longer matches, so the search
        // moves on.
        for (std::size_t at = 0; (at = expected.find("ID " + std::string(from) + "\r\n", at)) !=
                                 std::string::npos;) {
            expected.replace(at + 3, 4, to);
        }
    }
    EXPECT_NE(kept, remapped);
    EXPECT_TRUE(remapped == expected) << "the remapped script differs elsewhere too";
}

// A world whose statics carry duplicates, records past the block's edge and a
// graphic past an older client's table, cleaned and the cleaning undone.
TEST_F(TilesCommandTest, CleanStaticsRemovesTheSeededDefectsAndUndoRestoresThemByteForByte) {
    // The "old" world is used only as a client; its older tiledata gives a smaller item table, so
    // graphic 0x5000 is out of range.
    Make("old", {"--seed", "9", "--old-tiledata"});
    const Bytes index = ReadBytes(dir.File("from/staidx0.mul"));
    const Bytes data = ReadBytes(dir.File("from/statics0.mul"));
    // Rebuilt block by block with the defects appended to some blocks.
    Bytes seededIndex = index;
    Bytes seededData;
    int duplicates = 0;
    int pastSeven = 0;
    int pastTable = 0;
    // Little-endian 32-bit read and write of an index field.
    const auto load = [](const Bytes& bytes, std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                          (bytes[at + 3] << 24));
    };
    const auto store = [](Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (int k = 0; k < 4; ++k) {
            bytes[at + std::size_t(k)] = static_cast<std::uint8_t>(value >> (8 * k));
        }
    };
    // Index entries are 12 bytes: a data offset, a length and four more bytes left as they are.
    for (std::size_t block = 0; block < index.size() / 12; ++block) {
        const std::uint32_t lookup = load(index, block * 12);
        // An offset of 0xFFFFFFFF marks an empty block, which stays empty.
        if (lookup == 0xFFFFFFFFu) {
            continue;
        }
        const std::uint32_t length = load(index, block * 12 + 4);
        // The block's new offset in the repacked data.
        const std::size_t start = seededData.size();
        seededData.insert(seededData.end(), data.begin() + lookup, data.begin() + lookup + length);
        // Records are 7 bytes, and every fifth block, starting with block 0, gets two extra copies
        // of its first record.
        if (block % 5 == 0) {  // the block's first record twice more
            for (int k = 0; k < 2; ++k) {
                seededData.insert(seededData.end(), data.begin() + lookup,
                                  data.begin() + lookup + 7);
            }
            duplicates += 2;
        } else if (block % 5 == 1) {
            Bytes record(data.begin() + lookup, data.begin() + lookup + 7);
            // Byte 2 is taken as the in-block x; 8 + block % 9 ranges from 8 to 16.
            record[2] = static_cast<std::uint8_t>(8 + block % 9);  // x past 7
            seededData.insert(seededData.end(), record.begin(), record.end());
            // The second record keeps x in range at 3 and puts y at 12 instead.
            record[2] = 3;
            record[3] = 12;  // y past 7
            seededData.insert(seededData.end(), record.begin(), record.end());
            pastSeven += 2;
        } else if (block % 5 == 2) {
            Bytes record(data.begin() + lookup, data.begin() + lookup + 7);
            // The graphic is stored little-endian in bytes 0 and 1, so 0x00, 0x50 gives 0x5000.
            record[0] = 0x00;
            record[1] = 0x50;  // graphic 0x5000, past 16384 items
            seededData.insert(seededData.end(), record.begin(), record.end());
            ++pastTable;
        }
        // The entry now points at the block's new place and its length includes the appended
        // records.
        store(seededIndex, block * 12, static_cast<std::uint32_t>(start));
        store(seededIndex, block * 12 + 4, static_cast<std::uint32_t>(seededData.size() - start));
    }
    // Guarantees each kind of defect was seeded, so the counts checked below are not zero.
    ASSERT_GT(duplicates, 0);
    ASSERT_GT(pastSeven, 0);
    ASSERT_GT(pastTable, 0);
    test::WriteBytes(dir.File("from/staidx0.mul"), seededIndex);
    test::WriteBytes(dir.File("from/statics0.mul"), seededData);

    const std::vector<std::string> clean = {"clean-statics", "--world", dir.File("from"), "--size",
                                            "128x96", "--client", dir.File("old")};
    // The dry run must leave the seeded data exactly as written.
    std::vector<std::string> dryRun = clean;
    dryRun.push_back("--dry-run");
    const Outcome dry = RunKestrel(dryRun);
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(ReadBytes(dir.File("from/statics0.mul")), seededData);

    const Outcome cleaned = RunKestrel(clean);
    ASSERT_EQ(cleaned.status, 0) << cleaned.err;
    // Past the first line the dry and real reports must be identical; only the heading may differ.
    EXPECT_EQ(dry.out.substr(dry.out.find('\n')), cleaned.out.substr(cleaned.out.find('\n')));
    for (const auto& [label, count] :
         {std::pair{"exact duplicates:", duplicates}, std::pair{"in-block x or y past 7:", pastSeven},
          std::pair{"graphics past the client's table:", pastTable}}) {
        // Each label is indented by two spaces and padded to 38 columns, with the count and a
        // newline after it.
        std::string line = std::string("  ") + label;
        line.resize(38, ' ');
        EXPECT_NE(cleaned.out.find(line + std::to_string(count) + "\n"), std::string::npos)
            << label << "\n" << cleaned.out;
    }
    // The defects were appended, so what is left is the sample's own pair.
    EXPECT_EQ(ReadBytes(dir.File("from/staidx0.mul")), index);
    EXPECT_EQ(ReadBytes(dir.File("from/statics0.mul")), data);

    // With no path, undo takes the newest change recorded under the state directory set in the
    // fixture.
    const Outcome undone = RunKestrel({"undo"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(ReadBytes(dir.File("from/staidx0.mul")), seededIndex);
    EXPECT_EQ(ReadBytes(dir.File("from/statics0.mul")), seededData);
}

// The cells of a drawn region whose land or statics the client lacks are
// the pixels in the marking colour, and only those.
TEST_F(TilesCommandTest, RenderMarksTheCellsWhoseTilesTheClientLacks) {
    // A facet-2 sample is full size (2304 by 1600 cells, per the geometry below), and only its
    // top-left 128x96 corner is drawn.
    const Outcome made =
        RunKestrel({"make-sample", dir.File("ilshenar"), "--facet", "2", "--seed", "7"});
    ASSERT_EQ(made.status, 0) << made.err;
    const Outcome drawn = RunKestrel(
        {"render", "--map", dir.File("ilshenar/map2.mul"), "--statics-index",
         dir.File("ilshenar/staidx2.mul"), "--statics-data", dir.File("ilshenar/statics2.mul"),
         "--min-x", "0", "--max-x", "127", "--min-y", "0", "--max-y", "95", "--client",
         dir.File("to"), "--mark-missing", "--out", dir.File("marked.png")});
    ASSERT_EQ(drawn.status, 0) << drawn.err;

    // libpng's simplified API converts the image to packed three-byte RGB, and the zero row stride
    // means pixel (x, y) starts at (y * 128 + x) * 3.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, dir.File("marked.png").c_str()), 0);
    image.format = PNG_FORMAT_RGB;
    Bytes rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
    ASSERT_EQ(image.width, 128u);
    ASSERT_EQ(image.height, 96u);

    // The full facet geometry is needed to decode the files, even though only one corner is
    // checked.
    const MapGeometry facet{2304, 1600};
    const Bytes map = ReadBytes(dir.File("ilshenar/map2.mul"));
    const test::CellStatics statics = test::DecodeStatics(
        ReadBytes(dir.File("ilshenar/staidx2.mul")), ReadBytes(dir.File("ilshenar/statics2.mul")),
        facet);
    const std::vector<std::uint16_t> gapLand = SampleArtGapLand();
    const std::vector<std::uint16_t> gapItems = SampleArtGapItems();
    const auto lacks = [](const std::vector<std::uint16_t>& gaps, int id) {
        return std::find(gaps.begin(), gaps.end(), id) != gaps.end();
    };
    int expectedMarks = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 128; ++x) {
            // A cell should be marked if its land tile or any of its statics is among the client's
            // gaps.
            bool expected = lacks(gapLand, test::ModelLandTile(map, facet, x, y));
            if (const auto cell = statics.find({x, y}); cell != statics.end()) {
                for (const test::ModelStatic& item : cell->second) {
                    expected = expected || lacks(gapItems, item.tileId);
                }
            }
            const std::uint8_t* pixel = &rgb[(std::size_t(y) * 128 + std::size_t(x)) * 3];
            // The marking colour is 254, 0, 254; every other pixel must differ from it.
            const bool marked = pixel[0] == 254 && pixel[1] == 0 && pixel[2] == 254;
            EXPECT_EQ(marked, expected) << "cell " << x << "," << y;
            expectedMarks += expected ? 1 : 0;
        }
    }
    // At least one marked cell, so the per-pixel comparison is not vacuous.
    EXPECT_GT(expectedMarks, 0);
    // The command's reported count must equal the number of cells the model marks.
    EXPECT_NE(drawn.out.find("Marked " + std::to_string(expectedMarks) + " cells"),
              std::string::npos)
        << drawn.out;
}

}  // namespace
}  // namespace kestrel
