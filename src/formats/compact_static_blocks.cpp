/*
 * Copies every block of statics, as MulStaticBlocks reads them from the index and data, into one
 * array of 32-bit packed records. starts marks each block's slice of that array, and ReadBlock
 * unpacks a slice. Records whose x or y does not fit the one-byte place go into whole, and their
 * packed slot holds an index into whole instead.
 */
#include "formats/compact_static_blocks.h"

#include <limits>
#include <new>

#include "formats/statics_file.h"

namespace kestrel {

namespace {

// A packed record: the graphic in bits 0-15, z in 16-23, and x + 8 * y in
// 24-31; or, with kWholeRecord in bits 24-31, the index of a record kept
// whole in bits 0-23.
constexpr int kZShift = 16;
constexpr int kPlaceShift = 24;
// In-block places x + 8 * y run from 0 to 63, so 0xFF in bits 24-31 can only mean an index into
// whole.
constexpr std::uint32_t kWholeRecord = 0xFF;
constexpr std::uint32_t kIndexMask = (1u << kPlaceShift) - 1;

}  // namespace

CompactStaticBlocks::CompactStaticBlocks(MapGeometry geometry, std::span<const std::uint8_t> index,
                                         std::span<const std::uint8_t> data)
    : geometry(geometry) {
    const MulStaticBlocks stored(geometry, index, data);
    const auto blocks = static_cast<std::size_t>(geometry.BlockCount());
    starts.resize(blocks + 1);
    // Each record once, unless blocks share them.
    packed.reserve(data.size() / kStaticRecordBytes);
    std::vector<StaticRecord> records;
    std::size_t block = 0;
    for (int bx = 0; bx < geometry.BlockColumns(); ++bx) {
        // block counts by inside bx, while ReadBlock finds slices through geometry.BlockNumber, so
        // the two must number blocks alike.
        for (int by = 0; by < geometry.BlockRows(); ++by, ++block) {
            starts[block] = static_cast<std::uint32_t>(packed.size());
            records.clear();
            stored.ReadBlock(bx, by, records);
            // Keeps every start and packed index within a uint32.
            if (packed.size() + records.size() > std::numeric_limits<std::uint32_t>::max()) {
                throw std::bad_alloc();
            }
            for (const StaticRecord& record : records) {
                if (record.x < kCellsPerBlockSide && record.y < kCellsPerBlockSide) {
                    // z goes through uint8 so that a negative z does not spread sign bits into the
                    // place byte: tile 1000, z -5, x 3 and y 2 pack as 1000 | 251 << 16 | 19 <<
                    // 24.
                    packed.push_back(
                        std::uint32_t{record.tileId} |
                        (std::uint32_t{static_cast<std::uint8_t>(record.z)} << kZShift) |
                        (std::uint32_t(record.x + kCellsPerBlockSide * record.y) << kPlaceShift));
                } else {
                    // An index must fit in the 24 bits below kWholeRecord.
                    if (whole.size() > kIndexMask) {
                        throw std::bad_alloc();
                    }
                    packed.push_back(static_cast<std::uint32_t>(whole.size()) |
                                     (kWholeRecord << kPlaceShift));
                    whole.push_back(record);
                    // Records kept whole drop their hue as the packed ones do.
                    whole.back().hue = 0;
                }
            }
        }
    }
    // The closing entry ends the final block, so starts[n + 1] exists for every block.
    starts[block] = static_cast<std::uint32_t>(packed.size());
    packed.shrink_to_fit();
}

void CompactStaticBlocks::ReadBlock(int bx, int by, std::vector<StaticRecord>& records) const {
    const auto block = static_cast<std::size_t>(geometry.BlockNumber(bx, by));
    const std::uint32_t first = starts[block];
    const std::uint32_t end = starts[block + 1];
    // Records are appended to what the vector already holds; it is not cleared here.
    for (std::uint32_t at = first; at < end; ++at) {
        const std::uint32_t value = packed[at];
        const std::uint32_t place = value >> kPlaceShift;
        if (place == kWholeRecord) {
            records.push_back(whole[value & kIndexMask]);
            continue;
        }
        StaticRecord record;
        record.tileId = static_cast<std::uint16_t>(value);
        // Casting to uint8 and then int8 restores the sign of z.
        record.z = static_cast<std::int8_t>(static_cast<std::uint8_t>(value >> kZShift));
        record.x = static_cast<std::uint8_t>(place % kCellsPerBlockSide);
        record.y = static_cast<std::uint8_t>(place / kCellsPerBlockSide);
        records.push_back(record);
    }
}

std::size_t CompactStaticBlocks::HeldBytes() const {
    return (starts.size() + packed.size()) * sizeof(std::uint32_t) +
           whole.size() * sizeof(StaticRecord);
}

}  // namespace kestrel
