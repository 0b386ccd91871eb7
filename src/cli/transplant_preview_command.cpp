/*
 * Renders the transplant's result to a PNG without touching world files. PlanTransplant supplies
 * the checks, the summary and, unless statics are left alone, the new statics. The destination
 * map, plus a separately read source map with its patches laid on when needed, feeds
 * CopyPreviewCells through the placement's land settings. MapPainter then paints land and statics
 * over the whole destination map.
 */
#include "cli/transplant_preview_command.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "cli/error_barrier.h"
#include "cli/program.h"
#include "drawing/map_colors.h"
#include "drawing/map_painter.h"
#include "drawing/png_writer.h"
#include "formats/map_bytes.h"
#include "formats/map_cells.h"
#include "formats/radar_colors.h"
#include "formats/static_blocks.h"
#include "io/file_bytes.h"
#include "operations/copy/copy_preview_cells.h"
#include "operations/patches/patched_source.h"
#include "operations/copy_settings.h"

namespace kestrel {

int RunTransplantPreview(const TransplantRequest& request, const std::string& pngPath,
                         bool showSummary, std::ostream& out, std::ostream& err) {
    return GuardCommand(err, "transplant --preview: ", [&] {
        // The transplant's own checks and statics first: what it would refuse
        // is refused here with its message.
        const TransplantPlan plan = PlanTransplant(request);

        const std::string destPath = request.destination.map.string();
        MapBytes dest;
        std::optional<MapBytes> source;
        std::error_code sameError;
        // The error_code overload turns a missing or unreadable path into sameMap false instead of
        // an exception.
        const bool sameMap =
            std::filesystem::equivalent(request.source.map, request.destination.map, sameError);
        WhileDoing("cannot read a map: ", [&] {
            dest = ReadMapBytes(destPath, request.destinationGeometry);
            // The source read through its patches is a map of its own, even
            // when its file is the destination's.
            if (request.land && (!sameMap || request.readPatches)) {
                source = ReadMapBytes(request.source.map.string(), request.sourceGeometry);
            }
        });
        if (source && request.readPatches) {
            const std::shared_ptr<const MapPatches> patches =
                ReadSourcePatches(request.source.map, source->detection.geometry);
            // Patches are laid on the source copy only, so the destination's bytes stay as they
            // are on disk.
            LayLandPatches(*patches, 0, source->bytes.data(), source->bytes.size());
        }

        // With --statics none the destination keeps its own statics.
        std::vector<std::uint8_t> keptIndex;
        // keptIndex and keptData are declared outside the WhileDoing lambda so the spans below
        // still point at live bytes after it.
        std::vector<std::uint8_t> keptData;
        MapGeometry staticsGeometry = dest.detection.geometry;
        std::span<const std::uint8_t> index;
        std::span<const std::uint8_t> data;
        // These spans point into plan, which lives until the end of this lambda, so they stay
        // valid while painting.
        if (plan.statics) {
            staticsGeometry = plan.statics->geometry;
            index = plan.statics->index;
            data = plan.statics->data;
        } else {
            WhileDoing("cannot read the destination statics: ", [&] {
                keptIndex = ReadFileBytes(request.destination.staticsIndex.string());
                keptData = ReadFileBytes(request.destination.staticsData.string());
            });
            index = keptIndex;
            data = keptData;
        }

        const auto [colors, colorsFrom] = ColorsForMap(request.destination.map);

        const MulMapCells destCells(dest.detection.geometry, dest.bytes);
        // Without a separate source, the destination doubles as the source map.
        const MapBytes& sourceMap = source ? *source : dest;
        const MulMapCells sourceCells(sourceMap.detection.geometry, sourceMap.bytes);
        std::optional<CopyPreviewCells> landed;
        if (request.land) {
            landed.emplace(destCells, sourceCells, LandSettings(request.placement));
        }
        // Without land, the destination cells are painted unchanged under the new statics.
        const MapCellSource& cells =
            landed ? static_cast<const MapCellSource&>(*landed) : destCells;
        const MulStaticBlocks statics(staticsGeometry, index, data);
        const MapPainter painter(cells, &statics, colors);
        const MapGeometry geometry = cells.Geometry();
        const MapImage image =
            painter.Paint(CellRectangle::Whole(geometry), 1, geometry.width, geometry.height);
        WritePng(pngPath, image.View());
        if (showSummary) {
            // A copy marked as a dry run makes the summary read as what would happen, leaving
            // request itself unchanged.
            TransplantRequest dryRun = request;
            dryRun.dryRun = true;
            out << FormatTransplantSummary(plan.summary, dryRun);
        }
        out << "Wrote " << pngPath << ": " << destPath
            << " and its statics as the transplant would leave them, " << geometry.width << " x "
            << geometry.height << " pixels, colours from " << colorsFrom
            << "; no map or statics file was written.\n";
        return kExitSuccess;
    });
}

}  // namespace kestrel
