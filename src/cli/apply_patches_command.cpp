/*
 * Builds the apply-patches command line and turns it into an ApplyPatchesRequest.
 * ApplyPatchesSyntax supplies the option table, help text and usage lines that OptionParser reads.
 * RunApplyPatches parses the arguments, refuses a missing --world, --facet or --to, fills the
 * request from the parsed values, runs ApplyPatches and prints its summary. Failures inside
 * ApplyPatches are not caught here and leave the function as exceptions.
 */
#include "cli/apply_patches_command.h"

#include <optional>

#include "cli/error_barrier.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "journal/journal_store.h"
#include "operations/patches/apply_patches.h"

namespace kestrel {

namespace {

CommandSyntax ApplyPatchesSyntax() {
    const std::string program(kProgram);
    CommandSyntax syntax;
    syntax.name = "apply-patches";
    syntax.preamble =
        "Usage: " + program +
        " apply-patches --world DIR --facet N [--base M] --to DIR2 [--dry-run]\n"
        "Kestrel: lay a facet's patch files into its base map and statics, as older\n"
        "clients show them.\n\n"
        "Every option with a value takes it as the next argument or after '='.\n\n"
        "Options:\n";
    syntax.options = {
        TextRow("--world", "DIR",
                "folder of the base mapM.mul, staidxM.mul, staticsM.mul\n"
                "and the patches mapdiflN.mul, mapdifN.mul,\n"
                "stadiflN.mul, stadifiN.mul, stadifN.mul",
                "--world: the world folder needs a name"),
        MapNumberRow("--facet", "N", "the patches to apply and the files written, 0 to {last}"),
        MapNumberRow("--base", "M",
                     "the base map, 0 to {last} (default: N; clients\n"
                     "without a facet's own files use 0)"),
        TextRow("--to", "DIR2",
                "folder to write mapN.mul, staidxN.mul, staticsN.mul\n"
                "into (new files); the world's own folder with\n"
                "M = N changes its files in place (undo-able)",
                "--to: the folder to write into needs a name"),
        MapSizeRow("--size", "the map's size, when its files do not tell it"),
        FlagRow("--dry-run", "say what would be patched; write nothing"),
        HelpRow(),
        VersionRow(),
    };
    syntax.trailer =
        "\nExit status: 0 on success, 1 when the patches cannot be applied (nothing\n"
        "is written), 2 for a bad command line.\n";
    syntax.shortUsage = "Usage: " + program +
                        " apply-patches --world DIR --facet N [--base M] --to DIR2 [--dry-run]\n";
    return syntax;
}

}  // namespace

int RunApplyPatches(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
    OptionParser parser(ApplyPatchesSyntax(), out, err);
    // Parse returns a status when the run is already over, for example after a bad command line,
    // and returns nullopt when the command should go on.
    if (const std::optional<int> status = parser.Parse(arguments)) {
        return *status;
    }
    const std::optional<std::string>& world = parser.Text("--world");
    const std::optional<std::string>& facet = parser.Text("--facet");
    const std::optional<std::string>& to = parser.Text("--to");
    // The required values are checked in this order, so a line that lacks several of them is
    // refused only for the first missing one of --world, --facet and --to.
    if (!world) {
        return parser.Refuse("apply-patches needs --world, the folder of the base files and "
                             "patches");
    }
    if (!facet) {
        return parser.Refuse("apply-patches needs --facet, the number of the patches to apply");
    }
    if (!to) {
        return parser.Refuse("apply-patches needs --to, the folder to write the patched files "
                             "into");
    }
    ApplyPatchesRequest request;
    request.world = *world;
    request.to = *to;
    // The facet text becomes the number of the patches to apply. A given --base then replaces the
    // request's default base.
    request.facet = std::stoi(*facet);
    if (const std::optional<std::string>& base = parser.Text("--base")) {
        request.base = std::stoi(*base);
    }
    request.geometry = parser.Size("--size");
    request.dryRun = parser.Flag("--dry-run");
    // The command's barrier reports an ApplyPatchesError or JournalError by
    // its text.
    request.journalDirectory = JournalStore::DefaultDirectory();
    // ApplyPatches either returns a summary or throws, so only a finished run reaches the success
    // status. dryRun goes to the formatter so that the printout can say what would be patched
    // rather than what was written.
    const ApplyPatchesSummary summary = ApplyPatches(request);
    out << FormatApplyPatchesSummary(summary, request.dryRun);
    return kExitSuccess;
}

}  // namespace kestrel
