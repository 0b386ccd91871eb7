/*
 * Surveys a world rectangle's land tiles and statics graphics and compares them with what a client
 * can draw. A TileSurvey gathers per-id counts and the first cell of each id, both by AddLand (map
 * blocks) and by AddStatics (an index and data pair in memory). AddStatics also notes duplicate
 * and past-7 records. Against folds those counts through the optional remap and asks the client
 * about each used id, building a TileCheckReport. MissingTilesRefusal and FormatTileReport turn
 * that report into text. "First" always means the least CellKey, the order the map file stores its
 * cells.
 */
#include "operations/tiles/tile_check.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>

#include "formats/map_file.h"
#include "formats/static_record_key.h"
#include "formats/statics_file.h"
#include "io/byte_order.h"
#include "operations/tiles/tile_remap.h"

namespace kestrel {

namespace {

// Greater than any real CellKey, so std::min with a real cell always replaces it.
constexpr std::uint64_t kNoCell = std::numeric_limits<std::uint64_t>::max();

// Cells ordered as the map file stores them: block column by block column,
// each top to bottom, the cells of a block row left to right.
std::uint64_t CellKey(int x, int y) {
    // Packs the block column at bit 40, y at bit 8 and the in-block x in the low three bits. Keys
    // therefore compare by block column, then y, then x. Example: x 13, y 5 gives (1 << 40) + (5
    // << 8) + 5. KeyX gets back 8 + 5 = 13 and KeyY gets back 5.
    const auto column = static_cast<std::uint64_t>(static_cast<std::uint32_t>(x));
    return ((column >> 3) << 40) | (std::uint64_t(static_cast<std::uint32_t>(y)) << 8) |
           (column & 7u);
}

int KeyX(std::uint64_t key) {
    return static_cast<int>(((key >> 40) << 3) | (key & 7u));
}

int KeyY(std::uint64_t key) {
    return static_cast<int>((key >> 8) & 0xFFFFFFFFu);
}

// Keeps the cell with the least key as the defect's first, whatever order the records arrive in,
// and counts every call.
void Note(StaticsDefect& defect, int x, int y) {
    if (defect.count == 0 || CellKey(x, y) < CellKey(defect.firstX, defect.firstY)) {
        defect.firstX = x;
        defect.firstY = y;
    }
    ++defect.count;
}

// Ids up to 0xFFFF give at most six characters plus the terminator, which fits the buffer.
std::string Hex(std::uint32_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

}  // namespace

std::string CellText(int x, int y) {
    return std::to_string(x) + "," + std::to_string(y);
}

TileSurvey::TileSurvey(const TileRemap* remap)
    : remap(remap),
      landCount(kTileIdCount, 0),
      itemCount(kTileIdCount, 0),
      landFirst(kTileIdCount, kNoCell),
      itemFirst(kTileIdCount, kNoCell) {}

// Clamps the rectangle to the map and returns if nothing is left. The map stores a column's blocks
// one after another (columnBytes apart per column), so the block rows of one column that the
// rectangle covers are read with one call.
void TileSurvey::AddLand(MapStore& map, const CellRectangle& area) {
    landChecked = true;
    const MapGeometry& geometry = map.Geometry();
    const int minX = std::max(area.minX, 0);
    const int maxX = std::min(area.maxX, geometry.width - 1);
    const int minY = std::max(area.minY, 0);
    const int maxY = std::min(area.maxY, geometry.height - 1);
    if (minX > maxX || minY > maxY) {
        return;
    }
    const std::uint64_t columnBytes =
        std::uint64_t(geometry.BlockRows()) * std::uint64_t(kMapBlockBytes);
    const int firstRow = minY / kCellsPerBlockSide;
    const int lastRow = maxY / kCellsPerBlockSide;
    const std::size_t spanBytes = std::size_t(lastRow - firstRow + 1) * kMapBlockBytes;
    std::vector<std::uint8_t> span(spanBytes);
    std::uint64_t* counts = landCount.data();
    std::uint64_t* firsts = landFirst.data();
    for (int column = minX / kCellsPerBlockSide; column <= maxX / kCellsPerBlockSide; ++column) {
        const std::uint64_t offset =
            std::uint64_t(column) * columnBytes + std::uint64_t(firstRow) * kMapBlockBytes;
        const std::size_t got = map.Read(offset, span.data(), spanBytes);
        // Bytes past the end of the file are zeroed, so those cells count as tile 0 instead of as
        // stale bytes from the previous column.
        std::fill(span.begin() + static_cast<std::ptrdiff_t>(got), span.end(), std::uint8_t{0});
        const int fromX = std::max(minX, column * kCellsPerBlockSide);
        const int toX = std::min(maxX, column * kCellsPerBlockSide + kCellsPerBlockSide - 1);
        for (int y = minY; y <= maxY; ++y) {
            // Address of cell (fromX, y) in the buffer: the block's offset within the read span,
            // past its header, then the cell row inside the block, then the column inside the
            // block row.
            const std::uint8_t* cell = span.data() +
                                       std::size_t(y / kCellsPerBlockSide - firstRow) * kMapBlockBytes +
                                       kMapBlockHeaderBytes +
                                       std::size_t(y % kCellsPerBlockSide) * kCellsPerBlockSide * kMapCellBytes +
                                       std::size_t(fromX % kCellsPerBlockSide) * kMapCellBytes;
            // The cells come in the order of CellKey: the first cell of a
            // tile is where its count leaves 0. The remap is applied to the
            // counts afterwards (Against), not here, cell by cell.
            for (int x = fromX; x <= toX; ++x, cell += kMapCellBytes) {
                const std::uint16_t id = LoadU16Le(cell);
                if (counts[id]++ == 0) {
                    firsts[id] = CellKey(x, y);
                }
            }
        }
        // Counts every cell of the clamped rectangle in this column, including cells that read as
        // 0 past the end of the file.
        landCells += std::uint64_t(toX - fromX + 1) * std::uint64_t(maxY - minY + 1);
    }
}

// Blocks outside the index are skipped, and so are entries that are empty or have a negative
// lookup. Lookups are otherwise trusted against data, as the header requires.
void TileSurvey::AddStatics(std::span<const std::uint8_t> index, std::span<const std::uint8_t> data,
                            const MapGeometry& geometry, const CellRectangle& area) {
    staticsChecked = true;
    const int minX = std::max(area.minX, 0);
    const int maxX = std::min(area.maxX, geometry.width - 1);
    const int minY = std::max(area.minY, 0);
    const int maxY = std::min(area.maxY, geometry.height - 1);
    if (minX > maxX || minY > maxY) {
        return;
    }
    std::vector<std::uint64_t> keys;
    for (int bx = minX / kCellsPerBlockSide; bx <= maxX / kCellsPerBlockSide; ++bx) {
        for (int by = minY / kCellsPerBlockSide; by <= maxY / kCellsPerBlockSide; ++by) {
            const std::size_t at =
                static_cast<std::size_t>(geometry.BlockNumber(bx, by)) * kStaticIndexEntryBytes;
            if (at + kStaticIndexEntryBytes > index.size()) {
                continue;
            }
            const StaticIndexEntry entry = DecodeStaticIndexEntry(index.data() + at);
            if (entry.lookup < 0 || entry.length == 0) {
                continue;
            }
            const std::uint64_t count = entry.length / kStaticRecordBytes;
            const std::uint8_t* records = data.data() + entry.lookup;
            keys.clear();
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint8_t* record = records + k * kStaticRecordBytes;
                // An in-block x or y of 8 or more gives a cell that lies in a neighbouring block.
                // That cell is used both to report the defect and for the rectangle test.
                const int x = bx * kCellsPerBlockSide + record[2];
                const int y = by * kCellsPerBlockSide + record[3];
                // Defects are noted for every record of each touched block, even records whose
                // cell falls outside the rectangle. Only the tile counts below are limited to the
                // rectangle.
                if (record[2] >= kCellsPerBlockSide || record[3] >= kCellsPerBlockSide) {
                    Note(pastSeven, x, y);
                }
                // A single record can't duplicate anything, so its key is not collected.
                if (count > 1) {
                    keys.push_back(StaticRecordKey(record));
                }
                if (x < minX || x > maxX || y < minY || y > maxY) {
                    continue;
                }
                const std::uint16_t id = LoadU16Le(record);
                ++itemCount[id];
                itemFirst[id] = std::min(itemFirst[id], CellKey(x, y));
                ++statics;
            }
            // After sorting, equal keys sit next to each other. n equal records note n-1
            // duplicates, all at the cell decoded from bits 32–39 (x) and 24–31 (y) of the key.
            if (keys.size() > 1) {
                std::sort(keys.begin(), keys.end());
                for (std::size_t k = 1; k < keys.size(); ++k) {
                    if (keys[k] == keys[k - 1]) {
                        const auto x = static_cast<int>((keys[k] >> 32) & 0xFFu);
                        const auto y = static_cast<int>((keys[k] >> 24) & 0xFFu);
                        Note(duplicates, bx * kCellsPerBlockSide + x, by * kCellsPerBlockSide + y);
                    }
                }
            }
        }
    }
}

// Counts are reported as they would be written. With a remap, each id's count and first cell are
// moved to its replacement before the client is asked.
TileCheckReport TileSurvey::Against(const ClientTiles& client) const {
    TileCheckReport report;
    report.landChecked = landChecked;
    report.staticsChecked = staticsChecked;
    report.landCells = landCells;
    report.statics = statics;
    report.duplicates = duplicates;
    report.pastSeven = pastSeven;
    // The counts and first cells of the tiles as written: each id's under
    // its replacement.
    std::vector<std::uint64_t> mappedLand = landCount;
    std::vector<std::uint64_t> mappedItems = itemCount;
    std::vector<std::uint64_t> mappedLandFirst = landFirst;
    std::vector<std::uint64_t> mappedItemFirst = itemFirst;
    // Example: land 0x10 on 5 cells and 0x20 on 3 cells, both remapped to 0x20. This gives 8 cells
    // under 0x20, the lesser of their first cells, and adds 5 to landRemapped.
    if (remap != nullptr) {
        std::fill(mappedLand.begin(), mappedLand.end(), 0);
        std::fill(mappedItems.begin(), mappedItems.end(), 0);
        std::fill(mappedLandFirst.begin(), mappedLandFirst.end(), kNoCell);
        std::fill(mappedItemFirst.begin(), mappedItemFirst.end(), kNoCell);
        for (std::uint32_t id = 0; id < kTileIdCount; ++id) {
            const auto from = static_cast<std::uint16_t>(id);
            const std::uint16_t land = remap->Land(from);
            mappedLand[land] += landCount[id];
            mappedLandFirst[land] = std::min(mappedLandFirst[land], landFirst[id]);
            report.landRemapped += land != from ? landCount[id] : 0;
            const std::uint16_t item = remap->Item(from);
            mappedItems[item] += itemCount[id];
            mappedItemFirst[item] = std::min(mappedItemFirst[item], itemFirst[id]);
            report.staticsRemapped += item != from ? itemCount[id] : 0;
        }
    }
    const auto firstOf = [](std::uint64_t key, MissingTile& tile) {
        tile.firstX = KeyX(key);
        tile.firstY = KeyY(key);
    };
    // Walks ids in ascending order, so missingLand and missingItems come out sorted by id. Ids not
    // used in the rectangle are never looked up.
    for (std::uint32_t id = 0; id < kTileIdCount; ++id) {
        if (mappedLand[id] > 0) {
            if (const TileLack lack = client.Land(id); lack != TileLack::None) {
                MissingTile tile{static_cast<std::uint16_t>(id), lack, mappedLand[id]};
                firstOf(mappedLandFirst[id], tile);
                report.missingLand.push_back(tile);
            }
        }
        if (mappedItems[id] > 0) {
            if (const TileLack lack = client.Item(id); lack != TileLack::None) {
                MissingTile tile{static_cast<std::uint16_t>(id), lack, mappedItems[id]};
                firstOf(mappedItemFirst[id], tile);
                report.missingItems.push_back(tile);
                // Graphics with no entry at all in the client's table are also counted as a
                // statics defect. The count adds every use of the graphic, and the first cell is
                // the least key among them.
                if (lack == TileLack::NoEntry) {
                    StaticsDefect& past = report.pastTable;
                    if (past.count == 0 ||
                        mappedItemFirst[id] < CellKey(past.firstX, past.firstY)) {
                        past.firstX = tile.firstX;
                        past.firstY = tile.firstY;
                    }
                    past.count += tile.count;
                }
            }
        }
    }
    return report;
}

// Keep never refuses. Refuse and Remap both refuse whenever something is still missing, because
// the remap has already been applied to the report.
std::optional<std::string> MissingTilesRefusal(const TileCheckReport& report,
                                               MissingTiles missing) {
    if (!report.AnythingMissing() || missing == MissingTiles::Keep) {
        return std::nullopt;
    }
    std::string text =
        "The destination client lacks tiles that would be written, so nothing was "
        "written (--missing keep writes them anyway; --remap FILE replaces them):\n" +
        FormatTileReport(report);
    // FormatTileReport always ends with a newline-terminated line, so the text is never empty
    // here.
    text.pop_back();  // the last line's newline: the message ends without one
    return text;
}

// Land and statics sections appear only for the parts that were surveyed. The remapped line
// appears only when the remap changed something, and a closing verdict line always ends the text.
std::string FormatTileReport(const TileCheckReport& report) {
    std::ostringstream text;
    const auto list = [&](const char* kind, const char* unit,
                          const std::vector<MissingTile>& tiles) {
        for (const MissingTile& tile : tiles) {
            std::string head = std::string("  ") + kind + " " + Hex(tile.id) + "  " +
                               TileLackName(tile.lack);
            // Pads the head to 36 characters so the counts of all tiles line up.
            head.resize(36, ' ');
            text << head << tile.count << ' ' << unit << ", first at "
                 << CellText(tile.firstX, tile.firstY) << '\n';
        }
    };
    if (report.landChecked) {
        text << "Land: " << report.landCells << " cells checked, " << report.missingLand.size()
             << " tile" << (report.missingLand.size() == 1 ? "" : "s")
             << " the destination lacks\n";
        list("land", "cells", report.missingLand);
    }
    if (report.staticsChecked) {
        text << "Statics: " << report.statics << " checked, " << report.missingItems.size()
             << " graphic" << (report.missingItems.size() == 1 ? "" : "s")
             << " the destination lacks\n";
        list("item", "statics", report.missingItems);
        // Defects with a count of 0 print no first cell, because firstX and firstY then hold no
        // cell.
        const auto defect = [&](std::string label, const StaticsDefect& found) {
            label.resize(36, ' ');
            text << "  " << label << found.count;
            if (found.count > 0) {
                text << ", first at " << CellText(found.firstX, found.firstY);
            }
            text << '\n';
        };
        text << "Statics defects:\n";
        defect("exact duplicates:", report.duplicates);
        defect("in-block x or y past 7:", report.pastSeven);
        defect("graphics past the client's table:", report.pastTable);
    }
    if (report.landRemapped > 0 || report.staticsRemapped > 0) {
        text << "Remapped: " << report.landRemapped << " land cells, " << report.staticsRemapped
             << " statics\n";
    }
    if (report.AnythingMissing()) {
        text << "The destination lacks " << report.missingLand.size() << " land tile"
             << (report.missingLand.size() == 1 ? "" : "s") << " and "
             << report.missingItems.size() << " item graphic"
             << (report.missingItems.size() == 1 ? "" : "s") << ".\n";
    } else {
        text << "The destination has every tile used.\n";
    }
    return text.str();
}

}  // namespace kestrel
