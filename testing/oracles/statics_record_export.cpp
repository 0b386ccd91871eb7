/*
 * Reads static index entries and records field by field and writes each record that stands inside
 * the rectangle of settings as a world item. The loop visits the blocks the rectangle touches and
 * reads each block's entry. It then reads that entry's records in file order and drops the records
 * outside the rectangle. The output is numbered by a counter that rises only for the items
 * written.
 */
#include "oracles/statics_record_export.h"

#include "io/byte_order.h"
#include "operations/export/statics_export.h"
#include "oracles/world_item_writer.h"

namespace kestrel {

void ReadStaticIndexEntry(BinaryFile& index, const MapGeometry& geometry, int bx, int by,
                          StaticIndexEntry& entry) {
    index.Seek(StaticIndexOffset(geometry, bx, by));
    // Start from the entry's present bytes so that a short read leaves the
    // fields it does not reach as they were.
    std::uint8_t bytes[kStaticIndexEntryBytes];
    // The entry's current fields are written into the buffer first, so a short read decodes to the
    // old values for the bytes it did not reach.
    StoreU32Le(bytes, static_cast<std::uint32_t>(entry.lookup));
    StoreU32Le(bytes + 4, entry.length);
    StoreU32Le(bytes + 8, entry.extra);
    index.Read(bytes, sizeof bytes);
    entry = DecodeStaticIndexEntry(bytes);
}

void ReadStaticRecord(BinaryFile& data, std::int64_t position, StaticRecord& record) {
    data.Seek(position);
    std::uint8_t tileBytes[2];
    // The same seeding as for the index entry: each buffer starts from the record's current field.
    StoreU16Le(tileBytes, record.tileId);
    data.Read(tileBytes, 2);
    record.tileId = LoadU16Le(tileBytes);
    // x and y are single bytes, read straight into the record with no conversion.
    data.Read(&record.x, 1);
    data.Read(&record.y, 1);
    auto zByte = static_cast<std::uint8_t>(record.z);
    data.Read(&zByte, 1);
    record.z = static_cast<std::int8_t>(zByte);
    std::uint8_t hueBytes[2];
    StoreU16Le(hueBytes, record.hue);
    data.Read(hueBytes, 2);
    record.hue = LoadU16Le(hueBytes);
}

void ExportStaticsRecordByRecord(BinaryFile& index, BinaryFile& data, BinaryFile& items,
                                 const CopySettings& settings, const MapGeometry& geometry) {
    // Whole blocks are visited, so the records read can lie outside the rectangle and are filtered
    // below.
    const CellRectangle blocks = VisitedBlocks(settings);
    std::uint32_t itemNumber = 0;
    StaticIndexEntry entry;
    StaticRecord record;
    for (int by = blocks.minY; by <= blocks.maxY; ++by) {
        const int baseY = by * kCellsPerBlockSide;
        for (int bx = blocks.minX; bx <= blocks.maxX; ++bx) {
            const int baseX = bx * kCellsPerBlockSide;
            ReadStaticIndexEntry(index, geometry, bx, by, entry);
            // The record count comes from entry.length; an entry decoded with lookup -1 has length
            // 0 and so yields no records.
            for (std::uint64_t k = 0; k < StaticRecordCount(entry.length); ++k) {
                ReadStaticRecord(data,
                                 std::int64_t{entry.lookup} + std::int64_t(k) * kStaticRecordBytes,
                                 record);
                const int column = baseX + record.x;
                const int row = baseY + record.y;
                // A block at the rectangle's edge holds cells outside it; e.g. a record whose
                // baseX + x is below minX is skipped.
                if (column < settings.minX || column > settings.maxX || row < settings.minY ||
                    row > settings.maxY) {
                    continue;
                }
                // z is offZ + record.z in int arithmetic, not passed through ShiftAltitude as the
                // map copy's altitudes are.
                WriteWorldItem(items, DestinationColumn(settings, column),
                               DestinationRow(settings, row), settings.offZ + record.z,
                               record.tileId, record.hue, static_cast<int>(itemNumber),
                               settings.firstSerial);
                // Counts only the items written, so skipped records leave no gaps in the
                // numbering.
                ++itemNumber;
            }
        }
    }
}

}  // namespace kestrel
