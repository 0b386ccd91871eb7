#include "cli/clean_statics_command.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string_view>

#include "cli/cli_app.h"
#include "cli/tile_options.h"
#include "journal/journal_store.h"
#include "operations/settings_exchange.h"
#include "operations/tiles/statics_clean.h"

namespace kestrel {

namespace {

constexpr std::string_view kProgram = "kestrel-cli";
constexpr int kLastMapNumber = 5;

// The options of clean-statics that take a value.
struct CleanOption {
    std::string_view name;
    std::string_view help;
};
constexpr std::array<CleanOption, 8> kCleanOptions = {{
    {"--world", "folder holding staidxN.mul and staticsN.mul, changed"},
    {"--map", "map number, 0 to 5 (default: 0)"},
    {"--size", "the map's size WxH when its files do not tell it"},
    {"--client", "the client's folder: graphics past its tiledata's\n"
                 "                          item table are removed too"},
    {"--min-x", "leftmost column of the blocks to clean (default: 0)"},
    {"--max-x", "rightmost column (default: the map's last)"},
    {"--min-y", "top row (default: 0)"},
    {"--max-y", "bottom row (default: the map's last)"},
}};

void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " clean-statics --world DIR [--map N] [--client DIR]\n"
        << "       [--min-x X --max-x X --min-y Y --max-y Y] [--dry-run]\n"
        << "Kestrel: remove from the statics of the blocks a rectangle touches (the\n"
        << "whole map by default) the records that servers and editors trip over: exact\n"
        << "duplicates (the first stays), records whose in-block x or y is past 7, and\n"
        << "with --client graphics past the client's item table. The change is kept in\n"
        << "the journal: 'kestrel-cli undo' takes it back.\n\n"
        << "Every option with a value takes it as the next argument or after '='.\n\n"
        << "Options:\n";
    for (const CleanOption& option : kCleanOptions) {
        std::string line = "  " + std::string(option.name) + " VALUE";
        line.resize(26, ' ');
        out << line << option.help << '\n';
    }
    out << "  --dry-run               count what would be removed, write nothing\n"
        << "  --help                  show this help\n"
        << "  --version               show the version\n\n"
        << "Exit status: 0 on success, 1 when a file cannot be used or written (the\n"
        << "files are then left as they were), 2 for a bad command line.\n";
}

int Usage(std::ostream& err, const std::string& problem) {
    err << kProgram << ": " << problem << '\n'
        << "Usage: " << kProgram << " clean-statics --world DIR [OPTION]...\n";
    return kExitUsage;
}

}  // namespace

int RunCleanStatics(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
    std::array<std::optional<std::string>, kCleanOptions.size()> given;
    StaticsCleanRequest request;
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
        if (argument == "--dry-run") {
            request.dryRun = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto option = std::find_if(kCleanOptions.begin(), kCleanOptions.end(),
                                         [&](const CleanOption& o) { return o.name == name; });
        if (option == kCleanOptions.end()) {
            return Usage(err, "unknown option '" + argument + "' for clean-statics");
        }
        std::optional<std::string> value = TakeOptionValue(arguments, at, equals);
        if (!value) {
            return Usage(err, "option " + name + " needs a value");
        }
        given[static_cast<std::size_t>(option - kCleanOptions.begin())] = std::move(value);
    }
    const auto value = [&](std::string_view name) -> const std::optional<std::string>& {
        for (std::size_t k = 0; k < kCleanOptions.size(); ++k) {
            if (kCleanOptions[k].name == name) {
                return given[k];
            }
        }
        return given[0];  // not reached: every name asked for is in the table
    };
    if (!value("--world") || value("--world")->empty()) {
        return Usage(err, "clean-statics needs --world, the world folder");
    }
    request.world = *value("--world");
    if (const auto& text = value("--map")) {
        if (text->size() != 1 || (*text)[0] < '0' || (*text)[0] > '0' + kLastMapNumber) {
            return Usage(err, "--map: '" + *text + "' is not a map number from 0 to " +
                                  std::to_string(kLastMapNumber));
        }
        request.mapNumber = (*text)[0] - '0';
    }
    if (const auto& text = value("--size")) {
        request.geometry = ParseMapSize(*text);
        if (!request.geometry) {
            return Usage(err, "--size: '" + *text +
                                  "' is not WIDTHxHEIGHT in multiples of 8 up to 16384");
        }
    }
    const bool rectangle = value("--min-x") || value("--max-x") || value("--min-y") ||
                           value("--max-y");
    if (rectangle) {
        TileArea area;
        if (const std::optional<int> status = ParseTileArea(
                {value("--min-x"), value("--max-x"), value("--min-y"), value("--max-y")},
                CleanStaticsGeometry(request), area, err)) {
            return *status;
        }
        request.area = area;
    }
    LoadedTiles tiles;
    TileOptionTexts texts;
    texts.client = value("--client");
    if (const std::optional<int> status = tiles.Load(texts, err)) {
        return *status;
    }
    request.client = tiles.Policy().client;
    try {
        if (!request.dryRun) {
            request.journalDirectory = JournalStore::DefaultDirectory();
        }
        const StaticsCleanSummary summary = CleanStatics(request);
        out << FormatStaticsCleanSummary(summary, request.dryRun, request.client != nullptr);
    } catch (const StaticsCleanError& failure) {
        err << kProgram << ": " << failure.what() << '\n';
        return kExitOperationFailed;
    } catch (const JournalError& failure) {
        err << kProgram << ": " << failure.what() << '\n';
        return kExitOperationFailed;
    } catch (const std::bad_alloc&) {
        err << kProgram << ": Out of memory.\n";
        return kExitOperationFailed;
    }
    return kExitSuccess;
}

}  // namespace kestrel
