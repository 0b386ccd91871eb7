#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/binary_file.h"
#include "formats/altitude.h"
#include "formats/cell_rectangle.h"
#include "formats/map_store.h"
#include "operations/copy_settings.h"
#include "operations/copy/map_copy_summary.h"
#include "operations/operation_outcome.h"
#include "operations/tiles/tile_check.h"
#include "operations/tiles/tile_remap.h"
#include "operations/user_interface.h"

namespace kestrel {

inline constexpr const char* kCannotOpenSourceMap = "Error: cannot open source map0.mul!";
inline constexpr const char* kCannotOpenDestMap = "Error: cannot open destination map0.mul!";
inline constexpr const char* kSourceMapTooShort =
    "Error: source map0.mul is too short for the copy rectangle!";

// The source cells that a map copy of settings reads, after clipping at the
// right and bottom edges of the destination map, of size destGeometry.
CellRectangle ClipMapCopy(const CopySettings& settings, const MapGeometry& destGeometry);

// What is wrong with the map in map for Copy Map to read or write it, or
// nothing: a length that is not a whole number of 196-byte blocks, or more
// than the longest map's (kLargestMapBytes). The message names the file.
std::optional<std::string> MapFileProblem(const MapStore& map);

// How CopyMapRegion runs beyond its settings.
struct MapCopyOptions {
    // Open and check everything, work out the summary, write nothing.
    bool dryRun = false;
    // When set, receives what the copy does (or would do).
    MapCopySummary* summary = nullptr;
    // The rollback journals' directory; empty for the user's state directory.
    std::string journalDirectory;
    // The destination client's tiles to check the land against, and the
    // remap of the land written.
    TilePolicy tiles;
};

// Copies the rectangle of settings from sourceMapPath into the existing file
// at destMapPath, its corner (minX, minY) landing on (offX, offY), every
// altitude shifted by offZ. Either map may be a .mul or a .uop of any size
// (settings.sourceSize/destSize, else told from the file, see MapStore).
// Cells that would land right of or below the destination map are skipped.
// When both paths name the same file (device and inode), the rectangle is
// moved within it as if read whole before anything is written. Shows the
// busy indicator throughout.
//
// The destination changes all or nothing: an interrupted change of either
// file is rolled back before it is opened, the bytes the copy overwrites are
// kept in a rollback journal before the first of them changes, and the
// finished copy becomes the newest entry of the undo history.
//
// With options.tiles.client, the land the copy writes is checked against it
// (after options.tiles.remap) before anything is written, for a dry run too;
// a tile it lacks refuses the copy unless options.tiles.missing is Keep.
//
// Returns how it ended: Done; FileError when a file cannot be opened, Refused
// when a file is no map (MapFileProblem, a damaged .uop, a size that the file
// does not tell), the source does not hold every cell the rectangle reads, the
// journal cannot be kept or an interrupted change cannot be rolled back (both
// with the message shown through ui after the files are closed and the busy
// indicator has ended; nothing is written). Throws FileException when a seek,
// read, write or close fails; when the copy had begun to write, the
// destination's old bytes and length are put back first (RollbackFailure when
// that fails too: the journal is then kept for recovery).
OperationOutcome CopyMapRegion(const CopySettings& settings, UserInterface& ui);
OperationOutcome CopyMapRegion(const CopySettings& settings, UserInterface& ui,
                               const MapCopyOptions& options);

}  // namespace kestrel
