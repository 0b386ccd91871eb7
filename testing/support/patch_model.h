#pragma once

// A plain model of a facet seen through its patch files: the entries of the
// lists laid over the base one after another, in list order, so the last
// entry for a block is what remains. The reference for applying patches.

#include <cstdint>

#include "formats/map_geometry.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel::test {

struct PatchFileBytes {
    Bytes landList;      // mapdifl
    Bytes landData;      // mapdif
    Bytes staticsList;   // stadifl
    Bytes staticsIndex;  // stadifi
    Bytes staticsData;   // stadif
};

struct PatchedModel {
    Bytes land;           // the map's bytes with the patches over them
    CellStatics statics;  // every cell's statics in order
    std::uint64_t outside = 0;  // list entries naming no block of the map
};

// base: the map bytes and the statics pair of geometry; patches as written.
PatchedModel ModelPatchedWorld(MapGeometry geometry, const Bytes& map, const Bytes& index,
                               const Bytes& data, const PatchFileBytes& patches);

}  // namespace kestrel::test
