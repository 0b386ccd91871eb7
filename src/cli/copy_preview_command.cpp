/*
 * Draws the destination map, as copy-map would leave it, into a PNG without writing either map. It
 * rolls back interrupted changes to both maps, reads them (a size from the settings wins over
 * detection), and can lay the source's land patches into the source bytes in memory. It then
 * paints a CopyPreviewCells view that combines the destination cells with the source cells
 * according to the settings, using colours chosen for the destination map. Any failure ends inside
 * GuardCommand as a message prefixed "copy-map --preview: " and status 1.
 */
#include "cli/copy_preview_command.h"

#include <memory>
#include <optional>
#include <tuple>

#include "cli/error_barrier.h"
#include "cli/program.h"
#include "drawing/map_colors.h"
#include "drawing/map_painter.h"
#include "drawing/png_writer.h"
#include "formats/map_bytes.h"
#include "formats/map_cells.h"
#include "formats/radar_colors.h"
#include "io/file_bytes.h"
#include "journal/client_file_opener.h"
#include "operations/copy/copy_preview_cells.h"
#include "operations/patches/patched_source.h"

namespace kestrel {

int RunCopyPreview(const CopySettings& settings, const std::string& pngPath, std::ostream& out,
                   std::ostream& err) {
    return GuardCommand(err, "copy-map --preview: ", [&] {
        // An interrupted change of either map is rolled back before it is read.
        if (std::optional<std::string> problem =
                ClientFileOpener().ReadyToRead({settings.sourceMapPath, settings.destMapPath})) {
            // Thrown so that GuardCommand prints the problem's own text after the prefix.
            throw CommandFailure(*problem);
        }
        MapBytes source;
        MapBytes dest;
        // Each tuple holds pointers to the path, the size and the target MapBytes, so one read
        // step serves both maps; role names the map in the error message.
        for (auto [path, size, map, role] :
             {std::tuple{&settings.sourceMapPath, &settings.sourceSize, &source, "source map"},
              std::tuple{&settings.destMapPath, &settings.destSize, &dest, "destination map"}}) {
            // A size given on the command line wins over the one the file tells.
            WhileDoing(std::string("cannot read the ") + role + ": ",
                       [&] { *map = ReadMapBytes(*path, *size); });
        }
        if (settings.readPatches) {
            const std::shared_ptr<const MapPatches> patches =
                ReadSourcePatches(settings.sourceMapPath, source.detection.geometry);
            // The patches change only the bytes in memory, never the source file.
            LayLandPatches(*patches, 0, source.bytes.data(), source.bytes.size());
        }
        const auto [colors, colorsFrom] = ColorsForMap(settings.destMapPath);
        const MulMapCells sourceCells(source.detection.geometry, source.bytes);
        const MulMapCells destCells(dest.detection.geometry, dest.bytes);
        const CopyPreviewCells preview(destCells, sourceCells, settings);
        const MapPainter painter(preview, nullptr, colors);
        const MapGeometry geometry = preview.Geometry();
        // The whole map is painted at width by height, one pixel per cell, which matches the size
        // the message reports.
        const MapImage image =
            painter.Paint(CellRectangle::Whole(geometry), 1, geometry.width, geometry.height);
        WritePng(pngPath, image.View());
        out << "Wrote " << pngPath << ": " << settings.destMapPath
            << " as the copy would leave it, " << geometry.width << " x " << geometry.height
            << " pixels, colours from " << colorsFrom << "; no map was written.\n";
        return kExitSuccess;
    });
}

}  // namespace kestrel
