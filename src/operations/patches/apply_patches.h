#pragma once

// Lays a facet's patch files into its base map and statics, the way an older
// client shows them: into new files of another folder, or into the world's
// own files in place through the journal, so that undo takes it back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/map_geometry.h"
#include "formats/map_patches.h"
#include "io/large_buffer.h"

#include "io/file_error.h"

namespace kestrel {

// The patches cannot be applied; what() is the message for the user. Nothing
// was written (or everything written was put back or removed).
class ApplyPatchesError : public FileError {
public:
    explicit ApplyPatchesError(const std::string& message, std::string path = std::string(),
                std::string reason = std::string())
        : FileError(message, std::move(path), std::move(reason)) {}
};

struct ApplyPatchesRequest {
    std::filesystem::path world;  // the folder of the base files and the patches
    int facet = 0;                // patches N, and the number of the files written
    std::optional<int> base;      // base map M (default: facet)
    std::filesystem::path to;     // where mapN.mul, staidxN.mul, staticsN.mul go
    bool dryRun = false;          // work everything out, write nothing
    // The map's size, instead of the one told from the base files.
    std::optional<MapGeometry> geometry;
    std::filesystem::path journalDirectory;  // for a change in place
};

struct ApplyPatchesSummary {
    std::uint64_t landBlocksPatched = 0;      // distinct land blocks replaced
    std::uint64_t staticsBlocksReplaced = 0;  // distinct statics blocks replaced
    std::uint64_t blocksOutside = 0;          // list entries naming no block of the map
    std::uint64_t landListed = 0;
    std::uint64_t staticsListed = 0;
    bool inPlace = false;                     // the world's own files were changed
    MapGeometry geometry;
    std::vector<std::filesystem::path> written;  // the files written (or to be)

    friend bool operator==(const ApplyPatchesSummary&, const ApplyPatchesSummary&) = default;
};

// Overwrites the patched land blocks of map, the logical .mul bytes of a map
// of patches.geometry (at least as long as its blocks). Never throws.
void PatchLand(std::span<std::uint8_t> map, const MapPatches& patches);

// A statics pair with the patches laid in, leaving the base data as it is:
// the index (as long as the base's, at least one entry per block) in which
// every patched block's entry points at its records appended after the base
// data (lookup -1, length 0 for a block the patch empties; the extra field
// kept), every other entry unchanged; and the bytes to append.
struct PatchedStatics {
    LargeVector<std::uint8_t> index;
    std::vector<std::uint8_t> appended;
    std::uint64_t appendAt = 0;  // the base data's length
};
// Throws ApplyPatchesError when the data would pass the 2 GiB a lookup
// reaches; std::bad_alloc.
PatchedStatics PatchStatics(std::span<const std::uint8_t> baseIndex, std::uint64_t baseDataLength,
                            const MapPatches& patches);

// The patch files of map number facet in world (FindMapPatchFiles). Throws
// ApplyPatchesError when world holds neither list (mapdiflN.mul,
// stadiflN.mul).
MapPatchFiles FindPatchesOf(const std::filesystem::path& world, int facet);

// Applies patches request.facet found in request.world to the base map
// request.base (default the same number): when request.to is request.world
// and the numbers are equal, to the world's own mapN.mul (or .uop),
// staidxN.mul and staticsN.mul in place, through one Transaction in the
// journal store at request.journalDirectory (interrupted changes of those
// files are rolled back first; the statics data only grows); otherwise into
// new files mapN.mul,
// staidxN.mul and staticsN.mul of request.to, which must not exist yet
// (files half written are removed on failure). Returns the summary (also for
// a dry run, which writes nothing). Throws ApplyPatchesError for a missing or
// unopenable file, damaged patches (naming the file and entry), a base map
// shorter than its size, files that exist in request.to, and for failures
// while writing; std::bad_alloc.
ApplyPatchesSummary ApplyPatches(const ApplyPatchesRequest& request);

// The summary as lines for people, each ending in a newline.
std::string FormatApplyPatchesSummary(const ApplyPatchesSummary& summary, bool dryRun);

}  // namespace kestrel
