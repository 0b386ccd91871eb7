/*
 * Builds the messages and reasons of file failures. Each FileErrorCause has a message pattern with
 * %1 for the file's name and short words for its reason. Errno values map both to a cause
 * (CauseFromErrno) and to a reason (ReasonFromErrno). FileException's constructors combine these
 * into FileError's message, path and reason, and FailureDetails later decides whether the path and
 * reason add anything the message lacks.
 */
#include "io/file_exception.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

namespace kestrel {

namespace {

// Each pattern holds %1 once; FileErrorText splices the name in at that mark.
std::string_view TemplateOf(FileErrorCause cause) {
    switch (cause) {
        case FileErrorCause::Generic:
            return "An unknown error occurred while accessing %1.";
        case FileErrorCause::FileNotFound:
            return "%1 was not found.";
        case FileErrorCause::BadPath:
            return "%1 contains an invalid path.";
        case FileErrorCause::TooManyOpenFiles:
            return "%1 could not be opened because there are too many open files.";
        case FileErrorCause::AccessDenied:
            return "Access to %1 was denied.";
        case FileErrorCause::InvalidFile:
            return "An invalid file handle was associated with %1.";
        case FileErrorCause::RemoveCurrentDir:
            return "%1 could not be removed because it is the current directory.";
        case FileErrorCause::DirectoryFull:
            return "%1 could not be created because the directory is full.";
        case FileErrorCause::BadSeek:
            return "Seek failed on %1";
        case FileErrorCause::HardIo:
            return "A hardware I/O error was reported while accessing %1.";
        case FileErrorCause::SharingViolation:
            return "A sharing violation occurred while accessing %1.";
        case FileErrorCause::LockViolation:
            return "A locking violation occurred while accessing %1.";
        case FileErrorCause::DiskFull:
            return "Disk full while accessing %1.";
        case FileErrorCause::EndOfFile:
            return "An attempt was made to access %1 past its end.";
    }
    // Reached only for a value outside the enumerators, e.g. one cast from an integer; it repeats
    // Generic's text.
    return "An unknown error occurred while accessing %1.";
}

// The cause in words, for Reason() when no system reason is known.
std::string_view ReasonOf(FileErrorCause cause) {
    // Generic, InvalidFile, RemoveCurrentDir and DirectoryFull have no words of their own and fall
    // to the default.
    switch (cause) {
        case FileErrorCause::FileNotFound:
            return "it does not exist";
        case FileErrorCause::BadPath:
            return "its path is not valid";
        case FileErrorCause::TooManyOpenFiles:
            return "too many files are open";
        case FileErrorCause::AccessDenied:
            return "access was denied";
        case FileErrorCause::BadSeek:
            return "a position in it cannot be reached";
        case FileErrorCause::HardIo:
            return "the disk reported a hardware error";
        case FileErrorCause::SharingViolation:
            return "it is open in another program";
        case FileErrorCause::LockViolation:
            return "it cannot be locked";
        case FileErrorCause::DiskFull:
            return "the disk is full";
        case FileErrorCause::EndOfFile:
            return "it ends before the bytes needed";
        default:
            return "the system refused";
    }
}

}  // namespace

std::string FileErrorText(FileErrorCause cause, const std::string& fileName) {
    const std::string_view pattern = TemplateOf(cause);
    // An empty name yields, for DiskFull, "Disk full while accessing an unnamed file."
    const std::string name = fileName.empty() ? std::string("an unnamed file") : fileName;
    std::string text;
    // The pattern is cut around %1: for FileNotFound and "map0.mul" the part before is empty, the
    // name goes in, and " was not found." follows, giving "map0.mul was not found."
    const std::size_t mark = pattern.find("%1");
    text.append(pattern.substr(0, mark));
    text.append(name);
    text.append(pattern.substr(mark + 2));
    return text;
}

// The text names fileName, and Path() is that same string.
FileException::FileException(FileErrorCause cause, std::string fileName, std::string reason)
    : FileException(cause, fileName, fileName, std::move(reason)) {}

// The message is built from fileName while Path() takes path, so the two can differ; an empty
// reason is replaced with the cause's words from ReasonOf.
FileException::FileException(FileErrorCause cause, std::string fileName, std::string path,
                             std::string reason)
    : FileError(FileErrorText(cause, fileName), std::move(path),
                reason.empty() ? std::string(ReasonOf(cause)) : std::move(reason)),
      cause(cause),
      fileName(std::move(fileName)) {}

// An error of 0 gives an empty reason, which the private constructor then replaces with the
// cause's own words.
FileException FileException::FromErrno(int error, std::string fileName) {
    return FileException(CauseFromErrno(error), std::move(fileName), ReasonFromErrno(error));
}

// The empty fileName makes the text say "an unnamed file", while Path() keeps path for
// FailureDetails.
FileException FileException::Unnamed(int error, std::string path) {
    return FileException(CauseFromErrno(error), std::string(), std::move(path),
                         ReasonFromErrno(error));
}

FileException FileException::Unnamed(FileErrorCause cause, std::string path) {
    return FileException(cause, std::string(), std::move(path), std::string());
}

// Empty when there is no path or reason, or when the message already contains the path. So
// Unnamed(EIO, "/x/map0.mul") gives "/x/map0.mul: " plus the system's text for EIO, while
// FromErrno with the same path gives nothing.
std::string FailureDetails(const FileError& failure) {
    if (failure.Path().empty() || failure.Reason().empty() ||
        std::string_view(failure.what()).find(failure.Path()) != std::string_view::npos) {
        return std::string();
    }
    return failure.Path() + ": " + failure.Reason();
}

FileError::FileError(const std::string& message, std::string path, std::string reason)
    : std::runtime_error(message), path(std::move(path)), reason(std::move(reason)) {}

std::string ReasonFromErrno(int error) {
    switch (error) {
        // No error, no reason: the constructors then fall back to the cause's words.
        case 0:
            return std::string();
        case EWOULDBLOCK:
            return "it is open in another program";
        // Not a system errno, so generic_category would have no proper text for it; it gets its
        // own words.
        case kNotRegularFileError:
            return "it is not a regular file but a pipe, device or socket";
        default:
            return std::generic_category().message(error);
    }
}

// Several errnos share a cause, e.g. EISDIR counts as AccessDenied and EFBIG as DiskFull; any
// unlisted errno is Generic.
FileErrorCause FileException::CauseFromErrno(int error) noexcept {
    switch (error) {
        case ENOENT:
            return FileErrorCause::FileNotFound;
        case ENAMETOOLONG:
        case ENOTDIR:
        case ELOOP:
            return FileErrorCause::BadPath;
        case EMFILE:
        case ENFILE:
            return FileErrorCause::TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return FileErrorCause::AccessDenied;
        case EBADF:
            return FileErrorCause::InvalidFile;
        case ESPIPE:
        case EOVERFLOW:
            return FileErrorCause::BadSeek;
        case EIO:
            return FileErrorCause::HardIo;
        case EWOULDBLOCK:
        case ETXTBSY:
        case EBUSY:
            return FileErrorCause::SharingViolation;
        case EDEADLK:
        case ENOLCK:
            return FileErrorCause::LockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileErrorCause::DiskFull;
        default:
            return FileErrorCause::Generic;
    }
}

}  // namespace kestrel
