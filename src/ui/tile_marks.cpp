/*
 * Keeps one bit per map cell, set where the client lacks a tile for that cell, packed 64 cells to
 * a word with every map row starting on a new word. Mark works out a rectangle's bits by running
 * MarkMissingTiles into a strip image and copying its marked pixels, keeping count as the number
 * of set bits. Draw paints kMissingTileMark onto a view's pixels wherever any cell under a pixel
 * is marked, and does nothing while count is zero. LackAt answers for one cell straight from the
 * map sources, not from the bits.
 */
#include "ui/tile_marks.h"

#include <algorithm>
#include <utility>

#include "drawing/map_image.h"

namespace kestrel {

namespace {

// Cell x is bit x % 64 of word x / 64 in its row, e.g. x = 130 is bit 2 of word 2.
constexpr int kCellsPerWord = 64;
// Rows marked at a time: a multiple of the block side, so that each block's
// statics are read once, and a strip of the widest map stays a few MiB.
constexpr int kStripRows = 64;

std::uint64_t BitOf(int x) {
    return std::uint64_t{1} << (x % kCellsPerWord);
}

std::size_t WordOf(int x) {
    return static_cast<std::size_t>(x / kCellsPerWord);
}

}  // namespace

// rowWords rounds the width up: a width of 100 takes 2 words, and the last 28 bits of each row
// stay clear because Mark never reaches them.
TileMarks::TileMarks(std::shared_ptr<const ClientTiles> client, MapGeometry geometry)
    : client(std::move(client)), geometry(geometry),
      rowWords(static_cast<std::size_t>((geometry.width + kCellsPerWord - 1) / kCellsPerWord)),
      bits(rowWords * static_cast<std::size_t>(geometry.height)) {}

void TileMarks::Mark(const MapCellSource& cells, const StaticBlockSource* statics,
                     CellRectangle rect) {
    // Clipping first keeps every x and y inside the bit array; a rectangle wholly outside the map
    // changes nothing.
    rect = rect.ClippedTo(geometry);
    if (rect.IsEmpty()) {
        return;
    }
    for (int top = rect.minY; top <= rect.maxY;) {
        // Strips end just before multiples of kStripRows: from top = 100 the first runs to 127,
        // the next 128 to 191, the last stopping at rect.maxY.
        const int bottom = std::min(rect.maxY, (top / kStripRows + 1) * kStripRows - 1);
        const CellRectangle strip{rect.minX, rect.maxX, top, bottom};
        MapImage image(strip.Width(), strip.Height(), 0);
        // The image starts filled with 0 at one pixel per cell, so pixel (x - minX, y - top) is
        // cell (x, y) and holds kMissingTileMark only where something is lacking.
        MarkMissingTiles(cells, statics, *client, strip, 1.0, image);
        for (int y = top; y <= bottom; ++y) {
            std::uint64_t* row = Row(y);
            for (int x = rect.minX; x <= rect.maxX; ++x) {
                std::uint64_t& word = row[WordOf(x)];
                const bool was = (word & BitOf(x)) != 0;
                const bool is = image.At(x - rect.minX, y - top) == kMissingTileMark;
                // Only changed bits flip, so count stays exact when overlapping rectangles are
                // marked again.
                if (was != is) {
                    word ^= BitOf(x);
                    count = is ? count + 1 : count - 1;
                }
            }
        }
        top = bottom + 1;
    }
}

bool TileMarks::Marked(int x, int y) const {
    if (x < 0 || y < 0 || x >= geometry.width || y >= geometry.height) {
        return false;
    }
    return (Row(y)[WordOf(x)] & BitOf(x)) != 0;
}

CellLack TileMarks::LackAt(const MapCellSource& cells, const StaticBlockSource* statics, int x,
                           int y) const {
    return kestrel::LackAt(cells, statics, *client, x, y);
}

// Tests cells from to to - 1 and needs from < to. If to falls on a word boundary, the last word is
// taken whole: from = 3, to = 64 tests bits 3 to 63 of word 0.
bool TileMarks::AnyIn(const std::uint64_t* row, int from, int to) const {
    const std::size_t first = WordOf(from);
    const std::size_t last = WordOf(to - 1);
    for (std::size_t word = first; word <= last; ++word) {
        std::uint64_t mask = ~std::uint64_t{0};
        if (word == first) {
            mask &= ~(BitOf(from) - 1);
        }
        if (word == last && (to % kCellsPerWord) != 0) {
            mask &= BitOf(to) - 1;
        }
        if ((row[word] & mask) != 0) {
            return true;
        }
    }
    return false;
}

void TileMarks::Draw(double originX, double originY, double cellsPerPixel, int width, int height,
                     Argb* out, std::ptrdiff_t stride) const {
    if (count == 0 || width <= 0 || height <= 0) {
        return;
    }
    // Each pixel column and row gets a window of cells, end exclusive; an empty window means the
    // pixel lies off the map.
    const std::vector<SampleWindow> columns =
        SampleWindows(originX, cellsPerPixel, 0, width, geometry.width);
    const std::vector<SampleWindow> rows =
        SampleWindows(originY, cellsPerPixel, 0, height, geometry.height);
    // The rows of a pixel's window merged into one, a cell marked where any
    // of them is; neighbouring pixels of a view zoomed in share the window.
    std::vector<std::uint64_t> merged(rowWords);
    SampleWindow mergedRows{0, 0};
    bool anyMerged = false;
    for (int py = 0; py < height; ++py) {
        const SampleWindow window = rows[static_cast<std::size_t>(py)];
        if (window.start >= window.end) {
            continue;
        }
        // Consecutive pixel rows with the same window reuse the merged row, which saves the merge
        // when zoomed in.
        if (window.start != mergedRows.start || window.end != mergedRows.end) {
            std::fill(merged.begin(), merged.end(), 0);
            for (int y = window.start; y < window.end; ++y) {
                const std::uint64_t* row = Row(y);
                for (std::size_t word = 0; word < rowWords; ++word) {
                    merged[word] |= row[word];
                }
            }
            mergedRows = window;
            anyMerged = std::any_of(merged.begin(), merged.end(),
                                    [](std::uint64_t word) { return word != 0; });
        }
        // A pixel row whose merged cells hold no mark is skipped without visiting its columns.
        if (!anyMerged) {
            continue;
        }
        Argb* line = out + static_cast<std::ptrdiff_t>(py) * stride;
        for (int px = 0; px < width; ++px) {
            const SampleWindow column = columns[static_cast<std::size_t>(px)];
            if (column.start < column.end && AnyIn(merged.data(), column.start, column.end)) {
                // Only marked pixels are written; the rest keep what out held, so marks lie over
                // the drawn map.
                line[px] = kMissingTileMark;
            }
        }
    }
}

}  // namespace kestrel
