/*
 * Tests for the make-sample, info and copy-map commands, with each command called in-process
 * through RunCommand, which captures the exit status and both output streams. make-sample writes a
 * small world of a chosen facet or size into a temporary folder, and later steps read those files
 * back with info or copy-map. The tests cover the file sizes and descriptions the commands report,
 * exit status 2 for bad command lines, and exit status 1 for files whose map size cannot be told
 * or that are not maps. They also check that a refused copy leaves every file byte for byte as it
 * was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/info_command.h"
#include "cli/make_sample_command.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::ReadBytes;
using test::TempDir;

// Result of one in-process command run: the exit status plus everything written to standard output
// and standard error.
struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

// Works with any callable taking (arguments, out, err) and returning the exit status, so
// RunMakeSample, RunInfo and RunCli all share it.
template <typename Command>
CommandRun RunCommand(Command command, const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = command(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Facet 2 written with --uop gives Ilshenar's files with the map as a .uop; a second run adds a
// facet-4-named map of a given size to the same folder, and info then describes the files,
// skipping one that is missing.
TEST(FacetCommandsTest, MakeSampleWritesTheFacetAndInfoTellsItsFiles) {
    TempDir dir;
    const std::string world = dir.File("world");
    const CommandRun made =
        RunCommand(RunMakeSample, {"make-sample", world, "--facet", "2", "--uop"});
    ASSERT_EQ(made.status, 0) << made.err;
    // make-sample lists the names of the files it wrote, in this order, on its standard output.
    EXPECT_NE(made.out.find("map2LegacyMUL.uop, staidx2.mul, statics2.mul"), std::string::npos)
        << made.out;
    // Ilshenar is 2304 x 1600 cells, which is 288 x 200 blocks of 8 x 8; the index holds one
    // 12-byte entry per block.
    EXPECT_EQ(std::filesystem::file_size(world + "/staidx2.mul"), 288u * 200u * 12u);
    // With --uop the map goes only into the .uop file, so no classic map2.mul exists.
    EXPECT_FALSE(std::filesystem::exists(world + "/map2.mul"));

    const CommandRun sized =
        RunCommand(RunMakeSample, {"make-sample", world, "--facet=4", "--size=64x32"});
    ASSERT_EQ(sized.status, 0) << sized.err;
    // 64x32 cells is 8 x 4 blocks; each map block takes 196 bytes here, so the file is 6272 bytes.
    EXPECT_EQ(std::filesystem::file_size(world + "/map4.mul"), 8u * 4u * 196u);

    const CommandRun info =
        RunCommand(RunInfo, {"info", world + "/map2LegacyMUL.uop", world + "/staidx2.mul",
                             world + "/missing.mul", world + "/statics2.mul"});
    // One missing operand makes the whole run exit with 1, yet the three files that exist are
    // still described, one line each.
    EXPECT_EQ(info.status, 1);
    std::istringstream lines(info.out);
    std::string line;
    std::vector<std::string> told;
    while (std::getline(lines, line)) {
        told.push_back(line);
    }
    // The missing file adds no line to standard output; its message goes only to standard error,
    // as checked below.
    ASSERT_EQ(told.size(), 3u) << info.out;
    EXPECT_NE(told[0].find(": map, .uop with 15 entries"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("2304 x 1600, Ilshenar"), std::string::npos) << told[0];
    EXPECT_NE(told[1].find(": statics index, .mul, 2304 x 1600, Ilshenar, "), std::string::npos)
        << told[1];
    EXPECT_NE(told[2].find(": statics data, .mul, "), std::string::npos) << told[2];
    EXPECT_EQ(info.err, "kestrel-cli: " + world + "/missing.mul: no such file.\n");
}

// info tells every file that make-sample writes, a world of no facet's size
// included.
TEST(FacetCommandsTest, InfoDescribesEveryFileMakeSampleWrites) {
    TempDir dir;
    const std::string world = dir.File("world");
    ASSERT_EQ(RunCommand(RunMakeSample, {"make-sample", world, "--size=64x32"}).status, 0);
    ASSERT_TRUE(std::filesystem::exists(world + "/radarcol.mul"));
    const CommandRun info = RunCommand(RunInfo, {"info", world + "/radarcol.mul"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // radarcol.mul has two bytes per colour, so the colour count info reports is half the file's
    // size.
    const std::size_t colours = std::filesystem::file_size(world + "/radarcol.mul") / 2;
    EXPECT_NE(info.out.find(world + "/radarcol.mul: radar colours, " + std::to_string(colours) +
                            " colours\n"),
              std::string::npos)
        << info.out;

    // Every other file that make-sample writes for a 64x32 world, each with the text info must
    // print after its name.
    const struct {
        const char* name;
        const char* told;
    } files[] = {
        {"map0.mul", ": map, .mul, 32 blocks, the size of no known facet\n"},
        {"staidx0.mul", ": statics index, .mul, 32 blocks, the size of no known facet, "},
        {"statics0.mul", ": statics data, .mul, "},
        {"tiledata.mul", ": tile data, newer layout"},
        {"artidx.mul", ": art index, "},
        {"art.mul", ": art data, "},
    };
    // Counts the files described, so the comparison below fails if make-sample writes a file that
    // has no row in files.
    std::size_t named = 1;  // radarcol.mul, above
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(std::filesystem::exists(world + "/" + file.name));
        const CommandRun told = RunCommand(RunInfo, {"info", world + "/" + file.name});
        EXPECT_EQ(told.status, 0) << told.err;
        EXPECT_NE(told.out.find(std::string(file.name) + file.told), std::string::npos)
            << told.out;
        ++named;
    }
    // The folder must hold exactly the files checked above, radarcol.mul included.
    EXPECT_EQ(named, std::size_t(std::distance(std::filesystem::directory_iterator(world),
                                               std::filesystem::directory_iterator{})));
}

// Every bad make-sample command line must exit with 2, print a message starting with the program's
// name, and create nothing.
TEST(FacetCommandsTest, BadFacetSizeAndInfoCommandLinesExitWithStatus2) {
    TempDir dir;
    const std::string world = dir.File("world");
    // In order: --facet with no value, facet 6 out of range, a negative facet, a facet that is not
    // a number, a size that is not a multiple of 8, a size with no height, and a value given to
    // the --uop flag.
    const std::vector<std::vector<std::string>> makeSample = {
        {"make-sample", world, "--facet"},       {"make-sample", world, "--facet", "6"},
        {"make-sample", world, "--facet", "-1"}, {"make-sample", world, "--facet", "1x"},
        {"make-sample", world, "--size", "7x8"}, {"make-sample", world, "--size=1448"},
        {"make-sample", world, "--uop=yes"},
    };
    for (const std::vector<std::string>& arguments : makeSample) {
        const CommandRun run = RunCommand(RunMakeSample, arguments);
        EXPECT_EQ(run.status, 2) << arguments.back();
        // rfind with a start position of 0 only matches at the very beginning, so this checks that
        // err starts with the prefix.
        EXPECT_EQ(run.err.rfind("kestrel-cli: ", 0), 0u) << run.err;
        // Nothing may be created, not even the world folder, before the arguments are checked.
        EXPECT_FALSE(std::filesystem::exists(world)) << arguments.back();
    }
    // info with no operand and info with an unknown option are both usage errors.
    EXPECT_EQ(RunCommand(RunInfo, {"info"}).status, 2);
    EXPECT_EQ(RunCommand(RunInfo, {"info", "--verbose", world}).status, 2);
    const CommandRun help = RunCommand(RunInfo, {"info", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("info FILE..."), std::string::npos);
}

// A Malas or TerMur length with no map number in the name: the command line
// does not guess, it asks for the size and writes nothing.
TEST(FacetCommandsTest, MalasOrTerMurLengthWithoutANumberNeedsTheSizeOption) {
    TempDir dir;
    // Facet 5's map is written straight into the temporary folder; copying it under names with no
    // map number leaves only the file's length to go by.
    const CommandRun made = RunCommand(RunMakeSample, {"make-sample", dir.Path(), "--facet", "5"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::filesystem::copy_file(dir.File("map5.mul"), dir.File("world.mul"));
    std::filesystem::copy_file(dir.File("map5.mul"), dir.File("into.mul"));
    const std::vector<std::string> copy = {"copy-map",  "--source-map", dir.File("world.mul"),
                                           "--dest-map", dir.File("into.mul"), "--off-x",
                                           "20", "--off-y", "4000"};
    const auto before = ReadBytes(dir.File("into.mul"));
    const CommandRun refused = RunCommand(RunCli, copy);
    EXPECT_EQ(refused.status, 1);
    // 2560 x 2048 and 1280 x 4096 both hold 5,242,880 cells, so one length fits both facets and
    // the command refuses to choose.
    EXPECT_NE(refused.err.find("fits maps of 2560x2048 (Malas) and 1280x4096 (TerMur)"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("give its size with --source-size WxH"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadBytes(dir.File("into.mul")), before);

    // Naming the source's size is not enough, because into.mul has the same ambiguous length and
    // also needs --dest-size.
    std::vector<std::string> sized = copy;
    sized.insert(sized.end(), {"--source-size", "1280x4096"});
    const CommandRun destUnknown = RunCommand(RunCli, sized);
    EXPECT_EQ(destUnknown.status, 1);
    EXPECT_NE(destUnknown.err.find("--dest-size"), std::string::npos) << destUnknown.err;
    sized.insert(sized.end(), {"--dest-size", "1280x4096"});
    // With both sizes given as 1280x4096, row 4000 lies inside the 4096 rows, so the copy runs and
    // into.mul changes.
    const CommandRun done = RunCommand(RunCli, sized);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(ReadBytes(dir.File("into.mul")), before);

    // The number in the name decides without the option.
    const CommandRun named = RunCommand(
        RunCli, {"copy-map", "--source-map", dir.File("map5.mul"), "--dest-map",
                 dir.File("into.mul"), "--dest-size", "1280x4096", "--off-y", "4090"});
    EXPECT_EQ(named.status, 0) << named.err;
    // --source-size with no maps named is a usage error, so the status is 2, not 1.
    const CommandRun bad =
        RunCommand(RunCli, {"copy-map", "--source-size", "100x100"});
    EXPECT_EQ(bad.status, 2);
}

// A file that is no map, named as the source or the destination map, is
// refused before anything is written.
TEST(FacetCommandsTest, AStaticsFileGivenAsAMapIsRefusedAndLeftUnchanged) {
    // Each row pairs a source and a destination; wrong is the file the message must name as not
    // being a map.
    TempDir dir;
    const CommandRun made = RunCommand(RunMakeSample, {"make-sample", dir.Path(), "--facet", "4"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string map = dir.File("map4.mul");
    const std::string index = dir.File("staidx4.mul");
    const std::string data = dir.File("statics4.mul");
    const auto mapBefore = ReadBytes(map);
    const auto indexBefore = ReadBytes(index);
    const auto dataBefore = ReadBytes(data);
    const struct {
        std::string source;
        std::string dest;
        std::string wrong;
    } cases[] = {{map, index, index}, {data, map, data}, {map, data, data}};
    for (const auto& row : cases) {
        const CommandRun run = RunCommand(RunCli, {"copy-map", "--source-map", row.source,
                                                   "--dest-map", row.dest, "--max-x", "1000"});
        EXPECT_EQ(run.status, 1) << row.wrong;
        // The message must start with the prefix and the wrong file's path; the reason that
        // follows the colon is not checked.
        EXPECT_EQ(run.err.rfind("kestrel-cli: Error: " + row.wrong + " is not a map file: ", 0),
                  0u)
            << run.err;
    }
    // After all three refusals none of the files may have changed.
    EXPECT_EQ(ReadBytes(map), mapBefore);
    EXPECT_EQ(ReadBytes(index), indexBefore);
    EXPECT_EQ(ReadBytes(data), dataBefore);
}

// The ranges of the numbers follow the maps named; missing files keep the
// 6144 x 4096 ranges and their messages.
TEST(FacetCommandsTest, FieldRangesFollowTheSizesOfTheNamedMaps) {
    // Each row gives a value one past the last cell of its map and the exact message expected;
    // every row must exit with 2.
    TempDir dir;
    ASSERT_EQ(RunCommand(RunMakeSample, {"make-sample", dir.Path(), "--facet", "2"}).status, 0);
    const std::string ilshenar = dir.File("map2.mul");
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"copy-map", "--source-map", ilshenar, "--max-x", "2304"},
         "kestrel-cli: --max-x: Please enter an integer between 0 and 2303.\n"},
        {{"copy-map", "--source-map", ilshenar, "--max-y", "1600"},
         "kestrel-cli: --max-y: Please enter an integer between 0 and 1599.\n"},
        {{"copy-map", "--dest-map", ilshenar, "--off-x", "2304"},
         "kestrel-cli: --off-x: Please enter an integer between 0 and 2303.\n"},
        {{"copy-map", "--dest-map", ilshenar, "--dest-size", "7168x4096", "--off-x", "7168"},
         "kestrel-cli: --off-x: Please enter an integer between 0 and 7167.\n"},
        {{"copy-statics", "--statics-index", dir.File("staidx2.mul"), "--min-y", "1600"},
         "kestrel-cli: --min-y: Please enter an integer between 0 and 1599.\n"},
        {{"copy-map", "--source-map", dir.File("missing.mul"), "--max-x", "6144"},
         "kestrel-cli: --max-x: Please enter an integer between 0 and 6143.\n"},
    };
    for (const auto& row : cases) {
        const CommandRun run = RunCommand(RunCli, row.arguments);
        EXPECT_EQ(run.status, 2) << row.err;
        EXPECT_EQ(run.err, row.err);
    }
}

}  // namespace
}  // namespace kestrel
