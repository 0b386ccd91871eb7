#include "cli/check_command.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string_view>

#include "cli/cli_app.h"
#include "cli/tile_options.h"
#include "formats/map_store.h"
#include "io/client_file_error.h"
#include "io/file_bytes.h"
#include "io/file_exception.h"
#include "operations/copy/map_region_copy.h"
#include "operations/settings_exchange.h"
#include "operations/transplant/transplant.h"

namespace kestrel {

namespace {

constexpr std::string_view kProgram = "kestrel-cli";
constexpr int kLastMapNumber = 5;

// The options of check, each taking a value.
struct CheckOption {
    std::string_view name;
    std::string_view help;
};
constexpr std::array<CheckOption, 8> kCheckOptions = {{
    {"--from", "folder of the world to check: mapN.mul (or mapNLegacyMUL.uop),\n"
               "                          staidxN.mul, staticsN.mul; read only"},
    {"--from-map", "map number, 0 to 5 (default: 0)"},
    {"--from-size", "the map's size WxH when its files do not tell it"},
    {"--client", "the destination client's folder (tiledata.mul and\n"
                 "                          artidx.mul/art.mul or artLegacyMUL.uop)"},
    {"--min-x", "leftmost column, 0 to the map's width - 1 (default: 0)"},
    {"--max-x", "rightmost column (default: the map's last)"},
    {"--min-y", "top row, 0 to the map's height - 1 (default: 0)"},
    {"--max-y", "bottom row (default: the map's last)"},
}};

void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " check --from DIR --client DIR [--from-map N]\n"
        << "       [--min-x X --max-x X --min-y Y --max-y Y]\n"
        << "Kestrel: list the land tiles and item graphics of a rectangle (the whole map\n"
        << "by default) that the destination client lacks (no tiledata entry or no art),\n"
        << "each with its count and first cell, and the statics defects there: exact\n"
        << "duplicates in a cell, in-block x or y past 7, graphics past the client's\n"
        << "table. Files are only read.\n\n"
        << "Every option takes one value, as the next argument or after '='.\n\nOptions:\n";
    for (const CheckOption& option : kCheckOptions) {
        std::string line = "  " + std::string(option.name) + " VALUE";
        line.resize(26, ' ');
        out << line << option.help << '\n';
    }
    out << "  --help                  show this help\n"
        << "  --version               show the version\n\n"
        << "Exit status: 0 when the client has every tile, 1 when it lacks some or a\n"
        << "file cannot be used, 2 for a bad command line.\n";
}

int Usage(std::ostream& err, const std::string& problem) {
    err << kProgram << ": " << problem << '\n'
        << "Usage: " << kProgram << " check --from DIR --client DIR [OPTION VALUE]...\n";
    return kExitUsage;
}

}  // namespace

int RunCheck(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::array<std::optional<std::string>, kCheckOptions.size()> given;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument == "--help" || argument == "-h") {
            PrintHelp(out);
            return kExitSuccess;
        }
        if (argument == "--version") {
            PrintVersion(out);
            return kExitSuccess;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto option = std::find_if(kCheckOptions.begin(), kCheckOptions.end(),
                                         [&](const CheckOption& o) { return o.name == name; });
        if (option == kCheckOptions.end()) {
            return Usage(err, "unknown option '" + argument + "' for check");
        }
        std::optional<std::string> value = TakeOptionValue(arguments, at, equals);
        if (!value) {
            return Usage(err, "option " + name + " needs a value");
        }
        given[static_cast<std::size_t>(option - kCheckOptions.begin())] = std::move(value);
    }
    const auto value = [&](std::string_view name) -> const std::optional<std::string>& {
        for (std::size_t k = 0; k < kCheckOptions.size(); ++k) {
            if (kCheckOptions[k].name == name) {
                return given[k];
            }
        }
        return given[0];  // not reached: every name asked for is in the table
    };
    if (!value("--from") || value("--from")->empty()) {
        return Usage(err, "check needs --from, the folder of the world to check");
    }
    if (!value("--client") || value("--client")->empty()) {
        return Usage(err, "check needs --client, the destination client's folder");
    }
    int mapNumber = 0;
    if (const auto& text = value("--from-map")) {
        if (text->size() != 1 || (*text)[0] < '0' || (*text)[0] > '0' + kLastMapNumber) {
            return Usage(err, "--from-map: '" + *text + "' is not a map number from 0 to " +
                                  std::to_string(kLastMapNumber));
        }
        mapNumber = (*text)[0] - '0';
    }
    MapStoreOptions mapOptions;
    mapOptions.readOnly = true;
    if (const auto& text = value("--from-size")) {
        mapOptions.geometry = ParseMapSize(*text);
        if (!mapOptions.geometry) {
            return Usage(err, "--from-size: '" + *text +
                                  "' is not WIDTHxHEIGHT in multiples of 8 up to 16384");
        }
    }

    LoadedTiles tiles;
    TileOptionTexts texts;
    texts.client = value("--client");
    if (const std::optional<int> status = tiles.Load(texts, err)) {
        return *status;
    }
    try {
        const WorldFiles files = FindWorldFiles(*value("--from"), mapNumber, "source");
        MapStore map;
        if (!map.Open(files.map.string(), mapOptions)) {
            err << kProgram << ": cannot open " << files.map.string() << '\n';
            return kExitOperationFailed;
        }
        if (const std::optional<std::string> problem = MapFileProblem(map)) {
            err << kProgram << ": " << *problem << '\n';
            return kExitOperationFailed;
        }
        const MapGeometry geometry = map.Geometry();
        TileArea area;
        if (const std::optional<int> status =
                ParseTileArea({value("--min-x"), value("--max-x"), value("--min-y"),
                               value("--max-y")},
                              geometry, area, err)) {
            return *status;
        }
        const LargeVector<std::uint8_t> index = ReadLargeFileBytes(files.staticsIndex.string());
        const LargeVector<std::uint8_t> data = ReadLargeFileBytes(files.staticsData.string());
        const StaticsPairBytes pair{index, data, geometry, files.staticsIndex.filename().string(),
                                    files.staticsData.filename().string()};
        if (const std::optional<std::string> fault = CheckSourceStatics(
                pair, TransplantPlacement{area.minX, area.maxX, area.minY, area.maxY})) {
            err << kProgram << ": " << *fault << '\n';
            return kExitOperationFailed;
        }
        TileSurvey survey;
        survey.AddLand(map, area);
        survey.AddStatics(index, data, geometry, area);
        const TileCheckReport report = survey.Against(*tiles.Policy().client);
        out << "Checked cells " << CellText(area.minX, area.minY) << " to "
            << CellText(area.maxX, area.maxY) << " of " << files.map.parent_path().string()
            << " against the client in " << *value("--client") << ".\n"
            << FormatTileReport(report);
        return report.AnythingMissing() ? kExitOperationFailed : kExitSuccess;
    } catch (const TransplantError& failure) {
        err << kProgram << ": " << failure.what() << '\n';
    } catch (const ClientFileError& failure) {
        err << kProgram << ": " << failure.what() << '\n';
    } catch (const FileException& failure) {
        err << kProgram << ": " << failure.what() << '\n';
    } catch (const std::bad_alloc&) {
        err << kProgram << ": Out of memory.\n";
    }
    return kExitOperationFailed;
}

}  // namespace kestrel
