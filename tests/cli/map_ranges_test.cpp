/*
 * Tests that the ranges accepted for map coordinates follow the sizes of the maps a command names.
 * A suite fixture builds three sample worlds once, and the tests run copy-map, copy-statics and
 * transplant against them, mostly as dry runs. A size can come from a file's length or name, or
 * from an option such as --to-size or --dest-size. Help output is checked for the same ranges, and
 * so are the handling of a damaged .uop and the ending of options by "--". Each run goes
 * in-process through RunKestrelCli.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

// Exit status and captured output of one in-process RunCli call.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome RunKestrelCli(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Worlds of three widths: a small one of no known size, a 7168-wide strip
// (its size given with --to-size/--from-size) and Ilshenar, whose size its
// files tell. Made once; the tests only read them or dry-run.
class MapRangesTest : public ::testing::Test {
protected:
    // An ASSERT inside this static function only ends the loop, so a failed make-sample shows up
    // as a failure while later tests still run.
    static void SetUpTestSuite() {
        dir = std::make_unique<test::TempDir>();
        for (const std::vector<std::string>& sample :
             {std::vector<std::string>{"make-sample", dir->File("small"), "--size", "64x64"},
              std::vector<std::string>{"make-sample", dir->File("wide"), "--size", "7168x64"},
              std::vector<std::string>{"make-sample", dir->File("ilshenar"), "--facet", "2"}}) {
            const Outcome made = RunKestrelCli(sample);
            ASSERT_EQ(made.status, 0) << made.err;
        }
    }
    static void TearDownTestSuite() { dir.reset(); }

    // Points the state folder into the suite's temporary folder for each test, so nothing the
    // commands keep there lands in the user's own state folder; TearDown removes the variable
    // again.
    void SetUp() override { ::setenv("XDG_STATE_HOME", dir->File("state").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    // Shared by every test in the suite and freed in TearDownTestSuite, so files written by one
    // test stay for the others.
    static std::unique_ptr<test::TempDir> dir;
};

std::unique_ptr<test::TempDir> MapRangesTest::dir;

// The rectangle's columns and rows follow the source world's map, the corner's
// the destination's, whether the files tell the size or an option gives it.
TEST_F(MapRangesTest, TransplantTakesColumnsByTheMapsOfItsWorlds) {
    // The source is the 64 x 64 world and the destination the 7168-wide strip, both sizes given on
    // the command line; the rectangle is columns and rows 0 to 40 and only --off-x is left to each
    // case.
    const std::vector<std::string> smallIntoWide = {"--from",      dir->File("small"),
                                                    "--from-size", "64x64",
                                                    "--to",        dir->File("wide"),
                                                    "--to-size",   "7168x64",
                                                    "--min-x",     "0",
                                                    "--max-x",     "40",
                                                    "--min-y",     "0",
                                                    "--max-y",     "40",
                                                    "--off-y",     "10",
                                                    "--off-z",     "0"};
    // --from-map 2 lets Ilshenar's files give the source size, so the source's columns run 0 to
    // 2303.
    const std::vector<std::string> fromIlshenar = {"--from",     dir->File("ilshenar"),
                                                   "--from-map", "2",
                                                   "--to",       dir->File("wide"),
                                                   "--to-size",  "7168x64",
                                                   "--min-y",    "0",
                                                   "--max-y",    "40",
                                                   "--off-x",    "0",
                                                   "--off-y",    "0",
                                                   "--off-z",    "0"};
    // The destination is Ilshenar, so --off-x is limited by its 2304 columns rather than the
    // source's 64.
    const std::vector<std::string> intoIlshenar = {"--from",      dir->File("small"),
                                                   "--from-size", "64x64",
                                                   "--to",        dir->File("ilshenar"),
                                                   "--to-map",    "2",
                                                   "--min-x",     "0",
                                                   "--max-x",     "40",
                                                   "--min-y",     "0",
                                                   "--max-y",     "40",
                                                   "--off-y",     "0",
                                                   "--off-z",     "0"};
    // world picks one of the three argument lists above and more adds the options under test; the
    // expected status is 0 or 2 and the expected error text is exact.
    const struct {
        const std::vector<std::string>* world;
        std::vector<std::string> more;
        int status;
        std::string err;
    } cases[] = {
        {&smallIntoWide, {"--off-x", "6500", "--dry-run"}, 0, ""},
        {&smallIntoWide, {"--off-x", "7167", "--dry-run"}, 0, ""},
        {&smallIntoWide,
         {"--off-x", "7168", "--dry-run"},
         2,
         "kestrel-cli: --off-x: Please enter an integer between 0 and 7167.\n"},
        {&smallIntoWide,
         {"--off-x", "0", "--off-y", "64", "--dry-run"},
         2,
         "kestrel-cli: --off-y: Please enter an integer between 0 and 63.\n"},
        {&smallIntoWide,
         {"--off-x", "0", "--max-x", "64", "--dry-run"},
         2,
         "kestrel-cli: --max-x: Please enter an integer between 0 and 63.\n"},
        {&fromIlshenar, {"--min-x", "0", "--max-x", "2303", "--dry-run"}, 0, ""},
        {&fromIlshenar,
         {"--min-x", "0", "--max-x", "2304", "--dry-run"},
         2,
         "kestrel-cli: --max-x: Please enter an integer between 0 and 2303.\n"},
        {&intoIlshenar, {"--off-x", "2303", "--dry-run"}, 0, ""},
        {&intoIlshenar,
         {"--off-x", "2304", "--dry-run"},
         2,
         "kestrel-cli: --off-x: Please enter an integer between 0 and 2303.\n"},
    };
    for (const auto& row : cases) {
        // Builds the command line as "transplant", then the world options, then the row's options.
        std::vector<std::string> arguments = {"transplant"};
        arguments.insert(arguments.end(), row.world->begin(), row.world->end());
        arguments.insert(arguments.end(), row.more.begin(), row.more.end());
        SCOPED_TRACE(testing::PrintToString(row.more));
        const Outcome outcome = RunKestrelCli(arguments);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.err, row.err);
        // Every accepted case is a dry run, which must say that nothing was written.
        if (row.status == 0) {
            EXPECT_NE(outcome.out.find("Dry run, nothing written"), std::string::npos)
                << outcome.out;
        }
    }

    // The preview draws the whole 7168-wide destination with the rectangle at
    // its last column.
    std::vector<std::string> preview = {"transplant"};
    // Same worlds with the corner at column 7167, drawn to a PNG rather than run dry.
    preview.insert(preview.end(), smallIntoWide.begin(), smallIntoWide.end());
    preview.insert(preview.end(), {"--off-x", "7167", "--preview", dir->File("wide.png")});
    const Outcome drawn = RunKestrelCli(preview);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    // The preview covers the destination's full 7168 x 64 cells, one pixel per cell.
    EXPECT_NE(drawn.out.find(" 7168 x 64 pixels"), std::string::npos) << drawn.out;
    EXPECT_TRUE(std::filesystem::exists(dir->File("wide.png")));
}

// copy-statics writes a script, not a map: the corner follows --dest-size,
// else the source's size.
TEST_F(MapRangesTest, CopyStaticsCornerFollowsDestSizeElseTheSource) {
    // Exports Ilshenar's statics in columns and rows 0 to 7 into an items file; with no
    // --dest-size the corner's range comes from the 2304 x 1600 source.
    const std::vector<std::string> ilshenarStatics = {"copy-statics",
                                                      "--statics-index",
                                                      dir->File("ilshenar/staidx2.mul"),
                                                      "--statics-data",
                                                      dir->File("ilshenar/statics2.mul"),
                                                      "--items",
                                                      dir->File("items.wsc"),
                                                      "--max-x",
                                                      "7",
                                                      "--max-y",
                                                      "7"};
    const struct {
        std::vector<std::string> more;
        int status;
        std::string err;
    } cases[] = {
        {{"--off-x", "2303"}, 0, ""},
        {{"--off-x", "2304"},
         2,
         "kestrel-cli: --off-x: Please enter an integer between 0 and 2303.\n"},
        {{"--off-y", "1600"},
         2,
         "kestrel-cli: --off-y: Please enter an integer between 0 and 1599.\n"},
        {{"--dest-size", "7168x4096", "--off-x", "7000", "--off-y", "4000"}, 0, ""},
        {{"--dest-size", "7168x4096", "--off-x", "7168"},
         2,
         "kestrel-cli: --off-x: Please enter an integer between 0 and 7167.\n"},
        {{"--dest-size", "7168"},
         2,
         "kestrel-cli: --dest-size: '7168' is not a map size such as 7168x4096 (multiples of "
         "8).\n"},
    };
    for (const auto& row : cases) {
        std::vector<std::string> arguments = ilshenarStatics;
        arguments.insert(arguments.end(), row.more.begin(), row.more.end());
        SCOPED_TRACE(testing::PrintToString(row.more));
        const Outcome outcome = RunKestrelCli(arguments);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.err, row.err);
    }
}

// Help says that the ranges follow the maps, and gives the numbers of the maps
// that the options before --help name.
TEST_F(MapRangesTest, HelpGivesTheRangesOfTheMapsNamedBeforeIt) {
    // Each row gives a command line ending in --help and lines that must appear in its output; the
    // status must be 0.
    const std::string ilshenar = dir->File("ilshenar/map2.mul");
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {{"copy-map", "--help"},
         {"  --min-x VALUE           leftmost source column, 0 to width - 1 (default: 0)\n",
          "  --off-y VALUE           destination row of the top row, 0 to height - 1 (default: "
          "0)\n",
          "0 to 6143 and 0 to 4095 on a 6144 x 4096 map"}},
        {{"copy-map", "--source-map", ilshenar, "--help"},
         {"  --max-x VALUE           rightmost source column, 0 to 2303 (default: 10)\n",
          "  --max-y VALUE           bottom source row, 0 to 1599 (default: 10)\n",
          "  --off-x VALUE           destination column of the left column, 0 to width - 1 "
          "(default: 0)\n"}},
        {{"transplant", "--from", dir->File("small"), "--from-size", "64x64", "--to",
          dir->File("wide"), "--to-size", "7168x64", "--help"},
         {"  --min-x VALUE           leftmost source column, 0 to 63\n",
          "  --off-x VALUE           destination column of the left column, 0 to 7167\n",
          "  --off-y VALUE           destination row of the top row, 0 to 63\n"}},
        {{"transplant", "--help"},
         {"  --off-x VALUE           destination column of the left column, 0 to width - 1\n"}},
        {{"render", "--map", ilshenar, "--help"},
         {"  --min-x, --max-x N      columns to draw, 0 to 2303, both included (default: all)\n",
          "  --min-y, --max-y N      rows to draw, 0 to 1599, both included (default: all)\n"}},
        {{"copy-statics", "--statics-index", dir->File("ilshenar/staidx2.mul"), "--dest-size",
          "7168x4096", "--help"},
         {"  --min-y VALUE           top source row, 0 to 1599 (default: 0)\n",
          "  --off-x VALUE           destination column of the left column, 0 to 7167 (default: "
          "0)\n"}},
    };
    for (const auto& row : cases) {
        const Outcome help = RunKestrelCli(row.arguments);
        EXPECT_EQ(help.status, 0) << help.err;
        for (const std::string& line : row.lines) {
            EXPECT_NE(help.out.find(line), std::string::npos) << line << "in:\n" << help.out;
        }
    }
}

// A damaged .uop tells no size: instead of a range error of the classic
// table, the command opens it and names the damage, with nothing written.
TEST_F(MapRangesTest, DamagedUopIsNamedAsDamagedNotAsARangeError) {
    // Builds a 64 x 64 world whose map is a .uop and cuts that file to 1000 bytes, so it tells no
    // size.
    const std::string world = dir->File("damaged");
    const Outcome made = RunKestrelCli({"make-sample", world, "--size", "64x64", "--uop"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string uop = world + "/map0LegacyMUL.uop";
    std::filesystem::resize_file(uop, 1000);
    const std::string intact = dir->File("small/map0.mul");
    const std::string intactCopy = dir->File("intact-copy.mul");
    std::filesystem::copy_file(intact, intactCopy);
    // 7000 is past the classic 6144 x 4096 ranges, so falling back to them would give a "Please
    // enter" range error; the damage must be reported first.
    const std::vector<std::string> rectangle = {"--min-x", "0", "--max-x", "7000", "--min-y",
                                                "0",       "--max-y", "10", "--off-y", "0",
                                                "--off-z", "0"};
    const struct {
        std::vector<std::string> arguments;
    } cases[] = {
        {{"copy-map", "--source-map", uop, "--dest-map", intactCopy, "--off-x", "0"}},
        {{"copy-map", "--source-map", intact, "--dest-map", uop, "--off-x", "7000"}},
        {{"transplant", "--from", world, "--to", dir->File("small"), "--to-size", "64x64",
          "--off-x", "0"}},
        {{"transplant", "--from", dir->File("small"), "--from-size", "64x64", "--to", world,
          "--off-x", "7000"}},
    };
    // intactCopy is the destination in the first case; its size must stay the same through all
    // four refused runs.
    const auto before = std::filesystem::file_size(intactCopy);
    for (const auto& row : cases) {
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), rectangle.begin(), rectangle.end());
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const Outcome outcome = RunKestrelCli(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("map0LegacyMUL.uop: the UOP entry"),
                  std::string::npos)
            << outcome.err;
        // Range messages start with "Please enter", so finding none shows the damage was reported
        // instead of a range error.
        EXPECT_EQ(outcome.err.find("Please enter"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(std::filesystem::file_size(intactCopy), before);
    // The damaged file itself is left at the 1000 bytes it was cut to.
    EXPECT_EQ(std::filesystem::file_size(uop), 1000u);
    // Help still prints, with the classic ranges.
    const Outcome help = RunKestrelCli({"copy-map", "--source-map", uop, "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("--max-x VALUE           rightmost source column, 0 to width - 1"),
              std::string::npos)
        << help.out;
}

// After "--" every argument is an operand, even one that reads as an option.
TEST_F(MapRangesTest, DoubleDashEndsTheOptions) {
    // "--list" after "--" is taken as a file to undo, which cannot be read, so the status is 1
    // rather than a usage error.
    const Outcome undo = RunKestrelCli({"undo", "--", "--list"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, "kestrel-cli: cannot undo: --list cannot be read\n");
    // "--help" after "--" is a file name, so no help is printed and the missing file gives status
    // 1.
    const Outcome info = RunKestrelCli({"info", "--", "--help"});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "");
    // Without "--", a value attached to --list makes it an unknown option, status 2.
    const Outcome valued = RunKestrelCli({"undo", "--list=yes"});
    EXPECT_EQ(valued.status, 2);
    EXPECT_EQ(valued.err.rfind("kestrel-cli: unknown option '--list=yes' for undo\n", 0), 0u)
        << valued.err;
}

}  // namespace
}  // namespace kestrel
