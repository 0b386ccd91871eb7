#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "io/binary_file.h"

namespace kestrel {

// Keeps the crc32 of every piece written to a file, so that a change can tell
// the crc32 of the bytes it wrote (see journal::NewBytesCrc) without reading
// them back from the file.
class NewBytesTap final : public BinaryFile::WriteTap {
public:
    void Written(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override;
    void Truncated(std::uint64_t length) override;

    // The crc32 that journal::NewBytesCrc(file, ranges, originalLength,
    // newLength) would read back, worked out from the pieces written; empty
    // when the pieces do not cover those regions exactly once each, with
    // every piece inside one region, or when the file was cut below a piece
    // written (then the file must be read back).
    std::optional<std::uint32_t> Crc(
        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
        std::uint64_t originalLength, std::uint64_t newLength) const;

private:
    struct Piece {
        std::uint64_t offset = 0;
        std::uint64_t count = 0;
        std::uint32_t crc = 0;
    };
    std::vector<Piece> pieces;
    std::uint64_t writtenEnd = 0;  // the end of the furthest piece
    // A cut below a piece written: its crc no longer says what the file holds.
    bool cutBelowWrites = false;
};

}  // namespace kestrel
