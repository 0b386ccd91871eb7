#pragma once

#include <string>

#include "io/file_error.h"

namespace kestrel {

// Why a file operation failed. Each cause has its own message text.
enum class FileErrorCause {
    Generic,  // any other error
    FileNotFound,
    BadPath,  // invalid path
    TooManyOpenFiles,
    AccessDenied,
    InvalidFile,       // invalid file handle
    RemoveCurrentDir,  // the current directory
    DirectoryFull,
    BadSeek,  // seek failed
    HardIo,   // hardware error
    SharingViolation,
    LockViolation,
    DiskFull,
    EndOfFile,  // past the end
};

// The failure of an open, seek, read, write or close of a file. It carries the
// cause, the file's path and the reason in words; what() is the classic text
// shown to the user, e.g. "Disk full while accessing /tmp/items.wsc.".
//
// A failed seek, read, length or close keeps the classic text, which speaks of
// "an unnamed file"; Path() still names the file, for the details.
class FileException : public FileError {
public:
    // An empty fileName stands for "an unnamed file" in the text. reason
    // empty: the cause's own words.
    FileException(FileErrorCause cause, std::string fileName, std::string reason = std::string());

    // The failure of a system call that set error, on the file at fileName,
    // which the text names.
    static FileException FromErrno(int error, std::string fileName);

    // The failure of a seek, read, length or close that set error (or of
    // cause): the text says "an unnamed file", Path() is path.
    static FileException Unnamed(int error, std::string path);
    static FileException Unnamed(FileErrorCause cause, std::string path);

    FileErrorCause Cause() const noexcept { return cause; }
    // The file the text names; empty for "an unnamed file".
    const std::string& FileName() const noexcept { return fileName; }

    // The cause that an errno value from a file system call stands for.
    static FileErrorCause CauseFromErrno(int error) noexcept;

private:
    FileException(FileErrorCause cause, std::string fileName, std::string path,
                  std::string reason);

    FileErrorCause cause;
    std::string fileName;
};

// The details that go with a failure's message: "PATH: REASON" when the
// message does not already name the file, else empty.
std::string FailureDetails(const FileError& failure);

// The message text of a cause, with %1 replaced by fileName (or "an unnamed
// file" when fileName is empty).
std::string FileErrorText(FileErrorCause cause, const std::string& fileName);

}  // namespace kestrel
