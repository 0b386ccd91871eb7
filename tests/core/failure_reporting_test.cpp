// Failures that used to be dropped, end the program or be reported with the
// wrong reason or without the file's name.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "drawing/split_rows.h"
#include "formats/map_store.h"
#include "formats/uop_file.h"
#include "io/byte_order.h"
#include "io/client_file_error.h"
#include "io/binary_file.h"
#include "io/file_exception.h"
#include "journal/journal_store.h"
#include "journal/transaction.h"
#include "sample/sample_radar_colors.h"
#include "sample/sample_world.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::TempDir;

// Makes every call of one kind fail with error for the paths that start with
// prefix.
class FailCalls {
public:
    FailCalls(seam::FileCall call, std::string prefix, int error)
        : call(call), prefix(std::move(prefix)), error(error) {
        seam::SetFileFaultHook(&FailCalls::Hook, this);
    }
    ~FailCalls() { seam::SetFileFaultHook(nullptr, nullptr); }

private:
    static int Hook(void* context, seam::FileCall call, const std::string& fullPath) {
        const auto& self = *static_cast<const FailCalls*>(context);
        return call == self.call && fullPath.starts_with(self.prefix) ? self.error : 0;
    }
    seam::FileCall call;
    std::string prefix;
    int error;
};

std::string Absolute(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

// Whichever half of the rows fails, the failure reaches the caller, who can
// report it, instead of ending the program.
TEST(SplitRowsTest, AFailureOfEitherHalfReachesTheCallerOnceBothHaveEnded) {
    constexpr int kRows = 8;
    for (const int failingRow : {0, kRows / 2}) {
        SCOPED_TRACE(failingRow);
        std::atomic<int> rowsDone{0};
        EXPECT_THROW(SplitRows(kRows, kThreadedPixels,
                               [&](int first, int end) {
                                   if (first == failingRow) {
                                       throw std::bad_alloc();
                                   }
                                   rowsDone += end - first;
                               }),
                     std::bad_alloc);
        EXPECT_EQ(rowsDone, kRows / 2) << "the other half did not run to its end";
    }
    EXPECT_THROW(SplitRows(kRows, kThreadedPixels,
                           [](int first, int) {
                               throw std::runtime_error(first == 0 ? "first" : "second");
                           }),
                 std::runtime_error);
}

// A journal that cannot be created is reported with the reason the system
// gave, not always as "access denied".
TEST(JournalFailureTest, AJournalThatCannotBeCreatedIsReportedWithItsOwnReason) {
    TempDir dir;
    const std::string path = dir.File("map0.mul");
    test::WriteBytes(path, test::Bytes(1000, 7));
    const std::filesystem::path journals = dir.Path() / "journals";
    JournalStore store(journals);
    store.EnsureDirectory();
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadWriteExisting));
    struct Case {
        int error;
        const char* text;
    };
    for (const Case& c : {Case{EMFILE, "could not be opened because there are too many open files."},
                          Case{ENOSPC, "Disk full while accessing "}}) {
        SCOPED_TRACE(c.text);
        FailCalls fail(seam::FileCall::Open, Absolute(journals), c.error);
        Transaction change(store, ChangeDescription{"copy", "a change", std::nullopt});
        change.Protect(file, 0, 100);
        try {
            change.Seal();
            ADD_FAILURE() << "the journal was created";
        } catch (const FileException& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.text), std::string::npos)
                << failure.what();
            EXPECT_TRUE(failure.Path().starts_with(Absolute(journals))) << failure.Path();
        }
    }
}

// The sample writers give the reason of the open that failed, whatever errno
// holds by the time the message is made.
TEST(SampleFailureTest, AFileThatCannotBeCreatedIsReportedWithTheOpensReason) {
    TempDir dir;
    const std::string reason = std::generic_category().message(EMFILE);
    const std::function<void()> writers[] = {
        [&] { WriteSampleWorld(dir.Path(), SampleWorldOptions{.blockColumns = 1}); },
        [&] { WriteSampleRadarColors(dir.Path()); },
    };
    for (const auto& write : writers) {
        FailCalls fail(seam::FileCall::Open, Absolute(dir.Path()), EMFILE);
        try {
            write();
            ADD_FAILURE() << "the file was created";
        } catch (const SampleWorldError& failure) {
            EXPECT_TRUE(std::string(failure.what()).ends_with(": " + reason)) << failure.what();
            EXPECT_EQ(failure.Reason(), reason);
            EXPECT_TRUE(failure.Path().starts_with(dir.Path().string())) << failure.Path();
        }
    }
}

// A failed read, seek, length or close keeps its classic text but names the
// file and the reason in the details; a lock held elsewhere is told in words.
TEST(FileFailureTest, ReadFailuresNameTheFileInTheDetailsWithTheReasonInWords) {
    TempDir dir;
    const std::string path = dir.File("map0.mul");
    test::WriteBytes(path, test::Bytes(100, 1));
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::ReadOnlyShared));
    std::uint8_t byte = 0;
    struct Case {
        seam::FileCall call;
        std::function<void()> run;
        const char* text;
    };
    const Case cases[] = {
        {seam::FileCall::Read, [&] { file.Read(&byte, 1); },
         "A hardware I/O error was reported while accessing an unnamed file."},
        {seam::FileCall::Seek, [&] { file.Seek(5); },
         "A hardware I/O error was reported while accessing an unnamed file."},
        {seam::FileCall::Length, [&] { file.Length(); },
         "A hardware I/O error was reported while accessing an unnamed file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FailCalls fail(c.call, Absolute(path), EIO);
        try {
            c.run();
            ADD_FAILURE() << "the call did not fail";
        } catch (const FileException& failure) {
            EXPECT_STREQ(failure.what(), c.text);
            EXPECT_EQ(failure.Path(), Absolute(path));
            EXPECT_EQ(FailureDetails(failure),
                      Absolute(path) + ": " + std::generic_category().message(EIO));
        }
    }
    // A write names the file in its text already: no details repeat it.
    const FileException write = FileException::FromErrno(ENOSPC, Absolute(path));
    EXPECT_EQ(std::string(write.what()), "Disk full while accessing " + Absolute(path) + ".");
    EXPECT_EQ(FailureDetails(write), "");

    BinaryFile writer;
    EXPECT_FALSE(writer.Open(path, BinaryFile::Mode::ReadWriteExisting));
    EXPECT_EQ(ReasonFromErrno(writer.OpenError()), "it is open in another program");
}

// A damaged .uop is named as the user gave it, not by a path of Kestrel's
// making.
TEST(ClientFileMessageTest, ADamagedUopIsNamedAsGiven) {
    TempDir dir;
    const std::string path = dir.File("map0LegacyMUL.uop");
    test::Bytes bytes(64, 0xFF);
    StoreU32Le(bytes.data(), kUopMagic);
    test::WriteBytes(path, bytes);
    const std::string given = std::filesystem::relative(path).string();
    ASSERT_NE(given, Absolute(path));
    MapStore map;
    try {
        map.Open(given, MapStoreOptions{});
        ADD_FAILURE() << "the damaged .uop was opened";
    } catch (const ClientFileError& failure) {
        EXPECT_TRUE(std::string(failure.what()).starts_with(given + ": ")) << failure.what();
        EXPECT_EQ(failure.Path(), given);
    }
}

}  // namespace
}  // namespace kestrel
