/*
 * Implements clean-statics. CleanStaticsSyntax describes the options and the map-size lookup that
 * sets the default range of the rectangle. RunCleanStatics hands that syntax and CleanWorld to
 * RunCommandLine. CleanWorld turns the parsed options into a StaticsCleanRequest, runs
 * CleanStatics and prints its summary. RequestOf feeds both the size lookup and CleanWorld, so
 * range checks and the cleaning see the same world, map number and --size; only CleanWorld adds
 * the rectangle, the client and the journal folder.
 */
#include "cli/clean_statics_command.h"

#include <optional>
#include <string>

#include "cli/option_parser.h"
#include "cli/program.h"
#include "cli/tile_options.h"
#include "journal/journal_store.h"
#include "operations/settings_fields.h"
#include "operations/tiles/statics_clean.h"

namespace kestrel {

namespace {


// The request the options name, without the rectangle and the client.
StaticsCleanRequest RequestOf(const OptionParser& parser) {
    StaticsCleanRequest request;
    request.world = parser.Text("--world").value_or("");
    // An absent --map reads as "0", so the request is for map 0.
    request.mapNumber = std::stoi(parser.Text("--map").value_or("0"));
    request.geometry = parser.Size("--size");
    request.dryRun = parser.Flag("--dry-run");
    return request;
}

CommandSyntax CleanStaticsSyntax() {
    const std::string program(kProgram);
    CommandSyntax syntax;
    syntax.name = "clean-statics";
    syntax.preamble =
        "Usage: " + program + " clean-statics --world DIR [--map N] [--client DIR]\n" +
        "       [--min-x X --max-x X --min-y Y --max-y Y] [--dry-run]\n"
        "Kestrel: remove from the statics of the blocks a rectangle touches (the\n"
        "whole map by default) the records that servers and editors trip over: exact\n"
        "duplicates (the first stays), records whose in-block x or y is past 7, and\n"
        "with --client graphics past the client's item table. The change is kept in\n"
        "the journal: 'kestrel-cli undo' takes it back.\n\n"
        "Every option with a value takes it as the next argument or after '='.\n\n"
        "Options:\n";
    syntax.options = {
        TextRow("--world", "DIR", "folder holding staidxN.mul and staticsN.mul, changed"),
        MapNumberRow("--map", "N", "map number, 0 to {last} (default: 0)"),
        MapSizeRow("--size", "the map's size when its files do not tell it"),
        TextRow("--client", "DIR",
                "the client's folder: graphics past its tiledata's\n"
                "item table are removed too"),
    };
    for (OptionRow& row : TileAreaRows()) {
        syntax.options.push_back(std::move(row));
    }
    syntax.options.push_back(FlagRow("--dry-run", "count what would be removed, write nothing"));
    syntax.options.push_back(HelpRow());
    syntax.options.push_back(VersionRow());
    syntax.trailer = "\nThe rectangle defaults to the whole map: 0 to its width - 1 and\n"
                     "0 to its height - 1.\n\n"
                     "Exit status: 0 on success, 1 when a file cannot be used or written (the\n"
                     "files are then left as they were), 2 for a bad command line.\n";
    syntax.shortUsage = "Usage: " + program + " clean-statics --world DIR [OPTION]...\n";
    // The rectangle follows the size of the map the statics are laid out for.
    syntax.mapSizes = [](const OptionParser& parser) {
        MapSizes sizes;
        const std::optional<std::string>& world = parser.Text("--world");
        // Without a non-empty --world there is no statics file to take a size from, so sizes keeps
        // its default source.
        if (world && !world->empty()) {
            sizes.source = CleanStaticsGeometry(RequestOf(parser));
        }
        return sizes;
    };
    return syntax;
}

int CleanWorld(const OptionParser& parser, std::ostream& out) {
    const std::optional<std::string>& world = parser.Text("--world");
    if (!world || world->empty()) {
        return parser.Refuse("clean-statics needs --world, the world folder");
    }
    StaticsCleanRequest request = RequestOf(parser);
    // The area is built only when at least one of the four sides is given; otherwise request.area
    // stays unset and the whole map is cleaned, as the trailer says.
    if (parser.Given("--min-x") || parser.Given("--max-x") || parser.Given("--min-y") ||
        parser.Given("--max-y")) {
        // status starts as the usage status; when TileAreaOf returns no area, whatever status it
        // left is returned unchanged.
        int status = kExitUsage;
        request.area = TileAreaOf(parser, CleanStaticsGeometry(request), status);
        if (!request.area) {
            return status;
        }
    }
    LoadedTiles tiles;
    // Load returns a status only when the client tiles cannot be used; nullopt means carry on.
    if (const std::optional<int> status = tiles.Load(parser)) {
        return *status;
    }
    // The client stays null without --client, and the summary is told so through request.client !=
    // nullptr.
    request.client = tiles.Policy().client;
    // A dry run leaves journalDirectory at its default; only a run that writes gets the journal
    // folder.
    if (!request.dryRun) {
        request.journalDirectory = JournalStore::DefaultDirectory();
    }
    const StaticsCleanSummary summary = CleanStatics(request);
    out << FormatStaticsCleanSummary(summary, request.dryRun, request.client != nullptr);
    return kExitSuccess;
}

}  // namespace

int RunCleanStatics(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
    return RunCommandLine(CleanStaticsSyntax(), arguments, out, err,
                          [&](const OptionParser& parser) { return CleanWorld(parser, out); });
}

}  // namespace kestrel
