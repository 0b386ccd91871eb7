#pragma once

// Puts new contents into a world's statics index and data in place, inside a
// Transaction: only the bytes that differ are kept in the journal and
// written, and a data file that gets shorter is cut after the write.

#include <cstdint>
#include <span>

#include "io/binary_file.h"
#include "journal/transaction.h"

namespace kestrel {

class StaticsRewrite {
public:
    // The files, open for writing, hold oldIndex and oldData; afterwards they
    // hold newIndex (as long as oldIndex) and newData. All spans must outlive
    // the object.
    StaticsRewrite(BinaryFile& index, BinaryFile& data, std::span<const std::uint8_t> oldIndex,
                   std::span<const std::uint8_t> oldData, std::span<const std::uint8_t> newIndex,
                   std::span<const std::uint8_t> newData);

    // Adds both files to change and protects every byte the write changes
    // (the cut tail of the data too). Throws FileException.
    void Protect(Transaction& change);

    // Writes the changed bytes and cuts the data to its new length; call it
    // after the Seal that follows Protect. Throws FileException.
    void Write();

    // Whether the files change at all.
    bool Changes() const;

private:
    struct Span {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    BinaryFile& index;
    BinaryFile& data;
    std::span<const std::uint8_t> newIndex;
    std::span<const std::uint8_t> newData;
    Span indexChange;
    Span dataChange;
    std::uint64_t oldDataLength = 0;
};

}  // namespace kestrel
