/*
 * Tests the render command, and the pictures that copy-map and transplant write with --preview,
 * reading each PNG back through libpng's simplified API as 8-bit RGB. Render and Cli run commands
 * inside the test process. StandardError instead starts the built program with fork and execv, to
 * see what it writes to a terminal or a pipe. A preview is checked against render's picture of the
 * destination after the real command; that picture must differ from the one before, and the
 * preview must have written only its picture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/render_command.h"
#include "journal/journal_store.h"
#include "support/crash_harness.h"
#include "support/journal_fixture.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::TempDir;

struct RenderRun {
    int status;
    std::string out;
    std::string err;
};

// arguments is taken by value and gets render put first, then goes straight to RunRender rather
// than through RunCli.
RenderRun Render(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "render");
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunRender(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Runs a full command line, command name included, through RunCli.
RenderRun Cli(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The pixels of a PNG as 8-bit RGB, row after row; empty when it cannot be read.
struct Picture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::vector<std::uint8_t> rgb;
};

// If the file cannot be opened, picture stays zero-sized; if decoding fails, it is reset to empty.
// A row stride of 0 lets libpng pack rows at width * 3 bytes with no padding.
Picture ReadPicture(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return picture;
    }
    // Asking for PNG_FORMAT_RGB converts any stored format to three 8-bit channels, so pictures
    // are compared by their pixels alone.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

// A map of 2304 x 1600 cells (the size tells the facet), all zero bytes.
std::string WriteSmallFacet(const TempDir& dir) {
    const std::string path = dir.File("map2.mul");
    // 288 * 200 blocks of 196 bytes, that is 2304 / 8 by 1600 / 8 blocks. render tells the facet
    // from this length alone.
    test::WriteBytes(path, test::Bytes(std::size_t{288} * 200 * 196));
    return path;
}

TEST(RenderCommandTest, ABadCommandLineExitsWithTwoAndSaysWhy) {
    TempDir dir;
    const std::string map = WriteSmallFacet(dir);
    const std::string out = dir.File("out.png");
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // --max-x 2304 is one past the last column of the 2304-wide map, hence "0 to 2303"; --min-y -1
    // falls below the 0 to 1599 range of rows.
    const std::vector<Case> cases = {
        {{"--out", out}, "--map"},
        {{"--map", map}, "--out"},
        {{"--map", map, "--out", out, "--statics-index", map}, "go together"},
        {{"--map", map, "--out", out, "--scale", "0"}, "--scale"},
        {{"--map", map, "--out", out, "--scale", "four"}, "not a whole number"},
        {{"--map", map, "--out", out, "--scale", "2", "--size", "10x10"}, "together"},
        {{"--map", map, "--out", out, "--size", "10"}, "--size"},
        {{"--map", map, "--out", out, "--size", "0x10"}, "--size"},
        {{"--map", map, "--out", out, "--colour", "x"}, "unknown option"},
        {{"--map", map, "--out"}, "needs a value"},
        {{"--map", map, "--out", out, "--max-x", "2304"}, "0 to 2303"},
        {{"--map", map, "--out", out, "--min-y", "-1"}, "0 to 1599"},
        {{"--map", map, "--out", out, "--min-x", "9", "--max-x", "8"}, "right of"},
    };
    // A usage error must be reported before any picture is written, so out never appears.
    for (const Case& c : cases) {
        const RenderRun run = Render(c.arguments);
        EXPECT_EQ(run.status, kExitUsage) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.says;
    }
}

TEST(RenderCommandTest, FilesThatCannotBeReadOrWrittenExitWithOne) {
    TempDir dir;
    const std::string map = WriteSmallFacet(dir);
    // A missing map is named in the error. A missing --radarcol file fails the same way. A picture
    // path inside a missing folder fails at writing and names the picture; --scale 16 keeps that
    // picture small.
    const RenderRun missing = Render({"--map", dir.File("none.mul"), "--out", dir.File("a.png")});
    EXPECT_EQ(missing.status, kExitOperationFailed);
    EXPECT_NE(missing.err.find("none.mul was not found"), std::string::npos) << missing.err;
    const RenderRun radar =
        Render({"--map", map, "--radarcol", dir.File("none.mul"), "--out", dir.File("a.png")});
    EXPECT_EQ(radar.status, kExitOperationFailed);
    const RenderRun unwritable =
        Render({"--map", map, "--scale", "16", "--out", dir.File("no/such/dir.png")});
    EXPECT_EQ(unwritable.status, kExitOperationFailed);
    EXPECT_NE(unwritable.err.find("dir.png"), std::string::npos) << unwritable.err;
}

TEST(RenderCommandTest, ThePictureHasOnePixelPerScaleSquareOfTheRegion) {
    TempDir dir;
    const std::string map = WriteSmallFacet(dir);
    struct Case {
        std::vector<std::string> options;
        png_uint_32 width;
        png_uint_32 height;
    };
    // The size is the region's cells divided by the scale, rounded up. 2304 / 7 = 329.1 gives 330
    // and 1600 / 7 = 228.6 gives 229; cells 10..19 and 0..4 are 10 and 5 wide, giving 4 and 2 at
    // scale 3. --size 500x500 keeps the map's proportions: 500 * 1600 / 2304 = 347.2 gives 347.
    const std::vector<Case> cases = {
        {{}, 2304, 1600},
        {{"--scale", "7"}, 330, 229},
        {{"--min-x", "10", "--max-x", "19", "--min-y", "0", "--max-y", "4", "--scale=3"}, 4, 2},
        {{"--size", "500x500"}, 500, 347},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--map", map, "--out", dir.File("map.png")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RenderRun run = Render(arguments);
        ASSERT_EQ(run.status, kExitSuccess) << run.err;
        // There is no radarcol.mul beside the all-zero map, and the run reports that it used the
        // built-in palette.
        EXPECT_NE(run.out.find("built-in palette"), std::string::npos) << run.out;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        // Only the header is read here; png_image_free releases what begin_read allocated.
        ASSERT_NE(png_image_begin_read_from_file(&image, dir.File("map.png").c_str()), 0);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        png_image_free(&image);
    }
}

TEST(RenderCommandTest, AUopMapIsDrawnLikeTheMulMapOfTheSameCells) {
    TempDir dir;
    // Two facet-4 samples built with the same options, one written as map4.mul and one as
    // map4LegacyMUL.uop.
    ASSERT_EQ(Cli({"make-sample", dir.File("mul"), "--facet", "4"}).status, 0);
    ASSERT_EQ(Cli({"make-sample", dir.File("uop"), "--facet", "4", "--uop"}).status, 0);
    const std::string uopMap = dir.File("uop") + "/map4LegacyMUL.uop";
    ASSERT_TRUE(std::filesystem::exists(uopMap));
    std::vector<Picture> pictures;
    for (const std::string& map : {dir.File("mul") + "/map4.mul", uopMap}) {
        const RenderRun run = Cli({"render", "--map", map, "--out", dir.File("map.png")});
        ASSERT_EQ(run.status, kExitSuccess) << run.err;
        // Both runs report colours from radarcol.mul, so both pictures are drawn with the same
        // palette.
        EXPECT_NE(run.out.find("radarcol.mul"), std::string::npos) << run.out;
        pictures.push_back(ReadPicture(dir.File("map.png")));
    }
    for (const Picture& picture : pictures) {
        EXPECT_EQ(picture.width, 1448u);
        EXPECT_EQ(picture.height, 1448u);
    }
    // EXPECT_TRUE on == reports a mismatch without printing both whole pixel vectors, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(pictures[0].rgb == pictures[1].rgb);
}

// The preview is compared with the destination drawn after the real copy; the
// rectangle is clipped at the map's right and bottom edges and its altitudes
// wrap, so that each rule of the copy shows in the picture.
TEST(CopyPreviewCommandTest, ThePreviewIsWhatTheRealCopyThenWritesAndNothingIsWritten) {
    TempDir dir;
    const std::string world = dir.File("world");
    const std::string dest = dir.File("dest");
    // The default sample has map0.mul and radarcol.mul. dest gets a copy of each, so render of
    // dest uses the same colours as the preview.
    ASSERT_EQ(Cli({"make-sample", world}).status, 0);
    std::filesystem::create_directories(dest);
    std::filesystem::copy_file(world + "/map0.mul", dest + "/map0.mul");
    std::filesystem::copy_file(world + "/radarcol.mul", dest + "/radarcol.mul");
    const test::Bytes destBefore = test::ReadBytes(dest + "/map0.mul");

    const std::vector<std::string> copy = {
        "copy-map", "--source-map", world + "/map0.mul", "--dest-map", dest + "/map0.mul",
        "--min-x",  "3000",         "--max-x",           "3700",       "--min-y",
        "100",      "--max-y",      "900",               "--off-x",    "5800",
        "--off-y",  "3700",         "--off-z",           "120"};
    std::vector<std::string> preview = copy;
    preview.insert(preview.end(), {"--preview", dir.File("preview.png")});
    const RenderRun previewRun = Cli(preview);
    ASSERT_EQ(previewRun.status, kExitSuccess) << previewRun.err;
    EXPECT_EQ(test::ReadBytes(dest + "/map0.mul"), destBefore);
    // dest must hold exactly the two copied files: the preview puts its picture outside dest and
    // adds nothing beside the map.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest),
                            std::filesystem::directory_iterator()),
              2);

    // before.png must differ from after.png, or the equality of preview and after would prove
    // nothing.
    ASSERT_EQ(Cli({"render", "--map", dest + "/map0.mul", "--out", dir.File("before.png")}).status,
              kExitSuccess);
    const RenderRun copyRun = Cli(copy);
    ASSERT_EQ(copyRun.status, kExitSuccess) << copyRun.err;
    ASSERT_EQ(Cli({"render", "--map", dest + "/map0.mul", "--out", dir.File("after.png")}).status,
              kExitSuccess);

    const Picture previewPicture = ReadPicture(dir.File("preview.png"));
    const Picture before = ReadPicture(dir.File("before.png"));
    const Picture after = ReadPicture(dir.File("after.png"));
    // The preview draws the whole destination map, 6144 x 4096, not just the copied rectangle.
    ASSERT_EQ(previewPicture.width, 6144u);
    ASSERT_EQ(previewPicture.height, 4096u);
    EXPECT_NE(before.rgb, after.rgb);  // the copy shows in the picture
    EXPECT_TRUE(previewPicture.rgb == after.rgb);
}

// A change of the destination that was interrupted (a copy killed half-way)
// is rolled back before the preview reads it, as the copy itself would.
TEST(CopyPreviewCommandTest, AnInterruptedChangeOfTheDestinationIsRolledBackFirst) {
    TempDir dir;
    const std::string world = dir.File("world");
    // A 64 x 64 sample with seed 3. dest is a lone map file, and its preview is first drawn from
    // this intact state.
    ASSERT_EQ(Cli({"make-sample", world, "--size", "64x64", "--seed", "3"}).status, 0);
    const std::string dest = dir.File("dest.mul");
    std::filesystem::copy_file(world + "/map0.mul", dest);
    const test::Bytes destBefore = test::ReadBytes(dest);
    const std::vector<std::string> preview = {
        "copy-map", "--source-map", world + "/map0.mul", "--dest-map", dest, "--min-x", "0",
        "--max-x",  "20",           "--min-y",           "0",          "--max-y", "20",
        "--off-x",  "30",           "--off-y",           "30",         "--off-z", "0",
        "--preview", dir.File("preview.png")};
    ASSERT_EQ(Cli(preview).status, kExitSuccess);
    const Picture intact = ReadPicture(dir.File("preview.png"));

    const JournalStore store(JournalStore::DefaultDirectory());
    // A single round with a single batch: 196 * 8 bytes of 0x99 written at offset 0 of dest,
    // through the journal in the default store, by a child that ends with Ending::ExitProcess. The
    // child exits 0 and leaves dest changed.
    const test::Rounds rounds = {{test::Batch{{0, test::Bytes(196 * 8, 0x99)}}}};
    const test::ChildEnd end = test::RunInChild(
        [&] { test::ChangeFiles(store, {dest}, rounds, "copy", test::Ending::ExitProcess); });
    ASSERT_TRUE(end.exited && end.exitStatus == 0);
    ASSERT_NE(test::ReadBytes(dest), destBefore);

    // The second preview must first restore dest's bytes from the journal, so both the file and
    // the picture match the intact state.
    const RenderRun again = Cli(preview);
    ASSERT_EQ(again.status, kExitSuccess) << again.err;
    EXPECT_EQ(test::ReadBytes(dest), destBefore);
    EXPECT_TRUE(ReadPicture(dir.File("preview.png")).rgb == intact.rgb);
}

TEST(CopyPreviewCommandTest, AMapThatCannotBeReadExitsWithOneAndWritesNoPicture) {
    TempDir dir;
    // Source and destination are both missing, and the error names the source map. Then --preview
    // with no value, and nothing else, is a usage error.
    const RenderRun run = Cli({"copy-map", "--source-map", dir.File("missing.mul"), "--dest-map",
                               dir.File("missing.mul"), "--preview", dir.File("p.png")});
    EXPECT_EQ(run.status, kExitOperationFailed);
    EXPECT_NE(run.err.find("source map"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("p.png")));
    EXPECT_EQ(Cli({"copy-map", "--preview"}).status, kExitUsage);
}

// Sample worlds of Tokuno's size (which the map file's length tells, so
// render draws them whole) and the files of each that a transplant may change.
class TransplantPreviewCommandTest : public ::testing::Test {
protected:
    // --force is passed because every round makes the same two names again, over the previous
    // round's worlds.
    void MakeWorld(const std::string& name, const char* seed) {
        const RenderRun made =
            Cli({"make-sample", dir.File(name), "--facet", "4", "--seed", seed, "--force"});
        ASSERT_EQ(made.status, kExitSuccess) << made.err;
    }

    // The map, index and data files in that order; the failure test reads entries 0 and 2 by
    // position.
    std::vector<test::Bytes> WorldBytes(const std::string& name) const {
        std::vector<test::Bytes> files;
        for (const char* file : {"/map4.mul", "/staidx4.mul", "/statics4.mul"}) {
            files.push_back(test::ReadBytes(dir.File(name) + file));
        }
        return files;
    }

    // from and to are folder names in dir, both read as facet 4; more is appended after the fixed
    // options.
    std::vector<std::string> Transplant(const std::string& from, const std::string& to,
                                        const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {"transplant", "--from",     dir.File(from),
                                              "--to",       dir.File(to), "--from-map",
                                              "4",          "--to-map",   "4"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // The world's map and statics drawn by render into picture.
    Picture RenderWorld(const std::string& name, const std::string& picture) const {
        const std::string world = dir.File(name);
        const RenderRun run =
            Cli({"render", "--map", world + "/map4.mul", "--statics-index", world + "/staidx4.mul",
                 "--statics-data", world + "/statics4.mul", "--out", dir.File(picture)});
        EXPECT_EQ(run.status, kExitSuccess) << run.err;
        return ReadPicture(dir.File(picture));
    }

    TempDir dir;
};

// Each case is previewed, then transplanted for real and drawn by render: the
// pictures must agree pixel for pixel, the preview must have written nothing
// but its picture, and the transplant must show in the picture (so a preview
// of the untouched destination cannot pass).
TEST_F(TransplantPreviewCommandTest, ThePreviewIsWhatRenderDrawsAfterTheRealTransplant) {
    struct Case {
        const char* name;
        bool sameWorld;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        // Land and statics replaced, clipped at the right and bottom edges,
        // altitudes wrapping.
        {"replace and clip",
         false,
         {"--min-x", "200", "--max-x", "711", "--min-y", "300", "--max-y", "811", "--off-x", "1100",
          "--off-y", "1000", "--off-z", "120", "--verbose"}},
        // Statics added to those of the target cells, no land, a rectangle on
        // no block boundary moved by an offset on none.
        {"add without land, unaligned",
         false,
         {"--min-x", "203", "--max-x", "460", "--min-y", "301", "--max-y", "555", "--off-x", "901",
          "--off-y", "77", "--off-z", "15", "--land", "no", "--statics", "add"}},
        // A move within one world onto an overlapping rectangle.
        {"same world, overlapping",
         true,
         {"--min-x", "200", "--max-x", "599", "--min-y", "200", "--max-y", "599", "--off-x", "350",
          "--off-y", "421", "--off-z=-5"}},
    };
    // Each round gets a fresh XDG_STATE_HOME. Otherwise a state folder left by the previous
    // round's real transplant would break the check that the preview kept no journal.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = dir.File("state" + std::to_string(round++));
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        MakeWorld("from", "7");
        MakeWorld("to", "8");
        // In the same-world case, the source is the destination itself, read as it stood before
        // the move.
        const std::string from = c.sameWorld ? "to" : "from";
        const std::vector<test::Bytes> before = WorldBytes("to");
        const Picture unchanged = RenderWorld("to", "before.png");

        std::vector<std::string> preview = Transplant(from, "to", c.options);
        preview.insert(preview.end(), {"--preview", dir.File("preview.png")});
        const RenderRun previewRun = Cli(preview);
        ASSERT_EQ(previewRun.status, kExitSuccess) << previewRun.err;
        // The whole report line is checked, including the picture's size and the colours file
        // taken from the destination folder.
        EXPECT_NE(previewRun.out.find("Wrote " + dir.File("preview.png") + ": " + dir.File("to") +
                                      "/map4.mul and its statics as the transplant would leave "
                                      "them, 1448 x 1448 pixels, colours from " +
                                      dir.File("to") +
                                      "/radarcol.mul; no map or statics file "
                                      "was written.\n"),
                  std::string::npos)
            << previewRun.out;
        EXPECT_TRUE(WorldBytes("to") == before);
        EXPECT_FALSE(std::filesystem::exists(state)) << "a journal was kept";

        const RenderRun real = Cli(Transplant(from, "to", c.options));
        ASSERT_EQ(real.status, kExitSuccess) << real.err;
        // Only the first case ends with --verbose. Its preview output must be the dry-run opening
        // followed by the real run's output from its first newline on, so every later line must
        // match.
        if (c.options.back() == "--verbose") {
            // The preview's summary is the real transplant's, told as a dry run.
            EXPECT_TRUE(
                previewRun.out.starts_with("Dry run, nothing written: the transplant would move" +
                                           real.out.substr(real.out.find('\n'))))
                << previewRun.out << real.out;
            // The real transplant must report moved statics, not a count of 0 after the 18 spaces
            // of padding.
            EXPECT_EQ(real.out.find("statics moved:" + std::string(18, ' ') + "0\n"),
                      std::string::npos)
                << real.out;
        }
        const Picture after = RenderWorld("to", "after.png");
        const Picture previewPicture = ReadPicture(dir.File("preview.png"));
        ASSERT_EQ(previewPicture.width, 1448u);
        ASSERT_EQ(previewPicture.height, 1448u);
        EXPECT_NE(unchanged.rgb, after.rgb);
        EXPECT_TRUE(previewPicture.rgb == after.rgb);
    }
}

TEST_F(TransplantPreviewCommandTest, AFailureExitsWithOneSaysWhyAndWritesNothing) {
    ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    // One state folder serves the whole test, and none of these runs may create it.
    MakeWorld("from", "7");
    MakeWorld("to", "8");
    const std::vector<test::Bytes> before = WorldBytes("to");
    const std::vector<std::string> placement = {"--min-x", "0",  "--max-x", "99", "--min-y", "0",
                                                "--max-y", "99", "--off-x", "10", "--off-y", "10",
                                                "--off-z", "0"};
    struct Case {
        std::vector<std::string> more;
        std::string says;
        int status;
    };
    // An unwritable picture path, a source world with no map1, and an empty --preview= value. The
    // first two are operation failures and the third is a usage error; none may print to standard
    // output.
    const std::vector<Case> cases = {
        {{"--preview", dir.File("no/such/dir/p.png")}, "p.png", kExitOperationFailed},
        {{"--from-map", "1", "--preview", dir.File("p.png")},
         "has no map1.mul or map1LegacyMUL.uop.",
         kExitOperationFailed},
        {{"--preview="}, "--preview: the picture to write needs a file name", kExitUsage},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = Transplant("from", "to", placement);
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const RenderRun run = Cli(arguments);
        EXPECT_EQ(run.status, c.status) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Damaged destination statics: the transplant's own refusal.
    test::Bytes index = test::ReadBytes(dir.File("to/staidx4.mul"));
    // Dropping the last 12 bytes, one index entry, makes staidx4.mul too short. The preview must
    // refuse with the transplant's own message.
    index.resize(index.size() - 12);
    test::WriteBytes(dir.File("to/staidx4.mul"), index);
    std::vector<std::string> arguments = Transplant("from", "to", placement);
    arguments.insert(arguments.end(), {"--preview", dir.File("p.png")});
    const RenderRun damaged = Cli(arguments);
    EXPECT_EQ(damaged.status, kExitOperationFailed);
    EXPECT_NE(damaged.err.find("kestrel-cli: transplant --preview: Error: destination "
                               "staidx4.mul is too short"),
              std::string::npos)
        << damaged.err;
    EXPECT_NE(damaged.err.find("Nothing was changed."), std::string::npos) << damaged.err;

    EXPECT_FALSE(std::filesystem::exists(dir.File("p.png")));
    // before[1], the index, is not compared, because it was cut on purpose above.
    EXPECT_TRUE(test::ReadBytes(dir.File("to/map4.mul")) == before[0]);
    EXPECT_TRUE(test::ReadBytes(dir.File("to/statics4.mul")) == before[2]);
    EXPECT_FALSE(std::filesystem::exists(dir.File("state")));
}

// What the real program writes to standard error: a pseudo-terminal's
// output when onTerminal (standard output goes to /dev/null), else a pipe's.
std::string StandardError(const std::vector<std::string>& arguments, bool onTerminal) {
    // openpty's master and slave ends take the read and write places of a pipe's two ends, so the
    // rest of the function serves both modes.
    int terminal = -1;
    int pipeEnds[2] = {-1, -1};
    if (onTerminal) {
        int other = -1;
        if (::openpty(&terminal, &other, nullptr, nullptr, nullptr) != 0) {
            return "openpty failed";
        }
        pipeEnds[0] = terminal;
        pipeEnds[1] = other;
    } else if (::pipe(pipeEnds) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    // In the child, standard error goes to the write end and standard output to /dev/null, then
    // the built program replaces the process. If execv returns, the child exits with 127.
    if (child == 0) {
        ::dup2(pipeEnds[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(KESTREL_CLI_PATH)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(KESTREL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its copy of the write end, so the reads stop once the child's end
    // closes. Reading everything before waitpid keeps the child from blocking on a full pipe.
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;  // a terminal whose other end closed reads EIO
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash or a nonzero exit prefixes the text with "failed: ", so a check for empty output
    // fails when the program did.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "failed: " + text;
    }
    return text;
}

// Long work shows how far it has come on a terminal, and nothing on a pipe.
TEST(TerminalProgressTest, LongWorkShowsProgressOnATerminalOnly) {
    TempDir dir;
    const std::string world = dir.File("world");
    // make-sample's progress on a terminal must carry the kestrel-cli prefix.
    const std::string made = StandardError({"make-sample", world}, true);
    EXPECT_NE(made.find("kestrel-cli: making the sample world "), std::string::npos) << made;
    const std::vector<std::string> render = {
        "render", "--map", world + "/map0.mul", "--statics-index", world + "/staidx0.mul",
        "--statics-data", world + "/statics0.mul", "--out", dir.File("world.png")};
    const std::string drawn = StandardError(render, true);
    EXPECT_NE(drawn.find("kestrel-cli: rendering "), std::string::npos) << drawn;
    // The line is cleared at the end, so the report stands alone.
    EXPECT_NE(drawn.rfind("\r\x1b[K"), std::string::npos);
    // The same render with standard error on a pipe must write nothing to it, not even the cleared
    // progress line.
    EXPECT_EQ(StandardError(render, false), "");
}

}  // namespace
}  // namespace kestrel
