#pragma once

// Finding a client's files in a folder by name, whatever their case: the
// game's own folders mix "Map0.mul", "map0.mul" and "MAP0.MUL".

#include <filesystem>
#include <optional>
#include <string>

namespace kestrel {

// The regular file of directory whose name is name in any case, preferring
// the exact spelling; nothing when there is none or the folder cannot be
// read. Never throws.
std::optional<std::filesystem::path> FindFileAnyCase(const std::filesystem::path& directory,
                                                     const std::string& name);

}  // namespace kestrel
