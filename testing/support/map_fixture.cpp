/*
 * Computes, apart from the copy code, the byte layout of map files and what a rectangle copy must
 * leave in the destination. Positions come from the block arithmetic of MapCellPosition.
 * ExpectedMapCopy walks the rectangle cell by cell, moves each 3-byte cell to its offset position
 * and pads a grown map to whole blocks. The short overload fixes both maps at 6144 x 4096.
 */
#include "support/map_fixture.h"

#include <utility>

namespace kestrel::test {

CopySettings Rectangle(int minX, int maxX, int minY, int maxY, int offX, int offY, int offZ) {
    CopySettings settings;
    settings.minX = minX;
    settings.maxX = maxX;
    settings.minY = minY;
    settings.maxY = maxY;
    settings.offX = offX;
    settings.offY = offY;
    settings.offZ = offZ;
    return settings;
}

Bytes PatternBytes(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    // The seed is mixed into a start state, then each byte is the top 8 bits of the state after
    // one more multiply-and-add step, wrapping modulo 2^32.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::uint64_t MapCellPosition(int x, int y) {
    // Example: cell (9, 10) lies in block column 1 (100352 = 512 x 196 bytes), block 1 of it
    // (196), past the 4-byte header, at cell 1 + 2 x 8 = 17, so 100352 + 196 + 4 + 51 = 100603.
    return std::uint64_t(x / 8) * 100352 + std::uint64_t(y / 8) * 196 + 4 +
           std::uint64_t((x % 8) + (y % 8) * 8) * 3;
}

Bytes ExpectedMapCopy(const Bytes& source, Bytes dest, const CopySettings& settings) {
    return ExpectedMapCopy(source, {6144, 4096}, std::move(dest), {6144, 4096}, settings);
}

std::uint64_t MapCellPosition(MapSize size, int x, int y) {
    // Blocks are numbered down each column first, height / 8 to a column; 4096 rows give 512,
    // matching the fixed-size overload.
    const std::uint64_t block =
        std::uint64_t(x / 8) * std::uint64_t(size.height / 8) + std::uint64_t(y / 8);
    return block * 196 + 4 + std::uint64_t((x % 8) + (y % 8) * 8) * 3;
}

Bytes ExpectedMapCopy(const Bytes& source, MapSize sourceSize, Bytes dest, MapSize destSize,
                      const CopySettings& settings) {
    const std::size_t oldSize = dest.size();
    for (int y = settings.minY; y <= settings.maxY; ++y) {
        for (int x = settings.minX; x <= settings.maxX; ++x) {
            const int toX = settings.offX + x - settings.minX;
            const int toY = settings.offY + y - settings.minY;
            // Only the right and bottom edges are checked.
            if (toX >= destSize.width || toY >= destSize.height) {
                continue;
            }
            const auto from = static_cast<std::size_t>(MapCellPosition(sourceSize, x, y));
            const auto to = static_cast<std::size_t>(MapCellPosition(destSize, toX, toY));
            // A write past the end grows dest with zero bytes up to the end of that cell.
            if (dest.size() < to + 3) {
                dest.resize(to + 3, 0);
            }
            dest[to] = source[from];
            dest[to + 1] = source[from + 1];
            // The third byte shifts by offZ and wraps in 8 bits: 250 + 10 gives 4.
            dest[to + 2] = static_cast<std::uint8_t>(source[from + 2] + settings.offZ);
        }
    }
    // A map that grew ends on a whole 196-byte block of zero cells.
    if (dest.size() > oldSize && dest.size() % 196 != 0) {
        // Example: a 196-byte map written up to byte 203 is padded to 392.
        dest.resize(dest.size() + 196 - dest.size() % 196, 0);
    }
    return dest;
}

}  // namespace kestrel::test
