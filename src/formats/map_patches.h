#pragma once

// The patch files older clients keep beside a facet's base files. A client
// draws the base map with them applied:
//   mapdiflN.mul  block numbers (i32 each) of the land blocks replaced
//   mapdifN.mul   one 196-byte map block for each number listed, in order
//   stadiflN.mul  block numbers (i32 each) of the statics blocks replaced
//   stadifiN.mul  one 12-byte index entry (lookup, length, extra) per number
//   stadifN.mul   the 7-byte static records those entries point into
// A block number is bx * (height / 8) + by of the facet patched (the same
// numbering as the map and statics index). Where a number is listed twice,
// the later entry stands. An entry whose lookup is -1 or whose length is not
// positive replaces the block's statics with none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/map_geometry.h"

namespace kestrel {

inline constexpr std::int32_t kPatchListEntryBytes = 4;  // one i32 block number

// The patch files of map number N found in a folder; each is set when a file
// of that name (in any case) exists.
struct MapPatchFiles {
    std::optional<std::filesystem::path> landList;       // mapdiflN.mul
    std::optional<std::filesystem::path> landData;       // mapdifN.mul
    std::optional<std::filesystem::path> staticsList;    // stadiflN.mul
    std::optional<std::filesystem::path> staticsIndex;   // stadifiN.mul
    std::optional<std::filesystem::path> staticsData;    // stadifN.mul

    bool Any() const {
        return landList || landData || staticsList || staticsIndex || staticsData;
    }
};

// The five file names of map number mapNumber, in the order of MapPatchFiles.
std::vector<std::string> MapPatchFileNames(int mapNumber);

// Looks for the patch files of mapNumber in directory (names in any case).
// Never throws.
MapPatchFiles FindMapPatchFiles(const std::filesystem::path& directory, int mapNumber);

// The patches of one facet, read whole, each block once with its last entry.
struct MapPatches {
    MapGeometry geometry;
    // Land: the block numbers patched, in increasing order, and their
    // 196-byte blocks in the same order.
    std::vector<std::int64_t> landBlocks;
    std::vector<std::uint8_t> landBytes;
    // Statics: the block numbers patched, in increasing order; block k's
    // records are staticsBytes[staticsStarts[k] .. staticsStarts[k + 1]),
    // whole 7-byte records (none for a block emptied by its patch).
    std::vector<std::int64_t> staticsBlocks;
    std::vector<std::uint64_t> staticsStarts;  // staticsBlocks.size() + 1 offsets
    std::vector<std::uint8_t> staticsBytes;
    // Entries of the lists: all of them, and those whose block number lies
    // outside the map (left out).
    std::uint64_t landListed = 0;
    std::uint64_t staticsListed = 0;
    std::uint64_t landOutside = 0;
    std::uint64_t staticsOutside = 0;
};

// Reads the patches of files for a facet of geometry. A land pair or statics
// triple whose list is missing is not read (no patches of that kind); a list
// without its data files is an error. Throws ClientFileError, naming the file
// and the entry (and its block number), for a list whose length is not a
// multiple of 4, a data file shorter than its list says, an index entry whose
// records lie past the end of stadifN.mul, or a missing data file;
// FileException when reading fails; std::bad_alloc.
MapPatches ReadMapPatches(const MapPatchFiles& files, const MapGeometry& geometry);

// The records of statics block k of patches, as a pointer and byte count.
inline const std::uint8_t* PatchRecords(const MapPatches& patches, std::size_t k) {
    return patches.staticsBytes.data() + patches.staticsStarts[k];
}
inline std::uint64_t PatchRecordBytes(const MapPatches& patches, std::size_t k) {
    return patches.staticsStarts[k + 1] - patches.staticsStarts[k];
}

// Lays the patched land blocks of patches over count bytes read at logical
// offset of a .mul map of patches.geometry: the bytes of every patched block
// that fall in [offset, offset + count) are replaced, the rest kept. Never
// throws.
void LayLandPatches(const MapPatches& patches, std::uint64_t offset, std::uint8_t* bytes,
                    std::size_t count);

}  // namespace kestrel
