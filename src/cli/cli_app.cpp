/*
 * Dispatches kestrel-cli's first argument to a command. kCommands pairs each name with its summary
 * for the general usage and the function that runs it. RunCli looks the name up inside
 * GuardCommand, so any failure that escapes a command becomes a message and status 1. A top-level
 * --help or --version goes through an OptionParser whose preamble is the general usage, so it is
 * answered the way every command answers it. An empty argument list or an unknown name prints the
 * usage to err and returns the usage status.
 */
#include "cli/cli_app.h"

#include <sstream>
#include <string_view>
#include <utility>

#include "cli/apply_patches_command.h"
#include "cli/check_command.h"
#include "cli/clean_statics_command.h"
#include "cli/copy_commands.h"
#include "cli/error_barrier.h"
#include "cli/freeze_command.h"
#include "cli/info_command.h"
#include "cli/make_sample_command.h"
#include "cli/option_parser.h"
#include "cli/recover_command.h"
#include "cli/render_command.h"
#include "cli/transplant_command.h"
#include "cli/undo_command.h"

namespace kestrel {

namespace {

struct Command {
    std::string_view name;
    std::string_view summary;
    // Runs the command on its arguments (arguments[0] is its name) and
    // returns the exit status.
    int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&);
};

// Entries appear in the usage in this order, and the first entry whose name matches is run.
constexpr Command kCommands[] = {
    {"copy-map", kCopyMapSummary, RunCopyMap},
    {"copy-statics", kCopyStaticsSummary, RunCopyStatics},
    {"make-sample", "write a generated sample world to try the other commands on", RunMakeSample},
    {"info", "tell what each client file is: map or statics, container, size, facet", RunInfo},
    {"render", "draw a map file as a PNG picture", RunRender},
    {"transplant", "move land and statics of a rectangle into another world's files",
     RunTransplant},
    {"undo", "undo the newest change of a file, or list the undo history", RunUndo},
    {"recover", "roll back changes that were interrupted", RunRecover},
    // Map patches of older clients, and items put back as statics.
    {"apply-patches", "lay a facet's patch files into its map and statics", RunApplyPatches},
    {"freeze", "write the items of a script or decoration file into statics", RunFreeze},
    // Tiles a destination client can draw.
    {"check", "list the tiles of a rectangle that a destination client lacks", RunCheck},
    {"clean-statics", "remove duplicate and broken statics records", RunCleanStatics},
};

void PrintUsage(std::ostream& stream) {
    stream << "Usage: " << kProgram << " COMMAND [OPTION VALUE]...\n"
           << "       " << kProgram << " --help | --version\n\nCommands:\n";
    for (const Command& command : kCommands) {
        // Pads each name to 16 columns so the summaries line up; for example, "copy-map" (8
        // characters) gets 8 spaces. Every name must therefore stay within 16 characters.
        stream << "  " << command.name << std::string(16 - command.name.size(), ' ')
               << command.summary << '\n';
    }
    stream << "\nRun '" << kProgram << " COMMAND --help' for the options of a command.\n";
}

int UsageError(std::ostream& err, const std::string& problem) {
    err << kProgram << ": " << problem << '\n';
    PrintUsage(err);
    return kExitUsage;
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return GuardCommand(err, "", [&] {
        if (arguments.empty()) {
            return UsageError(err, "no command given");
        }
        const std::string& first = arguments.front();
        if (OptionParser::AnswersItself(first)) {
            // --help and --version at the top level, taken as every command
            // takes them: the general usage is the help.
            CommandSyntax syntax;
            std::ostringstream usage;
            PrintUsage(usage);
            syntax.preamble = usage.str();
            // Parse sees an empty command name followed by the flag as its only option; value_or
            // gives the usage status if Parse returns no status.
            return OptionParser(std::move(syntax), out, err)
                .Parse({"", first})
                .value_or(kExitUsage);
        }
        for (const Command& command : kCommands) {
            if (command.name == first) {
                // The whole argument list is passed, so the command finds its own name at
                // arguments[0].
                return command.run(arguments, out, err);
            }
        }
        return UsageError(err, "unknown command '" + first + "'");
    });
}

}  // namespace kestrel
