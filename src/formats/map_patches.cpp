/*
 * Loads a map's patch files and lays the land patches over map bytes. The patch files are lists of
 * block numbers, each paired with replacement land blocks or statics. FindMapPatchFiles locates
 * the five files for a map number. ReadMapPatches checks their lengths and offsets and keeps only
 * the last entry for each block. It returns block numbers in ascending order with their bytes
 * packed in step. LayLandPatches relies on that order to binary-search the patched blocks
 * overlapping a window of map bytes.
 */
#include "formats/map_patches.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/map_file.h"
#include "formats/statics_file.h"
#include "io/byte_order.h"
#include "io/client_file_error.h"
#include "io/file_bytes.h"
#include "formats/client_files.h"

namespace kestrel {

namespace {

// The block numbers of a list file, checked for whole entries.
std::vector<std::int32_t> ReadList(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path.string());
    // A list whose length leaves a partial entry is rejected outright rather than cut short.
    if (bytes.size() % kPatchListEntryBytes != 0) {
        throw ClientFileError(path.string(), "its length of " + std::to_string(bytes.size()) +
                              " bytes is not a multiple of " +
                              std::to_string(kPatchListEntryBytes) +
                              ", so it is no list of block numbers.");
    }
    std::vector<std::int32_t> numbers(bytes.size() / kPatchListEntryBytes);
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        numbers[k] = LoadI32Le(bytes.data() + k * kPatchListEntryBytes);
    }
    return numbers;
}

// Returns the companion file's path, or throws naming the list when the list exists but the file
// it needs does not.
const std::filesystem::path& Require(const std::optional<std::filesystem::path>& file,
                                     const std::filesystem::path& list,
                                     const std::string& name) {
    if (!file) {
        throw ClientFileError(list.string(), "it lists patched blocks, but " + name +
                              " is missing beside it.");
    }
    return *file;
}

// The blocks numbers names inside the map, in increasing order, each with
// the index of the last entry naming it; counts the entries outside the map
// into outside.
std::vector<std::pair<std::int64_t, std::size_t>> LastEntries(
    const std::vector<std::int32_t>& numbers, const MapGeometry& geometry, std::uint64_t& outside) {
    std::vector<std::pair<std::int64_t, std::size_t>> entries;
    entries.reserve(numbers.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        // Negative numbers and numbers from BlockCount() up are dropped, so every kept block lies
        // inside the map.
        if (numbers[k] < 0 || numbers[k] >= geometry.BlockCount()) {
            ++outside;
            continue;
        }
        entries.emplace_back(numbers[k], k);
    }
    // By block, and by entry within a block: the last of each run stands.
    std::sort(entries.begin(), entries.end());
    // Sorting pairs orders them by block, then by entry, so the last of each run is the latest
    // entry. Numbers {5, 2, 5} give (2, 1), (5, 0), (5, 2), of which (2, 1) and (5, 2) are kept.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k + 1 < entries.size() && entries[k + 1].first == entries[k].first) {
            continue;
        }
        entries[kept++] = entries[k];
    }
    entries.resize(kept);
    return entries;
}

// Counts entries from 1 for messages: k = 3 of 10 naming block 7 reads "entry 4 of 10 (block 7)".
std::string EntryText(std::size_t k, std::size_t count, std::int32_t block) {
    return "entry " + std::to_string(k + 1) + " of " + std::to_string(count) + " (block " +
           std::to_string(block) + ")";
}

}  // namespace

// FindMapPatchFiles reads these names by index, so their order is fixed: land list, land data,
// statics list, statics index, statics data.
std::vector<std::string> MapPatchFileNames(int mapNumber) {
    const std::string n = std::to_string(mapNumber);
    return {"mapdifl" + n + ".mul", "mapdif" + n + ".mul", "stadifl" + n + ".mul",
            "stadifi" + n + ".mul", "stadif" + n + ".mul"};
}

MapPatchFiles FindMapPatchFiles(const std::filesystem::path& directory, int mapNumber) {
    const std::vector<std::string> names = MapPatchFileNames(mapNumber);
    MapPatchFiles files;
    files.landList = FindClientFile(directory, names[0]);
    files.landData = FindClientFile(directory, names[1]);
    files.staticsList = FindClientFile(directory, names[2]);
    files.staticsIndex = FindClientFile(directory, names[3]);
    files.staticsData = FindClientFile(directory, names[4]);
    return files;
}

MapPatches ReadMapPatches(const MapPatchFiles& files, const MapGeometry& geometry) {
    MapPatches patches;
    patches.geometry = geometry;
    // With this leading 0, the statics of staticsBlocks[i] are bytes staticsStarts[i] up to
    // staticsStarts[i + 1]. Without a statics list, that 0 is all it holds.
    patches.staticsStarts.push_back(0);

    if (files.landList) {
        const std::vector<std::int32_t> numbers = ReadList(*files.landList);
        const std::filesystem::path& dataPath =
            Require(files.landData, *files.landList, "its map blocks (mapdif)");
        const std::vector<std::uint8_t> data = ReadFileBytes(dataPath.string());
        // Entry k's block lies at k * 196 in the data, so fewer whole blocks than entries leaves
        // some entry without bytes. The message names the first of them.
        const std::size_t held = data.size() / kMapBlockBytes;
        if (held < numbers.size()) {
            throw ClientFileError(dataPath.string(), "it is shorter than " +
                                  files.landList->filename().string() + " says: it holds " +
                                  std::to_string(held) + " whole blocks, and " +
                                  EntryText(held, numbers.size(), numbers[held]) +
                                  " has none.");
        }
        // landListed counts every entry, duplicates and blocks outside included. landBlocks keeps
        // one ascending entry per block, with its 196 bytes at the same slot of landBytes.
        patches.landListed = numbers.size();
        const auto last = LastEntries(numbers, geometry, patches.landOutside);
        patches.landBlocks.reserve(last.size());
        patches.landBytes.reserve(last.size() * kMapBlockBytes);
        for (const auto& [block, entry] : last) {
            patches.landBlocks.push_back(block);
            const auto from = data.begin() + static_cast<std::ptrdiff_t>(entry * kMapBlockBytes);
            patches.landBytes.insert(patches.landBytes.end(), from, from + kMapBlockBytes);
        }
    }

    if (files.staticsList) {
        const std::vector<std::int32_t> numbers = ReadList(*files.staticsList);
        const std::filesystem::path& indexPath =
            Require(files.staticsIndex, *files.staticsList, "its index (stadifi)");
        const std::filesystem::path& dataPath =
            Require(files.staticsData, *files.staticsList, "its records (stadif)");
        const std::vector<std::uint8_t> index = ReadFileBytes(indexPath.string());
        const std::vector<std::uint8_t> data = ReadFileBytes(dataPath.string());
        const std::size_t held = index.size() / kStaticIndexEntryBytes;
        if (held < numbers.size()) {
            throw ClientFileError(indexPath.string(), "it is shorter than " +
                                  files.staticsList->filename().string() + " says: it holds " +
                                  std::to_string(held) + " whole entries, and " +
                                  EntryText(held, numbers.size(), numbers[held]) +
                                  " has none.");
        }
        // Every entry's records must lie inside the data, the ones a later
        // entry overrides too: a list that points past its data is damaged.
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            const std::int32_t lookup = LoadI32Le(index.data() + k * kStaticIndexEntryBytes);
            const std::int32_t length = LoadI32Le(index.data() + k * kStaticIndexEntryBytes + 4);
            if (lookup == kNoStatics || length <= 0) {
                continue;
            }
            // The sum is taken in 64 bits, so a lookup near the int32 maximum plus a length cannot
            // wrap past the check.
            if (lookup < 0 || std::uint64_t(lookup) + std::uint64_t(length) > data.size()) {
                throw ClientFileError(
                    indexPath.string(), EntryText(k, numbers.size(), numbers[k]) +
                    " points past the end of " + dataPath.filename().string() + " (records at " +
                    std::to_string(lookup) + ", " + std::to_string(length) + " bytes; the file has " +
                    std::to_string(data.size()) + ").");
            }
        }
        patches.staticsListed = numbers.size();
        const auto last = LastEntries(numbers, geometry, patches.staticsOutside);
        patches.staticsBlocks.reserve(last.size());
        patches.staticsStarts.reserve(last.size() + 1);
        patches.staticsBytes.reserve(data.size());
        for (const auto& [block, k] : last) {
            const std::uint8_t* entry = index.data() + k * kStaticIndexEntryBytes;
            const std::int32_t lookup = LoadI32Le(entry);
            const std::int32_t length = LoadI32Le(entry + 4);
            patches.staticsBlocks.push_back(block);
            // A kept entry without statics still records its block, with an empty range of two
            // equal starts.
            if (lookup != kNoStatics && length > 0) {
                // Whole records only: a trailing part of one is no static.
                const std::size_t whole =
                    std::size_t(length) / kStaticRecordBytes * kStaticRecordBytes;
                const auto from = data.begin() + lookup;
                patches.staticsBytes.insert(patches.staticsBytes.end(), from,
                                            from + static_cast<std::ptrdiff_t>(whole));
            }
            patches.staticsStarts.push_back(patches.staticsBytes.size());
        }
    }
    return patches;
}

// Overwrites whatever part of a window of map bytes, offset to offset + count of the whole map,
// that patched blocks cover. landBlocks must be ascending, as ReadMapPatches leaves it.
void LayLandPatches(const MapPatches& patches, std::uint64_t offset, std::uint8_t* bytes,
                    std::size_t count) {
    if (count == 0 || patches.landBlocks.empty()) {
        return;
    }
    const std::uint64_t end = offset + count;
    // The first patched block that ends after offset.
    const auto first = std::lower_bound(patches.landBlocks.begin(), patches.landBlocks.end(),
                                        static_cast<std::int64_t>(offset / kMapBlockBytes));
    // Example with blocks 1 and 2 patched, offset 300 and count 200: block 1 copies its bytes 104
    // to 195 into bytes[0..91]. Block 2 copies its first 108 bytes into bytes[92..199]. A block
    // starting at or after byte 500 ends the loop.
    for (auto at = first; at != patches.landBlocks.end(); ++at) {
        const std::uint64_t blockStart = static_cast<std::uint64_t>(*at) * kMapBlockBytes;
        if (blockStart >= end) {
            break;
        }
        const std::uint64_t from = std::max(blockStart, offset);
        const std::uint64_t to = std::min(blockStart + kMapBlockBytes, end);
        const auto k = static_cast<std::size_t>(at - patches.landBlocks.begin());
        // Block k of landBlocks sits at k * 196 in landBytes, so the source is that slot plus how
        // far into the block the overlap starts.
        std::memcpy(bytes + (from - offset),
                    patches.landBytes.data() + k * kMapBlockBytes + (from - blockStart),
                    static_cast<std::size_t>(to - from));
    }
}

}  // namespace kestrel
