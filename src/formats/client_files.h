#pragma once

// Finding a client's files in a folder by their names, in any case:
// mapN.mul (else mapNLegacyMUL.uop), staidxN.mul, staticsN.mul and
// radarcol.mul.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// text with the ASCII letters in lower case.
std::string LowerAscii(std::string_view text);

// The regular file of directory whose name is name in any case, the exact
// spelling preferred; nothing when there is none or the directory cannot be
// read. Never throws.
std::optional<std::filesystem::path> FindClientFile(const std::filesystem::path& directory,
                                                    std::string_view name);

// The files of map number mapNumber in a folder, each empty when missing.
struct ClientFiles {
    std::optional<std::filesystem::path> map;  // mapN.mul, else mapNLegacyMUL.uop
    std::optional<std::filesystem::path> staticsIndex;  // staidxN.mul
    std::optional<std::filesystem::path> staticsData;   // staticsN.mul
};

// Looks for the files of map number mapNumber in directory (FindClientFile).
// Never throws.
ClientFiles FindClientFiles(const std::filesystem::path& directory, int mapNumber);

// The lowest number N of the client files in directory (see
// MapNumberFromFileName) for which directory holds a map, or nothing. Never
// throws.
std::optional<int> LowestMapNumberIn(const std::filesystem::path& directory);

}  // namespace kestrel
