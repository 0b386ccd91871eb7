/*
 * Adds the Undo Last Copy menu entry and carries out the undo it triggers. UndoLastCopy opens the
 * journal store in the given directory, or the default one when none is given. It asks the user to
 * confirm the newest history entry, then calls UndoNewest in the background with progress and
 * cancellation. The outcome decides which message box is shown, and journal and file errors become
 * warnings.
 */
#include "ui/undo_last_copy.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include "io/file_exception.h"
#include "journal/journal_store.h"
#include "ui/background_work.h"
#include "ui/message_box.h"

namespace kestrel {

namespace {

QString Text(const std::string& text) {
    // The length is passed explicitly, so the whole std::string is converted through the local
    // 8-bit encoding.
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QString FilesOf(const HistoryEntry& entry) {
    QStringList paths;
    for (const HistoryEntry::File& file : entry.files) {
        paths << Text(file.path);
    }
    return paths.join(QStringLiteral(", "));
}

bool Confirm(QWidget& owner, const HistoryEntry& entry) {
    QMessageBox box(QMessageBox::Question, ApplicationTitle(),
                    QStringLiteral("Undo the last copy into %1?\n\n%2\n\nThe file gets back the "
                                   "bytes it held before the copy.")
                        .arg(FilesOf(entry), Text(entry.description.summary)),
                    QMessageBox::Yes | QMessageBox::No, &owner);
    // No is the default, so pressing Enter declines the undo.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void AddUndoLastCopy(QMenu& menu, QWidget& owner) {
    QAction* undo = menu.addAction(QStringLiteral("&Undo Last Copy"));
    // Passing owner as the context disconnects the handler when owner is destroyed, so the
    // captured reference is not used after that; the call passes no directory.
    QObject::connect(undo, &QAction::triggered, &owner, [&owner] { UndoLastCopy(owner); });
    menu.addSeparator();
}

void UndoLastCopy(QWidget& owner, const std::string& journalDirectory) {
    try {
        // An empty directory selects JournalStore::DefaultDirectory().
        const JournalStore store(journalDirectory.empty() ? JournalStore::DefaultDirectory()
                                                          : std::filesystem::path(journalDirectory));
        const std::vector<HistoryEntry> history = store.ListHistory();
        if (history.empty()) {
            ShowMessageBox(QStringLiteral("There is no copy to undo."), QMessageBox::Information,
                           &owner);
            return;
        }
        // The first entry of ListHistory is the one offered and undone.
        const HistoryEntry& newest = history.front();
        if (!Confirm(owner, newest)) {
            return;
        }
        // Off the UI thread. A cancelled undo leaves every file as it was
        // before it, and the change in the history.
        UndoOutcome outcome;
        // The path is copied into the lambda by value before the background work starts.
        const std::string file = newest.files.front().path;
        if (!BackgroundWork::RunFor(&owner, [&store, &outcome, file](UserInterface& ui) {
                outcome = store.UndoNewest(
                    file,
                    [&ui](std::uint64_t done, std::uint64_t total) { ui.Progress(done, total); },
                    [&ui] { return ui.Cancelled(); });
                if (outcome.result == UndoOutcome::Result::Cancelled) {
                    // Throwing turns a cancelled undo into a cancelled background run, so RunFor
                    // returns false and no message follows.
                    throw OperationCancelled();
                }
            })) {
            return;
        }
        switch (outcome.result) {
            case UndoOutcome::Result::Undone:
                ShowMessageBox(QStringLiteral("The copy into %1 was undone.")
                                   .arg(FilesOf(*outcome.entry)),
                               QMessageBox::Information, &owner);
                break;
            case UndoOutcome::Result::NothingToUndo:
                ShowMessageBox(QStringLiteral("There is no copy to undo."),
                               QMessageBox::Information, &owner);
                break;
            // Not reached, because a Cancelled result throws inside the work.
            case UndoOutcome::Result::Cancelled:  // left above
                break;
            case UndoOutcome::Result::Refused:
                ShowMessageBox(QStringLiteral("The copy into %1 cannot be undone: %2")
                                   .arg(FilesOf(outcome.entry ? *outcome.entry : newest),
                                        Text(outcome.reason)),
                               QMessageBox::Warning, &owner);
                break;
        }
    } catch (const JournalError& failure) {
        ShowMessageBox(Text(failure.what()), QMessageBox::Warning, &owner);
    } catch (const FileException& failure) {
        ShowMessageBox(Text(failure.what()), QMessageBox::Warning, &owner);
    }
}

}  // namespace kestrel
