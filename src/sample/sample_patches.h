#pragma once

// Patch files for a generated sample world, so that applying patches and
// reading through them can be tried without the game's files: a square of
// land blocks laid with sand (one block listed twice, its later entry
// holding dirt), and the statics blocks of the same square replaced by a
// few crates each or emptied.

#include <cstdint>
#include <filesystem>

#include "formats/map_geometry.h"

namespace kestrel {

// The square of blocks patched: block columns and rows kSamplePatchFirstBlock
// to kSamplePatchFirstBlock + kSamplePatchBlocks - 1, cut to the map.
inline constexpr int kSamplePatchFirstBlock = 4;
inline constexpr int kSamplePatchBlocks = 16;
inline constexpr std::uint16_t kSamplePatchSandTile = 0x0016;
inline constexpr std::uint16_t kSamplePatchDirtTile = 0x0071;
inline constexpr std::int8_t kSamplePatchAltitude = 10;
inline constexpr std::uint16_t kSamplePatchCrateTile = 0x0E3D;

struct SamplePatchSummary {
    std::uint64_t landEntries = 0;     // entries of mapdiflN.mul
    std::uint64_t staticsEntries = 0;  // entries of stadiflN.mul
};

// Writes mapdiflN.mul, mapdifN.mul, stadiflN.mul, stadifiN.mul and
// stadifN.mul (N = mapNumber) for a map of geometry into directory, replacing
// files of those names. Always the same bytes for the same arguments. Throws
// SampleWorldError when a file cannot be created, FileException when a write
// fails.
SamplePatchSummary WriteSamplePatches(const std::filesystem::path& directory,
                                      const MapGeometry& geometry, int mapNumber);

}  // namespace kestrel
