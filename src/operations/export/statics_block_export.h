#pragma once

#include <cstdint>

#include "io/binary_file.h"
#include "io/byte_source.h"
#include "operations/copy_settings.h"
#include "operations/user_interface.h"

namespace kestrel {

// Writes every static item standing inside the rectangle of settings, moved by
// offX, offY and offZ, as a world-item section to items (the statics read
// from index and data, the files or anything standing for them), numbered from 0 in
// walk order: block rows top to bottom, blocks left to right, records in file
// order. Makes few system calls: the visited index entries are read a band of
// block rows at a time, each block's records in one read (from a read-ahead
// window kept for each block column of the rectangle, in bounded chunks for a
// block larger than its window), and the sections go out through an
// ItemScriptBuffer. Memory stays under about 11 MiB whatever the rectangle.
//
// The files must have passed CheckStaticsFiles for settings: the index holds
// every visited entry and every entry's records lie inside the data file.
//
// Throws FileException when a seek, read or write fails. When a seek or read
// fails, the sections found before it are written out before the exception
// leaves; when a write fails, what reached the file stays there.
// geometry: the map size the statics are laid out for.
// After each block row the block rows done of all visited are reported to ui
// (when given); the export does not stop for a cancel, as the items script it
// writes is new and whole only at the end.
// itemIds, when given, replaces every graphic written by itemIds[graphic] (a
// table of 65,536 entries, see TileRemap).
void ExportStaticsByBlock(ByteSource& index, ByteSource& data, BinaryFile& items,
                          const CopySettings& settings, const MapGeometry& geometry,
                          UserInterface* ui = nullptr, const std::uint16_t* itemIds = nullptr);
// The same, reading the statics files themselves.
void ExportStaticsByBlock(BinaryFile& index, BinaryFile& data, BinaryFile& items,
                          const CopySettings& settings, const MapGeometry& geometry,
                          UserInterface* ui = nullptr, const std::uint16_t* itemIds = nullptr);
// The same items, moved the same way, as a decoration file (see
// WriteDecorationFile): held in memory, about 16 bytes per item, and
// written grouped by graphic and hue at the end. Throws FileException.
void ExportDecorationByBlock(ByteSource& index, ByteSource& data, BinaryFile& items,
                             const CopySettings& settings, const MapGeometry& geometry,
                             UserInterface* ui = nullptr,
                             const std::uint16_t* itemIds = nullptr);

}  // namespace kestrel
