#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/binary_file.h"
#include "io/byte_range.h"
#include "io/file_exception.h"
#include "journal/change_description.h"
#include "journal/client_file_opener.h"

namespace kestrel {

// A change that failed and whose old bytes could not be put back either. what()
// gives the first failure's text, then says that rolling back failed too and
// that the journal was kept for recovery.
class RollbackFailure : public FileException {
public:
    RollbackFailure(const FileException& original, const std::string& rollbackError,
                    const std::string& journalPath);
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

// Changes one file all or nothing through a rollback journal in the user's
// state directory (or the directory given). A device or a pipe has no old
// bytes to put back: it is written directly, without a journal.
class JournaledFileWrite {
public:
    // journalDirectory empty: JournalStore::DefaultDirectory().
    explicit JournaledFileWrite(std::string journalDirectory = std::string());

    // Finds the journal directory and rolls back any interrupted change of the
    // file at path; call it before the file is opened to be read or changed.
    // Returns a message for the user when the file must not be changed now:
    // there is no state directory, or an interrupted change of the file could
    // not be rolled back (its journal is kept). When the journal directory
    // cannot be read, UnreadJournals says so afterwards.
    std::optional<std::string> Recover(const std::string& path);

    // Why the journals that Recover looked for could not be read, when they
    // could not: an interrupted change of the file cannot then be ruled out,
    // and the file must not be read. Asked once the files are open, so that a
    // file that cannot be opened at all is reported as such first.
    const std::optional<std::string>& UnreadJournals() const { return opener.UnreadJournals(); }

    // Keeps the old bytes of ranges of file (in any order, overlaps allowed)
    // durable in a journal, runs write, which must change no byte of file
    // outside ranges except by lengthening it, then makes the file durable and
    // the change complete: an entry of the undo history.
    //
    // Returns a message, having written nothing, when the journal cannot be
    // kept (its directory cannot be made or written). When write or the
    // completion throws, the old bytes and the old length are put back and
    // the exception is rethrown; when putting them back fails as well,
    // RollbackFailure is thrown instead and the journal is kept for recovery.
    // Throws FileException when the file's old bytes cannot be read.
    std::optional<std::string> Write(BinaryFile& file, const std::vector<ByteRange>& ranges,
                                     ChangeDescription description,
                                     const std::function<void()>& write);

private:
    ClientFileOpener opener;
};

}  // namespace kestrel
