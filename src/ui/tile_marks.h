#pragma once

// The cells of a map that a destination client lacks something for, found
// by MarkMissingTiles and kept a bit a cell, so that a view draws them over
// the map at any zoom without reading the map again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "drawing/missing_tile_marks.h"
#include "formats/cell_rectangle.h"
#include "formats/client_tiles.h"
#include "formats/map_cells.h"
#include "formats/static_blocks.h"

namespace kestrel {

class TileMarks {
public:
    // No cell of a map of geometry marked yet, against client.
    TileMarks(std::shared_ptr<const ClientTiles> client, MapGeometry geometry);

    const ClientTiles& Client() const { return *client; }

    // Finds the marks of the cells of rect (clipped to the map) again from
    // cells and statics (null for none), as MarkMissingTiles marks them at a
    // cell a pixel. Reads every cell of rect and every block it touches.
    // Throws std::bad_alloc when a strip of rows does not fit in memory.
    void Mark(const MapCellSource& cells, const StaticBlockSource* statics, CellRectangle rect);

    // Whether cell (x, y) is marked (false off the map).
    bool Marked(int x, int y) const;
    // The cells marked.
    std::uint64_t Count() const { return count; }

    // What cell (x, y) of cells and statics lacks in the client (LackAt).
    CellLack LackAt(const MapCellSource& cells, const StaticBlockSource* statics, int x,
                    int y) const;

    // Paints kMissingTileMark over the pixels of a view of width x height
    // pixels at out (rows apart by stride), laid out as MapOverview::Fetch
    // lays it out (pixel (0, 0) at cell (originX, originY), cellsPerPixel
    // cells a pixel), whose cells hold a marked one: a pixel covers the cells
    // of columns floor(originX + px * cellsPerPixel) up to, not including,
    // floor(originX + (px + 1) * cellsPerPixel) (at least one), and the rows
    // likewise. Other pixels are left as they are.
    void Draw(double originX, double originY, double cellsPerPixel, int width, int height,
              Argb* out, std::ptrdiff_t stride) const;

private:
    // Whether row y has a marked cell in columns [from, to).
    bool AnyIn(const std::uint64_t* row, int from, int to) const;
    std::uint64_t* Row(int y) { return bits.data() + static_cast<std::size_t>(y) * rowWords; }
    const std::uint64_t* Row(int y) const {
        return bits.data() + static_cast<std::size_t>(y) * rowWords;
    }

    std::shared_ptr<const ClientTiles> client;
    MapGeometry geometry;
    std::size_t rowWords = 0;  // 64 cells a word
    std::vector<std::uint64_t> bits;
    std::uint64_t count = 0;
};

}  // namespace kestrel
