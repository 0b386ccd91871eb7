#pragma once

// Cleans the statics of one map of a world folder: removes exact duplicates,
// records whose in-block x or y is past 7, and (with a client) graphics past
// the end of the client's item table, as one change kept in the journal so
// that undo brings the files back byte for byte.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "formats/map_geometry.h"
#include "operations/tiles/tile_check.h"

namespace kestrel {

class ClientTiles;

// The cleaning cannot be done; what() is the message for the user. Nothing
// was written (or everything written was put back).
class StaticsCleanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StaticsCleanRequest {
    std::filesystem::path world;  // folder holding staidxN.mul and staticsN.mul
    int mapNumber = 0;
    // The map size the statics are laid out for, instead of the one told from
    // the files (mapN.mul's size when it tells one, else staidxN.mul's).
    std::optional<MapGeometry> geometry;
    // Only the blocks this rectangle touches; nothing for the whole map.
    std::optional<CellRectangle> area;
    const ClientTiles* client = nullptr;  // when set, graphics past its table go
    bool dryRun = false;                  // count, write nothing
    std::filesystem::path journalDirectory;
};

struct StaticsCleanSummary {
    std::uint64_t duplicates = 0;  // a record equal in all 7 bytes to an earlier one of its block
    std::uint64_t pastSeven = 0;   // in-block x or y past 7
    std::uint64_t pastTable = 0;   // graphic past the client's item table
    std::uint64_t kept = 0;        // records of the blocks looked at that stay

    std::uint64_t Removed() const { return duplicates + pastSeven + pastTable; }
    friend bool operator==(const StaticsCleanSummary&, const StaticsCleanSummary&) = default;
};

// Removes from each block the area touches, in this order: records whose x or
// y is past 7 (their place is read differently by different programs, so no
// cell is theirs for certain), graphics past the client's table, and records
// equal to one kept before them in the block (StaticRecordKey). The first of
// equal records stays, and every block keeps its order. The data is written
// back compactly, block after block, cut to its new length; the index keeps
// every entry's third field. When nothing is removed nothing is written.
//
// Interrupted changes of the two files are rolled back first; the change goes
// through one Transaction in the journal store at request.journalDirectory.
// Throws StaticsCleanError for a missing or unopenable file, damaged statics
// (an entry past the data) and a failure while writing (after the rollback).
StaticsCleanSummary CleanStatics(const StaticsCleanRequest& request);

// The map size the statics of request are laid out for: request.geometry,
// else the one told by mapN.mul (or mapNLegacyMUL.uop) in the folder, else by
// staidxN.mul, else 6144 x 4096. Never throws.
MapGeometry CleanStaticsGeometry(const StaticsCleanRequest& request);

// The summary as lines for people, each ending in a newline.
std::string FormatStaticsCleanSummary(const StaticsCleanSummary& summary, bool dryRun,
                                      bool withClient);

}  // namespace kestrel
