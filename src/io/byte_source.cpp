/*
 * Implements the ByteSource readers: a locked BinaryFile seeked and read per call, a memory
 * buffer, a base source with extra bytes after a cut-off point, and an ifstream opened without a
 * lock. Each ReadAt returns a short count only at the end, so parsers treat every source alike.
 */
#include "io/byte_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "io/binary_file.h"
#include "io/client_file_error.h"
#include "io/file_exception.h"

namespace kestrel {

std::uint64_t BinaryFileSource::Length() {
    return file.Length();
}

std::size_t BinaryFileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    // Each call seeks first, so the shared file's position ends just past what was read.
    file.Seek(static_cast<std::int64_t>(offset));
    return file.Read(buffer, count);
}

std::string BinaryFileSource::Path() const {
    return file.FullPath();
}

std::size_t AppendedSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    if (offset < baseLength) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, baseLength - offset));
        done = base.ReadAt(offset, bytes, wanted);
        // The base gave fewer bytes than its stated length, so nothing appended is served.
        if (done < wanted) {
            return done;  // the base ended early
        }
    }
    if (done == count) {
        return done;
    }
    // Here offset + done is at or past the base's end.
    const std::uint64_t at = offset + done - baseLength;
    if (at < appendedSize) {
        const auto part = static_cast<std::size_t>(
            std::min<std::uint64_t>(count - done, appendedSize - at));
        std::memcpy(bytes + done, appended + at, part);
        done += part;
    }
    return done;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    // Past the end or an empty request gives 0 without touching buffer.
    if (offset >= size || count == 0) {
        return 0;
    }
    const std::size_t available =
        std::min<std::size_t>(count, size - static_cast<std::size_t>(offset));
    std::memcpy(buffer, data + offset, available);
    return available;
}

ReadOnlyFileSource::ReadOnlyFileSource(const std::string& path) : path(path) {
    // Opening a FIFO for reading waits for a writer: refuse it, and devices,
    // before the stream opens.
    struct stat status {};
    // A failed stat falls through to the open; only existing pipes, devices and sockets are
    // refused.
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode)) {
        throw ClientFileError(path, ReasonFromErrno(kNotRegularFileError));
    }
    // A failed open leaves the stream closed, which IsOpen() reports.
    stream.open(path, std::ios::binary);
}

std::uint64_t ReadOnlyFileSource::Length() {
    // Clearing first stops an eof or fail state left by an earlier short read from blocking the
    // seek.
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    if (end < 0) {
        throw FileException(FileErrorCause::BadSeek, path);
    }
    return static_cast<std::uint64_t>(end);
}

std::size_t ReadOnlyFileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    if (!stream) {
        throw FileException(FileErrorCause::BadSeek, path);
    }
    stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    if (stream.bad()) {
        throw FileException(FileErrorCause::HardIo, path);
    }
    // gcount is short only when the read hit the end; eof alone does not throw.
    return static_cast<std::size_t>(stream.gcount());
}

}  // namespace kestrel
