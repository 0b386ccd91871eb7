#pragma once

#include <optional>
#include <string>

#include "io/binary_file.h"
#include "journal/journal_store.h"

namespace kestrel {

// The one way every command and the dialog open a client data file (a map,
// a statics index or data, radar colours) to read or change it:
//
// - first, any interrupted change of the file that a rollback journal holds
//   is rolled back (Recover), so that no operation reads half of a change;
// - a pipe, device or socket is refused at the open: reading one can wait for
//   ever or read nothing, and writing one keeps nothing.
class ClientFileOpener {
public:
    // journalDirectory empty: JournalStore::DefaultDirectory().
    explicit ClientFileOpener(std::string journalDirectory = std::string());

    // Rolls back any interrupted change of the file at path; call it before
    // the file is opened. Returns a message for the user when the file must
    // not be read or changed now: there is no state directory, or an
    // interrupted change of it could not be rolled back (its journal is
    // kept). A path that names no regular file has nothing to roll back.
    // Never throws a file error; when the journal directory cannot be read,
    // UnreadJournals says so afterwards.
    std::optional<std::string> Recover(const std::string& path);

    // Recover for each path in turn; the first message, if any.
    std::optional<std::string> RecoverAll(std::initializer_list<std::string> paths);

    // For files only read, never opened for a change here: RecoverAll, then
    // UnreadJournals; the first message, if any. Empty paths are skipped.
    std::optional<std::string> ReadyToRead(std::initializer_list<std::string> paths);

    // Why the journals that Recover looked for could not be read, when they
    // could not: an interrupted change cannot then be ruled out, and the file
    // must not be read. Asked once the files are open, so that a file that
    // cannot be opened at all is reported as such first.
    const std::optional<std::string>& UnreadJournals() const { return unreadJournals; }

    // The journal store Recover used, once it found one.
    const JournalStore* Store() const { return store ? &*store : nullptr; }

    // Opens the journal store (once), to keep the journal of a change in.
    // Returns a message for the user when it cannot be kept: then nothing
    // may be written.
    std::optional<std::string> OpenStore();

    // Opens path in mode as BinaryFile::Open does, refusing anything but a
    // regular file (OpenError() is then kNotRegularFileError). Never throws.
    static bool Open(BinaryFile& file, const std::string& path, BinaryFile::Mode mode) noexcept;

private:
    std::string journalDirectory;
    std::optional<JournalStore> store;
    std::optional<std::string> unreadJournals;
};

}  // namespace kestrel
