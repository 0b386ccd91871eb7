/*
 * Tests the rollback journal. A Transaction protects byte ranges of files and keeps their old
 * bytes in a journal under the JournalStore's directory; once committed, the journal becomes a
 * history entry that UndoNewest can put back. The tests cover commit and undo, rollback and
 * destruction without commit, and an I/O fault injected at every single BinaryFile call through a
 * seam hook. They also cover changes and undos killed in a child process and recovered afterwards,
 * undos refused because the file changed or the journal is damaged, history limits, the store
 * directory's location and mode, and a hand-built journal in an older record layout. The fixture
 * keeps the store under dir/state/kestrel and the user's files in a separate "world" directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>

#include "io/binary_file.h"
#include "io/file_exception.h"
#include "journal/journal_format.h"
#include "journal/journal_store.h"
#include "journal/transaction.h"
#include "support/crash_harness.h"
#include "support/journal_fixture.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Batch;
using test::Bytes;
using test::ChangeFiles;
using test::Ending;
using test::Patched;
using test::Pattern;
using test::Rounds;

class RollbackJournalTest : public ::testing::Test {
protected:
    // The store's directory is not created here. The world directory is, because Make writes
    // straight into it.
    RollbackJournalTest() : store(dir.Path() / "state" / "kestrel"), world(dir.Path() / "world") {
        std::filesystem::create_directory(world);
    }

    // Overwrites any earlier file of that name, so a loop can restore a file's bytes at the start
    // of each iteration.
    std::string Make(const std::string& name, const Bytes& bytes) {
        const std::string path = (world / name).string();
        test::WriteBytes(path, bytes);
        return path;
    }

    // Keeps only the names ending in ".journal" among those JournalNames lists for the store.
    std::vector<std::string> Journals() const {
        std::vector<std::string> names;
        for (const std::string& name : test::JournalNames(store)) {
            if (name.ends_with(".journal")) {
                names.push_back(name);
            }
        }
        return names;
    }

    test::TempDir dir;
    JournalStore store;
    std::filesystem::path world;
};

// Two files, the second growing, changed in two rounds that overlap.
Rounds TwoFileRounds() {
    return Rounds{
        {Batch{{100, Pattern(70000, 11)}, {140000, Pattern(300, 12)}}, Batch{{0, Pattern(64, 13)}}},
        {Batch{{60000, Pattern(50000, 14)}},
         Batch{{4000, Pattern(2000, 15)}, {60, Pattern(10, 16)}}},
    };
}

TEST_F(RollbackJournalTest, CommitKeepsTheChangeAndUndoPutsTheOldBytesBack) {
    struct Case {
        const char* name;
        std::size_t size;
        Rounds rounds;
        std::uint64_t bytesChanged;  // unique old bytes kept plus bytes added
    };
    // bytesChanged counts each old byte once plus every added byte. For "overlapping rounds" that
    // is 2000 (1000..3000), then 500 (3000..3500), then 200 old bytes (3800..4000) and 800 added
    // (4000..4800). For "only past the end", a 100-byte file written at 300..350 grows by 250, the
    // gap included.
    const std::vector<Case> cases = {
        {"inside the file",
         10000,
         {{Batch{{100, Pattern(500, 1)}, {5000, Pattern(1000, 2)}}}},
         1500},
        {"growing the file", 1000, {{Batch{{900, Pattern(600, 3)}}}}, 600},
        {"overlapping rounds",
         4000,
         {{Batch{{1000, Pattern(2000, 4)}}},
          {Batch{{1500, Pattern(2000, 5)}, {3800, Pattern(1000, 6)}}}},
         2000 + 500 + 200 + 800},
        {"beyond one record", 3 << 20, {{Batch{{10, Pattern(5 << 19, 7)}}}}, 5 << 19},
        {"only past the end", 100, {{Batch{{300, Pattern(50, 8)}}}}, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = Pattern(c.size, 99);
        const std::string path = Make("map0.mul", before);
        ChangeFiles(store, {path}, c.rounds, c.name);

        EXPECT_EQ(test::ReadBytes(path), Patched(before, c.rounds, 0));
        // Nothing is left beside the user's file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(world), {}), 1);
        const std::vector<HistoryEntry> history = store.ListHistory();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(
            history[0].description,
            (ChangeDescription{"test-change", c.name, CellRectangle::FromCorner(1, 2, 3, 4)}));
        EXPECT_EQ(history[0].bytesChanged, c.bytesChanged);
        ASSERT_EQ(history[0].files.size(), 1u);
        EXPECT_EQ(history[0].files[0].path, path);
        EXPECT_EQ(history[0].files[0].originalLength, c.size);
        EXPECT_EQ(history[0].files[0].newLength, Patched(before, c.rounds, 0).size());

        // A full undo removes the history entry and its journal, and leaves the file byte for byte
        // as before.
        const UndoOutcome undo = store.UndoNewest(path);
        EXPECT_EQ(undo.result, UndoOutcome::Result::Undone) << undo.reason;
        EXPECT_EQ(test::ReadBytes(path), before);
        EXPECT_TRUE(store.ListHistory().empty());
        EXPECT_TRUE(test::JournalNames(store).empty());
    }
}

TEST_F(RollbackJournalTest, RollbackRestoresBytesAndLengthOfEveryFile) {
    const Bytes map = Pattern(3 << 20, 1);
    const Bytes index = Pattern(5000, 2);
    // Each pass checks one ending of an uncommitted change: an explicit Rollback, or the
    // Transaction's destructor at the end of the block.
    for (const bool explicitly : {true, false}) {
        SCOPED_TRACE(explicitly ? "Rollback" : "destructor");
        const std::string mapPath = Make("map0.mul", map);
        const std::string indexPath = Make("staidx0.mul", index);
        {
            BinaryFile mapFile;
            BinaryFile indexFile;
            ASSERT_TRUE(mapFile.Open(mapPath, BinaryFile::Mode::ReadWriteExisting));
            ASSERT_TRUE(indexFile.Open(indexPath, BinaryFile::Mode::ReadWriteExisting));
            // Declared after both files, so the Transaction is destroyed first, while the files
            // are still open.
            Transaction change(store, ChangeDescription{"copy", "a change", std::nullopt});
            change.Protect(mapFile, 1000, 2 << 20);
            // The index has no protected range, yet its write at 7000, past its 5000 bytes, must
            // still be undone, length included.
            change.AddFile(indexFile);
            // Sealed before any write. From here on the one journal exists and the files may be
            // changed.
            change.Seal();
            const Bytes fresh = Pattern(2 << 20, 3);
            mapFile.Seek(1000);
            mapFile.Write(fresh.data(), fresh.size());
            indexFile.Seek(7000);
            indexFile.Write(fresh.data(), 100);
            EXPECT_EQ(Journals().size(), 1u);
            if (explicitly) {
                change.Rollback();
                EXPECT_EQ(change.CurrentState(), Transaction::State::RolledBack);
            }
        }
        EXPECT_EQ(test::ReadBytes(mapPath), map);
        EXPECT_EQ(test::ReadBytes(indexPath), index);
        EXPECT_TRUE(test::JournalNames(store).empty());
        EXPECT_TRUE(store.ListHistory().empty());
    }
}

// Fails the nth BinaryFile call of any kind (and every later one when
// sticky), remembering which path the failure was for. The opening of the
// user's files comes before the change and is spared.
class CallFaults {
public:
    CallFaults(long nth, bool sticky, std::string spared)
        : nth(nth), sticky(sticky), spared(std::move(spared)) {
        seam::SetFileFaultHook(&CallFaults::Hook, this);
    }
    ~CallFaults() { seam::SetFileFaultHook(nullptr, nullptr); }

    long calls = 0;
    std::set<std::string> failedPaths;

private:
    // Returning 0 lets the call go ahead, and returning ENOSPC makes it fail as if the disk were
    // full. Calls are counted only past the spared opens, so `calls` counts exactly the calls that
    // nth picks from.
    static int Hook(void* context, seam::FileCall call, const std::string& fullPath) {
        auto& self = *static_cast<CallFaults*>(context);
        // Only Open calls are spared, matched by path prefix. Reads, writes and other calls on the
        // user's files are still counted.
        if (call == seam::FileCall::Open && fullPath.starts_with(self.spared)) {
            return 0;
        }
        ++self.calls;
        // When not sticky, exactly one call fails and every later one succeeds, so any rollback
        // after the fault can work.
        if (self.calls == self.nth || (self.sticky && self.calls > self.nth)) {
            self.failedPaths.insert(fullPath);
            return ENOSPC;
        }
        return 0;
    }

    long nth;
    bool sticky;
    std::string spared;
};

TEST_F(RollbackJournalTest, AFaultAtAnyCallLeavesTheOldFilesOrTheWholeChange) {
    const Bytes map = Pattern(150000, 21);
    const Bytes index = Pattern(3000, 22);
    const Rounds rounds = TwoFileRounds();
    long nth = 1;
    // Each run fails a later call than the one before. The loop ends after the first run that made
    // fewer calls than nth, that is, the first run with no fault.
    for (bool faulted = true; faulted; ++nth) {
        SCOPED_TRACE("fault at call " + std::to_string(nth));
        const std::string mapPath = Make("map0.mul", map);
        const std::string indexPath = Make("staidx0.mul", index);
        bool failed = false;
        {
            CallFaults faults(nth, false, world.string());
            try {
                ChangeFiles(store, {mapPath, indexPath}, rounds, "faulted");
            } catch (const FileException& failure) {
                failed = true;
                // The message names the file whose call failed, as every
                // file message does.
                ASSERT_EQ(faults.failedPaths.size(), 1u);
                // A non-sticky fault fails one call, so there is exactly one path to name.
                const std::string& failedPath = *faults.failedPaths.begin();
                const std::string text = failure.what();
                EXPECT_TRUE(text == FileErrorText(FileErrorCause::DiskFull, failedPath) ||
                            text == FileErrorText(FileErrorCause::DiskFull, "") ||
                            text == FileErrorText(FileErrorCause::AccessDenied, failedPath))
                    << text;
            }
            // The nth call was reached, so this run did inject its fault.
            faulted = faults.calls >= nth;
        }
        if (failed) {
            EXPECT_EQ(test::ReadBytes(mapPath), map);
            EXPECT_EQ(test::ReadBytes(indexPath), index);
            EXPECT_TRUE(store.ListHistory().empty());
            EXPECT_TRUE(Journals().empty());
        } else {
            EXPECT_EQ(test::ReadBytes(mapPath), Patched(map, rounds, 0));
            EXPECT_EQ(test::ReadBytes(indexPath), Patched(index, rounds, 1));
            EXPECT_EQ(store.ListHistory().size(), 1u);
            ASSERT_EQ(store.UndoNewest().result, UndoOutcome::Result::Undone);
        }
        // Clears the history and journals so the next run starts from an empty store.
        std::filesystem::remove_all(store.Directory());
    }
    // A final nth above 40 means an unfaulted change made at least 39 counted calls, and each of
    // them was failed in its own run.
    EXPECT_GT(nth, 40);  // every call of the change was failed once
}

TEST_F(RollbackJournalTest, WhenRollingBackFailsTooRecoveryFinishesIt) {
    const Bytes map = Pattern(150000, 31);
    const Bytes index = Pattern(3000, 32);
    const Rounds rounds = TwoFileRounds();
    long nth = 1;
    for (bool faulted = true; faulted; ++nth) {
        SCOPED_TRACE("faults from call " + std::to_string(nth));
        const std::string mapPath = Make("map0.mul", map);
        const std::string indexPath = Make("staidx0.mul", index);
        bool failed = false;
        {
            // Sticky: every call from the nth on fails, including the ones the rollback makes, so
            // a journal may be left for recovery.
            CallFaults faults(nth, true, world.string());
            try {
                ChangeFiles(store, {mapPath, indexPath}, rounds, "faulted");
            } catch (const FileException&) {
                failed = true;
            }
            faulted = faults.calls >= nth;
        }
        // Runs after `faults` has gone out of scope and cleared the hook. Every journal left
        // behind must roll back without error.
        for (const RecoveryOutcome& outcome : store.RecoverAll()) {
            EXPECT_EQ(outcome.result, RecoveryOutcome::Result::RolledBack) << outcome.reason;
        }
        // A change whose commit was marked complete before the faults began
        // stays, even when the commit reported the failure of its last sync.
        const bool changed = test::ReadBytes(mapPath) != map;
        EXPECT_EQ(test::ReadBytes(mapPath), changed ? Patched(map, rounds, 0) : map);
        EXPECT_EQ(test::ReadBytes(indexPath), changed ? Patched(index, rounds, 1) : index);
        if (!failed) {
            EXPECT_TRUE(changed);
        }
        EXPECT_EQ(store.ListHistory().size(), changed ? 1u : 0u);
        // A second pass finds nothing more to recover.
        EXPECT_TRUE(store.RecoverAll().empty());
        std::filesystem::remove_all(store.Directory());
    }
}

// The report of a failed change: the files' old bytes back and the failure
// told with how they were left, or, when the journal cannot be read back,
// the journal named and kept.
TEST_F(RollbackJournalTest, ARollbackAfterAFailureTellsHowTheFilesWereLeft) {
    // In the damaged pass the journal's last byte is flipped before the rollback. The journal can
    // then not be read back, so the report must name it and the file stays kept.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged journal" : "intact journal");
        const Bytes old = Pattern(5000, 41);
        const std::string path = Make("map0.mul", old);
        BinaryFile file;
        ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
        Transaction change(store, ChangeDescription{"copy-map", "a test", {}});
        change.Protect(file, 100, 200);
        change.Seal();
        file.Seek(100);
        const Bytes written = Pattern(200, 42);
        file.Write(written.data(), written.size());
        if (damaged) {
            Bytes journal = test::ReadBytes(change.JournalPath());
            journal[journal.size() - 1] ^= 0xFF;
            test::WriteBytes(change.JournalPath(), journal);
        }
        const RollbackReport report =
            RollBackAfterFailure(change, "The copy failed", "the disk is full.", "Left as it was.");
        EXPECT_EQ(report.rolledBack, !damaged);
        if (damaged) {
            EXPECT_EQ(report.message.rfind("The copy failed (the disk is full.) and putting the "
                                           "old bytes back failed too (",
                                           0),
                      0u)
                << report.message;
            EXPECT_NE(report.message.find("the journal " + change.JournalPath() + " was kept"),
                      std::string::npos)
                << report.message;
            EXPECT_TRUE(std::filesystem::exists(change.JournalPath()));
        } else {
            EXPECT_EQ(report.message, "The copy failed: the disk is full. Left as it was.");
            EXPECT_EQ(test::ReadBytes(path), old);
        }
        // Closed before the store directory is removed for the next pass.
        file.Close();
        std::filesystem::remove_all(store.Directory());
    }
}

// A change whose program died after writing, before committing.
void Interrupt(const JournalStore& store, const std::vector<std::string>& paths,
               const Rounds& rounds) {
    // The child runs the change and exits with status 0 after writing but before committing. The
    // parent is left with an open journal and patched files.
    const test::ChildEnd end = test::RunInChild(
        [&] { ChangeFiles(store, paths, rounds, "interrupted", Ending::ExitProcess); });
    ASSERT_TRUE(end.exited && end.exitStatus == 0);
}

TEST_F(RollbackJournalTest, AnInterruptedChangeIsRolledBackThroughAnyPathOfItsFiles) {
    const Bytes map = Pattern(150000, 41);
    const Bytes index = Pattern(3000, 42);
    const Rounds rounds = TwoFileRounds();
    for (const char* way : {"hard link", "held file", "recover all"}) {
        SCOPED_TRACE(way);
        const std::string mapPath = Make("map0.mul", map);
        const std::string indexPath = Make("staidx0.mul", index);
        // The change's bytes are on disk, uncommitted, so recovery must still find the journal.
        Interrupt(store, {mapPath, indexPath}, rounds);
        ASSERT_EQ(test::ReadBytes(mapPath), Patched(map, rounds, 0));

        std::vector<RecoveryOutcome> outcomes;
        const std::string link = (world / "link.mul").string();
        if (way == std::string("hard link")) {
            // The hard link is a path the journal never recorded, so recovery must find the
            // journal by the file itself and not by its path.
            std::filesystem::create_hard_link(indexPath, link);
            outcomes = store.RecoverFile(link);
            // Removed so the next pass can create the link again.
            std::filesystem::remove(link);
        } else if (way == std::string("held file")) {
            BinaryFile held;
            ASSERT_TRUE(held.Open(mapPath, BinaryFile::Mode::ReadWriteExisting));
            outcomes = store.RecoverFile(held);
        } else {
            outcomes = store.RecoverAll();
        }
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].result, RecoveryOutcome::Result::RolledBack) << outcomes[0].reason;
        // The outcome lists the paths the change recorded, not the link it was reached through.
        EXPECT_EQ(outcomes[0].files, (std::vector<std::string>{mapPath, indexPath}));
        EXPECT_EQ(outcomes[0].description->summary, "interrupted");
        EXPECT_EQ(test::ReadBytes(mapPath), map);
        EXPECT_EQ(test::ReadBytes(indexPath), index);
        EXPECT_TRUE(test::JournalNames(store).empty());
    }
    // Another file's recovery leaves a journal alone.
    const std::string mapPath = Make("map0.mul", map);
    const std::string other = Make("map1.mul", map);
    // An interrupted change of map0.mul only. Recovering map1.mul must neither report nor remove
    // its journal.
    Interrupt(store, {mapPath}, {{Batch{{0, Pattern(10, 43)}}}});
    EXPECT_TRUE(store.RecoverFile(other).empty());
    EXPECT_EQ(Journals().size(), 1u);
}

TEST_F(RollbackJournalTest, UndoGoesBackOneChangeAtATimeNewestFirst) {
    const Bytes original = Pattern(50000, 51);
    const std::string path = Make("map0.mul", original);
    const std::string other = Make("map1.mul", original);
    std::vector<Bytes> states{original};
    // Three changes of map0.mul, at offsets 0, 1000 and 2000. states[i] holds the bytes before
    // step i, and the last element the bytes after step 2.
    for (std::uint32_t step = 0; step < 3; ++step) {
        const Rounds rounds{{Batch{{step * 1000u, Pattern(20000, 52 + step)}}}};
        ChangeFiles(store, {path}, rounds, "step " + std::to_string(step));
        states.push_back(Patched(states.back(), rounds, 0));
    }
    ChangeFiles(store, {other}, {{Batch{{0, Pattern(10, 60)}}}}, "other file");
    ASSERT_EQ(store.ListHistory().size(), 4u);
    // History is listed newest first, so the change of the other file comes first.
    EXPECT_EQ(store.ListHistory()[0].description.summary, "other file");

    for (int step = 2; step >= 0; --step) {
        // Skips the newer change of map1.mul, which does not touch this path.
        const UndoOutcome undo = store.UndoNewest(path);
        ASSERT_EQ(undo.result, UndoOutcome::Result::Undone) << undo.reason;
        EXPECT_EQ(undo.entry->description.summary, "step " + std::to_string(step));
        EXPECT_EQ(test::ReadBytes(path), states[static_cast<std::size_t>(step)]);
    }
    // With every change of this path undone, the next undo finds nothing and changes nothing.
    EXPECT_EQ(store.UndoNewest(path).result, UndoOutcome::Result::NothingToUndo);
    // Without a file, the newest change of all.
    const UndoOutcome last = store.UndoNewest();
    ASSERT_EQ(last.result, UndoOutcome::Result::Undone);
    EXPECT_EQ(test::ReadBytes(other), original);
    EXPECT_EQ(store.UndoNewest().result, UndoOutcome::Result::NothingToUndo);
}

// An undo stopped at each of its steps in turn (while keeping the bytes the
// change left, then while putting the old ones back) leaves both files as the
// change left them, the second one grown, and the change still undoable.
TEST_F(RollbackJournalTest, AStoppedUndoLeavesTheChangeInPlaceAndUndoable) {
    const Bytes map = Pattern(150000, 71);
    const Bytes index = Pattern(3000, 72);
    const Rounds rounds = TwoFileRounds();
    const std::string mapPath = Make("map0.mul", map);
    const std::string indexPath = Make("staidx0.mul", index);
    ChangeFiles(store, {mapPath, indexPath}, rounds, "stopped");
    const Bytes changedMap = Patched(map, rounds, 0);
    const Bytes changedIndex = Patched(index, rounds, 1);
    int stops = 0;
    // Each pass lets the undo be asked about stopping askedBeforeStop times, then stops it at the
    // next ask. The loop ends at the first pass where the undo finishes before that ask comes.
    for (int askedBeforeStop = 0;; ++askedBeforeStop) {
        SCOPED_TRACE("stopped at ask " + std::to_string(askedBeforeStop));
        int asked = 0;
        std::uint64_t lastDone = 0;
        std::uint64_t lastTotal = 0;
        const UndoOutcome undo = store.UndoNewest(
            mapPath,
            [&](std::uint64_t done, std::uint64_t total) {
                // Progress never goes backwards and never passes its total.
                EXPECT_GE(done, lastDone);
                EXPECT_LE(done, total);
                lastDone = done;
                lastTotal = total;
            },
            [&] { return asked++ >= askedBeforeStop; });
        if (undo.result == UndoOutcome::Result::Undone) {
            EXPECT_EQ(lastDone, lastTotal);
            break;
        }
        ++stops;
        ASSERT_EQ(undo.result, UndoOutcome::Result::Cancelled) << undo.reason;
        EXPECT_EQ(test::ReadBytes(mapPath), changedMap);
        EXPECT_EQ(test::ReadBytes(indexPath), changedIndex);
        ASSERT_EQ(store.ListHistory().size(), 1u);
        EXPECT_EQ(Journals().size(), 1u);
        // A cancelled undo leaves nothing to recover: the change is still a complete history
        // entry.
        EXPECT_TRUE(store.RecoverAll().empty());
    }
    // Stops in both phases: keeping (one step a file range) and putting back.
    EXPECT_GT(stops, 4);
    EXPECT_EQ(test::ReadBytes(mapPath), map);
    EXPECT_EQ(test::ReadBytes(indexPath), index);
    EXPECT_TRUE(test::JournalNames(store).empty());
}

// An undo that dies at any step leaves, once recovered, either the change
// (still undoable) or the files as they were before it; never a mix.
TEST_F(RollbackJournalTest, AnUndoThatDiesIsRecoveredWhole) {
    const Bytes map = Pattern(150000, 73);
    const Bytes index = Pattern(3000, 74);
    const Rounds rounds = TwoFileRounds();
    bool died = true;
    // Each pass kills the undo one ask later than the last. The loop ends at the first pass whose
    // undo finished before the deadly ask.
    for (int askedBeforeDeath = 0; died; ++askedBeforeDeath) {
        SCOPED_TRACE("died at ask " + std::to_string(askedBeforeDeath));
        // Each pass starts from a fresh store and fresh files, and makes the change again.
        std::filesystem::remove_all(store.Directory());
        const std::string mapPath = Make("map0.mul", map);
        const std::string indexPath = Make("staidx0.mul", index);
        ChangeFiles(store, {mapPath, indexPath}, rounds, "dying");
        const test::ChildEnd end = test::RunInChild([&] {
            int asked = 0;
            store.UndoNewest(mapPath, {}, [&] {
                if (asked++ >= askedBeforeDeath) {
                    ::_exit(3);
                }
                return false;
            });
        });
        ASSERT_TRUE(end.exited);
        died = end.exitStatus == 3;
        // Recovery of a dead undo has two acceptable results: the files as they were before the
        // change, or the change still in place.
        for (const RecoveryOutcome& outcome : store.RecoverAll()) {
            EXPECT_EQ(outcome.result, RecoveryOutcome::Result::RolledBack) << outcome.reason;
        }
        EXPECT_TRUE(store.RecoverAll().empty());
        const bool undone = test::ReadBytes(mapPath) == map;
        EXPECT_EQ(test::ReadBytes(mapPath), undone ? map : Patched(map, rounds, 0));
        EXPECT_EQ(test::ReadBytes(indexPath), undone ? index : Patched(index, rounds, 1));
        EXPECT_EQ(store.ListHistory().size(), undone ? 0u : 1u);
        if (!undone) {
            // If the change survived, it must still undo cleanly.
            EXPECT_EQ(store.UndoNewest(mapPath).result, UndoOutcome::Result::Undone);
            EXPECT_EQ(test::ReadBytes(mapPath), map);
        }
    }
}

TEST_F(RollbackJournalTest, UndoIsRefusedWhenTheFileChangedSince) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        const char* reason;
    };
    // The change wrote 1000..2000 of a 5000-byte file. The flipped byte at 1200 is one it wrote;
    // the other two cases change the length instead.
    const std::vector<Case> cases = {
        {"a changed byte", [](Bytes& bytes) { bytes[1200] ^= 1; }, "no longer holds"},
        {"a byte past the change's end", [](Bytes& bytes) { bytes.push_back(0); },
         "bytes long, not"},
        {"cut short", [](Bytes& bytes) { bytes.resize(1100); }, "bytes long, not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make("map0.mul", Pattern(5000, 71));
        ChangeFiles(store, {path}, {{Batch{{1000, Pattern(1000, 72)}}}}, "copy");
        Bytes edited = test::ReadBytes(path);
        c.edit(edited);
        test::WriteBytes(path, edited);

        const UndoOutcome undo = store.UndoNewest(path);
        // The undo is refused, and the user's edit and the history entry both stay.
        EXPECT_EQ(undo.result, UndoOutcome::Result::Refused);
        EXPECT_NE(undo.reason.find(path + " was changed after \"copy\""), std::string::npos)
            << undo.reason;
        EXPECT_NE(undo.reason.find(c.reason), std::string::npos) << undo.reason;
        EXPECT_EQ(test::ReadBytes(path), edited);
        EXPECT_EQ(store.ListHistory().size(), 1u);
        std::filesystem::remove_all(store.Directory());
    }
}

TEST_F(RollbackJournalTest, HistoryKeepsOnlyTheNewestChangesWithinItsLimits) {
    const std::string path = Make("map0.mul", Pattern(200000, 81));
    // Each journal holds 30000 old bytes and a little more.
    const std::uint64_t journalSize = 30000 + journal::kRecordsStart + 400;
    // One pass limits the number of operations to 3 with a huge byte limit. The other allows 20
    // operations but only two journals' worth of bytes.
    for (const HistoryLimits limits :
         {HistoryLimits{3, std::uint64_t{1} << 30}, HistoryLimits{20, 2 * journalSize}}) {
        // Uses the same directory as the fixture's store, so Journals() sees this store's files.
        const JournalStore bounded(store.Directory(), limits);
        for (std::uint32_t step = 0; step < 5; ++step) {
            ChangeFiles(bounded, {path}, {{Batch{{step * 100u, Pattern(30000, step)}}}},
                        "step " + std::to_string(step));
        }
        const std::vector<HistoryEntry> history = bounded.ListHistory();
        const std::size_t kept = limits.operations == 3 ? 3 : 2;
        ASSERT_EQ(history.size(), kept);
        for (std::size_t at = 0; at < kept; ++at) {
            // The oldest changes are the ones dropped: for kept = 3 the summaries are steps 4, 3
            // and 2.
            EXPECT_EQ(history[at].description.summary, "step " + std::to_string(4 - at));
        }
        EXPECT_EQ(Journals().size(), kept);
        std::filesystem::remove_all(store.Directory());
    }
}

// Flips one byte of a journal file at offset (from the end when negative).
void Damage(const std::string& path, std::int64_t offset) {
    Bytes bytes = test::ReadBytes(path);
    // A negative offset counts from the end, so -1 is the last byte.
    const auto at = static_cast<std::size_t>(
        offset < 0 ? static_cast<std::int64_t>(bytes.size()) + offset : offset);
    // XOR with 0x40 changes exactly one bit of the byte.
    bytes[at] ^= 0x40;
    test::WriteBytes(path, bytes);
}

TEST_F(RollbackJournalTest, ADamagedJournalIsReportedKeptAndNeverApplied) {
    const Bytes map = Pattern(100000, 91);
    const Rounds rounds{{Batch{{500, Pattern(40000, 92)}}}};
    struct Case {
        const char* name;
        std::int64_t offset;
        const char* damage;
    };
    // One offset falls in the old bytes and one in a file record, both past kRecordsStart; both
    // must fail their checksum. Offset 20 lies before the records and must leave the journal's
    // state unreadable.
    const std::vector<Case> cases = {
        {"old bytes", journal::kRecordsStart + 2000, "checksum does not match"},
        {"state", 20, "state cannot be read"},
        {"file record", journal::kRecordsStart + 80, "checksum does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Interrupted: recovery refuses to apply it.
        const std::string path = Make("map0.mul", map);
        Interrupt(store, {path}, rounds);
        ASSERT_EQ(Journals().size(), 1u);
        const std::string journalPath = (store.Directory() / Journals()[0]).string();
        Damage(journalPath, c.offset);
        const std::vector<RecoveryOutcome> outcomes = store.RecoverFile(path);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].result, RecoveryOutcome::Result::Damaged);
        EXPECT_NE(outcomes[0].reason.find(c.damage), std::string::npos) << outcomes[0].reason;
        // Recovery applies nothing from a damaged journal: the file keeps the interrupted change's
        // bytes and the journal is kept.
        EXPECT_EQ(test::ReadBytes(path), Patched(map, rounds, 0));
        EXPECT_EQ(Journals().size(), 1u);
        std::filesystem::remove_all(store.Directory());
    }
    // Complete: undo refuses it.
    const std::string path = Make("map0.mul", map);
    ChangeFiles(store, {path}, rounds, "copy");
    // A committed change damaged in its old bytes must make the undo refuse and leave both the
    // file and the journal as they are.
    Damage((store.Directory() / Journals()[0]).string(), journal::kRecordsStart + 2000);
    const UndoOutcome undo = store.UndoNewest(path);
    EXPECT_EQ(undo.result, UndoOutcome::Result::Refused);
    EXPECT_NE(undo.reason.find("checksum does not match"), std::string::npos) << undo.reason;
    EXPECT_EQ(test::ReadBytes(path), Patched(map, rounds, 0));
    EXPECT_EQ(Journals().size(), 1u);
}

TEST_F(RollbackJournalTest, JournalsLiveInThePrivateStateDirectory) {
    // The variable is saved and restored so the rest of the test run sees the environment
    // unchanged.
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const std::string saved = savedState != nullptr ? savedState : "";
    ::setenv("XDG_STATE_HOME", (dir.Path() / "xdg").c_str(), 1);
    // An absolute XDG_STATE_HOME is used with "kestrel" appended.
    EXPECT_EQ(JournalStore::DefaultDirectory(), dir.Path() / "xdg" / "kestrel");
    ::setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    // A relative value falls back to $HOME/.local/state/kestrel.
    EXPECT_EQ(JournalStore::DefaultDirectory(),
              std::filesystem::path(std::getenv("HOME")) / ".local" / "state" / "kestrel");
    if (savedState != nullptr) {
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_STATE_HOME");
    }

    ::umask(022);
    store.EnsureDirectory();
    // EnsureDirectory also created the missing parent, dir/state, and both must be private to the
    // owner.
    for (const std::filesystem::path& made : {store.Directory().parent_path(), store.Directory()}) {
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
}

// Journals written before the complete slot carried the change's result hold
// it in a Commit record after the old bytes: they stay undo history entries.
TEST_F(RollbackJournalTest, AJournalWithItsResultInACommitRecordIsStillUndone) {
    const Bytes before = Pattern(20000, 41);
    const std::string path = Make("map0.mul", before);
    Bytes after = before;
    std::copy_n(Pattern(3000, 42).begin(), 3000, after.begin() + 500);
    // The file on disk holds `after`, as the change would have left it.
    test::WriteBytes(path, after);

    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    journal::FileEntry entry{file.FullPath(), file.FileIdentity(), before.size()};
    journal::RecordBuffer records;
    journal::AppendDescription(records, ChangeDescription{"test-change", "older layout", {}},
                               journal::NowNs());
    journal::AppendFile(records, 0, entry);
    // The value BeginRecord returns is passed to FinishRecord to close this same record.
    const std::size_t range = records.BeginRecord(journal::RecordType::Range);
    // File index 0, matching the entry AppendFile added as 0.
    records.PutU32(0);
    records.PutU64(500);
    std::copy_n(before.begin() + 500, 3000, records.Extend(3000));
    records.FinishRecord(range);
    journal::Commit commit;
    commit.committedNs = journal::NowNs();
    commit.files.push_back(journal::FileResult{
        after.size(), journal::NewBytesCrc(file, {{500, 3000}}, before.size(), after.size())});
    journal::AppendCommit(records, commit);
    // Closed before the store reads and undoes the file.
    file.Close();

    store.EnsureDirectory();
    BinaryFile journalFile;
    ASSERT_TRUE(journalFile.Open((store.Directory() / "older.journal").string(),
                                 BinaryFile::Mode::CreateReadWrite));
    journalFile.Seek(static_cast<std::int64_t>(journal::kRecordsStart));
    journalFile.Write(records.Data(), records.Size());
    const std::uint64_t end = journal::kRecordsStart + records.Size();
    journal::WriteSlot(journalFile, 0, journal::Slot{journal::JournalState::Open, 1, end});
    journal::WriteSlot(journalFile, 1, journal::Slot{journal::JournalState::Complete, 2, end});
    journalFile.Close();

    const std::vector<HistoryEntry> history = store.ListHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].description.summary, "older layout");
    // 3000 old bytes and no growth.
    EXPECT_EQ(history[0].bytesChanged, 3000u);
    ASSERT_EQ(store.UndoNewest(path).result, UndoOutcome::Result::Undone);
    EXPECT_EQ(test::ReadBytes(path), before);
}

}  // namespace
}  // namespace kestrel
