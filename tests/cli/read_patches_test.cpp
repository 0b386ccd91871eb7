/*
 * Checks that copy-map, copy-statics, transplant and render run with --patches on a facet-2 sample
 * world produce the same output as the same command run plainly on model/, a folder where the
 * patch lists were laid over the base by hand. The fixture builds the sample, adds a repeated
 * statics patch entry and one naming no block, writes model/, fills destinations d1..d3 with the
 * bare base files, and then snapshots every file of the source. Each test runs commands into those
 * folders, compares the results, and checks the source against the snapshot. Damaged patch files
 * must stop each command with the message apply-patches gives, and leave d1 as it was.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "formats/map_geometry.h"
#include "io/byte_order.h"
#include "support/patch_model.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

// copy-map, copy-statics, transplant and render with --patches read their
// source as its patches leave it: what they write must be what the same
// command writes from a model world, the patch lists laid over the base by
// hand, and the source's files stay as they were.

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadBytes;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line in the test process through RunCli, catching standard output and standard
// error in string streams.
Outcome RunKestrel(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The sample Ilshenar's patches cover blocks 4..19 of both axes.
constexpr MapGeometry kIlshenar{2304, 1600};
// 5 * (1600 / 8) + 6 = 5 * 200 + 6 = 1006, a block number below the map's 288 * 200 = 57600
// blocks, so WriteModel keeps its entries.
constexpr std::int32_t kRepeatedStaticsBlock = 5 * (1600 / 8) + 6;

// A file's bytes; a decoration file's without its comment lines, which name
// the files it came from.
std::string Contents(const std::string& path) {
    const std::string text = test::ReadText(path);
    // Only .cfg output is filtered, because its comment lines carry the source paths, which differ
    // between w and model; every other file compares byte for byte.
    if (!path.ends_with(".cfg")) {
        return text;
    }
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // Lines starting with # are dropped wherever they appear. Each kept line gets a newline,
        // so a file without a final newline compares equal to one that has it.
        if (!line.starts_with("#")) {
            kept += line + '\n';
        }
    }
    return kept;
}

// Extends a file by reading it whole, adding the bytes at its end and writing it all back.
void Append(const std::string& path, const Bytes& more) {
    Bytes bytes = ReadBytes(path);
    bytes.insert(bytes.end(), more.begin(), more.end());
    test::WriteBytes(path, bytes);
}

// Four bytes, little-endian. The cast keeps a negative value's two's-complement bits, so -1 is
// stored as four 0xFF bytes.
Bytes I32(std::int32_t value) {
    Bytes bytes(4);
    StoreU32Le(bytes.data(), static_cast<std::uint32_t>(value));
    return bytes;
}

class ReadPatchesTest : public ::testing::Test {
protected:
    // Builds the sample with its patch files, extends the statics patches, writes model/ and the
    // destinations, and only then snapshots w, so the snapshot includes the appended patch bytes.
    ReadPatchesTest() {
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        const Outcome made =
            RunKestrel({"make-sample", dir.File("w"), "--facet", "2", "--patches"});
        EXPECT_EQ(made.status, 0) << made.err;
        // A statics block listed a second time, its later entry one crate at
        // a new place, and an entry naming no block of the map.
        const std::uint32_t at = static_cast<std::uint32_t>(ReadBytes(W("stadif2.mul")).size());
        // at is measured before this append, so it is the offset where these 7 bytes begin in
        // stadif2.mul; both index entries below point there with length 7.
        Append(W("stadif2.mul"), {0x3D, 0x0E, 3, 4, 7, 0x21, 0});
        // For each block number, the list gets one number and the index gets one 12-byte entry in
        // the same position: offset, length 7, then four zero bytes. 999999 is far past the 57600
        // blocks, so any reader has to skip it.
        for (const std::int32_t block : {kRepeatedStaticsBlock, 999999}) {
            Append(W("stadifl2.mul"), I32(block));
            Bytes entry = I32(static_cast<std::int32_t>(at));
            const Bytes length = I32(7);
            entry.insert(entry.end(), length.begin(), length.end());
            entry.insert(entry.end(), 4, 0);
            Append(W("stadifi2.mul"), entry);
        }
        // The model is built from the extended patch files, so it already carries both new
        // entries.
        WriteModel();
        ResetDestinations();
        // Snapshot of every file in w. ExpectSourceUnchanged compares against it, and the damage
        // test rebuilds w from it.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path() / "w")) {
            source[entry.path().filename().string()] = ReadBytes(entry.path().string());
        }
    }

    std::string W(const std::string& name) const { return dir.File("w/" + name); }

    // Destinations d1, d2, d3: the base files alone, without patches.
    void ResetDestinations() {
        // Each folder is removed and recreated, because copy-map and transplant write into files
        // already present, and a case must start from the base.
        for (const char* name : {"d1", "d2", "d3"}) {
            fs::remove_all(dir.Path() / name);
            fs::create_directories(dir.Path() / name);
            // Only the base map and statics are copied. With no patch files beside them, the
            // destinations are read as stored.
            for (const char* file : {"map2.mul", "staidx2.mul", "statics2.mul"}) {
                fs::copy_file(W(file), dir.Path() / name / file);
            }
        }
    }

    // model/: the base with the lists laid over it by hand, entry after
    // entry. Land through the shared model; statics as files that keep each
    // block's records in stored order: the patch records appended to the
    // base data, each listed block's index entry pointing at its own.
    void WriteModel() {
        // Land comes from test::ModelPatchedWorld. Statics are built here separately and then
        // checked against that model, so the two hand-laid versions confirm each other.
        const Bytes map = ReadBytes(W("map2.mul"));
        Bytes index = ReadBytes(W("staidx2.mul"));
        Bytes data = ReadBytes(W("statics2.mul"));
        const test::PatchFileBytes patches{ReadBytes(W("mapdifl2.mul")), ReadBytes(W("mapdif2.mul")),
                                           ReadBytes(W("stadifl2.mul")), ReadBytes(W("stadifi2.mul")),
                                           ReadBytes(W("stadif2.mul"))};
        const test::PatchedModel model = test::ModelPatchedWorld(kIlshenar, map, index, data, patches);
        // Patch record offsets count from the start of stadif2.mul. Appending its bytes after the
        // base data shifts them by base: a patch offset of 14 after a 1000-byte statics2.mul
        // becomes 1014.
        const auto base = static_cast<std::uint32_t>(data.size());
        data.insert(data.end(), patches.staticsData.begin(), patches.staticsData.end());
        // Entries are applied in list order. A later entry for the same block overwrites the
        // earlier one, so the repeated block ends up with its last entry's record.
        for (std::size_t k = 0; k * 4 < patches.staticsList.size(); ++k) {
            const std::int32_t block = LoadI32Le(patches.staticsList.data() + k * 4);
            // Negative or too-large block numbers, such as 999999, name no block and change
            // nothing.
            if (block < 0 || block >= kIlshenar.BlockCount()) {
                continue;
            }
            const std::int32_t lookup = LoadI32Le(patches.staticsIndex.data() + k * 12);
            const std::int32_t length = LoadI32Le(patches.staticsIndex.data() + k * 12 + 4);
            std::uint8_t* entry = index.data() + std::size_t(block) * 12;
            // A lookup of -1, or a length of zero or less, empties the block: offset 0xFFFFFFFF
            // and length 0. The entry's third field is left as stored.
            const bool empty = lookup == -1 || length <= 0;
            StoreU32Le(entry, empty ? 0xFFFFFFFFu : base + static_cast<std::uint32_t>(lookup));
            StoreU32Le(entry + 4, empty ? 0u : static_cast<std::uint32_t>(length));
        }
        // The hand-laid statics hold what the shared model says, cell by cell.
        EXPECT_EQ(test::DecodeStatics(index, data, kIlshenar), model.statics);
        fs::create_directories(dir.Path() / "model");
        test::WriteBytes(dir.File("model/map2.mul"), model.land);
        test::WriteBytes(dir.File("model/staidx2.mul"), index);
        test::WriteBytes(dir.File("model/statics2.mul"), data);
        // Copied when present, so model/ has the same colours file beside its map as w has.
        if (fs::exists(W("radarcol.mul"))) {
            fs::copy_file(W("radarcol.mul"), dir.Path() / "model/radarcol.mul");
        }
    }

    // Compares each snapshotted file of w with its bytes now. Files that appeared in w after the
    // snapshot are not checked.
    void ExpectSourceUnchanged() const {
        for (const auto& [name, bytes] : source) {
            EXPECT_EQ(ReadBytes(dir.File("w/" + name)), bytes) << name;
        }
    }

    test::TempDir dir;
    // File name in w mapped to its bytes after the fixture added the extra patch entries.
    std::map<std::string, Bytes> source;
};

TEST_F(ReadPatchesTest, EachCommandWritesWhatItWritesFromTheFilesWithThePatchesLaidIn) {
    // The command reading folder `from` (w with --patches, or model), its
    // output going to folder `to`.
    using Arguments = std::function<std::vector<std::string>(const std::string& from,
                                                             const std::string& to)>;
    struct Case {
        const char* name;
        Arguments arguments;
        std::vector<std::string> written;  // in `to`
    };
    // Across the patched square's edges, moved by a distance not a multiple
    // of a block, altitudes shifted.
    const std::vector<std::string> rectangle = {"--min-x", "20",  "--max-x", "170", "--min-y",
                                                "27",      "--max-y", "300", "--off-x", "603",
                                                "--off-y", "51",  "--off-z", "-3"};
    // Blocks 4..19 of 8 cells span cells 32..159. The rectangle 20..170 by 27..300 contains both
    // edges on both axes, so patched and unpatched cells are copied together.
    const auto command = [&](std::vector<std::string> head) {
        head.insert(head.end(), rectangle.begin(), rectangle.end());
        return head;
    };
    const Case cases[] = {
        {"copy-map",
         [&](const std::string& from, const std::string& to) {
             return command({"copy-map", "--source-map", from + "/map2.mul", "--dest-map",
                             to + "/map2.mul"});
         },
         {"map2.mul"}},
        {"copy-statics",
         [&](const std::string& from, const std::string& to) {
             return command({"copy-statics", "--statics-index", from + "/staidx2.mul",
                             "--statics-data", from + "/statics2.mul", "--items",
                             to + "/items.wsc"});
         },
         {"items.wsc"}},
        {"copy-statics as decoration",
         [&](const std::string& from, const std::string& to) {
             return command({"copy-statics", "--statics-index", from + "/staidx2.mul",
                             "--statics-data", from + "/statics2.mul", "--items",
                             to + "/items.cfg"});
         },
         {"items.cfg"}},
        {"transplant",
         [&](const std::string& from, const std::string& to) {
             return command({"transplant", "--from", from, "--from-map", "2", "--to", to,
                             "--to-map", "2"});
         },
         {"map2.mul", "staidx2.mul", "statics2.mul"}},
        {"render",
         [](const std::string& from, const std::string& to) {
             // render takes no offsets, so it gets its own region, 0..199 by 10..180, which also
             // contains both edges of the patched square.
             return std::vector<std::string>{
                 "render", "--map", from + "/map2.mul", "--statics-index", from + "/staidx2.mul",
                 "--statics-data", from + "/statics2.mul", "--min-x", "0", "--max-x", "199",
                 "--min-y", "10", "--max-y", "180", "--out", to + "/picture.png"};
         },
         {"picture.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with fresh destinations, since the previous case's transplant or
        // copy-map changed their files.
        ResetDestinations();
        const std::string d1 = dir.File("d1");
        const std::string d2 = dir.File("d2");
        // --patches is added only to the run over w. The run over model/ reads plainly, because
        // its files already hold the patches.
        std::vector<std::string> patched = c.arguments(dir.File("w"), d1);
        patched.push_back("--patches");
        const Outcome read = RunKestrel(patched);
        ASSERT_EQ(read.status, 0) << read.err;
        const Outcome modelled = RunKestrel(c.arguments(dir.File("model"), d2));
        ASSERT_EQ(modelled.status, 0) << modelled.err;
        // Compared through Contents, which drops the comment lines of items.cfg that name the
        // source folder.
        for (const std::string& name : c.written) {
            EXPECT_EQ(Contents(d1 + "/" + name), Contents(d2 + "/" + name)) << name;
        }
        // Without --patches the source reads otherwise: the case shows them.
        const Outcome plain = RunKestrel(c.arguments(dir.File("w"), dir.File("d3")));
        ASSERT_EQ(plain.status, 0) << plain.err;
        // differs becomes true if any written file of the plain run differs from the model's.
        // Without this check, a rectangle holding no patched cell would pass the comparison above
        // trivially.
        bool differs = false;
        for (const std::string& name : c.written) {
            differs = differs || Contents(dir.File("d3/" + name)) != Contents(d2 + "/" + name);
        }
        EXPECT_TRUE(differs) << "the rectangle holds no patched cell";
        // Checked in every case, because all three runs read w.
        ExpectSourceUnchanged();
    }
}

// A copy within the one map and a transplant within the one world read the
// source through the patches and keep the stored bytes elsewhere: the same as
// copying from the model into the base.
TEST_F(ReadPatchesTest, ACopyWithinTheSourceReadsThePatchesAndKeepsTheRestAsStored) {
    // self is a full copy of w, patch files included, so the commands can write into their own
    // source without touching the snapshotted w.
    fs::copy(dir.Path() / "w", dir.Path() / "self");
    const std::vector<std::string> rectangle = {"--min-x", "28", "--max-x", "140", "--min-y", "30",
                                                "--max-y", "133", "--off-x", "75", "--off-y", "41",
                                                "--off-z", "0"};
    // Source and destination are the same file. The copy must read the source through the patches
    // while writing into that very map, and must match a copy from the separate model file.
    std::vector<std::string> copy = {"copy-map", "--source-map", dir.File("self/map2.mul"),
                                     "--dest-map", dir.File("self/map2.mul"), "--patches"};
    copy.insert(copy.end(), rectangle.begin(), rectangle.end());
    const Outcome within = RunKestrel(copy);
    ASSERT_EQ(within.status, 0) << within.err;
    // d2 still holds the bare base files from the fixture, so this copies the model rectangle into
    // the unpatched base.
    std::vector<std::string> fromModel = {"copy-map", "--source-map", dir.File("model/map2.mul"),
                                          "--dest-map", dir.File("d2/map2.mul")};
    fromModel.insert(fromModel.end(), rectangle.begin(), rectangle.end());
    const Outcome modelled = RunKestrel(fromModel);
    ASSERT_EQ(modelled.status, 0) << modelled.err;
    EXPECT_EQ(ReadBytes(dir.File("self/map2.mul")), ReadBytes(dir.File("d2/map2.mul")));

    // --land no limits this step to statics, which the copy-map above did not touch. Source and
    // destination are again the same folder.
    std::vector<std::string> transplant = {"transplant", "--from", dir.File("self"), "--from-map",
                                           "2", "--to", dir.File("self"), "--to-map", "2",
                                           "--patches", "--land", "no"};
    transplant.insert(transplant.end(), rectangle.begin(), rectangle.end());
    const Outcome moved = RunKestrel(transplant);
    ASSERT_EQ(moved.status, 0) << moved.err;
    std::vector<std::string> modelTransplant = {"transplant", "--from", dir.File("model"),
                                                "--from-map", "2", "--to", dir.File("d2"),
                                                "--to-map", "2", "--land", "no"};
    modelTransplant.insert(modelTransplant.end(), rectangle.begin(), rectangle.end());
    const Outcome modelMoved = RunKestrel(modelTransplant);
    ASSERT_EQ(modelMoved.status, 0) << modelMoved.err;
    // Compared after decoding, cell by cell, so only the statics each cell ends up with must
    // agree, not how the two files lay them out.
    EXPECT_EQ(test::DecodeStatics(ReadBytes(dir.File("self/staidx2.mul")),
                                  ReadBytes(dir.File("self/statics2.mul")), kIlshenar),
              test::DecodeStatics(ReadBytes(dir.File("d2/staidx2.mul")),
                                  ReadBytes(dir.File("d2/statics2.mul")), kIlshenar));
    ExpectSourceUnchanged();
}

TEST_F(ReadPatchesTest, DamagedPatchesStopEveryCommandWithApplyPatchesMessage) {
    struct Damage {
        const char* file;
        std::size_t keep;  // bytes kept of it (cut), or
        Bytes append;      // bytes added
        const char* expected;
    };
    // stadifl2.mul grows by two bytes, so it is no longer a whole number of four-byte entries.
    // mapdif2.mul is cut to 196 * 10 = 1960 bytes. stadif2.mul is cut to 14 bytes. keep is used
    // only when append is empty.
    const Damage damages[] = {
        {"stadifl2.mul", 0, {1, 2}, "stadifl2.mul: its length of"},
        {"mapdif2.mul", 196 * 10, {}, "mapdif2.mul: it is shorter than mapdifl2.mul says"},
        {"stadif2.mul", 14, {}, "points past the end of stadif2.mul"},
    };
    const std::vector<std::string> rectangle = {"--min-x", "0",  "--max-x", "100", "--min-y", "0",
                                                "--max-y", "100", "--off-x", "0",  "--off-y", "0",
                                                "--off-z", "0"};
    const std::vector<std::vector<std::string>> commands = {
        {"copy-map", "--source-map", W("map2.mul"), "--dest-map", dir.File("d1/map2.mul")},
        {"copy-statics", "--statics-index", W("staidx2.mul"), "--statics-data", W("statics2.mul"),
         "--items", dir.File("d1/items.wsc")},
        {"transplant", "--from", dir.File("w"), "--from-map", "2", "--to", dir.File("d1"),
         "--to-map", "2"},
        {"render", "--map", W("map2.mul"), "--statics-index", W("staidx2.mul"), "--statics-data",
         W("statics2.mul"), "--out", dir.File("d1/picture.png")},
    };
    for (const Damage& damage : damages) {
        // w is rebuilt from the snapshot in each round, so only one damage is present at a time.
        fs::remove_all(dir.Path() / "w");
        fs::create_directories(dir.Path() / "w");
        for (const auto& [name, bytes] : source) {
            test::WriteBytes(W(name), bytes);
        }
        // A copy of the snapshot's bytes; only the file written to w is damaged, and the snapshot
        // stays intact for the next round.
        Bytes bytes = source[damage.file];
        if (damage.append.empty()) {
            bytes.resize(damage.keep);
        }
        bytes.insert(bytes.end(), damage.append.begin(), damage.append.end());
        test::WriteBytes(W(damage.file), bytes);
        fs::create_directories(dir.Path() / "scratch");
        // apply-patches runs first to obtain this damage's message. Every command below must
        // repeat it.
        const Outcome applied = RunKestrel({"apply-patches", "--world", dir.File("w"), "--facet",
                                            "2", "--to", dir.File("scratch")});
        EXPECT_EQ(applied.status, 1);
        // The message is taken from the first mention of w's path to the end. This leaves out the
        // prefix naming the command, which differs from command to command.
        const std::string message = applied.err.substr(applied.err.find(dir.File("w")));
        EXPECT_NE(message.find(damage.expected), std::string::npos) << applied.err;
        EXPECT_NE(message.find("Nothing was written."), std::string::npos) << applied.err;
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(damage.file + std::string(" ") + command[0]);
            // d1 holds the base files the fixture put there. A refused command must leave each of
            // them byte for byte as before.
            const Bytes before[] = {ReadBytes(dir.File("d1/map2.mul")),
                                    ReadBytes(dir.File("d1/staidx2.mul")),
                                    ReadBytes(dir.File("d1/statics2.mul"))};
            // render is left without the rectangle, since it takes no offset options.
            if (command[0] != "render") {
                command.insert(command.end(), rectangle.begin(), rectangle.end());
            }
            command.push_back("--patches");
            const Outcome refused = RunKestrel(command);
            EXPECT_EQ(refused.status, 1) << refused.err;
            EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
            EXPECT_EQ(ReadBytes(dir.File("d1/map2.mul")), before[0]);
            EXPECT_EQ(ReadBytes(dir.File("d1/staidx2.mul")), before[1]);
            EXPECT_EQ(ReadBytes(dir.File("d1/statics2.mul")), before[2]);
            EXPECT_FALSE(fs::exists(dir.Path() / "d1/items.wsc"));
            EXPECT_FALSE(fs::exists(dir.Path() / "d1/picture.png"));
        }
    }
}

}  // namespace
}  // namespace kestrel
