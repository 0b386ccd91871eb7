/*
 * Tests BinaryFile's three open modes, the locks it takes on a file however the file is reached,
 * and its reads, writes and seeks at and past the end of the file. Each fixture gets a fresh
 * temporary directory and a path in it; WriteBytes and ReadBytes set up and check the file's
 * contents without going through BinaryFile. The last two tests check, apart from any file, the
 * message FileException builds for each cause and the cause it picks for an errno.
 */
#include "io/binary_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "io/file_exception.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using Mode = BinaryFile::Mode;

class BinaryFileTest : public ::testing::Test {
protected:
    TempDir dir;
    // dir is declared before file, so it is constructed first; file's initializer calls dir.File
    // and would otherwise use an unconstructed TempDir.
    std::string file = dir.File("data.mul");
};

TEST_F(BinaryFileTest, DataModeOpensAnExistingFileAndKeepsItsContents) {
    WriteBytes(file, {1, 2, 3});
    BinaryFile binary;
    ASSERT_TRUE(binary.Open(file, Mode::ReadWriteExisting));
    std::uint8_t buffer[3] = {};
    EXPECT_EQ(binary.Read(buffer, 3), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));
}

TEST_F(BinaryFileTest, DataModeNeverCreatesAMissingFile) {
    BinaryFile binary;
    EXPECT_FALSE(binary.Open(file, Mode::ReadWriteExisting));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(BinaryFileTest, TextModeCreatesAMissingFileAndEmptiesAnExistingOne) {
    BinaryFile created;
    ASSERT_TRUE(created.Open(file, Mode::CreateTruncate));
    // Closed before the reopen below, which another test shows would be refused while this object
    // still held the file.
    created.Close();
    EXPECT_TRUE(std::filesystem::exists(file));

    WriteBytes(file, {9, 9, 9});
    BinaryFile emptied;
    ASSERT_TRUE(emptied.Open(file, Mode::CreateTruncate));
    // Checked while emptied is still open, so the truncation must happen in Open itself.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(BinaryFileTest, NeitherModeOpensADirectoryOrAnEmptyPath) {
    for (const Mode mode : {Mode::ReadWriteExisting, Mode::CreateTruncate, Mode::ReadOnlyShared}) {
        BinaryFile directory;
        EXPECT_FALSE(directory.Open(dir.Path().string(), mode));
        BinaryFile empty;
        EXPECT_FALSE(empty.Open("", mode));
    }
}

// The same file reached by its own path, by a symbolic link and by a hard link:
// each second open must fail while the first holds it, and succeed after.
TEST_F(BinaryFileTest, AFileIsOpenOnlyOnceWhicheverPathReachesIt) {
    WriteBytes(file, {7});
    const std::string symbolic = dir.File("symbolic.mul");
    const std::string hard = dir.File("hard.mul");
    std::filesystem::create_symlink(file, symbolic);
    std::filesystem::create_hard_link(file, hard);

    // first always opens in ReadWriteExisting, and the retry on again also uses ReadWriteExisting,
    // so a CreateTruncate open never succeeds here and nothing should empty the file.
    for (const std::string& second : {file, symbolic, hard}) {
        for (const Mode mode : {Mode::ReadWriteExisting, Mode::CreateTruncate}) {
            BinaryFile first;
            ASSERT_TRUE(first.Open(file, Mode::ReadWriteExisting));
            BinaryFile again;
            EXPECT_FALSE(again.Open(second, mode)) << second;
            first.Close();
            // The same object whose Open was refused opens once first is closed, so a failed Open
            // leaves the object usable.
            EXPECT_TRUE(again.Open(second, Mode::ReadWriteExisting)) << second;
        }
    }
    // Only a refused CreateTruncate open could have emptied the file, so a truncation must not
    // happen before the lock check.
    EXPECT_EQ(ReadBytes(file), (Bytes{7})) << "a refused text-mode open emptied the file";
}

// Readers share a file; a writer and a reader keep each other out, whichever
// came first. A reader cannot write, and never creates a file.
TEST_F(BinaryFileTest, ReadOnlyOpensShareTheFileAndKeepWritersOut) {
    WriteBytes(file, {1, 2, 3});
    BinaryFile missing;
    EXPECT_FALSE(missing.Open(dir.File("missing.mul"), Mode::ReadOnlyShared));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.mul")));
    {
        BinaryFile reader;
        BinaryFile other;
        ASSERT_TRUE(reader.Open(file, Mode::ReadOnlyShared));
        EXPECT_TRUE(other.Open(file, Mode::ReadOnlyShared));
        for (const Mode mode : {Mode::ReadWriteExisting, Mode::CreateTruncate}) {
            BinaryFile writer;
            EXPECT_FALSE(writer.Open(file, mode));
            // OpenError keeps the errno of the failed open; EWOULDBLOCK means the lock is held
            // elsewhere and the open does not wait for it.
            EXPECT_EQ(writer.OpenError(), EWOULDBLOCK);
        }
        std::uint8_t bytes[3] = {};
        EXPECT_EQ(reader.Read(bytes, 3), 3u);
        EXPECT_EQ(bytes[2], 3);
        // A reader gets a FileException on writing, not a short count.
        EXPECT_THROW(reader.Write(bytes, 1), FileException);
    }
    // Both readers were released when their scope closed, so this writer is admitted.
    BinaryFile writer;
    ASSERT_TRUE(writer.Open(file, Mode::ReadWriteExisting));
    BinaryFile reader;
    EXPECT_FALSE(reader.Open(file, Mode::ReadOnlyShared));
    EXPECT_EQ(reader.OpenError(), EWOULDBLOCK);
    EXPECT_EQ(ReadBytes(file), (Bytes{1, 2, 3}));
}

TEST_F(BinaryFileTest, AShortReadReturnsWhatItGotAndLeavesTheRestOfTheBuffer) {
    WriteBytes(file, {1, 2, 3, 4, 5});
    BinaryFile binary;
    ASSERT_TRUE(binary.Open(file, Mode::ReadWriteExisting));
    // 0xAA marks bytes that Read never touched.
    std::uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    binary.Seek(3);
    // From position 3 of a 5-byte file only bytes 4 and 5 remain: 2 of the 4 asked for.
    EXPECT_EQ(binary.Read(buffer, 4), 2u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{4, 5, 0xAA, 0xAA}));
    // A seek past the end is allowed; the read there returns 0 and leaves the buffer as it was.
    binary.Seek(100);
    EXPECT_EQ(binary.Read(buffer, 4), 0u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{4, 5, 0xAA, 0xAA}));
}

TEST_F(BinaryFileTest, AWritePastTheEndLengthensTheFile) {
    WriteBytes(file, {1, 2});
    BinaryFile binary;
    ASSERT_TRUE(binary.Open(file, Mode::ReadWriteExisting));
    const std::uint8_t bytes[2] = {8, 9};
    // Seek 5 and a 2-byte write on a 2-byte file give length 5 + 2 = 7, with positions 2 to 4
    // filled with zeros.
    binary.Seek(5);
    binary.Write(bytes, 2);
    EXPECT_EQ(binary.Length(), 7u);
    binary.Close();
    EXPECT_EQ(ReadBytes(file), (Bytes{1, 2, 0, 0, 0, 8, 9}));
}

TEST_F(BinaryFileTest, ASeekToANegativePositionFailsOnAnUnnamedFile) {
    WriteBytes(file, {1});
    BinaryFile binary;
    ASSERT_TRUE(binary.Open(file, Mode::ReadWriteExisting));
    try {
        binary.Seek(-7);
        FAIL() << "no exception";
    } catch (const FileException& failure) {
        EXPECT_EQ(failure.Cause(), FileErrorCause::BadSeek);
        // The expected text names an unnamed file although Open was given a path, and unlike the
        // other causes it ends without a period.
        EXPECT_STREQ(failure.what(), "Seek failed on an unnamed file");
    }
}

TEST_F(BinaryFileTest, AWriteToAFullDiskNamesTheFileWithTheDiskFullText) {
    BinaryFile full;
    // On Linux /dev/full opens and takes a truncation, but every write to it fails with ENOSPC,
    // which maps to DiskFull.
    ASSERT_TRUE(full.Open("/dev/full", Mode::CreateTruncate));
    const char text[] = "SECTION";
    try {
        // sizeof text counts the terminating NUL, so 7 bytes are written.
        full.Write(text, sizeof text - 1);
        FAIL() << "no exception";
    } catch (const FileException& failure) {
        EXPECT_EQ(failure.Cause(), FileErrorCause::DiskFull);
        EXPECT_STREQ(failure.what(), "Disk full while accessing /dev/full.");
    }
}

TEST_F(BinaryFileTest, ARelativePathIsResolvedAgainstTheCurrentDirectory) {
    // The operating system resolves "sub/.." only if sub exists.
    std::filesystem::create_directory(dir.Path() / "sub");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    BinaryFile binary;
    const bool opened = binary.Open("sub/../items.wsc", Mode::CreateTruncate);
    // The previous directory is restored before any ASSERT, since a failing ASSERT returns at once
    // and would leave the process in the temporary directory.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "items.wsc"));
    // The full path that a failed write names.
    EXPECT_EQ(binary.FullPath(), (dir.Path() / "items.wsc").string());
}

TEST_F(BinaryFileTest, CloseReleasesTheFileAndTheObjectCanBeClosedTwice) {
    WriteBytes(file, {1});
    BinaryFile binary;
    ASSERT_TRUE(binary.Open(file, Mode::ReadWriteExisting));
    binary.Close();
    // The second Close must neither throw nor reopen.
    EXPECT_FALSE(binary.IsOpen());
    binary.Close();
    BinaryFile again;
    // A new object is admitted, so Close released the lock.
    EXPECT_TRUE(again.Open(file, Mode::ReadWriteExisting));
}

TEST(FileExceptionTest, TheTextFollowsTheCauseAndNamesTheFileOrAnUnnamedFile) {
    const struct {
        FileErrorCause cause;
        const char* name;
        const char* text;
    } cases[] = {
        {FileErrorCause::Generic, "/a/b", "An unknown error occurred while accessing /a/b."},
        {FileErrorCause::FileNotFound, "/a/b", "/a/b was not found."},
        {FileErrorCause::AccessDenied, "", "Access to an unnamed file was denied."},
        {FileErrorCause::BadSeek, "", "Seek failed on an unnamed file"},
        {FileErrorCause::HardIo, "",
         "A hardware I/O error was reported while accessing an unnamed file."},
        {FileErrorCause::DiskFull, "/x/items.wsc", "Disk full while accessing /x/items.wsc."},
        {FileErrorCause::EndOfFile, "",
         "An attempt was made to access an unnamed file past its end."},
    };
    // An empty name is written as "an unnamed file" within the sentence.
    for (const auto& row : cases) {
        EXPECT_EQ(FileException(row.cause, row.name).what(), std::string(row.text));
    }
}

TEST(FileExceptionTest, AFullDiskOrAFileSizeLimitGivesTheDiskFullCause) {
    for (const int error : {ENOSPC, EDQUOT, EFBIG}) {
        EXPECT_EQ(FileException::CauseFromErrno(error), FileErrorCause::DiskFull) << error;
    }
    EXPECT_EQ(FileException::CauseFromErrno(EIO), FileErrorCause::HardIo);
    EXPECT_EQ(FileException::CauseFromErrno(EACCES), FileErrorCause::AccessDenied);
    // An errno not listed here, such as EXDEV, falls back to Generic.
    EXPECT_EQ(FileException::CauseFromErrno(EXDEV), FileErrorCause::Generic);
}

}  // namespace
}  // namespace kestrel
