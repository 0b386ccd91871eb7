#include "ui/map_content.h"

#include <algorithm>
#include <future>
#include <utility>

#include "io/file_bytes.h"
#include "io/file_exception.h"
#include "io/large_buffer.h"
#include "formats/map_store.h"
#include "formats/radar_colors.h"

namespace kestrel {

namespace {

std::unique_ptr<MapColors> ColorsBeside(const std::string& mapPath) {
    try {
        return std::make_unique<MapColors>(ColorsForMap(mapPath).colors);
    } catch (const FileError&) {
        // An unreadable radarcol.mul only costs the true colours.
        return std::make_unique<MapColors>();
    }
}

}  // namespace

CellRectangle Union(CellRectangle a, CellRectangle b) {
    if (a.IsEmpty()) {
        return b;
    }
    if (b.IsEmpty()) {
        return a;
    }
    return {std::min(a.minX, b.minX), std::max(a.maxX, b.maxX), std::min(a.minY, b.minY),
            std::max(a.maxY, b.maxY)};
}

bool SamePlacement(const CopySettings& a, const CopySettings& b) {
    return a.minX == b.minX && a.maxX == b.maxX && a.minY == b.minY && a.maxY == b.maxY &&
           a.offX == b.offX && a.offY == b.offY && a.offZ == b.offZ;
}

std::shared_ptr<const LoadedMap> LoadMap(const std::string& mapPath, const std::string& indexPath,
                                         const std::string& dataPath) {
    auto loaded = std::make_shared<LoadedMap>();
    loaded->path = mapPath;
    // Read-only under a shared lock: a map the user may only read can be
    // viewed, and two views of one map (a copy within it) read at once.
    MapStore store;
    MapStoreOptions readOnly;
    readOnly.readOnly = true;
    if (!store.Open(mapPath, readOnly)) {
        // MapStore only says that the file could not be opened; reading it
        // without a lock tells why.
        (void)ReadFileBytes(mapPath);
        throw FileException(FileErrorCause::Generic, mapPath);
    }
    loaded->geometry = store.Geometry();
    // The statics are read beside the map, on a thread of their own, and
    // kept compact: their files' bytes are dropped once copied.
    const bool withStatics = !indexPath.empty() && !dataPath.empty();
    std::future<std::unique_ptr<CompactStaticBlocks>> statics;
    if (withStatics) {
        statics =
            std::async(std::launch::async, [indexPath, dataPath, geometry = loaded->geometry] {
                const LargeVector<std::uint8_t> index = ReadLargeFileBytes(indexPath);
                const LargeVector<std::uint8_t> data = ReadLargeFileBytes(dataPath);
                return std::make_unique<CompactStaticBlocks>(geometry, index, data);
            });
    }
    // Read a column of squares at a time into the compact cells: the map's
    // bytes are never held whole.
    loaded->cells = std::make_unique<CompactMapCells>(
        loaded->geometry, [&store](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
            return store.Read(offset, buffer, count);
        });
    store.Close();
    if (withStatics) {
        // The land is drawn whether or not its statics can be read.
        try {
            loaded->statics = statics.get();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& failure) {
            loaded->statics.reset();
            loaded->staticsProblem = failure.what();
        }
    }
    loaded->colors = ColorsBeside(mapPath);
    return loaded;
}

MapContent::MapContent(std::shared_ptr<const LoadedMap> map) : map(std::move(map)) {
    const MapPainter painter(*this->map->cells, this->map->statics.get(), *this->map->colors);
    overview = std::make_unique<MapOverview>(painter);
}

MapContent::MapContent(std::shared_ptr<const LoadedMap> dest,
                       std::shared_ptr<const LoadedMap> source, const CopySettings& settings)
    : map(std::move(dest)), source(std::move(source)), settings(settings) {
    preview = std::make_unique<CopyPreviewCells>(*map->cells, *this->source->cells, settings);
    // The destination's statics, when read, stand where they are: Copy Map
    // leaves them.
    const MapPainter painter(*preview, map->statics.get(), *map->colors);
    overview = std::make_unique<MapOverview>(painter);
}

MapContent::MapContent(std::shared_ptr<const LoadedMap> dest,
                       std::shared_ptr<const LoadedMap> source, const TransplantRequest& request)
    : map(std::move(dest)), source(std::move(source)), settings(LandSettings(request.placement)) {
    TransplantPlan plan = PlanTransplant(request);
    preview = std::make_unique<CopyPreviewCells>(*map->cells, *this->source->cells, settings);
    const StaticBlockSource* statics = map->statics.get();
    if (plan.statics) {
        transplanted = std::move(plan.statics);
        transplantedBlocks = std::make_unique<MulStaticBlocks>(
            transplanted->geometry, transplanted->index, transplanted->data);
        statics = transplantedBlocks.get();
    }
    const MapPainter painter(*preview, statics, *map->colors);
    overview = std::make_unique<MapOverview>(painter);
}

MapCell MapContent::CellAt(int x, int y) const {
    return preview ? preview->Cell(x, y) : map->cells->Cell(x, y);
}

const MapCellSource& MapContent::Cells() const {
    return preview ? static_cast<const MapCellSource&>(*preview) : *map->cells;
}

CellRectangle MapContent::PastedRegion() const {
    return preview ? preview->Pasted() : CellRectangle{};
}

bool MapContent::Update(const CopySettings& newSettings) {
    if (!preview || transplanted || SamePlacement(settings, newSettings)) {
        return false;
    }
    const CellRectangle before = PastedRegion();
    settings = newSettings;
    preview = std::make_unique<CopyPreviewCells>(*map->cells, *source->cells, settings);
    // Repainted even when nothing shown changed: the overview's painter
    // must draw from the new preview, the old one being gone.
    overview->Repaint(MapPainter(*preview, map->statics.get(), *map->colors),
                      Union(before, PastedRegion()));
    return true;
}

}  // namespace kestrel
