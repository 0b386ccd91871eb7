#pragma once

// Marks, on a drawn map, the cells whose land or statics a destination client
// lacks (see ClientTiles), in a colour no radar entry can take.

#include "drawing/map_image.h"
#include "drawing/map_painter.h"
#include "formats/client_tiles.h"
#include "formats/map_cells.h"
#include "formats/static_blocks.h"

namespace kestrel {

// Magenta with red and blue at 254: a widened RGB555 channel is never 254
// (WidenRgb555 gives 247 or 255 around it), so no radar colour draws as it.
inline constexpr Argb kMissingTileMark = 0xFFFE00FEu;

// Whether cell (x, y) lacks something in client: its land tile, or the
// graphic of a static standing in it.
struct CellLack {
    TileLack land = TileLack::None;
    TileLack item = TileLack::None;
    std::uint16_t landId = 0;
    std::uint16_t itemId = 0;  // the first static lacking, in stored order
    bool Any() const { return land != TileLack::None || item != TileLack::None; }
};
CellLack LackAt(const MapCellSource& cells, const StaticBlockSource* statics,
                const ClientTiles& client, int x, int y);

// Paints kMissingTileMark over every pixel of image (drawn of rect at
// cellsPerPixel, pixel (0, 0) at rect's corner, as MapPainter::Paint draws)
// that holds a cell of rect lacking something in client. Returns the cells
// marked. Reads every cell of rect and every block it touches.
std::uint64_t MarkMissingTiles(const MapCellSource& cells, const StaticBlockSource* statics,
                               const ClientTiles& client, CellRectangle rect, double cellsPerPixel,
                               MapImage& image);

}  // namespace kestrel
