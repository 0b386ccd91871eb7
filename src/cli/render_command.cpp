/*
 * Implements the render command, which draws a map file as a PNG picture. RenderSyntax declares
 * the options and ties the help's column and row ranges to the size detected from --map. RunRender
 * parses through RunCommandLine and calls Render. Render first refuses options that conflict.
 * Then, under GuardCommand, it rolls back interrupted changes, reads the map with optional
 * patches, statics and radar colours, checks the region against the map's real size, derives the
 * picture size, paints, optionally marks missing tiles, and writes the PNG under one progress bar.
 */
#include "cli/render_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/error_barrier.h"
#include "cli/terminal_progress.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "drawing/map_colors.h"
#include "drawing/map_painter.h"
#include "drawing/missing_tile_marks.h"
#include "drawing/png_writer.h"
#include "formats/file_detection.h"
#include "formats/map_bytes.h"
#include "formats/map_cells.h"
#include "formats/map_file.h"
#include "formats/radar_colors.h"
#include "formats/static_blocks.h"
#include "io/file_bytes.h"
#include "operations/settings_fields.h"
#include "drawing/map_colors.h"
#include "drawing/map_painter.h"
#include "drawing/png_writer.h"
#include "journal/client_file_opener.h"
#include "operations/patches/patched_source.h"

namespace kestrel {

namespace {

// Bound of each side given to --size: passed as that row's sides, so Parse refuses a larger side,
// and quoted in the row's help and refusal.
constexpr int kMaxPictureSide = 32768;  // pixels, for --size

CommandSyntax RenderSyntax() {
    const std::string program(kProgram);
    const std::string side = std::to_string(kMaxPictureSide);
    CommandSyntax syntax;
    syntax.name = "render";
    syntax.problemPrefix = "render: ";
    syntax.preamble =
        "Usage: " + program + " render --map FILE [OPTION VALUE]... --out FILE.png\n" +
        "Kestrel: draw a map file as a PNG picture, one pixel per N x N cells.\n"
        "A cell shows the radar colour of its land, or of the topmost static item on it\n"
        "when statics are given; slopes are shaded. Zoomed out, a pixel summarises its\n"
        "cells so that thin roads and rivers stay visible.\n\n"
        "Options (the value as the next argument or after '='):\n";
    const std::string needsFile = "option {name} needs a file name";
    // Builds a region edge row. Its 0..0 range is never applied by Parse because rangeLater is
    // set; Render checks each edge with CheckRange once the map's width and height are read.
    const auto cell = [](std::string name, std::string label, std::string help) {
        OptionRow row = IntegerRow(std::move(name), "N", std::move(help), IntegerSyntax::Int32, 0,
                                   0, "{name}: '{text}' is not a whole number",
                                   "{name}: {value} lies outside the map (0 to {max})");
        row.label = std::move(label);
        row.rangeLater = true;  // once the map's size is known
        return row;
    };
    OptionRow scale = IntegerRow("--scale", "N", "cells per pixel along each side (default: 1)",
                                 IntegerSyntax::Int32, 1, std::numeric_limits<int>::max(),
                                 "{name}: '{text}' is not a whole number",
                                 "{name}: {value} is not a whole number of at least 1");
    // The range is declared for CheckRange's message, but Render checks it only after refusing
    // --scale with --size, so that conflict is reported first.
    scale.rangeLater = true;  // after the options are checked together
    syntax.options = {
        TextRow("--map", "FILE", "map file to draw (.mul or .uop); its size tells the facet",
                needsFile),
        TextRow("--statics-index", "FILE", "statics index to draw the statics of, with", needsFile),
        TextRow("--statics-data", "FILE", "the statics data", needsFile),
        TextRow("--radarcol", "FILE",
                "radar colours (default: radarcol.mul beside the map,\n"
                "else a built-in palette)",
                needsFile),
        cell("--min-x", "--min-x, --max-x N",
             "columns to draw, {source-columns}, both included (default: all)"),
        cell("--max-x", "", ""),
        cell("--min-y", "--min-y, --max-y N",
             "rows to draw, {source-rows}, both included (default: all)"),
        cell("--max-y", "", ""),
        scale,
        SizeRow("--size", "WxH",
                "fit the picture into W x H pixels instead, keeping the\n"
                "map's proportions (1 to " +
                    side + " each)",
                "{name}: '{text}' is not WIDTHxHEIGHT with each from 1 to " + side,
                IntegerRange{1, kMaxPictureSide}),
        TextRow("--out", "FILE.png", "picture to write (replaced if it exists)", needsFile),
        TextRow("--client", "DIR", "a destination client's folder, for --mark-missing",
                "option {name} needs a folder name"),
        FlagRow("--mark-missing",
                "mark the cells whose land or statics the --client\n"
                "lacks in magenta (254, 0, 254), a colour no radar\n"
                "entry takes"),
        PatchesRow(),
        HelpRow(),
    };
    syntax.trailer = MapRangesNote() +
                     "\nExit status: 0 on success, 1 when a file cannot be read or written,\n"
                     "2 for a bad command line or a value outside the map.\n";
    // After a problem these two lines are printed instead of the whole help.
    syntax.shortUsage = "Usage: " + program +
                        " render --map FILE [OPTION VALUE]... --out FILE.png\n" + "Run '" +
                        program + " render --help' for the options.\n";
    // The columns and rows follow the map drawn.
    syntax.mapSizes = [](const OptionParser& parser) {
        CopySettings named;
        named.sourceMapPath = parser.Text("--map").value_or("");
        return MapSizes{DetectedSourceSize(named), std::nullopt};
    };
    return syntax;
}

// Reads one file whole; a failure is reported as what the file is for.
LargeVector<std::uint8_t> Load(const std::string& path, const std::string& role) {
    LargeVector<std::uint8_t> bytes;
    WhileDoing("cannot read the " + role + ": ", [&] { bytes = ReadLargeFileBytes(path); });
    return bytes;
}

// Draws the map as the options ask.
int Render(const OptionParser& parser, std::ostream& out, std::ostream& err) {
    const std::string map = parser.Text("--map").value_or("");
    const std::string staticsIndex = parser.Text("--statics-index").value_or("");
    const std::string staticsData = parser.Text("--statics-data").value_or("");
    const std::string output = parser.Text("--out").value_or("");
    const std::optional<std::int64_t> scale = parser.Number("--scale");
    const std::optional<MapGeometry> size = parser.Size("--size");
    // These checks come before any file is touched, so a bad combination is refused with status 2
    // and the usage without reading anything.
    if (map.empty()) {
        return parser.Refuse("the map to draw is missing (--map FILE)");
    }
    if (output.empty()) {
        return parser.Refuse("the picture to write is missing (--out FILE.png)");
    }
    // The statics files go in pairs: both or neither, one alone is refused.
    if (staticsIndex.empty() != staticsData.empty()) {
        return parser.Refuse("--statics-index and --statics-data go together");
    }
    const std::string client = parser.Text("--client").value_or("");
    const bool markMissing = parser.Flag("--mark-missing");
    const bool readPatches = parser.Flag("--patches");
    if (markMissing && client.empty()) {
        return parser.Refuse("--mark-missing needs --client, the client whose tiles to check");
    }
    if (scale && size) {
        return parser.Refuse("--scale and --size cannot be used together");
    }
    // Parse left --scale unchecked; here 0 or a negative number is refused with the row's
    // outOfRange text.
    if (scale) {
        if (const std::optional<int> status =
                parser.CheckRange("--scale", *scale, 1, std::numeric_limits<int>::max())) {
            return *status;
        }
    }

    // Failures thrown inside, such as CommandFailure, escape to GuardCommand, given the "render: "
    // prefix; the region checks inside return a status directly instead.
    return GuardCommand(err, "render: ", [&]() -> int {
        // An interrupted change of a file drawn (a transplant stopped
        // half-way) is rolled back before it is read.
        if (std::optional<std::string> problem =
                ClientFileOpener().ReadyToRead({map, staticsIndex, staticsData})) {
            throw CommandFailure(*problem);
        }
        MapBytes mapRead;
        WhileDoing("cannot read the map: ", [&] { mapRead = ReadMapBytes(map); });
        // Land patches are laid straight into the bytes read, before the empty check and before
        // the geometry is used.
        if (readPatches) {
            const std::shared_ptr<const MapPatches> patches =
                ReadSourcePatches(map, mapRead.detection.geometry);
            LayLandPatches(*patches, 0, mapRead.bytes.data(), mapRead.bytes.size());
        }
        const LargeVector<std::uint8_t>* mapBytes = &mapRead.bytes;
        if (mapBytes->empty()) {
            throw CommandFailure("the map " + map + " is empty");
        }
        const MapGeometry geometry = mapRead.detection.geometry;
        // A size matching no known facet is only a note: drawing goes on with the detected
        // geometry.
        if (mapRead.detection.match != SizeMatch::Known) {
            err << kProgram << ": render: note: " << map << " has " << mapBytes->size()
                << " bytes, the size of no known facet; drawn as " << geometry.width << " x "
                << geometry.height << " cells, any missing ones as tile 0 at altitude 0\n";
        }

        // The region, checked against the map now that its size is known.
        const struct {
            const char* name;
            int fallback;
            int limit;
        } edges[] = {{"--min-x", 0, geometry.width - 1},
                     {"--max-x", geometry.width - 1, geometry.width - 1},
                     {"--min-y", 0, geometry.height - 1},
                     {"--max-y", geometry.height - 1, geometry.height - 1}};
        // Each edge defaults to the map's full extent and must lie in 0..width-1 or 0..height-1;
        // on a 6144 x 4096 map an omitted --max-x becomes 6143, and --max-y 5000 is refused with
        // status 2.
        int region[4] = {};
        for (std::size_t at = 0; at < std::size(edges); ++at) {
            const std::int64_t value = parser.Number(edges[at].name).value_or(edges[at].fallback);
            if (const std::optional<int> status =
                    parser.CheckRange(edges[at].name, value, 0, edges[at].limit)) {
                return *status;
            }
            // The cast cannot overflow: the value was just checked to lie within 0..limit.
            region[at] = static_cast<int>(value);
        }
        const auto [minX, maxX, minY, maxY] = region;
        // Equal edges are allowed and give a region one cell wide or high; only a reversed pair is
        // refused.
        if (minX > maxX) {
            return parser.Refuse("--min-x " + std::to_string(minX) + " lies right of --max-x " +
                                 std::to_string(maxX));
        }
        if (minY > maxY) {
            return parser.Refuse("--min-y " + std::to_string(minY) + " lies below --max-y " +
                                 std::to_string(maxY));
        }
        const CellRectangle rect{minX, maxX, minY, maxY};

        std::optional<LargeVector<std::uint8_t>> indexBytes;
        std::optional<LargeVector<std::uint8_t>> dataBytes;
        if (!staticsIndex.empty()) {
            indexBytes = Load(staticsIndex, "statics index");
            dataBytes = Load(staticsData, "statics data");
            // The statics patches are looked up beside the statics index, with the map's geometry.
            if (readPatches) {
                PatchedStaticsBytes patched = PatchStaticsBytes(
                    *indexBytes, *dataBytes, *ReadSourcePatches(staticsIndex, geometry));
                indexBytes = std::move(patched.index);
                dataBytes = std::move(patched.data);
            }
        }

        std::string colorsFrom = "the built-in palette";
        // Colours come from --radarcol, else from a radar colour file found beside the map, else
        // the built-in palette; colorsFrom records which for the closing message.
        std::string radarPath = parser.Text("--radarcol").value_or("");
        if (radarPath.empty()) {
            if (const auto beside = FindRadarColorsBeside(map)) {
                radarPath = beside->string();
            }
        }
        std::optional<MapColors> colors;
        if (!radarPath.empty()) {
            colors.emplace(RadarColors(Load(radarPath, "radar colours")));
            colorsFrom = radarPath;
        } else {
            colors.emplace();
        }

        // Without --size each side is divided by the scale, rounding up: a region 1000 cells wide
        // at --scale 3 gives 334 pixels, the last covering only one cell.
        const int cellsPerSide = static_cast<int>(scale.value_or(1));
        double cellsPerPixel = cellsPerSide;
        int width = (rect.Width() + cellsPerSide - 1) / cellsPerSide;
        int height = (rect.Height() + cellsPerSide - 1) / cellsPerSide;
        // The larger of the two ratios makes both sides fit while keeping proportions: a 6144 x
        // 4096 region into 1000 x 1000 gives 6.144 cells per pixel, so 1000 x 667 pixels (4096 /
        // 6.144 = 666.67, rounded); the clamp keeps each side within 1 and the requested bound.
        if (size) {
            cellsPerPixel =
                std::max(double(rect.Width()) / size->width, double(rect.Height()) / size->height);
            width = std::clamp(static_cast<int>(std::lround(rect.Width() / cellsPerPixel)), 1,
                               size->width);
            height = std::clamp(static_cast<int>(std::lround(rect.Height() / cellsPerPixel)), 1,
                                size->height);
        }

        const MulMapCells cells(geometry, *mapBytes);
        std::optional<MulStaticBlocks> statics;
        if (indexBytes) {
            statics.emplace(geometry, *indexBytes, *dataBytes);
        }
        // Without statics the painter gets a null pointer and draws land alone.
        const MapPainter painter(cells, statics ? &*statics : nullptr, *colors);
        // Painting is the first half of the work, writing the picture the
        // second.
        TerminalProgress progress(err, "rendering");
        MapImage image = painter.Paint(rect, cellsPerPixel, width, height, 0xFF000000u,
                                       [&progress](std::uint64_t done, std::uint64_t total) {
                                           progress.Update(done, 2 * total);
                                       });
        std::optional<std::uint64_t> marked;
        // Marking works on the painted image before it is written, with the same region and cells
        // per pixel so its marks fall on the pixels painted for those cells.
        if (markMissing) {
            const ClientTiles tiles = ClientTiles::Open(client);
            marked = MarkMissingTiles(cells, statics ? &*statics : nullptr, tiles, rect,
                                      cellsPerPixel, image);
        }
        WhileDoing("cannot write the picture: ", [&] {
            // Painting reports done out of 2 * total and writing total + done out of 2 * total, so
            // the one bar runs from empty to full across both halves.
            WritePng(output, image.View(), [&progress](std::uint64_t done, std::uint64_t total) {
                progress.Update(total + done, 2 * total);
            });
        });
        progress.Finish();
        // The summary echoes the region actually drawn, defaults filled in, and the cells per
        // pixel, which is fractional with --size.
        out << "Wrote " << output << ": " << width << " x " << height << " pixels of cells " << minX
            << ".." << maxX << " x " << minY << ".." << maxY << ", " << cellsPerPixel
            << " cells per pixel, colours from " << colorsFrom << ".\n";
        if (marked) {
            out << "Marked " << *marked << " cells whose land or statics " << client
                << " lacks.\n";
        }
        return kExitSuccess;
    });
}

}  // namespace

// Everything command-specific happens in Render; RunCommandLine has already answered help and
// refused bad syntax.
int RunRender(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return RunCommandLine(RenderSyntax(), arguments, out, err,
                          [&](const OptionParser& parser) { return Render(parser, out, err); });
}

}  // namespace kestrel
