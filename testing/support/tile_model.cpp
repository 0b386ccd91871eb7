/*
 * Works out the expected results of map and statics operations by walking cells one at a time over
 * whole .mul files held in memory. CellAt turns a cell (x, y) into a byte offset under the block
 * layout. ModelLandTile, ExpectedRemappedLand and CountLandTiles read or write land through that
 * offset. RemapStaticsIn and CountItemGraphics select statics by testing their (x, y) keys with
 * Inside. Every replacement goes through Apply, so an id missing from a rule map passes through
 * unchanged.
 */
#include "support/tile_model.h"

namespace kestrel::test {

namespace {

// A block is a 4-byte header followed by 8x8 cells of 3 bytes each: 4 + 64 * 3 = 196.
constexpr std::size_t kBlockBytes = 196;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kCellBytes = 3;

// Blocks run down the columns, and cells inside a block run row by row, 8 to a row. For example,
// with height 4096 (512 blocks per column), cell (9, 10) lies in block 1 * 512 + 1 = 513, at
// offset 513 * 196 + 4 + (2 * 8 + 1) * 3 = 100603.
std::size_t CellAt(MapGeometry geometry, int x, int y) {
    const auto block = static_cast<std::size_t>(x / 8) * static_cast<std::size_t>(geometry.height / 8) +
                       static_cast<std::size_t>(y / 8);
    return block * kBlockBytes + kHeaderBytes + static_cast<std::size_t>((y % 8) * 8 + x % 8) * kCellBytes;
}

int Apply(const std::map<int, int>& rules, int id) {
    const auto rule = rules.find(id);
    return rule == rules.end() ? id : rule->second;
}

bool Inside(ModelArea area, int x, int y) {
    return x >= area.minX && x <= area.maxX && y >= area.minY && y <= area.maxY;
}

}  // namespace

int ModelLandTile(const Bytes& map, MapGeometry geometry, int x, int y) {
    const std::size_t at = CellAt(geometry, x, y);
    // The tile id is the first two bytes of the cell, stored low byte first.
    return map[at] | (map[at + 1] << 8);
}

Bytes ExpectedRemappedLand(const Bytes& source, MapGeometry sourceGeometry, Bytes destination,
                           MapGeometry destinationGeometry, ModelArea area, int offX, int offY,
                           const ModelRemap& remap) {
    for (int y = area.minY; y <= area.maxY; ++y) {
        for (int x = area.minX; x <= area.maxX; ++x) {
            // The offset is measured from the area's top-left corner, so cell (minX, minY) lands
            // exactly on (offX, offY).
            const int toX = x - area.minX + offX;
            const int toY = y - area.minY + offY;
            // A cell that falls outside either map is skipped, and the destination keeps its old
            // bytes there.
            if (!sourceGeometry.Contains(x, y) || !destinationGeometry.Contains(toX, toY)) {
                continue;
            }
            const std::size_t from = CellAt(sourceGeometry, x, y);
            const std::size_t to = CellAt(destinationGeometry, toX, toY);
            const int tile = Apply(remap.land, source[from] | (source[from + 1] << 8));
            destination[to] = static_cast<std::uint8_t>(tile & 0xFF);
            destination[to + 1] = static_cast<std::uint8_t>(tile >> 8);
            // The third byte, the altitude, is copied unchanged; this model applies no height
            // shift.
            destination[to + 2] = source[from + 2];
        }
    }
    return destination;
}

CellStatics RemapStaticsIn(CellStatics statics, ModelArea area, const ModelRemap& remap) {
    for (auto& [cell, list] : statics) {
        if (!Inside(area, cell.first, cell.second)) {
            continue;
        }
        for (ModelStatic& item : list) {
            item.tileId = Apply(remap.items, item.tileId);
        }
    }
    return statics;
}

std::map<int, std::uint64_t> CountLandTiles(const Bytes& map, MapGeometry geometry, ModelArea area) {
    std::map<int, std::uint64_t> counts;
    for (int y = area.minY; y <= area.maxY; ++y) {
        for (int x = area.minX; x <= area.maxX; ++x) {
            // Unlike ExpectedRemappedLand, this does not check cells against the geometry, so the
            // area must lie inside the map.
            ++counts[ModelLandTile(map, geometry, x, y)];
        }
    }
    return counts;
}

std::map<int, std::uint64_t> CountItemGraphics(const CellStatics& statics, ModelArea area) {
    std::map<int, std::uint64_t> counts;
    for (const auto& [cell, list] : statics) {
        if (Inside(area, cell.first, cell.second)) {
            for (const ModelStatic& item : list) {
                ++counts[item.tileId];
            }
        }
    }
    return counts;
}

}  // namespace kestrel::test
