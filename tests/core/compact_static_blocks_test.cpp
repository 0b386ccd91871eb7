#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "formats/compact_static_blocks.h"
#include "formats/statics_file.h"
#include "io/byte_order.h"
#include "support/statics_model.h"

namespace kestrel {
namespace {

using test::Bytes;

using Fields = std::tuple<int, int, int, int, int>;

std::vector<Fields> FieldsOf(const std::vector<StaticRecord>& records) {
    std::vector<Fields> fields;
    for (const StaticRecord& record : records) {
        fields.emplace_back(record.tileId, record.x, record.y, record.z, record.hue);
    }
    return fields;
}

// Every block of the compact statics against the same block read from the
// files' bytes, hues left out.
void ExpectSameBlocks(MapGeometry geometry, const Bytes& index, const Bytes& data) {
    const MulStaticBlocks stored(geometry, index, data);
    const CompactStaticBlocks compact(geometry, index, data);
    std::vector<StaticRecord> expected;
    std::vector<StaticRecord> kept;
    for (int bx = 0; bx < geometry.BlockColumns(); ++bx) {
        for (int by = 0; by < geometry.BlockRows(); ++by) {
            expected.assign(1, StaticRecord{1, 2, 3, 4, 5});  // appended after
            kept = expected;
            stored.ReadBlock(bx, by, expected);
            for (StaticRecord& record : expected) {
                record.hue = 0;
            }
            expected.front().hue = 5;
            compact.ReadBlock(bx, by, kept);
            ASSERT_EQ(FieldsOf(kept), FieldsOf(expected)) << "block (" << bx << ", " << by << ")";
        }
    }
}

void PutRecord(Bytes& data, std::uint16_t graphic, int x, int y, int z, std::uint16_t hue) {
    std::uint8_t record[kStaticRecordBytes];
    StoreU16Le(record, graphic);
    record[2] = static_cast<std::uint8_t>(x);
    record[3] = static_cast<std::uint8_t>(y);
    record[4] = static_cast<std::uint8_t>(z);
    StoreU16Le(record + 5, hue);
    data.insert(data.end(), record, record + kStaticRecordBytes);
}

void PutEntry(Bytes& index, std::int32_t lookup, std::uint32_t length) {
    std::uint8_t entry[kStaticIndexEntryBytes] = {};
    StoreU32Le(entry, static_cast<std::uint32_t>(lookup));
    StoreU32Le(entry + 4, length);
    index.insert(index.end(), entry, entry + kStaticIndexEntryBytes);
}

TEST(CompactStaticBlocksTest, ReadsEveryBlockAsTheFilesHoldIt) {
    const MapGeometry geometry{80, 56};
    const test::ModelPair world =
        test::EncodeStatics(test::RandomStatics(geometry, 5, 0.4), geometry, 6);
    ExpectSameBlocks(geometry, world.index, world.data);
}

TEST(CompactStaticBlocksTest, KeepsOddBlocksAndRecordsAsTheFilesHoldThem) {
    const MapGeometry geometry{16, 24};  // six blocks, block n = 3 * bx + by
    Bytes data;
    PutRecord(data, 0x1000, 0, 0, -128, 7);
    PutRecord(data, 0x2000, 9, 3, 20, 0);  // past the block's cells: kept whole
    PutRecord(data, 0xFFFF, 7, 7, 127, 0xFFFF);
    PutRecord(data, 0x0001, 3, 200, 0, 1);  // likewise
    PutRecord(data, 0x0002, 5, 6, -1, 2);
    Bytes index;
    PutEntry(index, 0, 4 * kStaticRecordBytes);   // the odd records among others
    PutEntry(index, -1, 2 * kStaticRecordBytes);  // no statics
    PutEntry(index, 0, kStaticRecordBytes + 3);   // block 0's first two records
    PutEntry(index, 3 * kStaticRecordBytes, 99);  // runs past the data: cut
    PutEntry(index, 90, kStaticRecordBytes);      // wholly past the data
    ExpectSameBlocks(geometry, index, data);      // block 5 past the index

    const CompactStaticBlocks compact(geometry, index, data);
    // Four bytes a record and a block, and the records kept whole each time
    // a block reads them (twice in block 0, once in blocks 2 and 3).
    const std::size_t records = 4 + 2 + 2;
    EXPECT_EQ(compact.HeldBytes(), 4 * (records + 6 + 1) + 4 * sizeof(StaticRecord));
}

}  // namespace
}  // namespace kestrel
