/*
 * Tests CopyMapRegion, which copies a rectangle of map cells from a source map file into a
 * destination map file, with the rectangle's corner moved to (offX, offY) and altitudes shifted by
 * offZ. ShiftAltitude and ClipMapCopy, which the copy relies on, are also tested on their own. The
 * fixture writes two patterned files of two block columns each into a temporary directory. Each
 * test sets the rectangle and offsets in `settings`, runs the copy, and compares the files with
 * the ExpectedMapCopy oracle or with hand-built bytes. It also checks the events the RecordingUi
 * saw: the busy indicator's "begin" and "end", then any message.
 */
#include "operations/copy/map_region_copy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "io/file_exception.h"
#include "formats/map_file.h"
#include "oracles/map_cell_copy.h"
#include "support/map_fixture.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::ExpectedMapCopy;
using test::PatternBytes;
using test::ReadBytes;
using test::RecordingUi;
using test::TempDir;
using test::WriteBytes;
using Events = std::vector<std::string>;

class MapRegionCopyTest : public ::testing::Test {
protected:
    // Both files exist before every test body runs, so a test that wants a missing or short file
    // must replace the path or rewrite the bytes itself.
    MapRegionCopyTest() {
        settings.sourceMapPath = dir.File("source-map0.mul");
        settings.destMapPath = dir.File("dest-map0.mul");
        WriteBytes(settings.sourceMapPath, source);
        WriteBytes(settings.destMapPath, dest);
    }

    // The oracle is fed the current `source` and `dest`, so a test must keep these members equal
    // to what it wrote to disk before the copy.
    void ExpectCopied() {
        EXPECT_EQ(ReadBytes(settings.sourceMapPath), source) << "the source was written";
        EXPECT_EQ(ReadBytes(settings.destMapPath), ExpectedMapCopy(source, dest, settings));
    }

    void ExpectUntouched() {
        EXPECT_EQ(ReadBytes(settings.sourceMapPath), source);
        EXPECT_EQ(ReadBytes(settings.destMapPath), dest);
    }

    TempDir dir;
    // The two files get different pattern arguments, so a copied cell can be told from the cell it
    // replaced.
    Bytes source = PatternBytes(2 * test::kClassicBlockColumnBytes, 1);
    Bytes dest = PatternBytes(2 * test::kClassicBlockColumnBytes, 2);
    CopySettings settings;
    RecordingUi ui;
};

// With the offsets left at their defaults, the single cell (2,20) must land on (0,0).
TEST_F(MapRegionCopyTest, ASingleCellLandsOnTheCornerAndNothingElseChanges) {
    settings.minX = settings.maxX = 2;
    settings.minY = settings.maxY = 20;
    const OperationOutcome outcome = CopyMapRegion(settings, ui);
    EXPECT_EQ(outcome.status, OperationStatus::Done);
    // A successful copy carries no message.
    EXPECT_EQ(outcome.message, "");

    Bytes expected = dest;
    // 498 is the byte offset of cell (2,20) in the source and 4 that of cell (0,0) in the
    // destination. A cell is three bytes, the tile id low byte first and then the altitude, so
    // exactly three bytes differ from `dest`.
    std::copy(source.begin() + 498, source.begin() + 501, expected.begin() + 4);
    EXPECT_EQ(ReadBytes(settings.destMapPath), expected);
    EXPECT_EQ(ui.events, (Events{"begin", "end"}));
}

// Each rectangle lands with its corner on (offX, offY), altitudes shifted in 8
// bits; what would land below the map is left out, and a destination shorter
// than the map grows to end with the last cell written.
TEST_F(MapRegionCopyTest, RectanglesLandMovedWithTheirAltitudesShifted) {
    // The full size of the fixture's files. The row with destBytes 0 starts from an empty
    // destination, and the row with 5 * 196 starts from a short one.
    constexpr std::size_t kWhole = 2 * test::kClassicBlockColumnBytes;
    const struct {
        const char* what;
        int minX, maxX, minY, maxY, offX, offY, offZ;
        std::size_t destBytes;
    } cases[] = {
        {"across block columns and rows", 3, 12, 5, 9, 1, 14, 10, kWhole},
        {"block-aligned onto itself", 0, 15, 0, 15, 0, 0, 0, kWhole},
        {"one row, far down", 8, 15, 6, 6, 2, 1000, -56, kWhole},
        {"a shift of 256 changes no altitude", 5, 9, 7, 30, 9, 3, 256, kWhole},
        {"a shift of -256 neither", 1, 2, 1, 2, 12, 12, -256, kWhole},
        {"rows below the map are left out", 0, 3, 0, 5, 0, 4094, 0, kWhole},
        {"an empty destination grows", 4, 13, 2, 11, 7, 20, 0, 0},
        {"a short destination grows", 0, 9, 0, 9, 9, 9, 1, 5 * 196},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The previous row's copy changed the destination file, so `dest` is rebuilt and
        // rewritten. ExpectCopied depends on `dest` matching the file as it was before this row's
        // copy.
        dest = PatternBytes(kWhole, 2);
        dest.resize(row.destBytes);
        WriteBytes(settings.destMapPath, dest);
        settings.minX = row.minX;
        settings.maxX = row.maxX;
        settings.minY = row.minY;
        settings.maxY = row.maxY;
        settings.offX = row.offX;
        settings.offY = row.offY;
        settings.offZ = row.offZ;
        // Cleared so that each row's copy is checked for exactly one begin/end pair.
        ui.events.clear();
        EXPECT_EQ(CopyMapRegion(settings, ui).status, OperationStatus::Done);
        EXPECT_EQ(ui.events, (Events{"begin", "end"}));
        ExpectCopied();
    }
}

// The altitude plus offZ is wrapped into the int8 range. For example, 120 + 10 = 130 becomes 130 -
// 256 = -126. 100 + 200 and 100 - 56 both give 44, because 200 and -56 differ by 256, and any
// multiple of 256 leaves the altitude unchanged.
TEST(ShiftAltitudeTest, WrapsAroundInEightBits) {
    const struct {
        int altitude, offZ, result;
    } cases[] = {
        {120, 10, -126}, {-128, -1, 127}, {100, 200, 44}, {100, -56, 44},
        {127, 1, -128},  {-7, 256, -7},   {-7, -256, -7}, {0, 0, 0},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ShiftAltitude(static_cast<std::int8_t>(row.altitude), row.offZ), row.result)
            << row.altitude << " + " << row.offZ;
    }
}

// The map is 6144 by 4096 cells, so with offX 6140 only source columns 0 to 3 land, on 6140 to
// 6143. With offY 4094 only rows 0 and 1 land, on 4094 and 4095.
TEST(ClipMapCopyTest, CellsLandingRightOfOrBelowTheMapAreLeftOut) {
    CopySettings settings;
    settings.minX = 0;
    settings.maxX = 10;
    settings.offX = 6143 - 3;
    settings.minY = 0;
    settings.maxY = 5;
    settings.offY = 4095 - 1;
    const CellRectangle range = ClipMapCopy(settings, kClassicGeometry);
    EXPECT_EQ(range.maxX, 3);
    EXPECT_EQ(range.maxY, 1);

    // With zero offsets the rectangle fits, and ClipMapCopy returns it unchanged.
    settings.offX = settings.offY = 0;
    const CellRectangle whole = ClipMapCopy(settings, kClassicGeometry);
    EXPECT_EQ(whole.maxX, 10);
    EXPECT_EQ(whole.maxY, 5);
}

// The status is not checked here; the test looks only at what the destination file holds
// afterwards.
TEST_F(MapRegionCopyTest, ColumnsThatWouldLandRightOfTheMapAreSkipped) {
    settings.minX = 0;
    settings.maxX = 10;
    settings.minY = 0;
    settings.maxY = 0;
    settings.offX = 6140;
    CopyMapRegion(settings, ui);

    BinaryFile result;
    ASSERT_TRUE(result.Open(settings.destMapPath, BinaryFile::Mode::ReadWriteExisting));
    // The destination grows to end exactly at the last byte of cell (6143,0), the last column that
    // lands. Nothing is written for the seven clipped columns.
    EXPECT_EQ(result.Length(), std::uint64_t(CellOffset(kClassicGeometry, 6143, 0)) + 3);
    for (int x = 0; x <= 3; ++x) {
        std::uint16_t tileId = 0;
        std::int8_t altitude = 0;
        // Each landed cell must carry the tile id and unshifted altitude (offZ is 0) of source
        // cell (x,0), read with the same three-byte layout.
        ReadMapCell(result, kClassicGeometry, 6140 + x, 0, tileId, altitude);
        const auto at = static_cast<std::size_t>(CellOffset(kClassicGeometry, x, 0));
        EXPECT_EQ(tileId, source[at] | source[at + 1] << 8);
        EXPECT_EQ(static_cast<std::uint8_t>(altitude), source[at + 2]);
    }
}

// The first call has minX > maxX and the second minY > maxY. Each still shows and ends the busy
// indicator, and neither changes a byte.
TEST_F(MapRegionCopyTest, AnEmptyRectangleOpensBothFilesAndWritesNothing) {
    settings.minX = 6;
    settings.maxX = 5;
    CopyMapRegion(settings, ui);
    settings.minX = 0;
    settings.minY = 9;
    settings.maxY = 8;
    CopyMapRegion(settings, ui);
    ExpectUntouched();
    EXPECT_EQ(ui.events, (Events{"begin", "end", "begin", "end"}));
}

// One file as source and destination, by the same path or another one, is a
// move: the result is that of reading the whole rectangle before writing, in
// whichever direction the rectangles overlap.
TEST_F(MapRegionCopyTest, OneFileAsSourceAndDestinationMovesTheRectangleWithinIt) {
    const struct {
        const char* what;
        int minX, minY, offX, offY;
    } cases[] = {
        {"right and down", 2, 3, 13, 12}, {"left and up", 11, 14, 1, 5},
        {"right and up", 1, 20, 9, 6},    {"left and down", 11, 2, 1, 9},
        {"right by blocks", 0, 0, 8, 0},  {"down only", 5, 5, 5, 9},
    };
    // Four block columns, so that the rectangle spans more than two of them.
    source = PatternBytes(4 * test::kClassicBlockColumnBytes, 3);
    // Rows whose name starts with 'r' use the identical path. Rows starting with 'l' use a
    // symbolic link, and the remaining row ("down only") uses the "./" spelling.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The previous row moved cells inside this same file, so it is restored before every row.
        WriteBytes(settings.sourceMapPath, source);
        // The same path, a symbolic link, another spelling of the path.
        settings.destMapPath =
            row.what[0] == 'r' ? settings.sourceMapPath : dir.File("./source-map0.mul");
        if (row.what[0] == 'l') {
            // create_symlink fails if the link already exists, so the link from the previous row
            // is removed first.
            std::filesystem::remove(dir.File("link.mul"));
            std::filesystem::create_symlink(settings.sourceMapPath, dir.File("link.mul"));
            settings.destMapPath = dir.File("link.mul");
        }
        settings.minX = row.minX;
        // A rectangle of 21 by 18 cells. Offsets of up to 13 cells make the source and moved
        // rectangles overlap in every case.
        settings.maxX = row.minX + 20;
        settings.minY = row.minY;
        settings.maxY = row.minY + 17;
        settings.offX = row.offX;
        settings.offY = row.offY;
        settings.offZ = -3;
        ui.events.clear();
        EXPECT_EQ(CopyMapRegion(settings, ui).status, OperationStatus::Done);
        EXPECT_EQ(ui.events, (Events{"begin", "end"}));
        // The oracle is given the unmoved `source` as both source and destination. This expresses
        // the rule that every cell is read before any is written.
        EXPECT_EQ(ReadBytes(settings.sourceMapPath), ExpectedMapCopy(source, source, settings));
    }
}

TEST_F(MapRegionCopyTest, AMissingSourceIsReportedBeforeTheDestinationIsTried) {
    settings.sourceMapPath = dir.File("missing.mul");
    settings.destMapPath = dir.File("missing-too.mul");
    const OperationOutcome outcome = CopyMapRegion(settings, ui);
    // The error is shown only after the busy indicator has ended.
    EXPECT_EQ(ui.events, (Events{"begin", "end", "message: Error: cannot open source map0.mul!"}));
    EXPECT_EQ(outcome.status, OperationStatus::FileError);
    EXPECT_EQ(outcome.message, kCannotOpenSourceMap);
    // The details pair the path with the system's error text, and the same string is passed to the
    // UI's details.
    EXPECT_EQ(outcome.details, settings.sourceMapPath + ": No such file or directory");
    EXPECT_EQ(ui.details, (Events{outcome.details}));
}

// The destination is opened only if it already exists. A missing one is reported, and no empty
// file is left behind.
TEST_F(MapRegionCopyTest, AMissingDestinationIsNotCreated) {
    settings.destMapPath = dir.File("missing.mul");
    CopyMapRegion(settings, ui);
    EXPECT_EQ(ui.events,
              (Events{"begin", "end", "message: Error: cannot open destination map0.mul!"}));
    EXPECT_FALSE(std::filesystem::exists(settings.destMapPath));
}

// The first block of the second block column holds rows 0 to 7 of columns 8 to 15, so cell (9,0)
// needs exactly one more block than `source` keeps.
TEST_F(MapRegionCopyTest, ASourceThatLacksCellsOfTheRectangleIsRefusedBeforeAnyWrite) {
    settings.minX = 0;
    settings.maxX = 9;  // reaches into the second block column
    settings.maxY = 0;
    source.resize(test::kClassicBlockColumnBytes);  // whole blocks, but one block column only
    WriteBytes(settings.sourceMapPath, source);
    const OperationOutcome outcome = CopyMapRegion(settings, ui);
    EXPECT_EQ(ui.events, (Events{"begin", "end",
                                 "message: Error: source map0.mul is too short for the copy "
                                 "rectangle!"}));
    // A refusal carries no details: the UI gets one empty string.
    EXPECT_EQ(outcome.status, OperationStatus::Refused);
    EXPECT_EQ(ui.details, (Events{""}));
    ExpectUntouched();

    // One block more holds the last cell, and the copy goes ahead.
    source.resize(source.size() + kMapBlockBytes, 0x55);
    WriteBytes(settings.sourceMapPath, source);
    ui.events.clear();
    CopyMapRegion(settings, ui);
    EXPECT_EQ(ui.events, (Events{"begin", "end"}));
    ExpectCopied();
}

// A three-byte source cannot hold the rectangle, so the copy ends with a message. While that
// message is shown, the callback opens both files for reading and writing.
TEST_F(MapRegionCopyTest, EveryFileIsClosedBeforeAMessageIsShown) {
    settings.minX = 0;
    settings.maxX = 20;
    WriteBytes(settings.sourceMapPath, {1, 2, 3});
    bool reopened = false;
    ui.onMessage = [&] {
        BinaryFile source;
        BinaryFile dest;
        reopened = source.Open(settings.sourceMapPath, BinaryFile::Mode::ReadWriteExisting) &&
                   dest.Open(settings.destMapPath, BinaryFile::Mode::ReadWriteExisting);
    };
    CopyMapRegion(settings, ui);
    ASSERT_EQ(ui.events.size(), 3u);
    EXPECT_TRUE(reopened);
}

TEST_F(MapRegionCopyTest, AFailedWriteEndsTheCopyWithTheFilesClosedAndTheBusyIndicatorEnded) {
    // Every write to /dev/full fails with a full disk.
    settings.destMapPath = "/dev/full";
    try {
        // A failed write is thrown out of CopyMapRegion as a FileException that names the path,
        // rather than being returned as an outcome.
        CopyMapRegion(settings, ui);
        FAIL() << "no exception";
    } catch (const FileException& failure) {
        EXPECT_STREQ(failure.what(), "Disk full while accessing /dev/full.");
    }
    // The busy indicator is still ended when the copy throws.
    EXPECT_EQ(ui.events, (Events{"begin", "end"}));
    BinaryFile source;
    EXPECT_TRUE(source.Open(settings.sourceMapPath, BinaryFile::Mode::ReadWriteExisting));
}

}  // namespace
}  // namespace kestrel
