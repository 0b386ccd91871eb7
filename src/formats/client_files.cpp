/*
 * Finds client files in a folder regardless of case. FindClientFile tries the exact name, then
 * scans the directory. FindClientFiles applies it to the file names of one map number, and
 * LowestMapNumberIn scans for numbers whose map is present. Every function uses the error_code
 * overloads, so failures show up only as empty results.
 */
#include "formats/client_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "formats/file_detection.h"

namespace kestrel {

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    // Each char is cast to unsigned char so that bytes above 127 never reach tolower as negative
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::optional<std::filesystem::path> FindClientFile(const std::filesystem::path& directory,
                                                    std::string_view name) {
    std::error_code error;
    const std::filesystem::path exact = directory / std::string(name);
    // Trying the exact path first avoids a directory scan in the common case.
    if (std::filesystem::is_regular_file(exact, error)) {
        return exact;
    }
    const std::string wanted = LowerAscii(name);
    // The scan stops quietly at the first error. When several names differ only in case, the first
    // in directory order wins.
    for (std::filesystem::directory_iterator entry(directory, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code statusError;
        if (LowerAscii(entry->path().filename().string()) == wanted &&
            entry->is_regular_file(statusError)) {
            return entry->path();
        }
    }
    return std::nullopt;
}

ClientFiles FindClientFiles(const std::filesystem::path& directory, int mapNumber) {
    const std::string number = std::to_string(mapNumber);
    ClientFiles files;
    files.map = FindClientFile(directory, "map" + number + ".mul");
    if (!files.map) {
        // The .uop is used only when no mapN.mul exists.
        files.map = FindClientFile(directory, "map" + number + "LegacyMUL.uop");
    }
    files.staticsIndex = FindClientFile(directory, "staidx" + number + ".mul");
    files.staticsData = FindClientFile(directory, "statics" + number + ".mul");
    return files;
}

std::optional<int> LowestMapNumberIn(const std::filesystem::path& directory) {
    std::optional<int> lowest;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end;
         !error && entry != end; entry.increment(error)) {
        // Any client file's number will do: only numbers whose map is here
        // are taken.
        const std::optional<int> number =
            MapNumberFromFileName(LowerAscii(entry->path().filename().string()));
        // For example, a folder holding staidx0.mul and map2.mul gives 2, because 0 has no map.
        // Numbers not lower than the current lowest are skipped before any file search.
        if (number && (!lowest || *number < *lowest) &&
            FindClientFiles(directory, *number).map) {
            lowest = number;
        }
    }
    return lowest;
}

}  // namespace kestrel
