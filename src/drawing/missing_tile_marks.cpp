#include "drawing/missing_tile_marks.h"

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

void Mark(MapImage& image, CellRect rect, double cellsPerPixel, int x, int y) {
    const int px = std::min(image.width - 1, static_cast<int>((x - rect.x) / cellsPerPixel));
    const int py = std::min(image.height - 1, static_cast<int>((y - rect.y) / cellsPerPixel));
    if (px >= 0 && py >= 0) {
        image.At(px, py) = kMissingTileMark;
    }
}

}  // namespace

CellLack LackAt(const MapCellSource& cells, const StaticBlockSource* statics,
                const ClientTiles& client, int x, int y) {
    CellLack lack;
    const MapCell cell = cells.Cell(x, y);
    lack.landId = cell.tileId;
    lack.land = client.Land(cell.tileId);
    if (statics != nullptr) {
        std::vector<StaticRecord> records;
        statics->ReadBlock(x / kCellsPerBlockSide, y / kCellsPerBlockSide, records);
        for (const StaticRecord& record : records) {
            if (record.x == x % kCellsPerBlockSide && record.y == y % kCellsPerBlockSide) {
                const TileLack item = client.Item(record.tileId);
                if (item != TileLack::None) {
                    lack.item = item;
                    lack.itemId = record.tileId;
                    break;
                }
            }
        }
    }
    return lack;
}

std::uint64_t MarkMissingTiles(const MapCellSource& cells, const StaticBlockSource* statics,
                               const ClientTiles& client, CellRect rect, double cellsPerPixel,
                               MapImage& image) {
    std::uint64_t marked = 0;
    if (rect.IsEmpty()) {
        return marked;
    }
    std::vector<MapCell> row(static_cast<std::size_t>(rect.width));
    // Cells whose land or statics lack something, a byte per cell of rect.
    std::vector<std::uint8_t> lacking(static_cast<std::size_t>(rect.width) *
                                      static_cast<std::size_t>(rect.height));
    const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y - rect.y) * static_cast<std::size_t>(rect.width) +
               static_cast<std::size_t>(x - rect.x);
    };
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        cells.ReadRow(rect.x, y, rect.width, row.data());
        for (int k = 0; k < rect.width; ++k) {
            if (client.Land(row[static_cast<std::size_t>(k)].tileId) != TileLack::None) {
                lacking[index(rect.x + k, y)] = 1;
            }
        }
    }
    if (statics != nullptr) {
        std::vector<StaticRecord> records;
        for (int bx = rect.x / kCellsPerBlockSide; bx <= (rect.x + rect.width - 1) / kCellsPerBlockSide;
             ++bx) {
            for (int by = rect.y / kCellsPerBlockSide;
                 by <= (rect.y + rect.height - 1) / kCellsPerBlockSide; ++by) {
                records.clear();
                statics->ReadBlock(bx, by, records);
                for (const StaticRecord& record : records) {
                    const int x = bx * kCellsPerBlockSide + record.x;
                    const int y = by * kCellsPerBlockSide + record.y;
                    if (x >= rect.x && x < rect.x + rect.width && y >= rect.y &&
                        y < rect.y + rect.height && client.Item(record.tileId) != TileLack::None) {
                        lacking[index(x, y)] = 1;
                    }
                }
            }
        }
    }
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            if (lacking[index(x, y)] != 0) {
                Mark(image, rect, cellsPerPixel, x, y);
                ++marked;
            }
        }
    }
    return marked;
}

}  // namespace kestrel
