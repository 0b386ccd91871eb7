/*
 * Copies one file's bytes into a newly created file. It first tries copy_file_range, and once the
 * kernel reports that call unsupported for these files, it falls back to reads and writes through
 * a 1 MiB buffer. Both descriptors close on every way out through Descriptor. Any failure after
 * the target exists removes that file before the exception goes on.
 */
#include "io/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "io/file_exception.h"

namespace kestrel {

namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Closes a descriptor on every way out.
struct Descriptor {
    int value = -1;
    ~Descriptor() {
        if (value >= 0) {
            ::close(value);
        }
    }
};

FileErrorCause CauseOf(int error) {
    // Only a full disk gets its own cause; every other errno, e.g. EACCES on the target, reads as
    // Generic.
    return error == ENOSPC ? FileErrorCause::DiskFull : FileErrorCause::Generic;
}

}  // namespace

void CopyFileContents(const std::string& from, const std::string& to) {
    Descriptor source;
    source.value = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.value < 0) {
        throw FileException(FileErrorCause::FileNotFound, from);
    }
    struct stat status {};
    if (::fstat(source.value, &status) != 0) {
        throw FileException(FileErrorCause::Generic, from);
    }
    Descriptor target;
    // O_EXCL makes the open fail when to already exists, so no existing file is overwritten or
    // truncated, and the catch below unlinks only a file this call created.
    target.value = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (target.value < 0) {
        throw FileException(CauseOf(errno), to);
    }
    try {
        // The loop counts down the size fstat saw, so a source that grows later is copied only up
        // to that size, and one that shrinks ends in EndOfFile.
        auto left = static_cast<std::uint64_t>(status.st_size);
        bool kernelCopy = true;
        std::vector<char> buffer;
        while (left > 0) {
            if (kernelCopy) {
                const ssize_t copied = ::copy_file_range(source.value, nullptr, target.value,
                                                         nullptr, left, 0);
                if (copied > 0) {
                    left -= static_cast<std::uint64_t>(copied);
                    continue;
                }
                // These errnos mean the kernel copy does not apply to this pair of files; any
                // other errno is thrown as a failure.
                if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                    errno != EOPNOTSUPP) {
                    throw FileException(CauseOf(errno), to);
                }
                kernelCopy = false;  // not supported here: copy through memory
                buffer.resize(kPieceBytes);
                continue;
            }
            const ssize_t got = ::read(source.value, buffer.data(), buffer.size());
            if (got <= 0) {
                throw FileException(got == 0 ? FileErrorCause::EndOfFile : FileErrorCause::Generic,
                                    from);
            }
            // write may take fewer bytes than asked, so the rest of the piece is written in turn.
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(target.value, buffer.data() + done,
                                            static_cast<std::size_t>(got - done));
                if (put <= 0) {
                    // A write of zero bytes with no error is reported as a full disk.
                    throw FileException(put == 0 ? FileErrorCause::DiskFull : CauseOf(errno), to);
                }
                done += put;
            }
            left -= static_cast<std::uint64_t>(got);
        }
    } catch (...) {
        ::unlink(to.c_str());
        // Rethrown unchanged once the partial target is unlinked.
        throw;
    }
}

}  // namespace kestrel
