/*
 * Decodes radarcol.mul into widened colours once at construction, and looks for that file beside a
 * map.
 */
#include "formats/radar_colors.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "io/byte_order.h"
#include "formats/client_files.h"

namespace kestrel {

RadarColors::RadarColors(std::span<const std::uint8_t> bytes) {
    // Integer division drops a trailing odd byte.
    colors.resize(bytes.size() / kRadarColorBytes);
    for (std::size_t at = 0; at < colors.size(); ++at) {
        colors[at] = WidenRgb555(LoadU16Le(bytes.data() + at * kRadarColorBytes));
    }
}

std::optional<std::filesystem::path> FindRadarColorsBeside(const std::filesystem::path& mapPath) {
    std::filesystem::path directory = mapPath.parent_path();
    // A bare file name has no parent, so the current directory is searched.
    if (directory.empty()) {
        directory = ".";
    }
    return FindClientFile(directory, kRadarColorsName);
}

}  // namespace kestrel
