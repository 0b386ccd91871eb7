/*
 * Reads and writes single map cells at CellOffset and copies the clipped rectangle of settings one
 * cell at a time. tileId and altitude are shared across the whole loop, so a cell that is read
 * short keeps bytes from the cell before it.
 */
#include "oracles/map_cell_copy.h"

#include "io/byte_order.h"
#include "formats/map_file.h"
#include "operations/copy/map_region_copy.h"

namespace kestrel {

void ReadMapCell(BinaryFile& file, const MapGeometry& geometry, int x, int y,
                 std::uint16_t& tileId, std::int8_t& altitude) {
    file.Seek(CellOffset(geometry, x, y));
    std::uint8_t tileBytes[2];
    // The current tileId is stored into the buffer first, so a short read leaves its undelivered
    // byte unchanged.
    StoreU16Le(tileBytes, tileId);
    file.Read(tileBytes, sizeof tileBytes);
    tileId = LoadU16Le(tileBytes);
    // Seeded with the current altitude for the same reason: a missing byte keeps the previous
    // value.
    std::uint8_t altitudeByte = static_cast<std::uint8_t>(altitude);
    file.Read(&altitudeByte, 1);
    altitude = static_cast<std::int8_t>(altitudeByte);
}

void WriteMapCell(BinaryFile& file, const MapGeometry& geometry, int x, int y,
                  std::uint16_t tileId, std::int8_t altitude) {
    file.Seek(CellOffset(geometry, x, y));
    std::uint8_t tileBytes[2];
    StoreU16Le(tileBytes, tileId);
    file.Write(tileBytes, sizeof tileBytes);
    const auto altitudeByte = static_cast<std::uint8_t>(altitude);
    file.Write(&altitudeByte, 1);
}

void CopyMapCellByCell(BinaryFile& source, BinaryFile& dest, const CopySettings& settings,
                       const MapGeometry& geometry) {
    // The rectangle is clipped to the map before the loop, so the loop reads only cells inside the
    // source.
    const CellRectangle range = ClipMapCopy(settings, geometry);
    std::uint16_t tileId = 0;
    std::int8_t altitude = 0;
    for (int y = range.minY; y <= range.maxY; ++y) {
        for (int x = range.minX; x <= range.maxX; ++x) {
            ReadMapCell(source, geometry, x, y, tileId, altitude);
            // Each cell's destination is computed on its own, with its altitude shifted by offZ
            // through ShiftAltitude.
            WriteMapCell(dest, geometry, DestinationColumn(settings, x),
                         DestinationRow(settings, y), tileId,
                         ShiftAltitude(altitude, settings.offZ));
        }
    }
}

}  // namespace kestrel
