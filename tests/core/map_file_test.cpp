/*
 * Checks the byte layout of a map file under kClassicGeometry. CellOffset puts each cell after a
 * 4-byte block header at 3 bytes per cell, row by row inside an 8 x 8 block of 196 bytes, with
 * blocks numbered down each column. WriteMapCell and ReadMapCell move a little-endian tile number
 * and a signed altitude byte at that offset through a BinaryFile, including past the file's end.
 */
#include "formats/map_file.h"

#include <gtest/gtest.h>

#include "oracles/map_cell_copy.h"
#include "support/map_fixture.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Trace of (2, 20): block row 2 starts at 2 * 196 = 392, and the cell sits at row 4, column 2
// inside it, so 392 + 4 + (4 * 8 + 2) * 3 = 498. x = 8 starts the second block column at 100352 =
// 512 * 196.
TEST(CellOffsetTest, CellsRunAlongRowsInsideABlockAndBlocksRunDownColumns) {
    const struct {
        int x, y;
        std::int32_t offset;
    } cases[] = {
        {0, 0, 4},          {1, 0, 7},
        {7, 0, 25},         {0, 1, 28},
        {7, 7, 193},        {0, 8, 200},
        {8, 0, 100352 + 4}, {8, 8, 100352 + 196 + 4},
        {2, 20, 498},       {6143, 4095, 77070336 - 3},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(CellOffset(kClassicGeometry, row.x, row.y), row.offset) << row.x << "," << row.y;
    }
    EXPECT_EQ(test::kClassicMapBytes, 77070336);
}

class MapCellTest : public ::testing::Test {
protected:
    // dir is declared before path, so it is built first and path can name a file inside it.
    TempDir dir;
    std::string path = dir.File("map0.mul");
};

TEST_F(MapCellTest, WriteStoresTileLowByteFirstThenAltitudeAndNothingElse) {
    Bytes original(2 * kMapBlockBytes);
    for (std::size_t i = 0; i < original.size(); ++i) {
        original[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    WriteBytes(path, original);
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    WriteMapCell(file, kClassicGeometry, 3, 9, 0x1234, -5);  // second block of the column
    file.Close();

    // Cell (3, 9) sits at row 1 of block 1. Only its three bytes may change, and -5 is stored as
    // 0xFB.
    Bytes expected = original;
    const auto at = static_cast<std::size_t>(CellOffset(kClassicGeometry, 3, 9));
    expected[at] = 0x34;
    expected[at + 1] = 0x12;
    expected[at + 2] = 0xFB;
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(MapCellTest, ReadYieldsWhatWriteStored) {
    WriteBytes(path, Bytes(kMapBlockBytes));
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    WriteMapCell(file, kClassicGeometry, 5, 6, 0xFFFF, -128);
    std::uint16_t tileId = 0;
    std::int8_t altitude = 0;
    ReadMapCell(file, kClassicGeometry, 5, 6, tileId, altitude);
    EXPECT_EQ(tileId, 0xFFFF);
    EXPECT_EQ(altitude, -128);
}

TEST_F(MapCellTest, ReadPastTheEndKeepsTheValuesItCouldNotDeliver) {
    // The file ends right after the tile number of cell (0, 0).
    WriteBytes(path, {0, 0, 0, 0, 0x21, 0x43});
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    std::uint16_t tileId = 7;
    std::int8_t altitude = 9;
    // Only the tile's two bytes exist, so the altitude keeps its earlier value.
    ReadMapCell(file, kClassicGeometry, 0, 0, tileId, altitude);
    EXPECT_EQ(tileId, 0x4321);
    EXPECT_EQ(altitude, 9);

    tileId = 7;
    // Cell (1, 0) starts at offset 7, past the 6-byte file, so neither output is touched.
    ReadMapCell(file, kClassicGeometry, 1, 0, tileId, altitude);
    EXPECT_EQ(tileId, 7);
    EXPECT_EQ(altitude, 9);
}

TEST_F(MapCellTest, WritePastTheEndLengthensTheFileToEndWithTheCell) {
    WriteBytes(path, {});
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    // Cell (9, 1) lies in block 512, at 100352 + 4 + 9 * 3 = 100383, so the file grows to 100386
    // bytes.
    WriteMapCell(file, kClassicGeometry, 9, 1, 1, 1);
    EXPECT_EQ(file.Length(), std::uint64_t(CellOffset(kClassicGeometry, 9, 1)) + 3);
}

}  // namespace
}  // namespace kestrel
