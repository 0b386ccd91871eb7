#include "drawing/map_painter.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "drawing/split_rows.h"

namespace kestrel {

namespace {

// Output rows are painted in strips of at least this many cell rows, enough
// to read most blocks' statics only once.
constexpr int kStripCellRows = 64;

constexpr int kNoStatic = std::numeric_limits<int>::min();

}  // namespace

void MapPainter::PaintCells(CellRectangle rect, Argb* out, std::ptrdiff_t stride) const {
    if (rect.IsEmpty()) {
        return;
    }
    const MapGeometry geometry = cells.Geometry();
    const auto width = static_cast<std::size_t>(rect.Width());
    // The land of one block row's part of rect plus the row below it, which
    // the last row's shading needs.
    std::vector<MapCell> land((kCellsPerBlockSide + 1) * width);
    // The altitude and graphic of each cell's topmost static, kNoStatic for
    // none. Only the cells a static was put in are set back after each block
    // row: most cells have none, and clearing the whole row cost more than
    // the statics themselves.
    std::vector<int> topZ(kCellsPerBlockSide * width, kNoStatic);
    std::vector<std::uint16_t> topItem(kCellsPerBlockSide * width);
    std::vector<std::size_t> withStatic;
    std::vector<StaticRecord> records;

    const int lastRow = rect.minY + rect.Height() - 1;
    const int firstBlockColumn = rect.minX / kCellsPerBlockSide;
    const int lastBlockColumn = (rect.minX + rect.Width() - 1) / kCellsPerBlockSide;
    int belowRow = -1;  // where the row below the last block row was read
    for (int top = rect.minY; top <= lastRow;) {
        const int by = top / kCellsPerBlockSide;
        const int bottom = std::min(lastRow, by * kCellsPerBlockSide + kCellsPerBlockSide - 1);
        const int rows = bottom - top + 1;
        const bool rowBelow = bottom + 1 < geometry.height;
        // The row read below the last block row is this one's first: moved,
        // not read again.
        int row = 0;
        if (belowRow >= 0) {
            std::copy_n(land.begin() + static_cast<std::ptrdiff_t>(
                                           static_cast<std::size_t>(belowRow) * width),
                        width, land.begin());
            row = 1;
        }
        for (; row < rows + (rowBelow ? 1 : 0); ++row) {
            cells.ReadRow(rect.minX, top + row, rect.Width(),
                          land.data() + static_cast<std::size_t>(row) * width);
        }
        belowRow = rowBelow ? rows : -1;

        if (statics != nullptr) {
            for (int bx = firstBlockColumn; bx <= lastBlockColumn; ++bx) {
                records.clear();
                statics->ReadBlock(bx, by, records);
                for (const StaticRecord& record : records) {
                    if (record.x >= kCellsPerBlockSide || record.y >= kCellsPerBlockSide) {
                        continue;
                    }
                    const int column = bx * kCellsPerBlockSide + record.x - rect.minX;
                    const int row = by * kCellsPerBlockSide + record.y - top;
                    if (column < 0 || column >= rect.Width() || row < 0 || row >= rows) {
                        continue;
                    }
                    const std::size_t at = static_cast<std::size_t>(row) * width +
                                           static_cast<std::size_t>(column);
                    if (record.z >= land[at].altitude && record.z >= topZ[at]) {
                        if (topZ[at] == kNoStatic) {
                            withStatic.push_back(at);
                        }
                        topZ[at] = record.z;
                        topItem[at] = record.tileId;
                    }
                }
            }
        }

        // The land's colours, the topmost statics' over them, then the
        // shading of both by the ground's slope.
        const auto lineOf = [&](std::size_t row) {
            return out + (top + static_cast<int>(row) - rect.minY) * stride;
        };
        for (int row = 0; row < rows; ++row) {
            colors.LandRow(land.data() + static_cast<std::size_t>(row) * width, width,
                           lineOf(static_cast<std::size_t>(row)));
        }
        for (const std::size_t at : withStatic) {
            lineOf(at / width)[at % width] = colors.Item(topItem[at]);
            topZ[at] = kNoStatic;
        }
        withStatic.clear();
        for (int row = 0; row < rows; ++row) {
            const MapCell* here = land.data() + static_cast<std::size_t>(row) * width;
            colors.ShadeRow(here, row + 1 < rows || rowBelow ? here + width : nullptr, width,
                            lineOf(static_cast<std::size_t>(row)));
        }
        top = bottom + 1;
    }
}

MapImage MapPainter::Paint(CellRectangle rect, double cellsPerPixel, int width, int height,
                           Argb background,
                           const std::function<void(std::uint64_t, std::uint64_t)>& progress) const {
    std::mutex reporting;
    std::uint64_t rowsDone = 0;
    const auto painted = [&](std::size_t rows) {
        if (progress) {
            const std::lock_guard lock(reporting);
            rowsDone += rows;
            progress(rowsDone, static_cast<std::uint64_t>(height));
        }
    };
    MapImage image(width, height, background);
    if (rect.IsEmpty() || width <= 0 || height <= 0) {
        return image;
    }
    // Windows of pixels -1 .. width and -1 .. height: the outer ones are the
    // context of the pixels at the edges.
    const std::vector<SampleWindow> columns =
        SampleWindows(0, cellsPerPixel, -1, width + 2, rect.Width());
    const std::vector<SampleWindow> rows =
        SampleWindows(0, cellsPerPixel, -1, height + 2, rect.Height());
    const auto drawn = [&rows](std::size_t py) { return rows[py + 1]; };
    // Each half of the picture is painted through strips of its own.
    const auto paintRows = [&](int firstRow, int endRow) {
        std::vector<Argb> strip;
        std::vector<SampleWindow> stripRows;
        for (auto first = static_cast<std::size_t>(firstRow);
             first < static_cast<std::size_t>(endRow);) {
            if (drawn(first).start >= drawn(first).end) {
                break;  // past rect: the rest stays background
            }
            std::size_t last = first;
            while (last + 1 < static_cast<std::size_t>(endRow) &&
                   drawn(last + 1).start < drawn(last + 1).end &&
                   drawn(last + 1).end - drawn(first).start <=
                       std::max(kStripCellRows, drawn(first).end - drawn(first).start)) {
                ++last;
            }
            // The strip's cells: its pixels' windows and the context rows around.
            int stripTop = drawn(first).start;
            int stripBottom = drawn(last).end;
            for (std::size_t at = first; at <= last + 2; ++at) {
                if (rows[at].start < rows[at].end) {
                    stripTop = std::min(stripTop, rows[at].start);
                    stripBottom = std::max(stripBottom, rows[at].end);
                }
            }
            strip.resize(static_cast<std::size_t>(stripBottom - stripTop) *
                         static_cast<std::size_t>(rect.Width()));
            PaintCells(CellRectangle::FromCorner(rect.minX, rect.minY + stripTop, rect.Width(),
                                                 stripBottom - stripTop),
                       strip.data(), rect.Width());
            stripRows.assign(rows.begin() + static_cast<std::ptrdiff_t>(first),
                             rows.begin() + static_cast<std::ptrdiff_t>(last + 3));
            for (SampleWindow& row : stripRows) {
                if (row.start < row.end) {
                    row.start -= stripTop;
                    row.end -= stripTop;
                }
            }
            const ImageView view{strip.data(), rect.Width(), stripBottom - stripTop,
                                 rect.Width()};
            ResampleWindows(view, columns, stripRows,
                            image.pixels.data() + static_cast<std::ptrdiff_t>(first) * width,
                            width, background);
            painted(last + 1 - first);
            first = last + 1;
        }
    };
    SplitRows(height, std::int64_t{rect.Width()} * rect.Height(), paintRows);
    return image;
}

}  // namespace kestrel
