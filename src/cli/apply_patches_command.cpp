#include "cli/apply_patches_command.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include "cli/cli_app.h"
#include "formats/file_detection.h"
#include "journal/journal_store.h"
#include "operations/patches/apply_patches.h"

namespace kestrel {

namespace {

constexpr std::string_view kProgram = "kestrel-cli";
constexpr int kLastMapNumber = 5;

// The options of the command: name, whether it takes a value, help.
struct OptionRow {
    std::string_view name;
    bool takesValue;
    std::string_view help;
};

constexpr OptionRow kOptions[] = {
    {"--world", true, "folder of the base mapM.mul, staidxM.mul, staticsM.mul\n"
                      "                          and the patches mapdiflN.mul, mapdifN.mul,\n"
                      "                          stadiflN.mul, stadifiN.mul, stadifN.mul"},
    {"--facet", true, "N: the patches to apply and the files written, 0 to 5"},
    {"--base", true, "M: the base map, 0 to 5 (default: N; clients\n"
                     "                          without a facet's own files use 0)"},
    {"--to", true, "folder to write mapN.mul, staidxN.mul, staticsN.mul\n"
                   "                          into (new files); the world's own folder with\n"
                   "                          M = N changes its files in place (undo-able)"},
    {"--size", true, "the map's size WxH, when its files do not tell it"},
    {"--dry-run", false, "say what would be patched; write nothing"},
};

void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram
        << " apply-patches --world DIR --facet N [--base M] --to DIR2 [--dry-run]\n"
        << "Kestrel: lay a facet's patch files into its base map and statics, as older\n"
        << "clients show them.\n\n"
        << "Every option with a value takes it as the next argument or after '='.\n\n"
        << "Options:\n";
    for (const OptionRow& row : kOptions) {
        std::string line = "  " + std::string(row.name) + (row.takesValue ? " VALUE" : "");
        line.resize(26, ' ');
        out << line << row.help << '\n';
    }
    out << "  --help                  show this help\n"
        << "  --version               show the version\n\n"
        << "Exit status: 0 on success, 1 when the patches cannot be applied (nothing\n"
        << "is written), 2 for a bad command line.\n";
}

int Usage(std::ostream& err, const std::string& problem) {
    err << kProgram << ": " << problem << '\n'
        << "Usage: " << kProgram
        << " apply-patches --world DIR --facet N [--base M] --to DIR2 [--dry-run]\n";
    return kExitUsage;
}

std::optional<int> ParseMapNumber(const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '0' + kLastMapNumber) {
        return text[0] - '0';
    }
    return std::nullopt;
}

}  // namespace

int RunApplyPatches(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
    ApplyPatchesRequest request;
    std::optional<std::string> world;
    std::optional<std::string> to;
    std::optional<int> facet;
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
        if (row == std::end(kOptions) || (!row->takesValue && equals != std::string::npos)) {
            return Usage(err, "unknown option '" + argument + "' for apply-patches");
        }
        if (!row->takesValue) {
            request.dryRun = true;
            continue;
        }
        const std::optional<std::string> value = TakeOptionValue(arguments, at, equals);
        if (!value) {
            return Usage(err, "option " + name + " needs a value");
        }
        if (name == "--world") {
            world = *value;
        } else if (name == "--to") {
            to = *value;
        } else if (name == "--facet" || name == "--base") {
            const std::optional<int> number = ParseMapNumber(*value);
            if (!number) {
                return Usage(err, name + ": '" + *value + "' is not a map number from 0 to " +
                                      std::to_string(kLastMapNumber));
            }
            (name == "--facet" ? facet : request.base) = *number;
        } else {
            request.geometry = ParseMapSize(*value);
            if (!request.geometry) {
                return Usage(err, "--size: '" + *value +
                                      "' is not WIDTHxHEIGHT in multiples of 8 up to 16384");
            }
        }
    }
    if (!world || world->empty()) {
        return Usage(err, "apply-patches needs --world, the folder of the base files and patches");
    }
    if (!facet) {
        return Usage(err, "apply-patches needs --facet, the number of the patches to apply");
    }
    if (!to || to->empty()) {
        return Usage(err, "apply-patches needs --to, the folder to write the patched files into");
    }
    request.world = *world;
    request.to = *to;
    request.facet = *facet;
    try {
        request.journalDirectory = JournalStore::DefaultDirectory();
        const ApplyPatchesSummary summary = ApplyPatches(request);
        out << FormatApplyPatchesSummary(summary, request.dryRun);
    } catch (const ApplyPatchesError& failure) {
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
