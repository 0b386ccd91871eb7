#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/binary_file.h"
#include "journal/change_description.h"
#include "journal/journal_format.h"
#include "journal/journal_store.h"
#include "journal/new_bytes_tap.h"

namespace kestrel {

// One change to one or more open files that happens completely or not at all,
// kept in a rollback journal in a JournalStore:
//
//   Transaction change(store, description);
//   change.Protect(map, offset, length);   // for every range about to change
//   change.Seal();                         // the old bytes are now durable
//   ... write the ranges ...               // more Protect/Seal rounds allowed
//   change.Commit();                       // durable, complete, undoable
//
// No protected byte may be written, and no file lengthened, before the Seal
// that follows its Protect (or AddFile) has returned. Every write of the
// change goes through the BinaryFile objects given to it: the crc32 of the new
// bytes is taken as they are written, and read back only when the writes did
// not cover the protected ranges exactly once. A file must not be
// shortened during the change. When anything fails, Rollback (or the
// destructor) puts every old byte and the old lengths back. The files stay the
// caller's: the transaction moves their positions but never closes them.
class Transaction {
public:
    enum class State {
        Open,        // changes may be protected and written
        Committed,   // complete and durable: an entry of the undo history
        RolledBack,  // the files hold their old bytes and lengths again
        Failed,      // rolling back failed: the journal is kept for recovery
        Discarded,   // kept as written, with no journal and no undo history
    };

    Transaction(const JournalStore& store, ChangeDescription description);
    // Rolls back an open transaction, ignoring failures (the journal is then
    // kept, and recovery rolls it back later).
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes file part of the change: its path, device, inode and current
    // length are recorded (at the next Seal). Adding a file twice does
    // nothing. Throws FileException.
    void AddFile(BinaryFile& file);

    // Keeps the old values of the length bytes of file from offset (adding
    // the file first when needed). Only bytes that existed when the file was
    // added are kept, each once: rolling back cuts the file to its old length.
    // Throws FileException when the file cannot be read or the journal not
    // written (the message names the journal).
    void Protect(BinaryFile& file, std::uint64_t offset, std::uint64_t length);

    // The same, for a caller that holds the file's bytes already: oldBytes
    // are the file's bytes from offset (oldBytes.size() of them) as they are
    // now, and are kept instead of reading them again.
    void Protect(BinaryFile& file, std::uint64_t offset, std::span<const std::uint8_t> oldBytes);

    // Makes what was protected and added since the last Seal durable in the
    // journal (journal and directory synced). Does nothing when there is
    // nothing new. Throws FileException.
    void Seal();

    // Seals, makes the files durable, records their new lengths and a crc32
    // of the bytes the change wrote (read back from the files), and marks the
    // journal complete. Afterwards the oldest history beyond the store's
    // limits is removed. Throws FileException; the transaction is then still
    // open and must be rolled back.
    void Commit();

    // Writes the old bytes back, restores the old lengths, makes the files
    // durable and removes the journal. Does nothing when already rolled back.
    // Throws FileException, or JournalError when the journal read back is
    // damaged; the journal is then kept for recovery (state Failed).
    void Rollback();

    // Ends the change keeping what was written, as one that is never undone:
    // the files are made durable and the journal is removed, leaving no entry
    // in the undo history. Throws FileException; the transaction is then
    // still open and must be rolled back.
    void Discard();

    State CurrentState() const { return state; }
    // Bytes whose old values are kept, over all files.
    std::uint64_t ProtectedBytes() const { return protectedBytes; }
    // The journal's path once it is sealed, otherwise empty.
    const std::string& JournalPath() const { return journalPath; }

private:
    struct Member {
        BinaryFile* file = nullptr;
        journal::FileEntry entry;
        std::map<std::uint64_t, std::uint64_t> protectedSpans;        // start -> end
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // offset, length
        // Told of the writes after the file's first seal (in a stable place,
        // as the file points at it).
        std::unique_ptr<NewBytesTap> tap;
    };

    Member& MemberOf(BinaryFile& file);
    void ProtectRange(BinaryFile& file, std::uint64_t offset, std::uint64_t length,
                      const std::uint8_t* oldBytes);
    // oldBytes, when given, hold the bytes of [start, end).
    void ProtectSpan(std::uint32_t index, std::uint64_t start, std::uint64_t end,
                     const std::uint8_t* oldBytes);
    void Flush();
    void NextSlot(journal::JournalState journalState);
    // Takes the write taps and writeback hints off the files again.
    void ReleaseFiles() noexcept;
    void RequireOpen() const;

    const JournalStore& store;
    ChangeDescription description;
    std::int64_t createdNs = 0;
    std::vector<Member> members;
    journal::RecordBuffer pending;
    BinaryFile journalFile;
    std::string unsealedPath;
    std::string journalPath;
    std::uint64_t journalEnd = journal::kRecordsStart;
    std::uint64_t sealedEnd = 0;
    std::uint64_t sequence = 0;
    int slotIndex = 1;
    std::uint64_t protectedBytes = 0;
    bool unsealed = false;
    State state = State::Open;
};

// How a change that failed was rolled back, for the user.
struct RollbackReport {
    bool rolledBack = false;  // every file has its old bytes again
    // "FAILED: REASON LEFT_AS" when rolled back; when the rollback failed
    // too, "FAILED (REASON) and putting the old bytes back failed too (...);
    // the journal J was kept and the next open of the files finishes it."
    std::string message;
};

// Rolls change back after a failure whose text is reason. failed names what
// failed ("The transplant failed"); leftAs says how the files were left
// ("Every destination file was left as it was."). Never throws.
RollbackReport RollBackAfterFailure(Transaction& change, const std::string& failed,
                                    const std::string& reason, const std::string& leftAs);

}  // namespace kestrel
