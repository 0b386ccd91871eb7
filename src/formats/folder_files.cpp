/*
 * Finds a file in a folder by a name whose case may differ: the exact spelling first, then each
 * entry's lower-cased name.
 */
#include "formats/folder_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace kestrel {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<std::filesystem::path> FindFileAnyCase(const std::filesystem::path& directory,
                                                     const std::string& name) {
    std::error_code error;
    if (std::filesystem::is_regular_file(directory / name, error)) {
        return directory / name;
    }
    const std::string wanted = Lower(name);
    // An error opening or advancing the iterator ends the scan with nothing found. Entry order is
    // unspecified, so with two case variants and no exact one, either may be returned.
    for (std::filesystem::directory_iterator entry(directory, error), end;
         !error && entry != end; entry.increment(error)) {
        if (Lower(entry->path().filename().string()) == wanted &&
            std::filesystem::is_regular_file(entry->path(), error)) {
            return entry->path();
        }
    }
    return std::nullopt;
}

}  // namespace kestrel
