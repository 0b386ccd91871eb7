#pragma once

// Finding client files by name in a folder the way the game's own installers
// leave them: the names in any case (MAP0.MUL, Map0.mul, map0.mul).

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
