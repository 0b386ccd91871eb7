/*
 * Implements the read-only check command. It finds a world's map and statics files, makes sure
 * they can be used, surveys the land tiles and statics graphics of a rectangle against a
 * destination client's tile tables, and prints the report. CheckSyntax describes the options,
 * appends the rectangle rows and tells the parser how to learn the source map's size. RunCheck
 * hands that syntax to RunCommandLine, which calls CheckWorld with the parsed options. CheckWorld
 * returns a status for command-line problems and throws CommandFailure for files it cannot use.
 */
#include "cli/check_command.h"

#include <optional>
#include <string>

#include "cli/error_barrier.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "cli/tile_options.h"
#include "cli/transplant_command.h"
#include "formats/map_store.h"
#include "io/file_bytes.h"
#include "operations/copy/map_region_copy.h"
#include "operations/settings_fields.h"
#include "operations/transplant/transplant.h"

namespace kestrel {

namespace {

CommandSyntax CheckSyntax() {
    const std::string program(kProgram);
    CommandSyntax syntax;
    syntax.name = "check";
    syntax.preamble =
        "Usage: " + program + " check --from DIR --client DIR [--from-map N]\n" +
        "       [--min-x X --max-x X --min-y Y --max-y Y]\n"
        "Kestrel: list the land tiles and item graphics of a rectangle (the whole map\n"
        "by default) that the destination client lacks (no tiledata entry or no art),\n"
        "each with its count and first cell, and the statics defects there: exact\n"
        "duplicates in a cell, in-block x or y past 7, graphics past the client's\n"
        "table. Files are only read.\n\n"
        "Every option takes one value, as the next argument or after '='.\n\nOptions:\n";
    syntax.options = {
        TextRow("--from", "DIR",
                "folder of the world to check: mapN.mul (or\n"
                "mapNLegacyMUL.uop), staidxN.mul, staticsN.mul; read only"),
        MapNumberRow("--from-map", "N", "map number, 0 to {last} (default: 0)"),
        MapSizeRow("--from-size", "the map's size when its files do not tell it"),
        TextRow("--client", "DIR",
                "the destination client's folder (tiledata.mul and\n"
                "artidx.mul/art.mul or artLegacyMUL.uop)"),
    };
    // The rectangle options from TileAreaRows go after the command's own rows and before the help
    // and version rows.
    for (OptionRow& row : TileAreaRows()) {
        syntax.options.push_back(std::move(row));
    }
    syntax.options.push_back(HelpRow());
    syntax.options.push_back(VersionRow());
    syntax.trailer = "\nThe rectangle defaults to the whole map: 0 to its width - 1 and\n"
                     "0 to its height - 1.\n\n"
                     "Exit status: 0 when the client has every tile, 1 when it lacks some or a\n"
                     "file cannot be used, 2 for a bad command line.\n";
    syntax.shortUsage = "Usage: " + program + " check --from DIR --client DIR [OPTION VALUE]...\n";
    // Only the source map's size is given, taken from --from, --from-map and --from-size. The
    // second slot stays empty because check has no destination world.
    syntax.mapSizes = [](const OptionParser& parser) {
        return MapSizes{WorldMapSize(parser, "source", "--from", "--from-map", "--from-size"),
                        std::nullopt};
    };
    return syntax;
}

int CheckWorld(const OptionParser& parser, std::ostream& out) {
    const std::optional<std::string>& from = parser.Text("--from");
    const std::optional<std::string>& clientFolder = parser.Text("--client");
    // An empty folder name is refused just like a missing one.
    if (!from || from->empty()) {
        return parser.Refuse("check needs --from, the folder of the world to check");
    }
    if (!clientFolder || clientFolder->empty()) {
        return parser.Refuse("check needs --client, the destination client's folder");
    }
    // Without --from-map the map number is 0, which matches the default given in the help.
    const int mapNumber = std::stoi(parser.Text("--from-map").value_or("0"));
    MapStoreOptions mapOptions;
    // The map is opened read-only, in keeping with the help's statement that files are only read.
    mapOptions.readOnly = true;
    mapOptions.geometry = parser.Size("--from-size");

    LoadedTiles tiles;
    // The client tables are loaded before any world file is opened, so a client problem ends the
    // run with Load's status before the world is touched.
    if (const std::optional<int> status = tiles.Load(parser)) {
        return *status;
    }
    const WorldFiles files = FindWorldFiles(*from, mapNumber, "source");
    MapStore map;
    // A map that cannot be opened and a map that MapFileProblem rejects both become a
    // CommandFailure carrying a message, not a returned status.
    if (!map.Open(files.map.string(), mapOptions)) {
        throw CommandFailure("cannot open " + files.map.string());
    }
    if (const std::optional<std::string> problem = MapFileProblem(map)) {
        throw CommandFailure(*problem);
    }
    const MapGeometry geometry = map.Geometry();
    // status is passed to TileAreaOf. A rejected rectangle returns kExitUsage unless TileAreaOf
    // has set another value, and status is read only when no area comes back.
    int status = kExitUsage;
    const std::optional<CellRectangle> area = TileAreaOf(parser, geometry, status);
    if (!area) {
        return status;
    }
    const LargeVector<std::uint8_t> index = ReadLargeFileBytes(files.staticsIndex.string());
    const LargeVector<std::uint8_t> data = ReadLargeFileBytes(files.staticsData.string());
    const StaticsPairBytes pair{index, data, geometry, files.staticsIndex.filename().string(),
                                files.staticsData.filename().string()};
    // The source statics are checked over the same rectangle with a placement offset of zero. A
    // fault found there stops the run before any survey is made.
    if (const std::optional<std::string> fault = CheckSourceStatics(
            pair, TransplantPlacement{*area, 0, 0, 0})) {
        throw CommandFailure(*fault);
    }
    // Land cells come from the map store and statics from the raw index and data bytes. Both feed
    // one survey, which is then compared against the client's tables.
    TileSurvey survey;
    survey.AddLand(map, *area);
    survey.AddStatics(index, data, geometry, *area);
    const TileCheckReport report = survey.Against(*tiles.Policy().client);
    out << "Checked cells " << CellText(area->minX, area->minY) << " to "
        << CellText(area->maxX, area->maxY) << " of " << files.map.parent_path().string()
        << " against the client in " << *clientFolder << ".\n"
        << FormatTileReport(report);
    // The run exits with 1 when the report lacks any tile, matching the exit status given in the
    // help's trailer.
    return report.AnythingMissing() ? kExitOperationFailed : kExitSuccess;
}

}  // namespace

int RunCheck(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // out is captured by reference, so CheckWorld writes its report to the caller's stream once
    // RunCommandLine has parsed the arguments.
    return RunCommandLine(CheckSyntax(), arguments, out, err,
                          [&](const OptionParser& parser) { return CheckWorld(parser, out); });
}

}  // namespace kestrel
