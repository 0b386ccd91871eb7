#pragma once

#include <string>

#include "io/file_error.h"

namespace kestrel {

// A client data file whose contents Kestrel cannot use as they are: a damaged
// UOP table, a compressed map, a map whose size fits two facets. what() is
// "PATH: PROBLEM"; Reason() is the problem.
class ClientFileError : public FileError {
public:
    ClientFileError(const std::string& path, const std::string& problem)
        : FileError(path + ": " + problem, path, problem) {}

    // For a message that names path in its own words (a folder, say):
    // what() is message as given.
    struct Worded {};
    ClientFileError(Worded, const std::string& message, const std::string& path,
                    const std::string& problem)
        : FileError(message, path, problem) {}
};

}  // namespace kestrel
