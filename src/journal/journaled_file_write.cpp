/*
 * Wraps one caller-supplied write to a file in a Transaction on the store the opener provides. A
 * file that is not regular is written directly with no journal. Otherwise the file and the old
 * bytes of each range are journaled and sealed before write runs, and the change is committed
 * after it. A failure while journaling that names the journal directory becomes a message for the
 * user, and any other failure propagates. A failure after sealing rolls the file back, and if
 * rolling back fails too, the first failure is rethrown as RollbackFailure naming the kept
 * journal.
 */
#include "journal/journaled_file_write.h"

#include <filesystem>
#include <utility>

#include "journal/journal_store.h"
#include "journal/transaction.h"

namespace kestrel {

namespace {

// Whether a failure named the journal directory, a parent of it or a file in
// it: the journal, not the user's file, could not be written.
bool ConcernsJournal(const FileException& failure, const std::filesystem::path& directory) {
    // A failure that names no file cannot be tied to the journal directory, so it counts as the
    // user's file.
    if (failure.FileName().empty()) {
        return false;
    }
    // Both sides are normalized and compared as strings by prefix. root.starts_with(name) matches
    // a parent of the directory, such as /home/u/.local/state for /home/u/.local/state/kestrel,
    // and name.starts_with(root) matches the directory itself or a file in it.
    const std::string name = std::filesystem::path(failure.FileName()).lexically_normal().string();
    const std::string root = std::filesystem::absolute(directory).lexically_normal().string();
    return root.starts_with(name) || name.starts_with(root);
}

std::string JournalProblem(const std::filesystem::path& directory, const std::string& reason) {
    return "Error: cannot keep a rollback journal in " + directory.string() +
           ", so nothing was written: " + reason;
}

}  // namespace

RollbackFailure::RollbackFailure(const FileException& original, const std::string& rollbackError,
                                 const std::string& journalPath)
    : FileException(original.Cause(), original.FileName()),
      text(std::string(original.what()) + " Putting the old bytes back failed as well (" +
           rollbackError + "); the journal " + journalPath +
           " was kept: the next Kestrel program that opens the file, or 'kestrel-cli "
           "recover', rolls the change back.") {}

JournaledFileWrite::JournaledFileWrite(std::string journalDirectory)
    : opener(std::move(journalDirectory)) {}

std::optional<std::string> JournaledFileWrite::Recover(const std::string& path) {
    return opener.Recover(path);
}

std::optional<std::string> JournaledFileWrite::Write(BinaryFile& file,
                                                     const std::vector<ByteRange>& ranges,
                                                     ChangeDescription description,
                                                     const std::function<void()>& write) {
    std::error_code error;
    // A device, a pipe, or a path whose status cannot be read leaves error set and the result
    // false, so it is written directly.
    if (!std::filesystem::is_regular_file(file.FullPath(), error)) {
        write();
        return std::nullopt;
    }
    if (std::optional<std::string> problem = opener.OpenStore()) {
        return problem;
    }
    const JournalStore& store = *opener.Store();
    Transaction change(store, std::move(description));
    try {
        change.AddFile(file);
        for (const ByteRange& range : ranges) {
            change.Protect(file, range.offset, range.length);
        }
        // Sealing must finish before write runs, so the old bytes are durable before any byte of
        // the file changes.
        change.Seal();
    } catch (const FileException& failure) {
        // Nothing of the file was written yet; the destructor drops the journal.
        if (ConcernsJournal(failure, store.Directory())) {
            return JournalProblem(store.Directory(), failure.what());
        }
        throw;
    }
    try {
        write();
        change.Commit();
    } catch (const FileException& failure) {
        // The path is taken before Rollback, so the RollbackFailure message can name the journal
        // that stays behind.
        const std::string journalPath = change.JournalPath();
        try {
            change.Rollback();
        } catch (const std::exception& rollbackFailure) {
            throw RollbackFailure(failure, rollbackFailure.what(), journalPath);
        }
        // Rolling back succeeded, so the original failure goes up unchanged.
        throw;
    } catch (...) {
        // Out of memory or the like: roll back; when that fails too, the
        // journal stays for recovery.
        try {
            change.Rollback();
        } catch (...) {
        }
        throw;
    }
    return std::nullopt;
}

}  // namespace kestrel
