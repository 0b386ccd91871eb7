/*
 * Buffers the statics index entries of a block rectangle, one band of rows at a time. The
 * constructor sizes a band, and LoadBand fills it column by column from the ByteSource. Read loads
 * the band holding a row on demand and decodes from the buffer; Peek only looks at what is already
 * held.
 */
#include "formats/static_index_bands.h"

#include <algorithm>

#include "io/file_exception.h"

namespace kestrel {

namespace {

constexpr std::size_t kBandBytes = std::size_t{1} << 20;

}  // namespace

// A 10-column rectangle fits 1048576 / (10 * 12) = 8738 rows, clamped to its row count (say 512),
// giving a 61440-byte buffer.
StaticIndexBands::StaticIndexBands(ByteSource& index, int firstBx, int lastBx, int firstBy,
                                   int lastBy, const MapGeometry& geometry)
    : index(index), geometry(geometry), firstBx(firstBx), lastBy(lastBy), columns(std::max(1, lastBx - firstBx + 1)) {
    const auto columnCount = static_cast<std::size_t>(columns);
    const auto rows = static_cast<std::size_t>(std::max(1, lastBy - firstBy + 1));
    const std::size_t fitting = kBandBytes / (columnCount * kStaticIndexEntryBytes);
    bandRows = static_cast<int>(std::clamp<std::size_t>(fitting, 1, rows));
    bytes.resize(columnCount * static_cast<std::size_t>(bandRows) * kStaticIndexEntryBytes);
}

void StaticIndexBands::LoadBand(int by) {
    bandFirst = by;
    bandLast = std::min(lastBy, by + bandRows - 1);
    // Each column keeps a slot of bandRows entries, even when the last band is shorter.
    const std::size_t columnBytes = static_cast<std::size_t>(bandRows) * kStaticIndexEntryBytes;
    const std::size_t wanted =
        static_cast<std::size_t>(bandLast - bandFirst + 1) * kStaticIndexEntryBytes;
    for (int column = 0; column < columns; ++column) {
        // Each column's rows are read as one run from the entry of bandFirst, which takes a
        // column's entries to be consecutive in the index.
        const auto offset = static_cast<std::uint64_t>(
            geometry.BlockNumber(firstBx + column, bandFirst) * kStaticIndexEntryBytes);
        if (index.ReadAt(offset, bytes.data() + static_cast<std::size_t>(column) * columnBytes,
                         wanted) != wanted) {
            // Marks no band as held, so later calls reload instead of using the partly filled
            // buffer.
            bandLast = -1;
            throw FileException::Unnamed(FileErrorCause::EndOfFile, index.Path());
        }
    }
}

StaticIndexEntry StaticIndexBands::Read(int bx, int by) {
    if (by < bandFirst || by > bandLast) {
        LoadBand(by);
    }
    return DecodeStaticIndexEntry(Peek(bx, by));
}

const std::uint8_t* StaticIndexBands::Peek(int bx, int by) const {
    if (by < bandFirst || by > bandLast || bx < firstBx || bx - firstBx >= columns) {
        return nullptr;
    }
    const auto column = static_cast<std::size_t>(bx - firstBx);
    const std::size_t at = static_cast<std::size_t>(by - bandFirst) * kStaticIndexEntryBytes;
    return bytes.data() + column * static_cast<std::size_t>(bandRows) * kStaticIndexEntryBytes + at;
}

}  // namespace kestrel
