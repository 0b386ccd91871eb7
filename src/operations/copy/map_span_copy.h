#pragma once

#include <cstdint>

#include "io/binary_file.h"
#include "formats/map_store.h"
#include "operations/copy_settings.h"
#include "operations/user_interface.h"

namespace kestrel {

// Copies the rectangle of settings from source into dest, maps of any size and
// container, each read and written in its own geometry: cells landing right
// of or below dest left out, altitudes shifted by offZ (8-bit wrap), and a
// .mul destination shorter than the map grown to end with the last cell
// written when that lies past its old end. Block headers and cells outside
// the rectangle keep their bytes, and the result is the same as that of
// writing the cells one by one, rows top to bottom, in any order. source and
// dest may be the same store: the copy then comes out as if the whole
// rectangle had been read before anything was written, however the two
// overlap. A .uop destination must hold every cell written (FileException
// past its end).
//
// Works one destination block column at a time: the column's span of the
// destination (at most one block column, 100,352 bytes for a 4096-row map) is
// read, its cells are filled in from at most two source block columns read
// whole, and the span is written back in one write. Memory stays under
// 300 KiB for maps of 4096 rows, whatever the rectangle.
//
// The source must hold every cell that the rectangle reads: CopyMapRegion
// checks that before it calls this.
//
// Throws FileException when a seek, read or write fails; the block columns
// written before stay written, nothing is rolled back.
// After each destination block column the cells written so far of all those
// written are reported to ui (when given); OperationCancelled leaves when the
// user asked to stop, the columns written before staying written.
// landIds, when given, replaces every tile number written by landIds[tile]
// (a table of 65,536 entries, see TileRemap); the cells outside the rectangle
// keep theirs.
void CopyMapStoreSpans(MapStore& source, MapStore& dest, const CopySettings& settings,
                       UserInterface* ui = nullptr, const std::uint16_t* landIds = nullptr);

}  // namespace kestrel
