/*
 * Implements freeze. FreezeSyntax lists the options. RunFreeze parses them with its own
 * OptionParser rather than through RunCommandLine, insists on --items and --to, builds a
 * FreezeRequest from the options, runs FreezeStatics and prints the summary. Failures thrown by
 * FreezeStatics are not caught here and leave RunFreeze; under RunCli they reach its GuardCommand.
 */
#include "cli/freeze_command.h"

#include <optional>

#include "cli/error_barrier.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "journal/journal_store.h"
#include "operations/freeze/freeze_statics.h"
#include "operations/settings_fields.h"

namespace kestrel {

namespace {

CommandSyntax FreezeSyntax() {
    const std::string program(kProgram);
    CommandSyntax syntax;
    syntax.name = "freeze";
    syntax.preamble =
        "Usage: " + program +
        " freeze --items FILE --to DIR [--to-map N] [--statics replace|add]\n"
        "       [--min-x X --max-x X --min-y Y --max-y Y] [--format wsc|decoration]\n"
        "       [--dry-run]\n"
        "Kestrel: write the items of a world-item script or decoration file into a\n"
        "world's statics files as statics. Items outside the map or the rectangle\n"
        "are left out and counted; script items inside a container are skipped.\n\n"
        "Every option with a value takes it as the next argument or after '='.\n\n"
        "Options:\n";
    // The bounds stop at 2147483647 on both sides, so every accepted value fits in an int, and the
    // cast in side cannot overflow.
    const auto coordinate = [](std::string name, std::string help) {
        return IntegerRow(std::move(name), "N", std::move(help), IntegerSyntax::Field,
                          -2147483647, 2147483647, std::string(kIntegerSyntaxMessage));
    };
    syntax.options = {
        TextRow("--items", "FILE",
                "world-item script (items.wsc) or decoration file\n"
                "(.cfg) whose items become statics",
                "--items: the file to read needs a name"),
        TextRow("--to", "DIR",
                "folder of the world's staidxN.mul and staticsN.mul,\n"
                "changed through the journal (undo-able)",
                "--to: the world folder needs a name"),
        MapNumberRow("--to-map", "N", "map number N, 0 to {last} (default: 0)"),
        ChoiceRow("--statics", "replace|add",
                  "replace: clear the rectangle's cells first; add:\n"
                  "keep them, skipping identical items\n"
                  "(default: replace)",
                  {"replace", "add"}, "--statics: '{text}' is not replace or add"),
        coordinate("--min-x", "leftmost column of the rectangle (default: the\nitems' leftmost)"),
        coordinate("--max-x", "rightmost column (default: the items' rightmost)"),
        coordinate("--min-y", "top row (default: the items' top)"),
        coordinate("--max-y", "bottom row (default: the items' bottom)"),
        ChoiceRow("--format", "wsc|decoration",
                  "wsc or decoration (default: decoration for a\n"
                  "name ending in .cfg, else wsc)",
                  {"wsc", "decoration"}, "--format: '{text}' is not wsc or decoration"),
        MapSizeRow("--size", "the map's size, when its files do not tell it"),
        FlagRow("--dry-run", "say what would be written; write nothing"),
        HelpRow(),
        VersionRow(),
    };
    syntax.trailer =
        "\nExit status: 0 on success, 1 when the items cannot be frozen (nothing is\n"
        "written; an unreadable item is named by its line), 2 for a bad command line.\n";
    syntax.shortUsage =
        "Usage: " + program + " freeze --items FILE --to DIR [OPTION]...\n";
    return syntax;
}

}  // namespace

int RunFreeze(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    OptionParser parser(FreezeSyntax(), out, err);
    if (const std::optional<int> status = parser.Parse(arguments)) {
        return *status;
    }
    const std::optional<std::string>& items = parser.Text("--items");
    const std::optional<std::string>& to = parser.Text("--to");
    // --items is checked first, so when both are missing only it is named.
    if (!items) {
        return parser.Refuse("freeze needs --items, the script or decoration file to read");
    }
    if (!to) {
        return parser.Refuse("freeze needs --to, the world folder whose statics take the items");
    }
    FreezeRequest request;
    request.items = *items;
    request.world = *to;
    if (const std::optional<std::string>& map = parser.Text("--to-map")) {
        // The text has already passed MapNumberRow, and stoi turns it into the map number.
        request.mapNumber = std::stoi(*map);
    }
    if (const std::optional<std::string>& mode = parser.Text("--statics")) {
        // Any value other than "add" means Replace; without --statics the request keeps its
        // default mode.
        request.mode = *mode == "add" ? StaticsMode::Add : StaticsMode::Replace;
    }
    if (const std::optional<std::string>& format = parser.Text("--format")) {
        request.format = *format == "wsc" ? ItemsFormat::WorldItemScript : ItemsFormat::Decoration;
    }
    // An absent side stays nullopt; the help text gives the items' own extent as its default.
    const auto side = [&](const char* name) -> std::optional<int> {
        if (const std::optional<std::int64_t> value = parser.Number(name)) {
            return static_cast<int>(*value);
        }
        return std::nullopt;
    };
    request.minX = side("--min-x");
    request.maxX = side("--max-x");
    request.minY = side("--min-y");
    request.maxY = side("--max-y");
    // nullopt when --size is absent, so the size then comes from the files.
    request.geometry = parser.Size("--size");
    request.dryRun = parser.Flag("--dry-run");
    // The command's barrier reports a FreezeError or JournalError by its text.
    request.journalDirectory = JournalStore::DefaultDirectory();
    const FreezeSummary summary = FreezeStatics(request);
    out << FormatFreezeSummary(summary, request);
    return kExitSuccess;
}

}  // namespace kestrel
