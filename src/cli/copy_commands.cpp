/*
 * Builds copy-map and copy-statics on one pattern. CopySyntax makes a row for each settings field,
 * and each Run function appends its own rows and a mapSizes lookup. RunCopy then parses, stores
 * the fields, checks that the sizes of the files to be read are known, and calls the command's
 * body. SettingsNamed gives the mapSizes lookups the paths and sizes named on the command line, so
 * values are range-checked against the files those options point at. CopyMap and CopyStatics load
 * the client tiles through LoadedTiles before any work, and they report operation failures as
 * status 1.
 */
#include "cli/copy_commands.h"

#include <functional>
#include <optional>
#include <utility>

#include "cli/copy_preview_command.h"
#include "cli/error_barrier.h"
#include "cli/map_copy_report.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "cli/terminal_user_interface.h"
#include "cli/tile_options.h"
#include "formats/file_detection.h"
#include "operations/copy/map_region_copy.h"
#include "operations/copy_settings.h"
#include "operations/export/statics_export.h"
#include "operations/settings_fields.h"

namespace kestrel {

namespace {

// The paths and sizes that the options name, over the settings' defaults:
// what the ranges of the fields follow.
CopySettings SettingsNamed(const OptionParser& parser) {
    CopySettings settings;
    for (const FieldDescription& field : kSettingsFields) {
        // Only fields that name a file have a path member; the others are left to StoreSettings.
        if (field.path != nullptr) {
            if (const std::optional<std::string>& path = parser.Text(field.option)) {
                // field.path is a pointer to a string member of CopySettings, so this writes the
                // option's text into whichever path field the row describes.
                settings.*field.path = *path;
            }
        }
    }
    // The sizes are not settings fields, so they are read here separately.
    settings.sourceSize = parser.Size("--source-size");
    settings.destSize = parser.Size("--dest-size");
    return settings;
}

CommandSyntax CopySyntax(std::string_view name, std::string_view summary) {
    CommandSyntax syntax;
    syntax.name = std::string(name);
    syntax.preamble =
        "Usage: " + std::string(kProgram) + ' ' + syntax.name + " [OPTION VALUE]...\n" +
        "Kestrel: " + std::string(summary) + ".\n\n" +
        "Every option takes one value, as the next argument or after '=' (--off-z=-5);\n"
        "the value is used as given, even when empty or starting with '-'.\n"
        "An option left out keeps its default.\n\nOptions:\n";
    for (const FieldDescription& field : kSettingsFields) {
        // One row for each settings field, in kSettingsFields order, before the commands append
        // their own rows.
        syntax.options.push_back(FieldRow(field.field));
    }
    syntax.trailer = MapRangesNote() +
                     "\nExit status: 0 on success, 1 when the operation reports an error,\n"
                     "2 for a bad command line or a rejected value.\n";
    return syntax;
}

OptionRow CopyMapSizeRow(std::string name, std::string help) {
    OptionRow row =
        SizeRow(std::move(name), "WxH", std::move(help),
                "{name}: '{text}' is not a map size such as 7168x4096 (multiples of 8).");
    row.refusalStyle = Refusal::Alone;
    return row;
}

// A file whose length fits two facets and whose name tells neither cannot be
// copied from or into without its size: say which option gives it. Returns
// false after saying so.
bool SizeIsKnown(const FileDetection& detection, const std::string& path, std::string_view option,
                 std::ostream& err) {
    // Only a length that fits several sizes stops the copy here; any other match passes this
    // check.
    if (detection.match != SizeMatch::Ambiguous) {
        return true;
    }
    err << kProgram << ": " << path << ": its length of " << detection.bytes
        << " bytes fits maps of ";
    for (std::size_t at = 0; at < detection.candidates.size(); ++at) {
        // Joins the candidates as "A, B and C": no separator before the first, " and " before the
        // last and ", " otherwise; two candidates give "A and B".
        err << (at == 0 ? "" : (at + 1 == detection.candidates.size() ? " and " : ", "))
            << FormatMapSize(detection.candidates[at]) << " ("
            << FacetName(detection.candidates[at], std::nullopt) << ')';
    }
    err << ", and the file name does not tell which; give its size with " << option << " WxH.\n";
    return false;
}

// Whether the sizes of the files a copy reads (mapCopy: both maps; else the
// statics) are known or given; says which option gives one that is not.
bool SizesAreKnown(const CopySettings& settings, bool mapCopy, std::ostream& err) {
    try {
        if (mapCopy) {
            // A given size skips detection. Because of &&, a source that fails is reported alone
            // and the destination is then not looked at, so at most one message appears per run.
            return (settings.sourceSize ||
                    SizeIsKnown(DetectMap(settings.sourceMapPath), settings.sourceMapPath,
                                "--source-size", err)) &&
                   (settings.destSize || SizeIsKnown(DetectMap(settings.destMapPath),
                                                     settings.destMapPath, "--dest-size", err));
        }
        // Exporting statics reads only the source statics, so only --source-size can be missing.
        return settings.sourceSize || SizeIsKnown(DetectStaticsIndex(settings.staticsIndexPath),
                                                  settings.staticsIndexPath, "--source-size", err);
    } catch (const std::exception&) {
        return true;  // the operation itself reports a file it cannot read
    }
}

// Reads the settings of a copy by syntax (mapCopy: of both maps, else of
// the statics), makes sure the sizes of the files it reads are known, and
// runs copy with them.
int RunCopy(CommandSyntax syntax, bool mapCopy, const std::vector<std::string>& arguments,
            std::ostream& out, std::ostream& err,
            const std::function<int(const OptionParser&, const CopySettings&)>& copy) {
    return RunCommandLine(std::move(syntax), arguments, out, err, [&](const OptionParser& parser) {
        CopySettings settings;
        settings.sourceSize = parser.Size("--source-size");
        settings.destSize = parser.Size("--dest-size");
        // A status here means a value was refused; it is returned without running the copy.
        if (const std::optional<int> status = parser.StoreSettings(settings)) {
            return *status;
        }
        if (!SizesAreKnown(settings, mapCopy, err)) {
            // An unknown size is reported as an operation failure (1), not as a bad command line.
            return kExitOperationFailed;
        }
        return copy(parser, settings);
    });
}

// Copies, dry-runs or previews the map rectangle of settings; with --client
// the land written is checked (and remapped) against that client.
int CopyMap(const OptionParser& parser, const CopySettings& settings, std::ostream& out,
            std::ostream& err) {
    // --preview is handled before the tiles are loaded, so with it --client, --dry-run and
    // --verbose have no effect.
    if (const std::optional<std::string>& preview = parser.Text("--preview")) {
        return RunCopyPreview(settings, *preview, out, err);
    }
    LoadedTiles tiles;
    if (const std::optional<int> status = tiles.Load(parser)) {
        return *status;
    }
    TerminalUserInterface ui(err);
    const bool dryRun = parser.Flag("--dry-run");
    // A plain copy collects no summary and prints nothing to out; only the operation's status
    // decides the exit status.
    if (!dryRun && !parser.Flag("--verbose")) {
        MapCopyOptions options;
        options.tiles = tiles.Policy();
        return CopyMapRegion(settings, ui, options).status == OperationStatus::Done
                   ? kExitSuccess
                   : kExitOperationFailed;
    }
    // Dry runs and verbose runs collect a summary through options.summary and print it afterwards;
    // options.dryRun tells CopyMapRegion whether to write.
    MapCopySummary summary;
    MapCopyOptions options;
    options.dryRun = dryRun;
    options.summary = &summary;
    options.tiles = tiles.Policy();
    if (CopyMapRegion(settings, ui, options).status != OperationStatus::Done) {
        return kExitOperationFailed;
    }
    PrintMapCopySummary(summary, dryRun, out);
    // The tile report is printed only when a client was loaded, since only then was the land
    // checked against one.
    if (tiles.HasClient()) {
        out << FormatTileReport(tiles.Report());
    }
    return kExitSuccess;
}

// Exports the statics of settings; with --client their graphics are checked
// (and remapped) against that client, and --dry-run only checks them.
int CopyStatics(const OptionParser& parser, const CopySettings& settings, std::ostream& out,
                std::ostream& err) {
    LoadedTiles tiles;
    if (const std::optional<int> status = tiles.Load(parser)) {
        return *status;
    }
    const bool dryRun = parser.Flag("--dry-run");
    // Refused as a command-line error, because a dry run of copy-statics does nothing but check
    // graphics.
    if (dryRun && !tiles.HasClient()) {
        return parser.Refuse("--dry-run of copy-statics checks the graphics: it needs --client");
    }
    TerminalUserInterface ui(err);
    if (ExportStatics(settings, ui, tiles.Policy(), dryRun).status != OperationStatus::Done) {
        return kExitOperationFailed;
    }
    if (dryRun) {
        // After a real export nothing is printed to out; the report is shown only on a dry run.
        out << "Dry run, nothing written.\n" << FormatTileReport(tiles.Report());
    }
    return kExitSuccess;
}

}  // namespace

int RunCopyMap(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    CommandSyntax syntax = CopySyntax("copy-map", kCopyMapSummary);
    syntax.options.push_back(CopyMapSizeRow(
        "--source-size", "size WxH of the source map and statics (default: from the files)"));
    syntax.options.push_back(
        CopyMapSizeRow("--dest-size", "size WxH of the destination map (default: from the file)"));
    OptionRow preview = TextRow("--preview", "FILE.png",
                                "draw the destination as the copy would leave it into\n"
                                "FILE.png instead of copying; no map is written",
                                "--preview: the picture to write needs a file name");
    preview.refusalStyle = Refusal::Alone;
    syntax.options.push_back(std::move(preview));
    syntax.options.push_back(
        FlagRow("--dry-run", "check everything and say what the copy would do;\nwrite nothing"));
    syntax.options.push_back(FlagRow("--verbose", "say what the copy did"));
    syntax.options.push_back(PatchesRow());
    for (OptionRow& row : TileOptionRows()) {
        syntax.options.push_back(std::move(row));
    }
    syntax.options.push_back(HelpRow());
    syntax.options.push_back(VersionRow());
    // The source and destination ranges follow the map files the options name, each detected on
    // its own.
    syntax.mapSizes = [](const OptionParser& parser) {
        const CopySettings named = SettingsNamed(parser);
        return MapSizes{DetectedSourceSize(named), DetectedDestSize(named)};
    };
    return RunCopy(std::move(syntax), true, arguments, out, err,
                   [&](const OptionParser& parser, CopySettings settings) {
                       settings.readPatches = parser.Flag("--patches");
                       return CopyMap(parser, settings, out, err);
                   });
}

int RunCopyStatics(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    CommandSyntax syntax = CopySyntax("copy-statics", kCopyStaticsSummary);
    // Serials are limited to 0 through 2147483647.
    syntax.options.push_back(SettingRow("--first-serial",
                                        "serial of the first item; the next count up",
                                        &CopySettings::firstSerial, {0, 2147483647}));
    syntax.options.push_back(CopyMapSizeRow(
        "--source-size", "size WxH of the source map and statics (default: from the files)"));
    syntax.options.push_back(CopyMapSizeRow("--dest-size",
                                        "size WxH of the map the items are for, which --off-x\n"
                                        "and --off-y fall in (default: the source's size)"));
    syntax.options.push_back(ChoiceRow("--format", "wsc|decoration",
                                       "write a world-item script or a decoration file\n"
                                       "(default: decoration for an --items path ending\n"
                                       "in .cfg, else wsc)",
                                       {"wsc", "decoration"},
                                       "{name}: '{text}' is not wsc or decoration"));
    syntax.options.push_back(
        FlagRow("--dry-run", "with --client: check the graphics, write nothing"));
    syntax.options.push_back(PatchesRow());
    for (OptionRow& row : TileOptionRows()) {
        syntax.options.push_back(std::move(row));
    }
    syntax.options.push_back(HelpRow());
    syntax.options.push_back(VersionRow());
    // The destination is a script: its range is that of --dest-size, else the
    // source's.
    syntax.mapSizes = [](const OptionParser& parser) {
        // The source range comes from the statics; without --dest-size the destination uses that
        // same geometry.
        const MapGeometry source = StaticsGeometry(SettingsNamed(parser));
        return MapSizes{source, parser.Size("--dest-size").value_or(source)};
    };
    return RunCopy(std::move(syntax), false, arguments, out, err,
                   [&](const OptionParser& parser, CopySettings settings) {
                       if (const std::optional<std::string>& format = parser.Text("--format")) {
                           // Any value other than "wsc" means decoration; the ChoiceRow admits
                           // only those two. Without --format, itemsFormat keeps its default.
                           settings.itemsFormat = *format == "wsc" ? ItemsFormat::WorldItemScript
                                                                   : ItemsFormat::Decoration;
                       }
                       settings.readPatches = parser.Flag("--patches");
                       return CopyStatics(parser, settings, out, err);
                   });
}

}  // namespace kestrel
