/*
 * Marks, in a picture of the map, the cells whose land tile or a static item on them is lacking
 * from the client's tiles. MarkMissingTiles reads rect's land row by row, then each block's
 * statics once, flagging lacking cells in a byte per cell, and then marks the pixel of each
 * flagged cell. LackAt reports for a single cell what its land lacks and which static there lacks
 * something.
 */
#include "drawing/missing_tile_marks.h"

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

// The pixel is the cell's offset from rect's corner divided by cellsPerPixel, truncated, and
// clamped to the image's last column or row. For example, at 2 cells a pixel, a cell 5 cells right
// of rect.minX lands in pixel 2.
void Mark(MapImage& image, CellRectangle rect, double cellsPerPixel, int x, int y) {
    const int px = std::min(image.width - 1, static_cast<int>((x - rect.minX) / cellsPerPixel));
    const int py = std::min(image.height - 1, static_cast<int>((y - rect.minY) / cellsPerPixel));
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
            // Only statics standing in this cell count. The first one stored that lacks anything
            // is reported, and the rest are not looked at.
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
                               const ClientTiles& client, CellRectangle rect, double cellsPerPixel,
                               MapImage& image) {
    std::uint64_t marked = 0;
    if (rect.IsEmpty()) {
        return marked;
    }
    // The flags let a cell whose land and statics both lack something be marked and counted once.
    std::vector<MapCell> row(static_cast<std::size_t>(rect.Width()));
    // Cells whose land or statics lack something, a byte per cell of rect.
    std::vector<std::uint8_t> lacking(static_cast<std::size_t>(rect.Width()) *
                                      static_cast<std::size_t>(rect.Height()));
    const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y - rect.minY) * static_cast<std::size_t>(rect.Width()) +
               static_cast<std::size_t>(x - rect.minX);
    };
    for (int y = rect.minY; y <= rect.maxY; ++y) {
        cells.ReadRow(rect.minX, y, rect.Width(), row.data());
        for (int k = 0; k < rect.Width(); ++k) {
            if (client.Land(row[static_cast<std::size_t>(k)].tileId) != TileLack::None) {
                lacking[index(rect.minX + k, y)] = 1;
            }
        }
    }
    if (statics != nullptr) {
        std::vector<StaticRecord> records;
        for (int bx = rect.minX / kCellsPerBlockSide; bx <= rect.maxX / kCellsPerBlockSide;
             ++bx) {
            for (int by = rect.minY / kCellsPerBlockSide;
                 by <= rect.maxY / kCellsPerBlockSide; ++by) {
                records.clear();
                statics->ReadBlock(bx, by, records);
                for (const StaticRecord& record : records) {
                    // A static's cell is its block's corner plus its offset. Statics whose cell
                    // falls outside rect are left out.
                    const int x = bx * kCellsPerBlockSide + record.x;
                    const int y = by * kCellsPerBlockSide + record.y;
                    if (x >= rect.minX && x <= rect.maxX && y >= rect.minY &&
                        y <= rect.maxY && client.Item(record.tileId) != TileLack::None) {
                        lacking[index(x, y)] = 1;
                    }
                }
            }
        }
    }
    // marked counts cells, not pixels: several flagged cells sharing one pixel each add one.
    for (int y = rect.minY; y <= rect.maxY; ++y) {
        for (int x = rect.minX; x <= rect.maxX; ++x) {
            if (lacking[index(x, y)] != 0) {
                Mark(image, rect, cellsPerPixel, x, y);
                ++marked;
            }
        }
    }
    return marked;
}

}  // namespace kestrel
