#include "cli/freeze_command.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include "cli/cli_app.h"
#include "formats/file_detection.h"
#include "journal/journal_store.h"
#include "operations/freeze/freeze_statics.h"
#include "operations/settings_exchange.h"

namespace kestrel {

namespace {

constexpr std::string_view kProgram = "kestrel-cli";
constexpr int kLastMapNumber = 5;

// The options of the command: name, the value it takes (empty for none), help.
struct OptionRow {
    std::string_view name;
    std::string_view value;
    std::string_view help;
};

constexpr OptionRow kOptions[] = {
    {"--items", "FILE", "world-item script (items.wsc) or decoration file\n"
                        "                          (.cfg) whose items become statics"},
    {"--to", "DIR", "folder of the world's staidxN.mul and staticsN.mul,\n"
                    "                          changed through the journal (undo-able)"},
    {"--to-map", "N", "map number N, 0 to 5 (default: 0)"},
    {"--statics", "MODE", "replace: clear the rectangle's cells first; add:\n"
                          "                          keep them, skipping identical items\n"
                          "                          (default: replace)"},
    {"--min-x", "X", "leftmost column of the rectangle (default: the\n"
                     "                          items' leftmost)"},
    {"--max-x", "X", "rightmost column (default: the items' rightmost)"},
    {"--min-y", "Y", "top row (default: the items' top)"},
    {"--max-y", "Y", "bottom row (default: the items' bottom)"},
    {"--format", "FORMAT", "wsc or decoration (default: decoration for a\n"
                           "                          name ending in .cfg, else wsc)"},
    {"--size", "WxH", "the map's size, when its files do not tell it"},
    {"--dry-run", "", "say what would be written; write nothing"},
};

void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram
        << " freeze --items FILE --to DIR [--to-map N] [--statics replace|add]\n"
        << "       [--min-x X --max-x X --min-y Y --max-y Y] [--format wsc|decoration]\n"
        << "       [--dry-run]\n"
        << "Kestrel: write the items of a world-item script or decoration file into a\n"
        << "world's statics files as statics. Items outside the map or the rectangle\n"
        << "are left out and counted; script items inside a container are skipped.\n\n"
        << "Every option with a value takes it as the next argument or after '='.\n\n"
        << "Options:\n";
    for (const OptionRow& row : kOptions) {
        std::string line = "  " + std::string(row.name) + (row.value.empty() ? "" : " ") +
                           std::string(row.value);
        line.resize(26, ' ');
        out << line << row.help << '\n';
    }
    out << "  --help                  show this help\n"
        << "  --version               show the version\n\n"
        << "Exit status: 0 on success, 1 when the items cannot be frozen (nothing is\n"
        << "written; an unreadable item is named by its line), 2 for a bad command line.\n";
}

int Usage(std::ostream& err, const std::string& problem) {
    err << kProgram << ": " << problem << '\n'
        << "Usage: " << kProgram << " freeze --items FILE --to DIR [OPTION]...\n";
    return kExitUsage;
}

}  // namespace

int RunFreeze(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    FreezeRequest request;
    std::optional<std::string> items;
    std::optional<std::string> to;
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
        const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const OptionRow& option) { return option.name == name; });
        if (row == std::end(kOptions) || (row->value.empty() && equals != std::string::npos)) {
            return Usage(err, "unknown option '" + argument + "' for freeze");
        }
        if (row->value.empty()) {
            request.dryRun = true;
            continue;
        }
        const std::optional<std::string> taken = TakeOptionValue(arguments, at, equals);
        if (!taken) {
            return Usage(err, "option " + name + " needs a value");
        }
        const std::string& value = *taken;
        if (name == "--items") {
            items = value;
        } else if (name == "--to") {
            to = value;
        } else if (name == "--to-map") {
            if (value.size() != 1 || value[0] < '0' || value[0] > '0' + kLastMapNumber) {
                return Usage(err, "--to-map: '" + value + "' is not a map number from 0 to " +
                                      std::to_string(kLastMapNumber));
            }
            request.mapNumber = value[0] - '0';
        } else if (name == "--statics") {
            if (value != "replace" && value != "add") {
                return Usage(err, "--statics: '" + value + "' is not replace or add");
            }
            request.mode = value == "replace" ? StaticsMode::Replace : StaticsMode::Add;
        } else if (name == "--format") {
            if (value != "wsc" && value != "decoration") {
                return Usage(err, "--format: '" + value + "' is not wsc or decoration");
            }
            request.format = value == "wsc" ? ItemsFormat::WorldItemScript : ItemsFormat::Decoration;
        } else if (name == "--size") {
            request.geometry = ParseMapSize(value);
            if (!request.geometry) {
                return Usage(err, "--size: '" + value +
                                      "' is not WIDTHxHEIGHT in multiples of 8 up to 16384");
            }
        } else {
            const std::optional<std::int32_t> number = ParseInteger(value);
            if (!number) {
                err << kProgram << ": " << name << ": " << kIntegerSyntaxMessage << '\n';
                return kExitUsage;
            }
            (name == "--min-x"   ? request.minX
             : name == "--max-x" ? request.maxX
             : name == "--min-y" ? request.minY
                                 : request.maxY) = *number;
        }
    }
    if (!items || items->empty()) {
        return Usage(err, "freeze needs --items, the script or decoration file to read");
    }
    if (!to || to->empty()) {
        return Usage(err, "freeze needs --to, the world folder whose statics take the items");
    }
    request.items = *items;
    request.world = *to;
    try {
        request.journalDirectory = JournalStore::DefaultDirectory();
        const FreezeSummary summary = FreezeStatics(request);
        out << FormatFreezeSummary(summary, request);
    } catch (const FreezeError& failure) {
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
