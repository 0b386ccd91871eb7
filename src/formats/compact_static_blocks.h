#pragma once

// The statics of a whole map held in memory in four bytes an item, for views
// that keep two or three large maps at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/static_blocks.h"

namespace kestrel {

// Every block's records of statics files (staidx*.mul and statics*.mul bytes,
// read as MulStaticBlocks reads them), copied once in block number order and
// kept in four bytes a record: the graphic, z, and x and y within the block.
// Hues are not kept (they read as 0): a drawn map does not show them. A
// record whose x or y is past the block's 8 cells is kept whole beside the
// others, in its place in stored order.
class CompactStaticBlocks final : public StaticBlockSource {
public:
    // Throws std::bad_alloc when the records do not fit, or number more than
    // four billion.
    CompactStaticBlocks(MapGeometry geometry, std::span<const std::uint8_t> index,
                        std::span<const std::uint8_t> data);

    void ReadBlock(int bx, int by, std::vector<StaticRecord>& records) const override;

    // The bytes held for the records, for telling memory use.
    std::size_t HeldBytes() const;

private:
    MapGeometry geometry;
    std::vector<std::uint32_t> starts;  // block n's records: starts[n] .. starts[n + 1]
    std::vector<std::uint32_t> packed;
    std::vector<StaticRecord> whole;  // the records kept whole
};

}  // namespace kestrel
