#pragma once

#include <optional>
#include <string>

#include "formats/map_geometry.h"

namespace kestrel {

// The serial of the first section of an items script unless another is asked for.
inline constexpr int kDefaultFirstSerial = 0x40000000;

// What Copy Statics writes: the world-item script (items.wsc) or a
// decoration file.
enum class ItemsFormat { WorldItemScript, Decoration };

// What the operations work from: five paths, the source rectangle (both ends
// included) and the destination corner and altitude shift. Columns and rows
// are cells of the maps at hand: 0..width - 1 and 0..height - 1 of the
// source's MapGeometry for the rectangle, of the destination's for the corner
// (sourceSize and destSize, where given, say the sizes). Fields are in
// exchange order.
struct CopySettings {
    std::string sourceMapPath = "e:\\ultimaonline\\map0.mul";
    std::string staticsIndexPath = "e:\\ultimaonline\\staidx0.mul";
    std::string staticsDataPath = "e:\\ultimaonline\\statics0.mul";
    std::string destMapPath = "e:\\ultimaonline\\map0.mul";
    int maxX = 10;  // rightmost source column
    int minX = 0;   // leftmost source column
    int offX = 0;   // destination column of minX
    int maxY = 10;  // bottom source row
    int minY = 0;   // top source row
    int offY = 0;   // destination row of minY
    int offZ = 0;   // altitude shift, -256..256
    std::string itemsPath = "items.wsc";
    // Serial of the first section of the items script; the ones after it
    // count up. Not one of the dialog's fields, so not exchanged with it.
    int firstSerial = kDefaultFirstSerial;
    // The sizes of the source map (and its statics) and of the destination
    // map, instead of the sizes told from the files. Not dialog fields.
    std::optional<MapGeometry> sourceSize;
    std::optional<MapGeometry> destSize;
    // What the items file is written as; nothing: told from itemsPath (see
    // ItemsFormatOf). Not a dialog field.
    std::optional<ItemsFormat> itemsFormat;
    // Read the source (map, statics) through the patches beside its files,
    // as an older client shows it; the source files are not written. Not a
    // dialog field.
    bool readPatches = false;
};

// Where a source cell or item lands: both operations place the rectangle by
// this rule (minX, minY) -> (offX, offY), computed in signed 32-bit integers.
inline int DestinationColumn(const CopySettings& settings, int x) {
    return settings.offX + (x - settings.minX);
}
inline int DestinationRow(const CopySettings& settings, int y) {
    return settings.offY + (y - settings.minY);
}

}  // namespace kestrel
