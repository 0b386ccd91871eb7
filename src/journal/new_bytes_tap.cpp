/*
 * Records the offset, length and crc of each nonempty write, and whether a truncation cut below
 * the furthest byte written. Crc joins the recorded crcs in region order into the crc of the
 * written regions, without reading the file. It gives up, returning empty, unless the pieces tile
 * those regions exactly.
 */
#include "journal/new_bytes_tap.h"

#include <algorithm>

#include "io/checksums.h"

namespace kestrel {

void NewBytesTap::Written(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    pieces.push_back(Piece{offset, count, Crc32(0, bytes, count)});
    writtenEnd = std::max(writtenEnd, offset + count);
}

void NewBytesTap::Truncated(std::uint64_t length) {
    // The flag stays set once set. Writes ending at 100 followed by a truncation to 80 set it,
    // while a truncation to 100 or more leaves every piece intact.
    cutBelowWrites = cutBelowWrites || length < writtenEnd;
}

std::optional<std::uint32_t> NewBytesTap::Crc(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
    std::uint64_t originalLength, std::uint64_t newLength) const {
    if (cutBelowWrites) {
        return std::nullopt;
    }
    std::vector<Piece> sorted = pieces;
    std::sort(sorted.begin(), sorted.end(),
              [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
    // The pieces are sorted by offset, so any overlap shows between neighbours. For example, a
    // piece at 10 of 5 bytes followed by one at 12 is an overlap.
    for (std::size_t at = 1; at < sorted.size(); ++at) {
        if (sorted[at].offset < sorted[at - 1].offset + sorted[at - 1].count) {
            return std::nullopt;  // written twice: the first piece's crc is stale
        }
    }
    std::uint32_t crc = 0;
    std::size_t used = 0;
    // Walks pieces from offset up to the region's end clipped to newLength. Each piece must start
    // exactly where the last one ended and must not pass that end. Region (0,8) with newLength 6
    // accepts pieces (0,4) and (4,2), but rejects (4,4).
    const auto add = [&](std::uint64_t offset, std::uint64_t length) {
        const std::uint64_t stop = std::min(offset + length, newLength);
        if (offset >= stop) {
            return true;
        }
        auto piece = std::lower_bound(
            sorted.begin(), sorted.end(), offset,
            [](const Piece& p, std::uint64_t value) { return p.offset < value; });
        std::uint64_t at = offset;
        while (at < stop) {
            if (piece == sorted.end() || piece->offset != at || at + piece->count > stop) {
                return false;
            }
            // Starting from 0, each combine yields the crc of all bytes counted so far followed by
            // this piece.
            crc = Crc32Combine(crc, piece->crc, piece->count);
            at += piece->count;
            ++piece;
            ++used;
        }
        return true;
    };
    for (const auto& [offset, length] : ranges) {
        if (!add(offset, length)) {
            return std::nullopt;
        }
    }
    // Bytes appended past the old length form one more region.
    if (newLength > originalLength && !add(originalLength, newLength - originalLength)) {
        return std::nullopt;
    }
    // Pieces outside every region, or a region counted twice, would not be
    // what a read-back gives.
    if (used != sorted.size()) {
        return std::nullopt;
    }
    return crc;
}

}  // namespace kestrel
