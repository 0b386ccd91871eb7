#pragma once

#include <stdexcept>
#include <string>

namespace kestrel {

// The one family of failures the core throws: every exception of Kestrel's
// own derives from this. what() is the whole message for the user; Path()
// names the file concerned as the user gave it (empty when no one file is),
// and Reason() says in plain words why it failed (empty when the message says
// it all). The front ends never see one: operations catch them and return
// how they ended.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& message, std::string path, std::string reason);

    const std::string& Path() const noexcept { return path; }
    const std::string& Reason() const noexcept { return reason; }

private:
    std::string path;
    std::string reason;
};

// The reason an errno value from a file system call gives, in words a user
// reads: "it is open in another program" for a file held under another
// program's lock, "it is not a regular file" for a pipe or device, the
// system's own text otherwise.
std::string ReasonFromErrno(int error);

// The errno value that stands for "a pipe, device or socket, not a file".
inline constexpr int kNotRegularFileError = 0x4B45;  // no errno of Linux

}  // namespace kestrel
