/*
 * Tests of the undo and recover commands, called directly rather than through the full command
 * line. The fixture points XDG_STATE_HOME at a temporary state directory, restoring the earlier
 * value afterwards, and writes map1.mul filled with a known pattern. test::ChangeFiles records a
 * change to that file in the journal store the commands also use, so undo can list and reverse it.
 * Recover is exercised by running the change in a child process that exits mid-change, with and
 * without a corrupted journal.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "cli/recover_command.h"
#include "cli/undo_command.h"
#include "journal/journal_format.h"
#include "journal/journal_store.h"
#include "support/crash_harness.h"
#include "support/journal_fixture.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Batch;
using test::Bytes;
using test::Pattern;
using test::Rounds;

// Exit status and the text written to each stream by one command.
struct CommandRun {
    int status = 0;
    std::string out;
    std::string err;
};

// Works for any command callable with (arguments, out, err) returning the exit status.
template <typename Command>
CommandRun Call(Command command, const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    CommandRun run;
    run.status = command(arguments, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The commands find the journals through XDG_STATE_HOME, set to a temporary
// directory for each test.
class UndoCommandTest : public ::testing::Test {
protected:
    // The previous XDG_STATE_HOME is saved before it is overwritten, so the destructor can restore
    // it.
    UndoCommandTest() {
        const char* saved = std::getenv("XDG_STATE_HOME");
        hadState = saved != nullptr;
        savedState = hadState ? saved : "";
        ::setenv("XDG_STATE_HOME", (dir.Path() / "state").c_str(), 1);
        map = dir.File("map1.mul");
        test::WriteBytes(map, old);
    }
    // Restores the variable, or removes it if it was unset, so later tests see the original
    // environment.
    ~UndoCommandTest() override {
        if (hadState) {
            ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }

    // Built from DefaultDirectory each time, so it reaches the same journals the commands find
    // through XDG_STATE_HOME.
    JournalStore Store() const { return JournalStore(JournalStore::DefaultDirectory()); }

    test::TempDir dir;
    bool hadState = false;
    std::string savedState;
    std::string map;
    // The file's contents before any change, and one round of one batch whose 3000 bytes appear as
    // the size in the listing.
    const Bytes old = Pattern(20000, 1);
    const Rounds rounds{{Batch{{100, Pattern(3000, 2)}}}};
};

TEST_F(UndoCommandTest, ListsAndUndoesTheNewestChange) {
    // Before any change the listing reports an empty history.
    EXPECT_EQ(Call(RunUndo, {"undo", "--list"}).out, "The undo history is empty.\n");
    test::ChangeFiles(Store(), {map}, rounds, "copy of 3 x 4 cells");

    const CommandRun list = Call(RunUndo, {"undo", "--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("  test-change  " + map +
                            "  cells 1,2 3x4  3000 bytes  copy of 3 x 4 cells\n"),
              std::string::npos)
        << list.out;

    // Undoing by path restores the file's original bytes.
    const CommandRun undo = Call(RunUndo, {"undo", map});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.out.find("Undid test-change \"copy of 3 x 4 cells\""), std::string::npos)
        << undo.out;
    EXPECT_EQ(test::ReadBytes(map), old);

    // The only change is gone, so a second undo for the same path fails with status 1.
    const CommandRun again = Call(RunUndo, {"undo", map});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "kestrel-cli: nothing to undo for " + map + "\n");
}

TEST_F(UndoCommandTest, RefusesToUndoOverAnotherProgramsChange) {
    test::ChangeFiles(Store(), {map}, rounds, "copy");
    Bytes edited = test::ReadBytes(map);
    // Flipping one bit means the file no longer holds what the change wrote; undo must refuse and
    // leave the edit in place.
    edited[200] ^= 1;
    test::WriteBytes(map, edited);
    const CommandRun undo = Call(RunUndo, {"undo"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, "kestrel-cli: cannot undo \"copy\": " + map +
                            " was changed after \"copy\": it no longer holds what that change "
                            "wrote\n");
    EXPECT_EQ(test::ReadBytes(map), edited);
}

TEST_F(UndoCommandTest, RecoverRestoresInterruptedChangesAndReportsDamagedJournals) {
    EXPECT_EQ(Call(RunRecover, {"recover"}).out, "Nothing to recover.\n");
    // Runs once with an intact journal and once with one bit flipped 1000 bytes into its records.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "intact");
        // Rewritten each pass so the damaged pass also starts from the original bytes.
        test::WriteBytes(map, old);
        const test::ChildEnd end = test::RunInChild(
            [&] { test::ChangeFiles(Store(), {map}, rounds, "copy", test::Ending::ExitProcess); });
        ASSERT_TRUE(end.exited);
        std::string journalPath;
        // Takes the last journal the directory lists.
        for (const auto& entry : std::filesystem::directory_iterator(Store().Directory())) {
            journalPath = entry.path().string();
        }
        if (damaged) {
            Bytes bytes = test::ReadBytes(journalPath);
            bytes[journal::kRecordsStart + 1000] ^= 1;
            test::WriteBytes(journalPath, bytes);
        }
        const CommandRun recover = Call(RunRecover, {"recover"});
        // A checksum failure leaves the map changed and keeps the journal; intact, the file is
        // restored to its original bytes.
        if (damaged) {
            EXPECT_EQ(recover.status, 1);
            EXPECT_EQ(recover.err, "kestrel-cli: could not roll back the change \"copy\" of " +
                                       map + " (journal " + journalPath +
                                       "): the journal cannot be used: a record's checksum does "
                                       "not match; it was not applied and was kept\n");
            EXPECT_NE(test::ReadBytes(map), old);
            EXPECT_TRUE(std::filesystem::exists(journalPath));
        } else {
            EXPECT_EQ(recover.status, 0) << recover.err;
            EXPECT_EQ(
                recover.out,
                "Restored " + map + " to what it held before the interrupted change \"copy\".\n");
            EXPECT_EQ(test::ReadBytes(map), old);
        }
    }
}

TEST_F(UndoCommandTest, RejectsBadCommandLines) {
    // --list with a path, two paths and an unknown option are all usage errors with status 2;
    // recover accepts no arguments.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"undo", "--list", map}, {"undo", "a", "b"}, {"undo", "--all"}}) {
        EXPECT_EQ(Call(RunUndo, arguments).status, 2);
    }
    EXPECT_EQ(Call(RunRecover, {"recover", "x"}).status, 2);
}

}  // namespace
}  // namespace kestrel
