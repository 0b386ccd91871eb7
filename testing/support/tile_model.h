#pragma once

// A slow, plain model of what a copy with a remap table writes, and of which
// tiles a rectangle uses: cell by cell over whole files in memory, for
// checking the tile survey and the remapping copies.

#include <cstdint>
#include <map>

#include "formats/map_geometry.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel::test {

// Rules as plain maps: an id not listed stays.
struct ModelRemap {
    std::map<int, int> land;
    std::map<int, int> items;
};

struct ModelArea {
    int minX, maxX, minY, maxY;
};

// The tile of cell (x, y) of a .mul map laid out for geometry.
int ModelLandTile(const Bytes& map, MapGeometry geometry, int x, int y);

// The land of destination after the cells of area of source are copied to
// the cell moved by (offX, offY), tiles replaced by remap, altitudes kept;
// cells landing outside the destination are left out.
Bytes ExpectedRemappedLand(const Bytes& source, MapGeometry sourceGeometry, Bytes destination,
                           MapGeometry destinationGeometry, ModelArea area, int offX, int offY,
                           const ModelRemap& remap);

// statics with the graphic of every static standing in area replaced by remap.
CellStatics RemapStaticsIn(CellStatics statics, ModelArea area, const ModelRemap& remap);

// How many cells of area use each land tile, and statics of area each graphic.
std::map<int, std::uint64_t> CountLandTiles(const Bytes& map, MapGeometry geometry, ModelArea area);
std::map<int, std::uint64_t> CountItemGraphics(const CellStatics& statics, ModelArea area);

}  // namespace kestrel::test
