/*
 * Reckons, writing nothing, what a map copy would do: the cells copied and clipped off, the
 * altitudes that wrap, the range of the new altitudes and the destination bytes that change.
 * SummariseMapCopy walks the clipped rectangle column by column and takes each source and
 * destination cell from a ColumnCache that holds one block column at a time.
 */
#include "operations/copy/map_copy_summary.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "formats/map_file.h"
#include "operations/copy/map_region_copy.h"

namespace kestrel {

namespace {

// The blocks of one block column from block row firstBlockRow on, read in one
// go; the last column read is kept. Bytes past the file's end read as zeros.
class ColumnCache {
public:
    ColumnCache(MapStore& map, int firstBlockRow, int lastBlockRow)
        : map(map),
          firstBlockRow(firstBlockRow),
          bytes(static_cast<std::size_t>(lastBlockRow - firstBlockRow + 1) * kMapBlockBytes) {}

    // Cell (x, y) of the column holding x: its 3 bytes.
    const std::uint8_t* Cell(int x, int y) {
        const int blockColumn = x / kCellsPerBlockSide;
        if (blockColumn != loaded) {
            // A block column's blocks are read as one run from the block of firstBlockRow, so
            // changing column costs one Read. A short read has its tail zeroed, so no bytes of the
            // previous column are left there.
            const std::int64_t start =
                map.Geometry().BlockNumber(blockColumn, firstBlockRow) * kMapBlockBytes;
            const std::size_t got =
                map.Read(static_cast<std::uint64_t>(start), bytes.data(), bytes.size());
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
            loaded = blockColumn;
        }
        // Cells run row by row after the block header; y must lie within the cached block rows.
        const auto cellInBlock = static_cast<std::size_t>(
            (x % kCellsPerBlockSide) + (y % kCellsPerBlockSide) * kCellsPerBlockSide);
        return bytes.data() +
               static_cast<std::size_t>(y / kCellsPerBlockSide - firstBlockRow) * kMapBlockBytes +
               kMapBlockHeaderBytes + cellInBlock * kMapCellBytes;
    }

private:
    MapStore& map;
    int firstBlockRow;
    std::vector<std::uint8_t> bytes;
    int loaded = -1;
};

std::uint64_t Cells(int count) { return count > 0 ? static_cast<std::uint64_t>(count) : 0; }

}  // namespace

MapCopySummary SummariseMapCopy(const CopySettings& settings, MapStore& source, MapStore& dest) {
    MapCopySummary summary;
    const int width = settings.maxX - settings.minX + 1;
    const int height = settings.maxY - settings.minY + 1;
    if (width <= 0 || height <= 0) {
        return summary;
    }
    const MapGeometry& destGeometry = dest.Geometry();
    const CellRectangle range = ClipMapCopy(settings, destGeometry);
    const int copiedColumns = std::max(0, range.maxX - range.minX + 1);
    const int copiedRows = std::max(0, range.maxY - range.minY + 1);
    summary.cellsCopied = Cells(copiedColumns) * Cells(copiedRows);
    // The corner beyond both edges is counted once, under the right edge. For a 10 by 8 rectangle
    // of which 6 by 5 is copied: 30 copied, 4 × 8 = 32 clipped right, 6 × 3 = 18 clipped bottom,
    // 80 in all.
    summary.cellsClippedRight = Cells(width - copiedColumns) * Cells(height);
    summary.cellsClippedBottom = Cells(copiedColumns) * Cells(height - copiedRows);
    if (range.IsEmpty()) {
        return summary;
    }

    const int firstDy = DestinationRow(settings, range.minY);
    const int lastDy = DestinationRow(settings, range.maxY);
    ColumnCache sourceColumns(source, range.minY / kCellsPerBlockSide,
                              range.maxY / kCellsPerBlockSide);
    ColumnCache destColumns(dest, firstDy / kCellsPerBlockSide, lastDy / kCellsPerBlockSide);
    const std::uint64_t oldLength = dest.Length();
    // One past the last byte of the cell at the last destination column and row.
    const std::uint64_t newEnd =
        std::uint64_t(CellOffset(destGeometry, DestinationColumn(settings, range.maxX), lastDy)) +
        kMapCellBytes;
    const std::uint8_t shift = AltitudeShiftByte(settings.offZ);

    int lowest = INT_MAX;
    int highest = INT_MIN;
    std::uint64_t differing = 0;
    // Column by column, so that each block column of either file is read once.
    for (int x = range.minX; x <= range.maxX; ++x) {
        const int dx = DestinationColumn(settings, x);
        for (int y = range.minY; y <= range.maxY; ++y) {
            const int dy = DestinationRow(settings, y);
            const std::uint8_t* from = sourceColumns.Cell(x, y);
            const auto altitude = static_cast<std::int8_t>(from[2]);
            // The sum is taken in int so that the wrap shows: an altitude of 120 with offZ 10
            // gives 130 and is counted, while the stored byte still wraps.
            const int sum = altitude + settings.offZ;
            summary.cellsWrapped += sum < -128 || sum > 127;
            const std::uint8_t newBytes[3] = {from[0], from[1],
                                              static_cast<std::uint8_t>(from[2] + shift)};
            const int shifted = static_cast<std::int8_t>(newBytes[2]);
            lowest = std::min(lowest, shifted);
            highest = std::max(highest, shifted);
            const std::uint8_t* to = destColumns.Cell(dx, dy);
            const auto offset = static_cast<std::uint64_t>(CellOffset(destGeometry, dx, dy));
            // Only bytes below the old length are compared, so the zeros read past the end never
            // count. Those bytes are counted once below as growth.
            for (std::uint64_t at = 0; at < kMapCellBytes && offset + at < oldLength; ++at) {
                differing += to[at] != newBytes[at];
            }
        }
    }
    summary.lowestAltitude = lowest;
    summary.highestAltitude = highest;
    // Growth counts every byte between the old length and newEnd, including bytes the copy does
    // not write.
    summary.bytesChanged = differing + (newEnd > oldLength ? newEnd - oldLength : 0);
    return summary;
}

}  // namespace kestrel
