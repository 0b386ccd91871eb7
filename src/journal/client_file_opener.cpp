/*
 * Puts journal recovery in front of every access to a client file. The journal store is opened on
 * first need and then kept. Recover rolls back interrupted changes of one file, and RecoverAll and
 * ReadyToRead run it over several files. A failure to read the journals is remembered in
 * unreadJournals rather than returned at once, and only the first such message is kept.
 */
#include "journal/client_file_opener.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "io/file_exception.h"

namespace kestrel {

ClientFileOpener::ClientFileOpener(std::string journalDirectory)
    : journalDirectory(std::move(journalDirectory)) {}

std::optional<std::string> ClientFileOpener::OpenStore() {
    // Once opened, later calls neither reopen the store nor report again.
    if (store) {
        return std::nullopt;
    }
    try {
        // A JournalError leaves store empty, so the next call tries again.
        store.emplace(journalDirectory.empty() ? JournalStore::DefaultDirectory()
                                               : std::filesystem::path(journalDirectory));
    } catch (const JournalError& failure) {
        return "Error: cannot keep a rollback journal, so nothing was written: " +
               std::string(failure.what());
    }
    return std::nullopt;
}

std::optional<std::string> ClientFileOpener::Recover(const std::string& path) {
    std::error_code error;
    // A missing path, a folder or a path that cannot be examined (error set) returns nothing,
    // since there is no file to roll back.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    if (std::optional<std::string> problem = OpenStore()) {
        return problem;
    }
    std::vector<RecoveryOutcome> outcomes;
    try {
        // Only FileException is caught here; anything else the store throws passes to the caller.
        outcomes = store->RecoverFile(path);
    } catch (const FileException& failure) {
        // A journal directory this user may not read was never written by
        // this user's programs: it holds none of their changes. Any other
        // failure leaves an interrupted change untold, and reading the file
        // now could meet half of it.
        if (failure.Cause() == FileErrorCause::AccessDenied) {
            return std::nullopt;
        }
        // The first unreadable-journals message is kept; later ones do not replace it.
        if (!unreadJournals) {
            unreadJournals = "Error: the journals in " + store->Directory().string() +
                             " cannot be read, so an interrupted change of " + path +
                             " cannot be ruled out and nothing was done: " + failure.what();
        }
        // Returning nothing lets opening go on; the failure surfaces later through UnreadJournals
        // or ReadyToRead.
        return std::nullopt;
    }
    for (const RecoveryOutcome& outcome : outcomes) {
        // A damaged journal whose files cannot be told is left to recover.
        const bool blocks = outcome.result == RecoveryOutcome::Result::Damaged ||
                            outcome.result == RecoveryOutcome::Result::Failed ||
                            outcome.result == RecoveryOutcome::Result::FileUnavailable;
        // A blocking outcome with no files listed is passed over, as is every other result; the
        // first blocking one that lists files ends the loop.
        if (blocks && !outcome.files.empty()) {
            return "Error: an interrupted change of " + path +
                   " could not be rolled back, so nothing was written (journal " +
                   outcome.journalPath + "): " + outcome.reason;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ClientFileOpener::RecoverAll(std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) {
        if (std::optional<std::string> problem = Recover(path)) {
            return problem;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ClientFileOpener::ReadyToRead(
    std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) {
        if (path.empty()) {
            continue;
        }
        if (std::optional<std::string> problem = Recover(path)) {
            return problem;
        }
    }
    // After every path is tried, this is the remembered journal failure, which may have come from
    // any of them.
    return unreadJournals;
}

bool ClientFileOpener::Open(BinaryFile& file, const std::string& path,
                            BinaryFile::Mode mode) noexcept {
    // Delegates wholly to BinaryFile::OpenRegular; no recovery happens here.
    return file.OpenRegular(path, mode);
}

}  // namespace kestrel
