/*
 * Wraps one POSIX descriptor for the program's file handling. Open picks flags from the mode,
 * refuses directories, takes a non-blocking flock, clears O_NONBLOCK and only then empties a
 * creating file. Regular files and block devices then use pread and pwrite at a position kept in
 * the object, and anything else reads and writes the system's file offset as a stream. Each call
 * first asks the process-wide fault hook, which SyncDirectory, RemoveFile and MakeDirectory share.
 * Each change that succeeds is reported to the event observer, if one is set.
 */
#include "io/binary_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "io/file_error.h"
#include "io/file_exception.h"

namespace kestrel {

namespace {

// The path as the user would read it back: absolute, with "." and ".."
// folded, but links left as they are.
std::string AbsolutePath(const std::string& path) {
    // The error_code overload reports a failure here instead of throwing; the path as given is
    // then used unchanged.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return path;
    }
    // lexical_normal works on the text alone, so "/tmp/x/../y" becomes "/tmp/y" even if x is a
    // link elsewhere.
    return absolute.lexically_normal().string();
}

// A failed seek, read, length or close: the classic text speaks of "an
// unnamed file", the exception still carries the path.
[[noreturn]] void ThrowUnnamed(int error, const std::string& fullPath) {
    throw FileException::Unnamed(error, fullPath);
}

// Process-wide and shared by every BinaryFile and the free functions below; null means no fault is
// ever injected.
seam::FileFaultHook faultHook = nullptr;
void* faultContext = nullptr;

// The errno that the test seam makes call fail with, or 0.
inline int InjectedFault(seam::FileCall call, const std::string& fullPath) {
    // A hook that returns EIO for FileCall::Read makes Read throw as if read had failed with EIO;
    // 0 lets the real call run.
    return faultHook == nullptr ? 0 : faultHook(faultContext, call, fullPath);
}

// Null means no events; callers test Observed() before building a FileEvent, so an unobserved call
// builds none.
seam::FileEventObserver eventObserver = nullptr;
void* eventContext = nullptr;

inline bool Observed() {
    return eventObserver != nullptr;
}

void Report(const seam::FileEvent& event) {
    // Needs a non-null observer; every caller checks Observed() first.
    eventObserver(eventContext, event);
}

}  // namespace

void seam::SetFileFaultHook(FileFaultHook hook, void* context) noexcept {
    faultHook = hook;
    faultContext = context;
}

void seam::SetFileEventObserver(FileEventObserver observer, void* context) noexcept {
    eventObserver = observer;
    eventContext = context;
}

BinaryFile::~BinaryFile() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool BinaryFile::Open(const std::string& path, Mode mode) noexcept {
    // A second Open on a held object fails with EBUSY and leaves the held file as it was.
    if (descriptor >= 0) {
        openError = EBUSY;
        return false;
    }
    try {
        // A failed allocation while building the path is reported as ENOMEM, so Open keeps its
        // noexcept.
        fullPath = AbsolutePath(path);
    } catch (...) {
        openError = ENOMEM;
        return false;
    }
    // O_NONBLOCK keeps a FIFO or device from stalling the open; it is cleared
    // again once the file is held.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // O_TRUNC is never set: emptying waits until the lock is held, further down.
    switch (mode) {
    case Mode::ReadWriteExisting:
        flags |= O_RDWR;
        break;
    case Mode::CreateTruncate:
        flags |= O_WRONLY | O_CREAT;
        break;
    case Mode::CreateReadWrite:
        flags |= O_RDWR | O_CREAT;
        break;
    case Mode::ReadOnlyShared:
        flags |= O_RDONLY;
        break;
    }
    // Checked before open, so an injected failure has no descriptor to release.
    if (const int injected = InjectedFault(seam::FileCall::Open, fullPath)) {
        openError = injected;
        return false;
    }
    // The path as given is opened, relative to the current directory; fullPath is only for
    // messages and events.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        openError = errno;
        return false;
    }
    // The first step that fails sets the reason.
    int error = 0;
    struct stat status {};
    // Checks run in order and stop at the first failure. LOCK_NB makes a file held elsewhere fail
    // with EWOULDBLOCK instead of waiting. Read-only opens take the shared lock, all others the
    // exclusive one.
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
    } else if (::flock(fd, (mode == Mode::ReadOnlyShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        error = errno;
    }
    if (error == 0) {
        // Dropping O_NONBLOCK makes later reads and writes on a FIFO or device wait as usual.
        const int current = ::fcntl(fd, F_GETFL);
        if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0) {
            error = errno;
        }
    }
    // An empty file is not truncated: on some file systems (ext4) a truncation
    // makes the close push the whole new contents towards the disk at once.
    if (error == 0 && (mode == Mode::CreateTruncate || mode == Mode::CreateReadWrite) &&
        S_ISREG(status.st_mode) &&
        status.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        error = errno;
    }
    // Any failure closes fd, so the object stays closed and no descriptor is left behind.
    if (error != 0) {
        ::close(fd);
        openError = error;
        return false;
    }
    descriptor = fd;
    // Pipes, sockets and character devices are stream files and use read, write and lseek.
    positioned = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
    position = 0;
    openError = 0;
    // Only the creating modes change the file system at open, so only they are reported.
    if (Observed() && (mode == Mode::CreateTruncate || mode == Mode::CreateReadWrite)) {
        seam::FileEvent event;
        event.call = seam::FileCall::Open;
        event.path = &fullPath;
        Report(event);
    }
    return true;
}

bool BinaryFile::OpenRegular(const std::string& path, Mode mode) noexcept {
    // Open itself succeeds first; a non-regular file is then closed and descriptor reset, so
    // IsOpen() is false again.
    if (!Open(path, mode)) {
        return false;
    }
    struct stat status {};
    const int error =
        ::fstat(descriptor, &status) != 0 ? errno
                                          : (S_ISREG(status.st_mode) ? 0 : kNotRegularFileError);
    if (error != 0) {
        ::close(descriptor);
        descriptor = -1;
        openError = error;
        return false;
    }
    return true;
}

std::uint64_t BinaryFile::Length() const {
    if (const int injected = InjectedFault(seam::FileCall::Length, fullPath)) {
        ThrowUnnamed(injected, fullPath);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        ThrowUnnamed(errno, fullPath);
    }
    // A negative size from fstat is reported as 0.
    return status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size);
}

void BinaryFile::Seek(std::int64_t position) {
    // Rejected before the hook is asked.
    if (position < 0) {
        throw FileException::Unnamed(FileErrorCause::BadSeek, fullPath);
    }
    const int injected = InjectedFault(seam::FileCall::Seek, fullPath);
    // A positioned file needs no system call: the value is stored and used by the next pread or
    // pwrite. The bound keeps the later off_t casts from going negative.
    if (positioned && injected == 0) {
        if (static_cast<std::uint64_t>(position) >
            static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            throw FileException::Unnamed(FileErrorCause::BadSeek, fullPath);
        }
        this->position = static_cast<std::uint64_t>(position);
        return;
    }
    // A stream file moves the system offset; on a pipe lseek fails (ESPIPE) and that errno is
    // thrown. An injected fault on a positioned file also lands here and throws without calling
    // lseek.
    if (injected != 0 || ::lseek(descriptor, static_cast<off_t>(position), SEEK_SET) < 0) {
        const int error = injected != 0 ? injected : errno;
        if (error == EINVAL) {
            throw FileException::Unnamed(FileErrorCause::BadSeek, fullPath);
        }
        ThrowUnnamed(error, fullPath);
    }
}

std::size_t BinaryFile::Read(void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (const int injected = InjectedFault(seam::FileCall::Read, fullPath)) {
            ThrowUnnamed(injected, fullPath);
        }
        // pread leaves the system offset alone. With position 100, a first pread giving 40 of 64
        // bytes makes the next one ask for 24 at 140.
        const ssize_t got =
            positioned ? ::pread(descriptor, bytes + done, count - done,
                                 static_cast<off_t>(position + done))
                       : ::read(descriptor, bytes + done, count - done);
        if (got < 0) {
            // EINTR is retried, and the hook is asked again on each pass.
            if (errno == EINTR) {
                continue;
            }
            // Bytes already read still advance position before the throw.
            position += done;
            ThrowUnnamed(errno, fullPath);
        }
        // 0 is end of file: the loop stops and the short count is returned.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    position += done;
    return done;
}

void BinaryFile::Write(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    // A positioned file writes at its own position. A stream file asks lseek for its current
    // offset only when an observer or tap needs it, and otherwise uses 0.
    const off_t start = positioned ? static_cast<off_t>(position)
                        : Observed() || writeTap != nullptr ? ::lseek(descriptor, 0, SEEK_CUR)
                                                            : 0;
    while (done < count) {
        if (const int injected = InjectedFault(seam::FileCall::Write, fullPath)) {
            throw FileException::FromErrno(injected, fullPath);
        }
        const ssize_t put = positioned ? ::pwrite(descriptor, bytes + done, count - done,
                                                  start + static_cast<off_t>(done))
                                       : ::write(descriptor, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileException::FromErrno(errno, fullPath);
        }
        // A write that stores nothing is taken as a full disk.
        if (put == 0) {
            throw FileException(FileErrorCause::DiskFull, fullPath);
        }
        // Each partial store is reported as soon as it lands, so a test sees exactly the chunks
        // that reached the file.
        if (Observed()) {
            seam::FileEvent event;
            event.call = seam::FileCall::Write;
            event.path = &fullPath;
            event.offset = static_cast<std::uint64_t>(start) + done;
            event.data = bytes + done;
            event.count = static_cast<std::size_t>(put);
            Report(event);
        }
        done += static_cast<std::size_t>(put);
        // Advanced per chunk, so a throw part way leaves position just past the last byte stored.
        if (positioned) {
            position = static_cast<std::uint64_t>(start) + done;
        }
    }
    // The tap hears only of a write stored whole; a throw above skips it.
    if (writeTap != nullptr) {
        writeTap->Written(static_cast<std::uint64_t>(start), bytes, count);
    }
    // With writebackEvery at 1 MiB, writes of 600 KiB and 600 KiB reach 1200 KiB on the second
    // write, which asks for writeback and resets the count to 0, not to the 176 KiB over.
    if (writebackEvery != 0) {
        writtenSinceWriteback += count;
        if (writtenSinceWriteback >= writebackEvery) {
            writtenSinceWriteback = 0;
            // The whole file: only pages that are dirty and not yet under
            // writeback are queued, so the pages written before are cheap.
            ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }
}

void BinaryFile::StartWritebackEvery(std::uint64_t bytes) noexcept {
    writebackEvery = bytes;
    writtenSinceWriteback = 0;
}

void BinaryFile::DropCachedPages() noexcept {
    // Only positioned files are advised, and any refusal is ignored.
    if (descriptor >= 0 && positioned) {
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    }
}

void BinaryFile::Sync() {
    const int injected = InjectedFault(seam::FileCall::Sync, fullPath);
    if (injected != 0) {
        throw FileException::FromErrno(injected, fullPath);
    }
    // fdatasync is retried on EINTR; any other failure throws.
    while (::fdatasync(descriptor) != 0) {
        if (errno != EINTR) {
            throw FileException::FromErrno(errno, fullPath);
        }
    }
    // Reported only after the data is durable.
    if (Observed()) {
        seam::FileEvent event;
        event.call = seam::FileCall::Sync;
        event.path = &fullPath;
        Report(event);
    }
}

void BinaryFile::Truncate(std::uint64_t length) {
    const int injected = InjectedFault(seam::FileCall::Truncate, fullPath);
    if (injected != 0) {
        throw FileException::FromErrno(injected, fullPath);
    }
    // Retried on EINTR as with Sync; the position is left as it was.
    while (::ftruncate(descriptor, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) {
            throw FileException::FromErrno(errno, fullPath);
        }
    }
    // The tap hears of the new length before the observer does.
    if (writeTap != nullptr) {
        writeTap->Truncated(length);
    }
    if (Observed()) {
        seam::FileEvent event;
        event.call = seam::FileCall::Truncate;
        event.path = &fullPath;
        event.offset = length;
        Report(event);
    }
}

BinaryFile::Identity BinaryFile::FileIdentity() const {
    // Uses the Length call kind, as the header says.
    if (const int injected = InjectedFault(seam::FileCall::Length, fullPath)) {
        ThrowUnnamed(injected, fullPath);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        ThrowUnnamed(errno, fullPath);
    }
    return Identity{static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino)};
}

void BinaryFile::RenameTo(const std::string& newPath) {
    const int injected = InjectedFault(seam::FileCall::Rename, fullPath);
    // The source is fullPath, so a change of current directory since Open does not matter; on
    // failure fullPath is unchanged.
    if (injected != 0 || ::rename(fullPath.c_str(), newPath.c_str()) != 0) {
        const int error = injected != 0 ? injected : errno;
        throw FileException::FromErrno(error, fullPath);
    }
    // Kept alive for the event; the event's pointers are valid only during Report.
    std::string oldPath = std::move(fullPath);
    // newPath is resolved against the current directory now.
    fullPath = AbsolutePath(newPath);
    if (Observed()) {
        seam::FileEvent event;
        event.call = seam::FileCall::Rename;
        event.path = &oldPath;
        event.newPath = &fullPath;
        Report(event);
    }
}

void SyncDirectory(const std::string& path) {
    // The hook is asked with the path as given, not its absolute form.
    const int injected = InjectedFault(seam::FileCall::Sync, path);
    if (injected != 0) {
        throw FileException::FromErrno(injected, path);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw FileException::FromErrno(errno, path);
    }
    const int result = ::fsync(fd);
    // errno is saved before close can overwrite it.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; their entries are then as
    // durable as they can be made.
    if (result != 0 && error != EINVAL && error != EROFS) {
        throw FileException::FromErrno(error, path);
    }
    if (Observed()) {
        // The event points to this local string, valid only during Report.
        const std::string full = AbsolutePath(path);
        seam::FileEvent event;
        event.call = seam::FileCall::Sync;
        event.path = &full;
        event.directory = true;
        Report(event);
    }
}

void RemoveFile(const std::string& path) {
    const int injected = InjectedFault(seam::FileCall::Remove, path);
    if (injected != 0 || ::unlink(path.c_str()) != 0) {
        const int error = injected != 0 ? injected : errno;
        throw FileException::FromErrno(error, path);
    }
    if (Observed()) {
        const std::string full = AbsolutePath(path);
        seam::FileEvent event;
        event.call = seam::FileCall::Remove;
        event.path = &full;
        Report(event);
    }
}

bool MakeDirectory(const std::string& path, unsigned mode) {
    const int injected = InjectedFault(seam::FileCall::MakeDirectory, path);
    if (injected != 0) {
        throw FileException::FromErrno(injected, path);
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        // Any existing entry of that name gives false, with no event.
        if (errno == EEXIST) {
            return false;
        }
        throw FileException::FromErrno(errno, path);
    }
    if (Observed()) {
        const std::string full = AbsolutePath(path);
        seam::FileEvent event;
        event.call = seam::FileCall::MakeDirectory;
        event.path = &full;
        Report(event);
    }
    return true;
}

void BinaryFile::Close() {
    if (descriptor < 0) {
        return;
    }
    // State is reset before close, so the object is closed even if this throws. Tap and writeback
    // are dropped, so a reopen starts without them; fullPath stays for the error.
    const int fd = descriptor;
    descriptor = -1;
    positioned = false;
    position = 0;
    writebackEvery = 0;
    writeTap = nullptr;
    // Linux releases the descriptor even when close reports an error, so it
    // must not be closed again.
    const int injected = InjectedFault(seam::FileCall::Close, fullPath);
    // EINTR from close is ignored because the descriptor is released anyway. A real close error is
    // thrown first; an injected one only if close succeeded.
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowUnnamed(errno, fullPath);
    }
    if (injected != 0) {
        ThrowUnnamed(injected, fullPath);
    }
}

}  // namespace kestrel
