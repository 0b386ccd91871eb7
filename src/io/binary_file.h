#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// The program's handle on one open file: absolute seeks, reads that may come
// up short at the end of the file, writes that store everything or throw.
// Nothing is buffered, so what was written before a failure stays written.
//
// Every file opened for writing is held under an exclusive lock, so such a
// file can be open only once at a time: a second open of the same file,
// through any path, by this or another process of the program, fails. A file
// opened read-only is held under a shared lock: any number of read-only opens
// may hold it together, and they keep out every open for writing (and are
// kept out by one).
class BinaryFile {
public:
    // Told of every write that succeeded whole, with the bytes written and
    // where they went, and of every change of length made through Truncate.
    class WriteTap {
    public:
        virtual void Written(std::uint64_t offset, const std::uint8_t* bytes,
                             std::size_t count) = 0;
        // The file was given the length length.
        virtual void Truncated(std::uint64_t length) = 0;

    protected:
        ~WriteTap() = default;
    };

    enum class Mode {
        // Read and write access; the file must exist and keeps its contents.
        ReadWriteExisting,
        // Write access only; the file is created, or emptied if it exists. The
        // lock is taken before the file is emptied, so a file that is open
        // elsewhere is never emptied.
        CreateTruncate,
        // Read and write access; the file is created, or emptied if it
        // exists, as for CreateTruncate. The file is held under the lock
        // from its creation on, with no moment at which another program could
        // take it for one nobody holds.
        CreateReadWrite,
        // Read access only, under the shared lock; the file must exist. It
        // may lie in a directory or on a file system the user cannot write.
        // Writes, Truncate and RenameTo fail.
        ReadOnlyShared,
    };

    BinaryFile() = default;
    ~BinaryFile();  // closes a file still held, ignoring any failure
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Opens path, exactly as given (relative to the current directory), in
    // mode. Returns false when the file cannot be opened, and keeps the reason
    // for OpenError; never throws.
    bool Open(const std::string& path, Mode mode) noexcept;

    // Open, refusing anything but a regular file: a pipe, device or socket
    // gives false with OpenError() kNotRegularFileError (see file_error.h).
    bool OpenRegular(const std::string& path, Mode mode) noexcept;

    // Why the last Open failed, as an errno value (EISDIR for a directory,
    // EWOULDBLOCK for a file held elsewhere); 0 after a successful one.
    int OpenError() const noexcept { return openError; }

    bool IsOpen() const noexcept { return descriptor >= 0; }

    // The absolute path of the open file, as formed when it was opened.
    const std::string& FullPath() const noexcept { return fullPath; }

    // The file's current length in bytes. Throws FileException on failure.
    std::uint64_t Length() const;

    // Moves to position bytes from the start. A position past the end is
    // allowed; a negative one throws FileException (seek failed).
    void Seek(std::int64_t position);

    // Reads up to count bytes at the current position; returns how many were
    // read, fewer only at the end of the file. Bytes of buffer beyond those
    // read are left untouched. Throws FileException when the system refuses.
    std::size_t Read(void* buffer, std::size_t count);

    // Writes all count bytes at the current position, lengthening the file as
    // needed. Throws FileException naming the file's full path when the
    // system refuses or stores fewer bytes (then with the disk-full cause).
    void Write(const void* buffer, std::size_t count);

    // Makes everything written to the file so far durable (its data and the
    // length needed to read it back) before returning. Throws FileException
    // naming the file's full path when the system reports a failure.
    void Sync();

    // From now on, after every bytes bytes written, asks the system to start
    // writing the file's dirty pages to the disk without waiting for them
    // (0, the default, never asks). A hint only: the disk then works while
    // the program goes on, so that the Sync that follows finds less to do.
    // Nothing is made durable by it, and a refusal is not reported.
    void StartWritebackEvery(std::uint64_t bytes) noexcept;

    // Tells the system that the file's bytes, once synced, will not be read
    // again soon: its clean cached pages are let go (a hint only). The memory
    // then serves the next writes instead of keeping a copy nobody reads.
    void DropCachedPages() noexcept;

    // Tells tap of every write from now on (nullptr: no one). The tap must
    // outlive its use.
    void SetWriteTap(WriteTap* tap) noexcept { writeTap = tap; }

    // Sets the file's length in bytes, cutting it or extending it with zero
    // bytes. Throws FileException naming the file's full path on failure.
    void Truncate(std::uint64_t length);

    // The device and inode number of the open file: the same for every path
    // (hard link, symbolic link, relative form) that names it. Throws
    // FileException on failure.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity FileIdentity() const;

    // Gives the open file the name newPath (replacing a file of that name in
    // the same file system); FullPath() follows. Throws FileException naming
    // the file's old full path on failure.
    void RenameTo(const std::string& newPath);

    // Releases the file. The object is closed afterwards even when the system
    // reports a failure, which throws FileException.
    void Close();

private:
    int descriptor = -1;
    // Regular files and block devices are read and written at position
    // (pread, pwrite: no seek call of their own); anything else at the
    // system's file offset, as a stream.
    bool positioned = false;
    std::uint64_t position = 0;
    int openError = 0;
    std::string fullPath;
    std::uint64_t writebackEvery = 0;
    std::uint64_t writtenSinceWriteback = 0;
    WriteTap* writeTap = nullptr;
};

// Makes the creation, renaming and removal of entries of the directory at path
// durable. Throws FileException naming path on failure.
void SyncDirectory(const std::string& path);

// Removes the file at path. Throws FileException naming path on failure.
void RemoveFile(const std::string& path);

// Creates the directory at path with permissions mode (less the umask).
// Returns true when it was created, false when something of that name exists
// already. Throws FileException naming path on any other failure.
bool MakeDirectory(const std::string& path, unsigned mode);

// Test seam: lets tests make a BinaryFile system call fail as if the system had
// refused it, to reach the failure paths that real files rarely take (a read
// error in the middle of a copy, a close that reports a lost write). Unused, it
// costs one load and one branch per system call.
namespace seam {

// The system calls that BinaryFile makes for a file.
// Sync covers SyncDirectory too, Remove is RemoveFile, MakeDirectory is
// MakeDirectory; FileIdentity counts as Length (the same status call).
enum class FileCall {
    Open, Length, Seek, Read, Write, Close, Sync, Truncate, Rename, Remove, MakeDirectory
};

// Called before each such call with the file's full path (every method that
// makes one of these calls consults it). Returning 0 lets the call go ahead;
// any other value is taken as the errno the call failed with (Close still
// releases the file). The hook is process-wide and is not synchronised: set it
// only while no other thread uses a BinaryFile.
using FileFaultHook = int (*)(void* context, FileCall call, const std::string& fullPath);

// Installs hook with its context, or removes it when hook is null.
void SetFileFaultHook(FileFaultHook hook, void* context) noexcept;

// A change that a BinaryFile call (or SyncDirectory, RemoveFile) made to the
// file system, reported right after it succeeded, so that a test can rebuild
// what a power cut at any moment could leave of the files.
struct FileEvent {
    // Open (only of the modes that create or empty a file), Write, Truncate,
    // Sync (of the file, or with directory set of the directory path), Rename,
    // Remove or MakeDirectory (only when it created the directory).
    FileCall call = FileCall::Open;
    const std::string* path = nullptr;     // full path (the old one for Rename)
    std::uint64_t offset = 0;              // Write: where the bytes went; Truncate: the length
    const void* data = nullptr;            // Write: the bytes stored
    std::size_t count = 0;                 // Write: how many
    const std::string* newPath = nullptr;  // Rename: the new full path
    bool directory = false;                // Sync: of a directory
};
using FileEventObserver = void (*)(void* context, const FileEvent& event);

// Installs observer with its context, or removes it when observer is null.
// Process-wide and not synchronised, as the fault hook.
void SetFileEventObserver(FileEventObserver observer, void* context) noexcept;

}  // namespace seam

}  // namespace kestrel
