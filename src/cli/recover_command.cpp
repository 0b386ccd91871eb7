/*
 * Implements the recover command. RunRecover hands RecoverSyntax to RunCommandLine, which answers
 * --help and --version itself and refuses any argument; only then does it call RecoverAll.
 * RecoverAll has the journal store in its default directory recover every journal and prints one
 * line per outcome: restored files and journals left alone go on out, every other result goes on
 * err and makes the status 1.
 */
#include "cli/recover_command.h"

#include <optional>

#include "cli/option_parser.h"
#include "cli/program.h"
#include "cli/undo_command.h"
#include "journal/journal_store.h"

namespace kestrel {

namespace {

CommandSyntax RecoverSyntax() {
    CommandSyntax syntax;
    syntax.name = "recover";
    syntax.preamble =
        "Usage: " + std::string(kProgram) + " recover\n" +
        "Kestrel: roll back every change that was interrupted (the program was killed\n"
        "or the machine stopped) and say what was restored. Damaged journals are\n"
        "reported, never applied, and kept.\n\n"
        "Options:\n";
    syntax.trailer =
        "\nExit status: 0 when everything interrupted was rolled back, 1 when a journal\n"
        "is damaged or a change could not be rolled back, 2 for a bad command line.\n";
    syntax.options = {HelpRow(), VersionRow()};
    // No positionals are declared, so any stray argument is refused with this text, {text} being
    // the argument, rather than as an unknown option.
    syntax.strayProblem = "recover takes no argument, not '{text}'";
    return syntax;
}

// Rolls back every interrupted change and says what became of each.
int RecoverAll(std::ostream& out, std::ostream& err) {
    const JournalStore store(JournalStore::DefaultDirectory());
    const std::vector<RecoveryOutcome> outcomes = store.RecoverAll();
    // Stays success unless some outcome falls to the default branch; a journal left alone because
    // it is in use does not change it.
    int status = kExitSuccess;
    for (const RecoveryOutcome& outcome : outcomes) {
        // Without a description the quoted summary is simply left out of the messages below.
        const std::string what =
            outcome.description ? " \"" + outcome.description->summary + "\"" : "";
        switch (outcome.result) {
            case RecoveryOutcome::Result::RolledBack:
                out << "Restored " << JoinedPaths(outcome.files)
                    << " to what it held before the interrupted change" << what << ".\n";
                break;
            case RecoveryOutcome::Result::InUse:
                out << "Left " << outcome.journalPath << " alone: " << outcome.reason << ".\n";
                break;
            // Every result other than RolledBack and InUse counts as a failure, yet the loop goes
            // on, so every outcome is still reported.
            default:
                status = kExitOperationFailed;
                err << kProgram << ": could not roll back the change" << what << " of "
                    << JoinedPaths(outcome.files) << " (journal " << outcome.journalPath
                    << "): " << outcome.reason << '\n';
                break;
        }
    }
    // An empty list of outcomes still exits 0, with this line so the run is not silent.
    if (outcomes.empty()) {
        out << "Nothing to recover.\n";
    }
    return status;
}

}  // namespace

int RunRecover(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return RunCommandLine(RecoverSyntax(), arguments, out, err,
                          [&](const OptionParser&) { return RecoverAll(out, err); });
}

}  // namespace kestrel
