/*
 * Implements the transplant command. TransplantSyntax describes its options and help text, plus a
 * mapSizes callback that takes the rectangle ranges from the source map and the corner ranges from
 * the destination. RunTransplant hands that syntax and TransplantWorlds to RunCommandLine.
 * TransplantWorlds checks the folders and modes, loads the tile policy and finds both worlds'
 * files. It then either draws a preview, or runs the transplant with terminal progress and the
 * default journal directory, printing the summary on request.
 */
#include "cli/transplant_command.h"

#include <optional>
#include <string>

#include "cli/option_parser.h"
#include "cli/program.h"
#include "cli/terminal_user_interface.h"
#include "cli/tile_options.h"
#include "cli/transplant_preview_command.h"
#include "formats/file_detection.h"
#include "journal/journal_store.h"
#include "operations/settings_fields.h"
#include "operations/transplant/transplant.h"

namespace kestrel {

std::optional<MapGeometry> WorldMapSize(const OptionParser& parser, const std::string& role,
                                        std::string_view folder, std::string_view number,
                                        std::string_view size) {
    // An explicit size option wins over anything the files tell.
    if (const std::optional<MapGeometry> given = parser.Size(size)) {
        return given;
    }
    const std::optional<std::string>& directory = parser.Text(folder);
    // Without a folder there is nowhere to look, so the ranges stay unknown.
    if (!directory || directory->empty()) {
        return std::nullopt;
    }
    std::optional<WorldFiles> world;
    try {
        // An absent map number defaults to 0; std::stoi throws on non-numeric text, which the
        // catch below turns into no size as well.
        world = FindWorldFiles(*directory, std::stoi(parser.Text(number).value_or("0")), role);
    } catch (const std::exception&) {
        // The transplant itself reports a world it cannot find.
        return std::nullopt;
    }
    // A map that is there but damaged throws: the parser then leaves the
    // ranges to the transplant, which names the damage.
    const FileDetection detection = DetectMap(world->map.string());
    // Only a size that detection recognises is used; any other match leaves the ranges unknown.
    if (detection.match == SizeMatch::Known) {
        return detection.geometry;
    }
    return std::nullopt;
}

namespace {

CommandSyntax TransplantSyntax() {
    const std::string program(kProgram);
    CommandSyntax syntax;
    syntax.name = "transplant";
    syntax.preamble =
        "Usage: " + program + " transplant --from DIR --to DIR [--from-map N] [--to-map N]\n" +
        "       --min-x X --max-x X --min-y Y --max-y Y --off-x X --off-y Y --off-z Z\n"
        "       [--land yes|no] [--statics replace|add|none] [--patches] [--dry-run]\n"
        "       [--verbose] [--preview FILE.png] [--client DIR\n"
        "       [--missing refuse|keep|remap] [--remap FILE]]\n"
        "Kestrel: move the land and statics of a rectangle from one world folder into\n"
        "another world's own map and statics files, or to another place of the same\n"
        "world. All destination files change together or not at all.\n\n"
        "Every option with a value takes it as the next argument or after '='.\n\n"
        "Options:\n";
    syntax.options = {
        TextRow("--from", "DIR",
                "folder holding the source mapN.mul (or\n"
                "mapNLegacyMUL.uop), staidxN.mul and staticsN.mul;\n"
                "read only"),
        TextRow("--to", "DIR", "folder holding the destination's files, changed"),
        MapNumberRow("--from-map", "N", "source map number, 0 to {last} (default: 0)"),
        MapNumberRow("--to-map", "N", "destination map number, 0 to {last} (default: 0)"),
        MapSizeRow("--from-size",
                   "the source map's size in cells, when its files do\n"
                   "not tell it (default: told from the files)"),
        MapSizeRow("--to-size", "the same for the destination"),
    };
    // The seven rectangle and offset fields come from the shared field rows, and appear in this
    // order in the help.
    for (const SettingsField field :
         {SettingsField::MinX, SettingsField::MaxX, SettingsField::MinY, SettingsField::MaxY,
          SettingsField::OffX, SettingsField::OffY, SettingsField::OffZ}) {
        syntax.options.push_back(FieldRow(field, false));
    }
    syntax.options.push_back(ChoiceRow("--land", "yes|no", "copy the land cells (default: yes)",
                                       {"yes", "no"}, "--land: '{text}' is not yes or no"));
    syntax.options.push_back(ChoiceRow("--statics", "replace|add|none",
                                       "replace the statics of the target cells, add to\n"
                                       "them (skipping identical ones), or leave statics\n"
                                       "alone (default: replace)",
                                       {"replace", "add", "none"},
                                       "--statics: '{text}' is not replace, add or none"));
    syntax.options.push_back(
        FlagRow("--dry-run", "work everything out and show the summary, write\nnothing"));
    syntax.options.push_back(FlagRow("--verbose", "show the summary after the transplant"));
    syntax.options.push_back(PatchesRow());
    syntax.options.push_back(TextRow("--preview", "FILE.png",
                                     "draw the destination map with its statics as the\n"
                                     "transplant would leave it into FILE.png, one pixel\n"
                                     "per cell; no world file is written",
                                     "--preview: the picture to write needs a file name"));
    // The tile options come last before the help row, moved out of the temporary vector.
    for (OptionRow& row : TileOptionRows()) {
        syntax.options.push_back(std::move(row));
    }
    syntax.options.push_back(HelpRow());
    syntax.trailer = MapRangesNote() +
                     "\nExit status: 0 on success, 1 when the transplant fails or is refused\n"
                     "(the destination is then left as it was), 2 for a bad command line or a\n"
                     "rejected value.\n";
    syntax.shortUsage = "Usage: " + program +
                        " transplant --from DIR --to DIR --min-x X --max-x X --min-y Y --max-y Y\n"
                        "       --off-x X --off-y Y --off-z Z [OPTION]...\n";
    // The rectangle follows the source world's map, the corner the
    // destination's.
    syntax.mapSizes = [](const OptionParser& parser) {
        // Either size can come back empty when its world cannot be found or sized.
        return MapSizes{WorldMapSize(parser, "source", "--from", "--from-map", "--from-size"),
                        WorldMapSize(parser, "destination", "--to", "--to-map", "--to-size")};
    };
    return syntax;
}

// Transplants, dry-runs or previews the rectangle of the options.
int TransplantWorlds(const OptionParser& parser, std::ostream& out, std::ostream& err) {
    const std::optional<std::string>& from = parser.Text("--from");
    const std::optional<std::string>& to = parser.Text("--to");
    // An empty folder name counts as missing, the same test WorldMapSize uses.
    if (!from || from->empty()) {
        return parser.Refuse("transplant needs --from, the source world folder");
    }
    if (!to || to->empty()) {
        return parser.Refuse("transplant needs --to, the destination world folder");
    }
    CopySettings settings;
    // StoreSettings may refuse a value; its status ends the command before any world file is
    // looked up.
    if (const std::optional<int> status = parser.StoreSettings(settings, true)) {
        return *status;
    }
    TransplantRequest request;
    request.placement = {settings.minX, settings.maxX, settings.minY, settings.maxY,
                         settings.offX, settings.offY, settings.offZ};
    request.dryRun = parser.Flag("--dry-run");
    request.readPatches = parser.Flag("--patches");
    request.sourceGeometry = parser.Size("--from-size");
    request.destinationGeometry = parser.Size("--to-size");
    // With no --land option the land is copied; only the text yes selects it.
    request.land = parser.Text("--land").value_or("yes") == "yes";
    const std::string statics = parser.Text("--statics").value_or("replace");
    // none leaves request.statics empty, add selects adding, and anything else, including the
    // default, means replace.
    if (statics == "none") {
        request.statics.reset();
    } else {
        request.statics = statics == "add" ? StaticsMode::Add : StaticsMode::Replace;
    }
    // Refused before any file is opened, since neither part would change the destination.
    if (!request.land && !request.statics) {
        return parser.Refuse("--land no with --statics none leaves nothing to transplant");
    }

    LoadedTiles tiles;
    // Load returns a status only after refusing an option combination; files it cannot use throw
    // instead.
    if (const std::optional<int> status = tiles.Load(parser)) {
        return *status;
    }
    // The policy points into tiles, which stays alive until this function returns, past both the
    // preview and Transplant.
    request.tiles = tiles.Policy();
    const bool verbose = parser.Flag("--verbose");
    // Map numbers default to 0 when not given, matching the defaults in the help rows.
    request.source =
        FindWorldFiles(*from, std::stoi(parser.Text("--from-map").value_or("0")), "source");
    request.destination =
        FindWorldFiles(*to, std::stoi(parser.Text("--to-map").value_or("0")), "destination");
    // With --preview the request goes to the preview without a journal directory or interface, and
    // no world file is written; its summary shows for --dry-run or --verbose.
    if (const std::optional<std::string>& preview = parser.Text("--preview")) {
        return RunTransplantPreview(request, *preview, request.dryRun || verbose, out, err);
    }
    // The journal directory is set only on the transplant path, dry run included.
    request.journalDirectory = JournalStore::DefaultDirectory();
    // Progress on a terminal.
    TerminalUserInterface ui(err, "transplanting");
    // ui lives on this stack frame, so request.ui is valid only for the Transplant call below.
    request.ui = &ui;
    const TransplantSummary summary = Transplant(request);
    // EndBusy clears any progress line before the summary is written.
    ui.EndBusy();
    if (request.dryRun || verbose) {
        out << FormatTransplantSummary(summary, request);
    }
    return kExitSuccess;
}

}  // namespace

int RunTransplant(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // RunCommandLine gets the syntax for parsing and runs TransplantWorlds with the resulting
    // parser and the same streams.
    return RunCommandLine(TransplantSyntax(), arguments, out, err, [&](const OptionParser& parser) {
        return TransplantWorlds(parser, out, err);
    });
}

}  // namespace kestrel
