/*
 * Rewrites a statics index and data file so they hold new contents, writing only the bytes that
 * differ. The constructor finds one changed range per file by comparing old and new bytes. Protect
 * registers both files and those ranges with a Transaction, and must run before Write so the old
 * bytes are journaled. Write then overwrites each range and truncates the data file when the new
 * data is shorter.
 */
#include "operations/statics_rewrite.h"

#include "operations/transplant/statics_transplant.h"

namespace kestrel {

StaticsRewrite::StaticsRewrite(BinaryFile& index, BinaryFile& data,
                               std::span<const std::uint8_t> oldIndex,
                               std::span<const std::uint8_t> oldData,
                               std::span<const std::uint8_t> newIndex,
                               std::span<const std::uint8_t> newData)
    : index(index), data(data), newIndex(newIndex), newData(newData),
      oldDataLength(oldData.size()) {
    const ByteRange indexRange = ChangedBytes(oldIndex, newIndex);
    const ByteRange dataRange = ChangedBytes(oldData, newData);
    indexChange = {indexRange.offset, indexRange.length};
    dataChange = {dataRange.offset, dataRange.length};
}

bool StaticsRewrite::Changes() const {
    // A data file that only shrinks may differ in no byte within its new length, so the shorter
    // length alone counts as a change.
    return indexChange.length > 0 || dataChange.length > 0 || newData.size() < oldDataLength;
}

void StaticsRewrite::Protect(Transaction& change) {
    change.AddFile(index);
    change.AddFile(data);
    change.Protect(index, indexChange.offset, indexChange.length);
    change.Protect(data, dataChange.offset, dataChange.length);
    if (newData.size() < oldDataLength) {
        // The cut bytes are kept too, so a rollback brings them back.
        change.Protect(data, newData.size(), oldDataLength - newData.size());
    }
}

void StaticsRewrite::Write() {
    if (indexChange.length > 0) {
        // A range's offset is the same in the buffer and in the file, since both are measured from
        // the start.
        index.Seek(static_cast<std::int64_t>(indexChange.offset));
        index.Write(newIndex.data() + indexChange.offset,
                    static_cast<std::size_t>(indexChange.length));
    }
    if (dataChange.length > 0) {
        data.Seek(static_cast<std::int64_t>(dataChange.offset));
        data.Write(newData.data() + dataChange.offset,
                   static_cast<std::size_t>(dataChange.length));
    }
    if (newData.size() < oldDataLength) {
        // The truncate runs after the writes, which all lie within the new length, and removes the
        // tail that Protect saved.
        data.Truncate(newData.size());
    }
}

}  // namespace kestrel
