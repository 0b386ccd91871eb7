/*
 * Tests for apply-patches, freeze, undo and info on a folder of patch files. The fixture's
 * constructor builds a sample Ilshenar world with its patch files in folder "w", with the state
 * folder pointed into the test's temporary folder. Files patched or frozen in place are checked
 * byte for byte against a patched copy or the originals, and undo naming a single file must bring
 * back all the files that one run changed. Bad command lines exit with 2 and damaged or missing
 * input with 1, with the world's files left unchanged.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "cli/cli_app.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::ReadBytes;

// Exit status and captured output of one in-process RunCli call.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome RunKestrel(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

// A sample Ilshenar with its patches, the journal kept in the test's folder.
class PatchCommandsTest : public ::testing::Test {
protected:
    // dir is built before this body runs, so its path can be used for the state folder, which is
    // set before make-sample writes anything.
    PatchCommandsTest() {
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        const Outcome made = RunKestrel({"make-sample", dir.File("w"), "--facet", "2", "--patches"});
        EXPECT_EQ(made.status, 0) << made.err;
        // --patches adds the patch files, so the list of written files must include the land patch
        // for map 2.
        EXPECT_NE(made.out.find("mapdifl2.mul"), std::string::npos) << made.out;
    }

    // Reads a file from the sample world by name.
    Bytes File(const std::string& name) const { return ReadBytes(dir.File("w/" + name)); }

    test::TempDir dir;
};

TEST_F(PatchCommandsTest, ApplyInPlaceIsUndoneAndMatchesTheNewFiles) {
    const Bytes map = File("map2.mul");
    const Bytes index = File("staidx2.mul");
    const Bytes data = File("statics2.mul");
    std::filesystem::create_directories(dir.Path() / "out");
    // A first run writes the patched files into a separate folder, giving the expected result for
    // the in-place run below.
    const Outcome copied =
        RunKestrel({"apply-patches", "--world", dir.File("w"), "--facet", "2", "--to", dir.File("out")});
    ASSERT_EQ(copied.status, 0) << copied.err;
    // The patches replace 256 land blocks; the label is padded to a fixed width in the report.
    EXPECT_NE(copied.out.find("land blocks patched:                256"), std::string::npos)
        << copied.out;

    // A dry run with the world as destination must leave map2.mul as it was.
    const Outcome dry = RunKestrel({"apply-patches", "--world", dir.File("w"), "--facet=2", "--to",
                             dir.File("w"), "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(File("map2.mul"), map);

    const Outcome patched =
        RunKestrel({"apply-patches", "--world", dir.File("w"), "--facet", "2", "--to", dir.File("w")});
    ASSERT_EQ(patched.status, 0) << patched.err;
    EXPECT_NE(File("map2.mul"), map);
    // Patching in place must give the same bytes as patching into the separate folder, for the map
    // and both statics files.
    EXPECT_EQ(File("map2.mul"), ReadBytes(dir.File("out/map2.mul")));
    EXPECT_EQ(File("staidx2.mul"), ReadBytes(dir.File("out/staidx2.mul")));
    EXPECT_EQ(File("statics2.mul"), ReadBytes(dir.File("out/statics2.mul")));

    // Undo names only map2.mul, yet all three files must come back, because the run changed them
    // together.
    const Outcome undone = RunKestrel({"undo", dir.File("w/map2.mul")});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(File("map2.mul"), map);
    EXPECT_EQ(File("staidx2.mul"), index);
    EXPECT_EQ(File("statics2.mul"), data);
}

TEST_F(PatchCommandsTest, InfoOfAFolderTellsThePatchesAndTheCellsTheyCover) {
    const Outcome told = RunKestrel({"info", dir.File("w")});
    ASSERT_EQ(told.status, 0) << told.err;
    // info on a folder lists the patches for map 2 and the map size they are meant for.
    EXPECT_NE(told.out.find("patches of map 2 (for a 2304x1600 map)"), std::string::npos)
        << told.out;
    // 16 x 16 blocks from block 4, 4; the first listed twice.
    EXPECT_NE(told.out.find("mapdifl2.mul: 257 entries, 256 land blocks replaced, 0 out of the "
                            "map; cells 32,32 to 159,159"),
              std::string::npos)
        << told.out;
    EXPECT_NE(told.out.find("stadifl2.mul: 256 entries, 256 statics blocks"), std::string::npos)
        << told.out;
}

TEST_F(PatchCommandsTest, BadCommandLinesAndDamagedPatchesGiveTheirStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* expected;
    };
    // Six zero bytes replace the statics patch, making it unreadable for the case that expects
    // status 1 and its name.
    test::WriteBytes(dir.File("w/stadifl2.mul"), Bytes(6, 0));
    const Case cases[] = {
        {{"apply-patches", "--facet", "2", "--to", dir.File("w")}, 2, "needs --world"},
        {{"apply-patches", "--world", dir.File("w"), "--facet", "7", "--to", "x"}, 2,
         "not a map number"},
        {{"apply-patches", "--world", dir.File("w"), "--facet", "2", "--to", dir.File("w")}, 1,
         "stadifl2.mul"},
        {{"apply-patches", "--world", dir.File("w"), "--facet", "3", "--to", dir.File("w")}, 1,
         "has no map3.mul"},
        {{"freeze", "--items", dir.File("none.wsc")}, 2, "needs --to"},
        {{"freeze", "--items", dir.File("none.wsc"), "--to", dir.File("w"), "--statics", "all"}, 2,
         "not replace or add"},
    };
    const Bytes data = File("statics2.mul");
    for (const Case& c : cases) {
        const Outcome outcome = RunKestrel(c.arguments);
        // arguments[1] is the option after the command name, which tells the failing case apart in
        // the message.
        EXPECT_EQ(outcome.status, c.status) << c.arguments[1] << ' ' << outcome.err;
        EXPECT_NE(outcome.err.find(c.expected), std::string::npos) << outcome.err;
    }
    // None of the failing runs may touch statics2.mul.
    EXPECT_EQ(File("statics2.mul"), data);
}

TEST_F(PatchCommandsTest, FreezeOfADecorationFileIsUndone) {
    const Bytes data = File("statics2.mul");
    // Exports the statics in columns 100 to 300 and rows 50 to 250 into a decoration file, moved
    // so that the rectangle's corner lands at 400, 300.
    const Outcome exported =
        RunKestrel({"copy-statics", "--statics-index", dir.File("w/staidx2.mul"), "--statics-data",
             dir.File("w/statics2.mul"), "--items", dir.File("deco.cfg"), "--min-x", "100",
             "--max-x", "300", "--min-y", "50", "--max-y", "250", "--off-x", "400", "--off-y",
             "300"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // More than 100 bytes shows that the export holds items, so the freeze below has something to
    // add.
    ASSERT_TRUE(ReadBytes(dir.File("deco.cfg")).size() > 100);
    // --statics add puts the exported items into map 2's statics, which makes statics2.mul grow.
    const Outcome frozen = RunKestrel({"freeze", "--items", dir.File("deco.cfg"), "--to", dir.File("w"),
                                "--to-map", "2", "--statics", "add"});
    ASSERT_EQ(frozen.status, 0) << frozen.err;
    // The report names the rectangle's corner at the offset given to copy-statics.
    EXPECT_NE(frozen.out.find("rectangle:                          400,300 to"),
              std::string::npos)
        << frozen.out;
    EXPECT_GT(File("statics2.mul").size(), data.size());
    // Undo of statics2.mul must give back the file exactly as it was before the freeze.
    const Outcome undone = RunKestrel({"undo", dir.File("w/statics2.mul")});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(File("statics2.mul"), data);
}

}  // namespace
}  // namespace kestrel
