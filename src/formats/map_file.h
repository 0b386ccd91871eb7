#pragma once

// The map file mapN.mul: for every cell a 16-bit land tile number and a
// signed 8-bit altitude. No file header; blocks of 196 bytes, stored column by
// column (the map's MapGeometry tells how many: 768 x 512 for a classic
// 6144 x 4096 map, 896 x 512 for a 7168 x 4096 one); inside a block a 4-byte
// header and 64 cells of 3 bytes, row by row. All values are little-endian.

#include <cstdint>

#include "formats/map_geometry.h"

namespace kestrel {

inline constexpr std::int32_t kMapBlockHeaderBytes = 4;
inline constexpr std::int32_t kMapCellBytes = 3;  // tileId (u16 LE), altitude (i8)
inline constexpr std::int32_t kMapCellsPerBlock = kCellsPerBlockSide * kCellsPerBlockSide;
inline constexpr std::int32_t kMapBlockBytes =
    kMapBlockHeaderBytes + kMapCellsPerBlock * kMapCellBytes;                      // 196

// Bytes of one block column of a map of geometry (100,352 for a 4096-row map).
inline constexpr std::int64_t MapBlockColumnBytes(const MapGeometry& geometry) {
    return std::int64_t{geometry.BlockRows()} * kMapBlockBytes;
}

// Bytes of a whole .mul map of geometry (77,070,336 for 6144 x 4096).
inline constexpr std::int64_t MapFileBytes(const MapGeometry& geometry) {
    return geometry.BlockCount() * kMapBlockBytes;
}

// Byte offset of cell (x, y) in a map of geometry; (x, y) must lie inside it
// (not checked).
std::int64_t CellOffset(const MapGeometry& geometry, int x, int y);

// The longest map file: a 7168 x 4096 .mul and the one extra block that maps
// unpacked from a .uop may carry. 89,915,588 bytes.
inline constexpr std::uint64_t kLargestMapBytes =
    std::uint64_t(MapFileBytes(MapGeometry{7168, 4096})) + kMapBlockBytes;

}  // namespace kestrel
