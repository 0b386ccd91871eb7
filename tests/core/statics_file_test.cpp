/*
 * Tests the statics format helpers on small files. The cases cover where a block's index entry
 * sits, how many records a length holds, and how an entry and a 7-byte record are read from a
 * BinaryFile, including short reads and a negative position.
 */
#include "formats/statics_file.h"

#include <gtest/gtest.h>

#include "io/file_exception.h"
#include "oracles/statics_record_export.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::TempDir;
using test::WriteBytes;

// Entries are 12 bytes and run down each block column. (0, 1) is the next entry at 12, (1, 0) lies
// 512 entries on at 6144, and (767, 511) is the last entry of 768 x 512 blocks.
TEST(StaticIndexOffsetTest, EntriesRunDownEachBlockColumn) {
    EXPECT_EQ(StaticIndexOffset(kClassicGeometry, 0, 0), 0);
    EXPECT_EQ(StaticIndexOffset(kClassicGeometry, 0, 1), 12);
    EXPECT_EQ(StaticIndexOffset(kClassicGeometry, 1, 0), 6144);
    EXPECT_EQ(StaticIndexOffset(kClassicGeometry, 767, 511), (768 * 512 - 1) * 12);
}

// The count is the length divided by 7, rounded up: 10 gives 2 and 14 gives 2. For 0xFFFFFFFF the
// answer 613566757 is the true ceiling, since 7 x 613566757 = 4294967299, so the rounding must not
// wrap at 32 bits.
TEST(StaticRecordCountTest, EveryStartedSevenBytesIsARecord) {
    const struct {
        std::uint32_t length;
        std::uint64_t records;
    } cases[] = {{0, 0}, {1, 1}, {7, 1}, {10, 2}, {14, 2}, {0xFFFFFFFFu, 613566757}};
    for (const auto& row : cases) {
        EXPECT_EQ(StaticRecordCount(row.length), row.records) << row.length;
    }
}

class StaticsReadTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.File("statics.mul");
};

TEST_F(StaticsReadTest, AnEntryIsReadLittleEndianFromItsBlocksPosition) {
    // Every byte outside the second entry is 0xEE, so reading block (0, 1) must land exactly on
    // bytes 12 to 23.
    Bytes index(24, 0xEE);
    const Bytes second = {0x10, 0x20, 0x30, 0x40, 0x0E, 0, 0, 0, 1, 2, 3, 4};
    std::copy(second.begin(), second.end(), index.begin() + 12);
    WriteBytes(path, index);
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    StaticIndexEntry entry;
    ReadStaticIndexEntry(file, kClassicGeometry, 0, 1, entry);
    EXPECT_EQ(entry.lookup, 0x40302010);
    EXPECT_EQ(entry.length, 14u);
    EXPECT_EQ(entry.extra, 0x04030201u);
}

TEST_F(StaticsReadTest, ALookupOfMinusOneMeansNoStaticsWhateverTheLengthSays) {
    // The 0x99 length bytes are ignored: lookup -1 reports length 0.
    WriteBytes(path, {0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x99, 0x99, 0x99, 0, 0, 0, 0});
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    StaticIndexEntry entry;
    ReadStaticIndexEntry(file, kClassicGeometry, 0, 0, entry);
    EXPECT_EQ(entry.lookup, -1);
    EXPECT_EQ(entry.length, 0u);
}

TEST_F(StaticsReadTest, AShortEntryKeepsTheBytesItDidNotReach) {
    WriteBytes(path, {5, 0, 0, 0, 7, 0});  // lookup whole, length half
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    // The prefilled entry shows what a short read leaves. Only the lookup and the low two length
    // bytes are read, so the length becomes 0x00AB0007 with its high bytes kept, and the third
    // field is untouched.
    StaticIndexEntry entry{-1, 0x00AB0000u, 0xCAFEu};
    ReadStaticIndexEntry(file, kClassicGeometry, 0, 0, entry);
    EXPECT_EQ(entry.lookup, 5);
    EXPECT_EQ(entry.length, 0x00AB0007u);
    EXPECT_EQ(entry.extra, 0xCAFEu);
}

TEST_F(StaticsReadTest, ARecordReadsUnsignedIdsAndHuesAndASignedAltitude) {
    // The record at position 2 holds tile FF FF, x 9, y 0, altitude 0x80 and hue FF FF. The record
    // at 9 ends exactly at byte 16, the file's end. Ids and hues are little-endian and unsigned;
    // the altitude is signed.
    WriteBytes(path,
               {0, 0, 0xFF, 0xFF, 9, 0, 0x80, 0xFF, 0xFF, 0x34, 0x12, 200, 255, 0x7F, 0x01, 0x00});
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    StaticRecord record;
    ReadStaticRecord(file, 2, record);
    EXPECT_EQ(record.tileId, 65535);
    EXPECT_EQ(record.x, 9);
    EXPECT_EQ(record.y, 0);
    EXPECT_EQ(record.z, -128);
    EXPECT_EQ(record.hue, 65535);
    ReadStaticRecord(file, 9, record);
    EXPECT_EQ(record.tileId, 0x1234);
    EXPECT_EQ(record.x, 200);
    EXPECT_EQ(record.y, 255);
    EXPECT_EQ(record.z, 127);
    EXPECT_EQ(record.hue, 1);
}

// Position -2 lies before the file's start, so the seek fails with FileException and nothing is
// read.
TEST_F(StaticsReadTest, ARecordAtANegativePositionFailsTheSeek) {
    WriteBytes(path, Bytes(7));
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    StaticRecord record;
    EXPECT_THROW(ReadStaticRecord(file, -2, record), FileException);
}

}  // namespace
}  // namespace kestrel
