#pragma once

#include <optional>
#include <string>

#include "formats/cell_rectangle.h"
#include "io/binary_file.h"
#include "io/byte_source.h"
#include "operations/copy_settings.h"
#include "operations/operation_outcome.h"
#include "operations/tiles/tile_check.h"
#include "operations/user_interface.h"

namespace kestrel {

inline constexpr const char* kCannotOpenStaticsIndex = "Error: cannot open source staidx0.mul!";
inline constexpr const char* kCannotOpenStaticsData = "Error: cannot open source statics.mul!";
inline constexpr const char* kCannotOpenItems = "Error: cannot open destination items.wsc!";
inline constexpr const char* kStaticsIndexTooShort =
    "Error: source staidx0.mul is too short for the copy rectangle!";

// "Error: source staidx0.mul has a bad entry for block BX,BY!"
std::string BadStaticsEntryMessage(int bx, int by);

// The blocks that the export visits, as a rectangle of blocks (block columns
// minX..maxX of block rows minY..maxY): every block whose first cell lies at
// or before the rectangle's last column and row.
CellRectangle VisitedBlocks(const CopySettings& settings);

// Checks that the index holds an entry for every visited block and that every
// entry's records lie inside the data file. Returns the message for the first
// fault, or nothing. Throws FileException when a read fails.
// geometry: the map size the statics are laid out for.
std::optional<std::string> CheckStaticsFiles(ByteSource& index, ByteSource& data,
                                             const CopySettings& settings,
                                             const MapGeometry& geometry);

// The map size of the statics that settings name: settings.sourceSize, else
// the size told by the index's length, else by the source map's, else
// 6144 x 4096. Reads without locking; never throws.
MapGeometry StaticsGeometry(const CopySettings& settings);

// settings.itemsFormat when given, else a decoration file for an items path
// ending in ".cfg" (any case), else the world-item script.
ItemsFormat ItemsFormatOf(const CopySettings& settings);

// Writes every static item standing inside the rectangle of settings, moved by
// offX, offY and offZ (without clipping), as a world-item section of a new
// items script at itemsPath, numbered from 0 in block-walk order, section k
// with the serial firstSerial + k (wrapping in 32 bits). Shows the
// busy indicator throughout. Returns how it ended: Done; FileError when a file
// cannot be opened, Refused when the statics files cannot hold the rectangle
// (both with the message shown through ui after the files are closed and the
// busy indicator has ended; the items script is left as it was). Throws
// FileException when a seek, read, write or close fails; sections written
// before stay written. Throws OperationCancelled when ui asked to stop (asked
// after each block row): the items script then holds what it held before,
// and one that did not exist is removed. The bytes of a script that existed
// are kept in a journal until the export ends (where no journal can be
// written, a cancel leaves the sections written so far).
//
// ExportStatics writes the file in ItemsFormatOf(settings): the world-item
// script as above, or a decoration file of the same items moved the same way
// (ExportDecorationByBlock), with the same messages and outcomes.
OperationOutcome ExportStatics(const CopySettings& settings, UserInterface& ui);
// The same with the graphics checked and remapped by tiles (as CopyMapRegion
// does with the land: checked before the items script is opened; a graphic
// the client lacks refuses unless tiles.missing is Keep). A dry run checks
// and writes no script. journalDirectory as below.
OperationOutcome ExportStatics(const CopySettings& settings, UserInterface& ui,
                               const TilePolicy& tiles, bool dryRun,
                               const std::string& journalDirectory = std::string());

// ExportStatics with the rollback journals in journalDirectory (empty: the
// user's state directory). An interrupted change of either statics file is
// rolled back first; when it cannot be, the export is Refused. A pipe or
// device given for a statics file cannot be opened (FileError).
OperationOutcome ExportStatics(const CopySettings& settings, UserInterface& ui,
                               const std::string& journalDirectory);

}  // namespace kestrel
