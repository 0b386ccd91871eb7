/*
 * Runs the undo command. RunUndo hands the arguments and the syntax from UndoSyntax to
 * RunCommandLine, which calls UndoOrList with the parsed options. UndoOrList either prints the
 * journal store's history, one line per entry, or asks the store to undo the newest change of the
 * named file or of any file, with progress shown on err. It then prints any interrupted changes
 * the store rolled back, and the result. The helpers turn history entries into text: commit times
 * in local time, joined file lists and cell areas.
 */
#include "cli/undo_command.h"
#include "cli/terminal_progress.h"

#include <time.h>

#include <chrono>

#include <optional>

#include "cli/option_parser.h"
#include "cli/program.h"
#include "journal/journal_store.h"

namespace kestrel {

// Paths are joined with ", ", for example {"a.mul", "b.mul"} gives "a.mul, b.mul". An empty list,
// or one whose paths are all empty, gives "(unknown files)".
std::string JoinedPaths(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        // The separator is added only once text holds something, so there is no leading ", ". An
        // empty path adds nothing.
        text += (text.empty() ? "" : ", ") + path;
    }
    return text.empty() ? std::string("(unknown files)") : text;
}

namespace {

CommandSyntax UndoSyntax() {
    CommandSyntax syntax;
    syntax.name = "undo";
    syntax.preamble =
        "Usage: " + std::string(kProgram) + " undo [FILE]\n" + "       " + std::string(kProgram) +
        " undo --list\n" +
        "Kestrel: undo the newest change of FILE (of any file without FILE), provided\n"
        "the file still holds exactly what that change wrote. Interrupted changes are\n"
        "rolled back first.\n\n"
        "Options:\n";
    syntax.trailer =
        "\nExit status: 0 when the change was undone, 1 when there is nothing to undo\n"
        "or the undo was refused, 2 for a bad command line.\n";
    syntax.options = {FlagRow("--list", "show the undo history, newest first"), HelpRow(),
                      VersionRow()};
    // One positional, the FILE. UndoOrList handles it being absent by undoing the newest change of
    // any file.
    syntax.positionals = 1;
    syntax.positionalName = "file";
    return syntax;
}

// to_time_t drops sub-second precision, and localtime_r converts to the local time zone. strftime
// returns the count of characters written: 19 for this format, well within 32. It returns 0 if
// they do not fit, which would give an empty string.
std::string LocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

std::vector<std::string> PathsOf(const HistoryEntry& entry) {
    std::vector<std::string> paths;
    for (const HistoryEntry::File& file : entry.files) {
        paths.push_back(file.path);
    }
    return paths;
}

// Formats a present area as origin then size, for example minX 10, minY 20, width 5, height 3
// gives "cells 10,20 5x3".
std::string AreaText(const ChangeDescription& description) {
    if (!description.area) {
        return "-";
    }
    const CellRectangle& area = *description.area;
    return "cells " + std::to_string(area.minX) + "," + std::to_string(area.minY) + " " +
           std::to_string(area.Width()) + "x" + std::to_string(area.Height());
}

// Rolled-back changes are reported on out. Journals still in use are passed over silently, and any
// other result goes to err with the journal's path and reason.
void PrintRecovered(const std::vector<RecoveryOutcome>& outcomes, std::ostream& out,
                    std::ostream& err) {
    for (const RecoveryOutcome& outcome : outcomes) {
        if (outcome.result == RecoveryOutcome::Result::RolledBack) {
            out << "Rolled back an interrupted change of " << JoinedPaths(outcome.files) << ".\n";
        } else if (outcome.result != RecoveryOutcome::Result::InUse) {
            err << kProgram << ": journal " << outcome.journalPath << ": " << outcome.reason
                << '\n';
        }
    }
}

// Undoes the newest change of the file named (of any file), or lists the
// history.
int UndoOrList(const OptionParser& parser, std::ostream& out, std::ostream& err) {
    const bool list = parser.Flag("--list");
    std::optional<std::string> file;
    if (!parser.Positionals().empty()) {
        file = parser.Positionals().front();
    }
    // A listing applies to every file, so naming one is refused as a command-line error.
    if (list && file) {
        return parser.Refuse("undo --list takes no file");
    }
    const JournalStore store(JournalStore::DefaultDirectory());
    if (list) {
        const std::vector<HistoryEntry> history = store.ListHistory();
        // An empty history still ends in success after the message.
        if (history.empty()) {
            out << "The undo history is empty.\n";
        }
        for (const HistoryEntry& entry : history) {
            out << LocalTime(entry.committed) << "  " << entry.description.operation << "  "
                << JoinedPaths(PathsOf(entry)) << "  " << AreaText(entry.description) << "  "
                << entry.bytesChanged << " bytes  " << entry.description.summary << '\n';
        }
        return kExitSuccess;
    }
    // Progress goes to err so that out carries only the results. The store's callback forwards
    // each done/total pair to it.
    TerminalProgress progress(err, "undoing");
    const UndoOutcome outcome =
        store.UndoNewest(file, [&progress](std::uint64_t done, std::uint64_t total) {
            progress.Update(done, total);
        });
    // The progress display is ended before any message is printed, so the two do not interleave.
    progress.Finish();
    // Recoveries are printed whatever the undo itself came to.
    PrintRecovered(outcome.recovered, out, err);
    switch (outcome.result) {
        case UndoOutcome::Result::Undone:
            // Undone is taken to come with an entry, which is dereferenced without a check.
            out << "Undid " << outcome.entry->description.operation << " \""
                << outcome.entry->description.summary << "\" of "
                << LocalTime(outcome.entry->committed) << " on "
                << JoinedPaths(PathsOf(*outcome.entry)) << " (" << outcome.entry->bytesChanged
                << " bytes).\n";
            return kExitSuccess;
        case UndoOutcome::Result::NothingToUndo:
            err << kProgram << ": nothing to undo" << (file ? " for " + *file : "") << '\n';
            return kExitOperationFailed;
        case UndoOutcome::Result::Cancelled:  // nothing here asks to stop
        case UndoOutcome::Result::Refused:
            err << kProgram << ": cannot undo";
            // A refusal may have no entry, in which case only the reason is given.
            if (outcome.entry) {
                err << " \"" << outcome.entry->description.summary << "\"";
            }
            err << ": " << outcome.reason << '\n';
            return kExitOperationFailed;
    }
    // Reached only for a result value outside the listed cases.
    return kExitOperationFailed;
}

}  // namespace

// The lambda captures out and err by reference, and RunCommandLine calls it with the parsed
// options.
int RunUndo(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return RunCommandLine(UndoSyntax(), arguments, out, err,
                          [&](const OptionParser& parser) { return UndoOrList(parser, out, err); });
}

}  // namespace kestrel
