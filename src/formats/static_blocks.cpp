/*
 * Reads the statics of one block from borrowed index and data bytes, decoding its records and
 * appending them to the caller's vector.
 */
#include "formats/static_blocks.h"

#include <algorithm>

namespace kestrel {

void MulStaticBlocks::ReadBlock(int bx, int by, std::vector<StaticRecord>& records) const {
    const std::uint64_t entryOffset =
        static_cast<std::uint64_t>(geometry.BlockNumber(bx, by)) * kStaticIndexEntryBytes;
    if (entryOffset + kStaticIndexEntryBytes > index.size()) {
        return;
    }
    const StaticIndexEntry entry = DecodeStaticIndexEntry(index.data() + entryOffset);
    if (entry.lookup < 0) {
        return;
    }
    const std::uint64_t first = static_cast<std::uint64_t>(entry.lookup);
    // Records that do not lie wholly inside the data are left out.
    const std::uint64_t inside =
        first < data.size() ? (data.size() - first) / kStaticRecordBytes : 0;
    // A length of 15 gives 3 records, but with only 10 data bytes past first, 1 record is read.
    const auto count = static_cast<std::size_t>(std::min(StaticRecordCount(entry.length), inside));
    if (count == 0) {
        return;
    }
    // Records already in the vector are kept, and the block's records go after them.
    const std::size_t start = records.size();
    records.resize(start + count);
    const std::uint8_t* record = data.data() + first;
    for (std::size_t at = 0; at < count; ++at, record += kStaticRecordBytes) {
        records[start + at] = DecodeStaticRecord(record);
    }
}

}  // namespace kestrel
