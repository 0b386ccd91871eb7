#pragma once

// What a map view draws: a map read whole into memory (its cells compact),
// drawn once into an overview, and for the destination the copy's result
// laid over it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/compact_map_cells.h"
#include "formats/compact_static_blocks.h"
#include "formats/static_blocks.h"
#include "operations/copy/copy_preview_cells.h"
#include "operations/copy_settings.h"
#include "operations/transplant/transplant.h"
#include "drawing/map_colors.h"
#include "drawing/map_overview.h"
#include "drawing/map_painter.h"

namespace kestrel {

// A map file's cells (and, for a source, its statics) held in memory, with
// the colours it is drawn in: the radarcol.mul beside the map, else the
// built-in palette.
struct LoadedMap {
    std::string path;
    MapGeometry geometry;
    std::unique_ptr<MapColors> colors;
    std::unique_ptr<CompactMapCells> cells;
    std::unique_ptr<CompactStaticBlocks> statics;  // null without statics
    // Why the statics named could not be read (then statics is null), or
    // empty.
    std::string staticsProblem;
};

// Reads the map at mapPath (a .mul or a .uop, through MapStore) and, when
// both paths are given, its statics. Throws FileException or ClientFileError
// naming the map when it cannot be read; statics that cannot be read leave
// the map without statics and say why in staticsProblem.
std::shared_ptr<const LoadedMap> LoadMap(const std::string& mapPath,
                                         const std::string& indexPath = {},
                                         const std::string& dataPath = {});

// The smallest rectangle that holds both (either may be empty).
CellRectangle Union(CellRectangle a, CellRectangle b);

// Whether a and b copy the same rectangle to the same place (their paths
// aside).
bool SamePlacement(const CopySettings& a, const CopySettings& b);

// A map drawn for a view: a source map as it is, or a destination as the copy
// of settings from source will leave it. Repainting the destination after a
// change of settings redraws only the cells whose look changed.
class MapContent {
public:
    // The source map drawn as it is.
    explicit MapContent(std::shared_ptr<const LoadedMap> map);
    // The destination dest as the copy of settings from source leaves it.
    MapContent(std::shared_ptr<const LoadedMap> dest, std::shared_ptr<const LoadedMap> source,
               const CopySettings& settings);
    // The destination dest as the transplant of request leaves it, land and
    // statics, worked out by PlanTransplant (which reads the files request
    // names; nothing is written) over the maps dest and source read from
    // them. Throws TransplantError when the transplant would be refused,
    // and std::bad_alloc.
    MapContent(std::shared_ptr<const LoadedMap> dest, std::shared_ptr<const LoadedMap> source,
               const TransplantRequest& request);

    const MapOverview& Overview() const { return *overview; }
    MapGeometry Geometry() const { return map->geometry; }
    const LoadedMap* Source() const { return source.get(); }

    // The cell (x, y) as drawn, inside the map.
    MapCell CellAt(int x, int y) const;
    // The cells as drawn (for a destination, until the next Update) and the
    // statics drawn over them (null for none).
    const MapCellSource& Cells() const;
    const StaticBlockSource* Statics() const { return map->statics.get(); }
    // The rectangle and offsets a destination is drawn for.
    const CopySettings& Placement() const { return settings; }

    // The destination cells the copy writes (empty for a source, or when the
    // copy writes none).
    CellRectangle PastedRegion() const;

    // Redraws a destination for the copy of settings. Returns whether
    // anything changed. A transplant's destination is not redrawn (its
    // statics need a new plan): false.
    bool Update(const CopySettings& settings);

private:
    std::shared_ptr<const LoadedMap> map;
    std::shared_ptr<const LoadedMap> source;
    CopySettings settings;
    std::unique_ptr<CopyPreviewCells> preview;
    // A transplant's destination statics, as planned, and the blocks over them.
    std::optional<TransplantedStatics> transplanted;
    std::unique_ptr<MulStaticBlocks> transplantedBlocks;
    std::unique_ptr<MapOverview> overview;
};

}  // namespace kestrel
