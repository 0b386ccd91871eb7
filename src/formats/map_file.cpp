/*
 * Turns cell coordinates into a .mul byte offset: in 6144 x 4096, cell (9, 2) lies in block 512,
 * at byte 100,407.
 */
#include "formats/map_file.h"

namespace kestrel {

std::int64_t CellOffset(const MapGeometry& geometry, int x, int y) {
    const std::int64_t block = geometry.BlockNumber(x / kCellsPerBlockSide, y / kCellsPerBlockSide);
    return block * kMapBlockBytes + kMapBlockHeaderBytes +
           std::int64_t{(x % kCellsPerBlockSide) + (y % kCellsPerBlockSide) * kCellsPerBlockSide} *
               kMapCellBytes;
}

}  // namespace kestrel
