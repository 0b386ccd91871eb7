/*
 * Works out which byte ranges of the destination file a map copy writes, and the text and area
 * that describe the copy in the undo history; both start from the rectangle ClipMapCopy leaves.
 */
#include "operations/copy/journaled_map_write.h"

#include <algorithm>
#include <utility>

#include "formats/map_file.h"
#include "operations/copy/map_region_copy.h"

namespace kestrel {

std::vector<ByteRange> MapCopyDestinationRanges(const CopySettings& settings,
                                                const MapStore& dest) {
    std::vector<ByteRange> ranges;
    const MapGeometry& geometry = dest.Geometry();
    const CellRectangle range = ClipMapCopy(settings, geometry);
    if (range.IsEmpty()) {
        return ranges;
    }
    const int firstDx = DestinationColumn(settings, range.minX);
    const int lastDx = DestinationColumn(settings, range.maxX);
    const int firstDy = DestinationRow(settings, range.minY);
    const int lastDy = DestinationRow(settings, range.maxY);
    // One span per block column the destination rectangle touches. Each span runs from that
    // column's first cell on the first destination row to its last cell on the last row, so it
    // also takes in the bytes between them that the copy leaves alone. A rectangle over parts of
    // two block columns gives two spans, split at the block column boundary.
    for (int blockColumn = firstDx / kCellsPerBlockSide; blockColumn <= lastDx / kCellsPerBlockSide;
         ++blockColumn) {
        const int lowDx = std::max(firstDx, blockColumn * kCellsPerBlockSide);
        const int highDx =
            std::min(lastDx, blockColumn * kCellsPerBlockSide + kCellsPerBlockSide - 1);
        const auto start = static_cast<std::uint64_t>(CellOffset(geometry, lowDx, firstDy));
        const auto end =
            static_cast<std::uint64_t>(CellOffset(geometry, highDx, lastDy)) + kMapCellBytes;
        for (const ByteRange& physical : dest.PhysicalRanges(start, end - start)) {
            // A physical range that continues the previous one is joined to it. Only the last
            // range is checked, so ranges that are not adjacent stay apart.
            if (!ranges.empty() && ranges.back().offset + ranges.back().length == physical.offset) {
                ranges.back().length += physical.length;
            } else {
                ranges.push_back(physical);
            }
        }
    }
    return ranges;
}

ChangeDescription DescribeMapCopy(const CopySettings& settings, const MapGeometry& destGeometry) {
    ChangeDescription description;
    description.operation = "copy-map";
    const CellRectangle range = ClipMapCopy(settings, destGeometry);
    // The text uses the unclipped settings. An offZ of 5 reads "+5", -3 reads "-3" from
    // to_string's own sign, and 0 reads "+0".
    description.summary = "cells " + std::to_string(settings.minX) + "," +
                          std::to_string(settings.minY) + " to " + std::to_string(settings.maxX) +
                          "," + std::to_string(settings.maxY) + " of " + settings.sourceMapPath +
                          " at " + std::to_string(settings.offX) + "," +
                          std::to_string(settings.offY) + ", altitude " +
                          (settings.offZ < 0 ? "" : "+") + std::to_string(settings.offZ);
    // area is the clipped rectangle moved to destination coordinates, and keeps its default when
    // nothing lands on the map.
    if (!range.IsEmpty()) {
        description.area =
            CellRectangle::FromCorner(DestinationColumn(settings, range.minX),
                                      DestinationRow(settings, range.minY), range.Width(),
                                      range.Height());
    }
    return description;
}

}  // namespace kestrel
