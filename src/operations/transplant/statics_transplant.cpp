/*
 * Moves statics from a rectangle of a source pair into a destination pair held in memory. Both
 * indexes are checked first, so later code reads entries without bounds tests. The moved records
 * are then gathered into per-destination-block buckets by a two-walk counting sort. Every
 * destination block is laid out in turn, old and new records merged by mode, while data pieces go
 * to the writer and index entries are rewritten. A dry layout runs first only when an upper bound
 * on the size could pass what a 32-bit lookup reaches. ChangedBytes independently narrows old and
 * new bytes to the range that differs.
 */
#include "operations/transplant/statics_transplant.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "io/byte_order.h"
#include "io/large_buffer.h"
#include "formats/altitude.h"
#include "formats/static_record_key.h"
#include "formats/statics_file.h"

namespace kestrel {

namespace {

constexpr std::size_t kEntryBytes = kStaticIndexEntryBytes;
constexpr std::size_t kRecordBytes = kStaticRecordBytes;
// Record layout: u16 tile, u8 x, u8 y, i8 z, u16 hue.
constexpr std::size_t kRecordX = 2;
constexpr std::size_t kRecordY = 3;
constexpr std::size_t kRecordZ = 4;
// Offset of the u32 length inside an index entry.
constexpr std::size_t kEntryLength = 4;  // after the i32 lookup
// The greatest lookup a signed 32-bit field can hold.
constexpr std::uint64_t kLargestData = std::numeric_limits<std::int32_t>::max();

// Whether every cell of block (bx, by) lies inside cells.
bool ContainsBlock(const CellRectangle& cells, int bx, int by) {
    // A block covers cells left to left + 7. With bx 2 that is 16 to 23, contained by a rectangle
    // spanning 16 to 40.
    const int left = bx * kCellsPerBlockSide;
    const int top = by * kCellsPerBlockSide;
    return left >= cells.minX && left + kCellsPerBlockSide - 1 <= cells.maxX &&
           top >= cells.minY && top + kCellsPerBlockSide - 1 <= cells.maxY;
}

// Whether any cell of block (bx, by) lies inside cells.
bool TouchesBlock(const CellRectangle& cells, int bx, int by) {
    const int left = bx * kCellsPerBlockSide;
    const int top = by * kCellsPerBlockSide;
    // The emptiness test comes first; the four comparisons alone only look at the bounds.
    return !cells.IsEmpty() && left <= cells.maxX && left + kCellsPerBlockSide - 1 >= cells.minX &&
           top <= cells.maxY && top + kCellsPerBlockSide - 1 >= cells.minY;
}

// The source cells the transplant reads: the rectangle inside the source map.
CellRectangle SourceCells(const TransplantPlacement& placement, const MapGeometry& geometry) {
    return placement.source.ClippedTo(geometry);
}

// The target cells: the source cells moved by the placement, inside the
// destination map. The move is worked out in 64 bits, as the placement may
// hold any int.
CellRectangle TargetCells(const CellRectangle& sourceCells, const TransplantPlacement& placement,
                          const MapGeometry& geometry) {
    // Min bounds are clamped to 0..size and max bounds to -1..size-1, so a rectangle that lands
    // fully past an edge comes out empty rather than squeezed into a stripe. Source x 10..20 moved
    // by -30 gives min clamp(-20)=0 and max clamp(-10)=-1, so 0..-1 is empty.
    if (sourceCells.IsEmpty()) {
        return {};
    }
    const std::int64_t moveX = std::int64_t{placement.offX} - placement.source.minX;
    const std::int64_t moveY = std::int64_t{placement.offY} - placement.source.minY;
    const auto clamp = [](std::int64_t value, int low, int high) {
        return static_cast<int>(std::clamp<std::int64_t>(value, low, high));
    };
    return {clamp(sourceCells.minX + moveX, 0, geometry.width),
            clamp(sourceCells.maxX + moveX, -1, geometry.width - 1),
            clamp(sourceCells.minY + moveY, 0, geometry.height),
            clamp(sourceCells.maxY + moveY, -1, geometry.height - 1)};
}

// The records of a block as the index gives them: none, or count records at
// byte position lookup of the data.
struct BlockRecords {
    std::int64_t lookup = 0;
    std::uint64_t count = 0;
};

// Entries are fixed-size and indexed by block number; CheckIndexLength ensures the index holds
// every block's entry.
const std::uint8_t* EntryBytes(const StaticsPairBytes& pair, std::int64_t block) {
    return pair.index.data() + static_cast<std::size_t>(block) * kEntryBytes;
}

bool IsEmptyEntry(const std::uint8_t* entry) {
    // A lookup of kNoStatics or a length of 0 alone means no records, whatever the other field
    // holds.
    return LoadI32Le(entry) == kNoStatics || LoadU32Le(entry + kEntryLength) == 0;
}

std::string BlockText(int bx, int by) {
    return std::to_string(bx) + "," + std::to_string(by);
}

// Checks that the entry of block (bx, by) points at whole records inside the
// data; returns the message for a fault.
std::optional<std::string> CheckEntry(const StaticsPairBytes& pair, int bx, int by) {
    const std::uint8_t* entry = EntryBytes(pair, pair.geometry.BlockNumber(bx, by));
    if (IsEmptyEntry(entry)) {
        return std::nullopt;
    }
    const std::int64_t lookup = LoadI32Le(entry);
    const std::uint32_t length = LoadU32Le(entry + kEntryLength);
    const auto prefix = [&] {
        return "Error: " + pair.indexName + " has a bad entry for block " + BlockText(bx, by) +
               ": ";
    };
    // A length that is not a multiple of the record size would leave a partial record at the end
    // of the block.
    if (length % kRecordBytes != 0) {
        return prefix() + "its length " + std::to_string(length) + " is not a multiple of " +
               std::to_string(kRecordBytes) + "!";
    }
    // The lookup is read as signed into 64 bits, so any negative value other than kNoStatics is
    // refused, and lookup plus length cannot overflow.
    if (lookup < 0 || static_cast<std::uint64_t>(lookup) + length > pair.data.size()) {
        return prefix() + "its records at bytes " + std::to_string(lookup) + " to " +
               std::to_string(lookup + std::int64_t{length} - 1) + " lie outside " + pair.dataName +
               " (" + std::to_string(pair.data.size()) + " bytes)!";
    }
    return std::nullopt;
}

std::optional<std::string> CheckIndexLength(const StaticsPairBytes& pair) {
    // Computed in 64 bits. A longer index is accepted; bytes past the last block are not read.
    const std::uint64_t needed =
        static_cast<std::uint64_t>(pair.geometry.BlockCount()) * kEntryBytes;
    if (pair.index.size() < needed) {
        return "Error: " + pair.indexName + " is too short for a " +
               std::to_string(pair.geometry.width) + " x " + std::to_string(pair.geometry.height) +
               " map (" + std::to_string(pair.index.size()) + " bytes, " + std::to_string(needed) +
               " needed)!";
    }
    return std::nullopt;
}

BlockRecords RecordsOf(const StaticsPairBytes& pair, std::int64_t block) {
    const std::uint8_t* entry = EntryBytes(pair, block);
    if (IsEmptyEntry(entry)) {
        return {};
    }
    // Relies on CheckEntry having passed; the division is exact then.
    return {LoadI32Le(entry), LoadU32Le(entry + kEntryLength) / kRecordBytes};
}

// Calls visit(record, destinationBlock, x, y) for every source static of the
// rectangle that lands inside the destination, x and y within its block, and
// counts the others in leftOut.
template <class Visit>
void ForEachMovedStatic(const StaticsPairBytes& source, const MapGeometry& destination,
                        const TransplantPlacement& placement, std::uint64_t& leftOut,
                        Visit&& visit) {
    // Only blocks the clipped rectangle touches are read. A record in such a block but outside the
    // rectangle is skipped without counting as left out.
    const CellRectangle cells = SourceCells(placement, source.geometry);
    if (cells.IsEmpty()) {
        return;
    }
    // The move is taken in 64 bits, as offX and minX may be any int.
    const std::int64_t moveX = std::int64_t{placement.offX} - placement.source.minX;
    const std::int64_t moveY = std::int64_t{placement.offY} - placement.source.minY;
    const int firstBx = cells.minX / kCellsPerBlockSide;
    const int lastBx = cells.maxX / kCellsPerBlockSide;
    const int firstBy = cells.minY / kCellsPerBlockSide;
    const int lastBy = cells.maxY / kCellsPerBlockSide;
    for (int bx = firstBx; bx <= lastBx; ++bx) {
        for (int by = firstBy; by <= lastBy; ++by) {
            const BlockRecords records = RecordsOf(source, source.geometry.BlockNumber(bx, by));
            const std::uint8_t* record =
                source.data.data() + static_cast<std::size_t>(records.lookup);
            for (std::uint64_t k = 0; k < records.count; ++k, record += kRecordBytes) {
                const int x = bx * kCellsPerBlockSide + record[kRecordX];
                const int y = by * kCellsPerBlockSide + record[kRecordY];
                if (!cells.Contains(x, y)) {
                    continue;
                }
                const std::int64_t toX = x + moveX;
                const std::int64_t toY = y + moveY;
                // Counted so the summary can report statics that fell beyond the destination's
                // edges.
                if (toX < 0 || toX >= destination.width || toY < 0 || toY >= destination.height) {
                    ++leftOut;
                    continue;
                }
                // toX and toY are non-negative here, so division and modulo give the block and the
                // position 0..7 within it: toX 1234 is block column 154, x 2.
                const std::int64_t block =
                    destination.BlockNumber(static_cast<int>(toX / kCellsPerBlockSide),
                                            static_cast<int>(toY / kCellsPerBlockSide));
                visit(record, block, static_cast<std::uint8_t>(toX % kCellsPerBlockSide),
                      static_cast<std::uint8_t>(toY % kCellsPerBlockSide));
            }
        }
    }
}

// The new statics grouped by destination block, each group in source order:
// block b's records are bytes 7 * first[b] up to 7 * first[b + 1] of records.
struct MovedStatics {
    // On large pages and left unset until filled: for a whole map these are
    // tens of megabytes, and faulting them in a small page at a time cost
    // more than filling them.
    LargeVector<std::uint32_t> first;
    LargeVector<std::uint8_t> records;
    std::uint64_t leftOut = 0;

    // first has one more entry than there are blocks, so at + 1 is always valid.
    std::uint64_t Count(std::int64_t block) const {
        const auto at = static_cast<std::size_t>(block);
        return first[at + 1] - first[at];
    }
    const std::uint8_t* Records(std::int64_t block) const {
        return records.data() + std::size_t{first[static_cast<std::size_t>(block)]} * kRecordBytes;
    }
};

// Collects in two walks, one to count the statics of each destination block
// and one to put them in place, so they take no more memory than their bytes.
MovedStatics CollectMovedStatics(const StaticsPairBytes& source, const MapGeometry& destination,
                                 const TransplantPlacement& placement,
                                 const std::uint16_t* itemIds) {
    // Two walks: the first counts into first[block + 1], then prefix sums turn counts into starts.
    // Counts 2, 0, 3 for blocks 0..2 give [0, 2, 0, 3], then [0, 2, 2, 5].
    MovedStatics moved;
    const auto blocks = static_cast<std::size_t>(destination.BlockCount());
    moved.first.assign(blocks + 1, 0);
    ForEachMovedStatic(source, destination, placement, moved.leftOut,
                       [&](const std::uint8_t*, std::int64_t block, std::uint8_t, std::uint8_t) {
                           ++moved.first[static_cast<std::size_t>(block) + 1];
                       });
    for (std::size_t block = 0; block < blocks; ++block) {
        moved.first[block + 1] += moved.first[block];
    }
    moved.records.resize(std::size_t{moved.first[blocks]} * kRecordBytes);
    // Write cursors, one per block, starting at each block's first slot; both walks visit records
    // in the same order, so source order is kept within a block.
    LargeVector<std::uint32_t> next(moved.first.begin(), moved.first.end() - 1);
    // The second walk repeats the first one's left-out count, so that count is discarded.
    std::uint64_t leftOutAgain = 0;
    ForEachMovedStatic(
        source, destination, placement, leftOutAgain,
        [&](const std::uint8_t* record, std::int64_t block, std::uint8_t x, std::uint8_t y) {
            std::uint8_t* to = moved.records.data() +
                               std::size_t{next[static_cast<std::size_t>(block)]++} * kRecordBytes;
            std::memcpy(to, record, kRecordBytes);
            to[kRecordX] = x;
            to[kRecordY] = y;
            // x, y and z are overwritten after the copy; the graphic is looked up from the source
            // record's original value.
            to[kRecordZ] = static_cast<std::uint8_t>(
                ShiftAltitude(static_cast<std::int8_t>(record[kRecordZ]), placement.offZ));
            if (itemIds != nullptr) {
                StoreU16Le(to, itemIds[LoadU16Le(record)]);
            }
        });
    return moved;
}

// Appends the records of one destination block to out and counts what
// happened to them in summary.
class BlockMerger {
public:
    BlockMerger(const StaticsPairBytes& destination, const MovedStatics& moved,
                const CellRectangle& target, StaticsMode mode)
        : destination(destination), moved(moved), target(target), mode(mode) {}

    void Merge(int bx, int by, std::vector<std::uint8_t>& out, StaticsTransplantSummary& summary) {
        // Old records are kept whole in Add mode or when the block misses the target. They are
        // dropped whole when the block lies inside the target, and are otherwise kept or dropped
        // one by one by cell.
        const std::int64_t block = destination.geometry.BlockNumber(bx, by);
        const BlockRecords old = RecordsOf(destination, block);
        const std::uint8_t* oldRecords =
            destination.data.data() + static_cast<std::size_t>(old.lookup);
        const std::uint8_t* oldEnd = oldRecords + old.count * kRecordBytes;
        if (mode == StaticsMode::Add || !TouchesBlock(target, bx, by)) {
            out.insert(out.end(), oldRecords, oldEnd);
        } else if (ContainsBlock(target, bx, by)) {
            summary.removed += old.count;
        } else {
            for (const std::uint8_t* record = oldRecords; record != oldEnd;
                 record += kRecordBytes) {
                if (target.Contains(bx * kCellsPerBlockSide + record[kRecordX],
                                    by * kCellsPerBlockSide + record[kRecordY])) {
                    ++summary.removed;
                } else {
                    out.insert(out.end(), record, record + kRecordBytes);
                }
            }
        }
        const std::uint64_t newCount = moved.Count(block);
        const std::uint8_t* newRecords = moved.Records(block);
        const std::uint8_t* newEnd = newRecords + newCount * kRecordBytes;
        // With no old records there is nothing to compare against, so the duplicate search is
        // skipped.
        if (mode == StaticsMode::Replace || old.count == 0) {
            out.insert(out.end(), newRecords, newEnd);
            summary.moved += newCount;
            return;
        }
        // keys is scratch reused across blocks. Only old records are keys, so two identical new
        // statics are both added.
        keys.clear();
        for (const std::uint8_t* record = oldRecords; record != oldEnd; record += kRecordBytes) {
            keys.push_back(StaticRecordKey(record));
        }
        std::sort(keys.begin(), keys.end());
        for (const std::uint8_t* record = newRecords; record != newEnd; record += kRecordBytes) {
            if (std::binary_search(keys.begin(), keys.end(), StaticRecordKey(record))) {
                ++summary.duplicatesSkipped;
            } else {
                out.insert(out.end(), record, record + kRecordBytes);
                ++summary.moved;
            }
        }
    }

    // Whether the block's records may change; the others are copied as they are.
    bool Changes(int bx, int by) const {
        // A block with no new statics, in Add mode or outside the target, would come out
        // unchanged.
        return moved.Count(destination.geometry.BlockNumber(bx, by)) > 0 ||
               (mode == StaticsMode::Replace && TouchesBlock(target, bx, by));
    }

private:
    // destination and moved are referenced and must outlive the merger; target is copied.
    const StaticsPairBytes& destination;
    const MovedStatics& moved;
    const CellRectangle target;
    const StaticsMode mode;
    std::vector<std::uint64_t> keys;
};

// Appends the new records of every destination block to buffer in
// block-number order, calling afterBlock(block, start) after each with the
// position in buffer where the block's records start.
template <class AfterBlock>
void LayOutBlocks(const StaticsPairBytes& destination, BlockMerger& merger,
                  std::vector<std::uint8_t>& buffer, StaticsTransplantSummary& summary,
                  AfterBlock&& afterBlock) {
    const MapGeometry& geometry = destination.geometry;
    for (int bx = 0; bx < geometry.BlockColumns(); ++bx) {
        for (int by = 0; by < geometry.BlockRows(); ++by) {
            const std::int64_t block = geometry.BlockNumber(bx, by);
            // The start is taken before appending, so afterBlock can compute the block's length as
            // buffer.size() - start.
            const std::size_t start = buffer.size();
            if (merger.Changes(bx, by)) {
                merger.Merge(bx, by, buffer, summary);
            } else {
                const BlockRecords old = RecordsOf(destination, block);
                const std::uint8_t* records =
                    destination.data.data() + static_cast<std::size_t>(old.lookup);
                buffer.insert(buffer.end(), records, records + old.count * kRecordBytes);
            }
            afterBlock(block, start);
        }
    }
}

}  // namespace

// The index length is checked first so CheckEntry reads only entries inside the index. Every block
// is checked, as every block is laid out.
std::optional<std::string> CheckDestinationStatics(const StaticsPairBytes& destination) {
    if (std::optional<std::string> fault = CheckIndexLength(destination)) {
        return fault;
    }
    const MapGeometry& geometry = destination.geometry;
    for (int bx = 0; bx < geometry.BlockColumns(); ++bx) {
        for (int by = 0; by < geometry.BlockRows(); ++by) {
            if (std::optional<std::string> fault = CheckEntry(destination, bx, by)) {
                return fault;
            }
        }
    }
    return std::nullopt;
}

// Visits exactly the blocks ForEachMovedStatic will read.
std::optional<std::string> CheckSourceStatics(const StaticsPairBytes& source,
                                              const TransplantPlacement& placement) {
    if (std::optional<std::string> fault = CheckIndexLength(source)) {
        return fault;
    }
    const CellRectangle cells = SourceCells(placement, source.geometry);
    if (cells.IsEmpty()) {
        return std::nullopt;
    }
    for (int bx = cells.minX / kCellsPerBlockSide; bx <= cells.maxX / kCellsPerBlockSide; ++bx) {
        for (int by = cells.minY / kCellsPerBlockSide; by <= cells.maxY / kCellsPerBlockSide;
             ++by) {
            if (std::optional<std::string> fault = CheckEntry(source, bx, by)) {
                return fault;
            }
        }
    }
    return std::nullopt;
}

StaticsTransplantResult TransplantStatics(const StaticsPairBytes& source,
                                          const StaticsPairBytes& destination,
                                          const TransplantPlacement& placement, StaticsMode mode,
                                          const StaticsDataWriter& writeData,
                                          std::size_t pieceBytes, const std::uint16_t* itemIds) {
    // Both checks run before anything is collected or written.
    if (std::optional<std::string> fault = CheckSourceStatics(source, placement)) {
        throw StaticsTransplantError(*fault);
    }
    if (std::optional<std::string> fault = CheckDestinationStatics(destination)) {
        throw StaticsTransplantError(*fault);
    }
    const MapGeometry& geometry = destination.geometry;
    MovedStatics moved = CollectMovedStatics(source, geometry, placement, itemIds);

    const CellRectangle target =
        TargetCells(SourceCells(placement, source.geometry), placement, geometry);
    BlockMerger merger(destination, moved, target, mode);

    // The data can take no more than the destination's statics and the new
    // ones; only when that could pass what a lookup reaches is it worked out.
    std::uint64_t mostBytes = std::uint64_t{moved.first.back()} * kRecordBytes;
    for (std::int64_t block = 0; block < geometry.BlockCount(); ++block) {
        mostBytes += RecordsOf(destination, block).count * kRecordBytes;
    }
    std::vector<std::uint8_t> buffer;
    if (mostBytes > kLargestData) {
        std::uint64_t dataBytes = 0;
        StaticsTransplantSummary unused;
        // The dry run clears the buffer after every block, so it holds one block at a time. Its
        // summary goes to unused so counts are not doubled in the real layout.
        LayOutBlocks(destination, merger, buffer, unused, [&](std::int64_t, std::size_t) {
            dataBytes += buffer.size();
            buffer.clear();
        });
        if (dataBytes > kLargestData) {
            throw StaticsTransplantError("Error: " + destination.dataName + " would grow to " +
                                         std::to_string(dataBytes) +
                                         " bytes, more than its index can point into!");
        }
    }

    StaticsTransplantResult result;
    // A copy of the old index, so the extra fields and any trailing bytes stay as they were.
    result.index.assign(destination.index.begin(), destination.index.end());
    buffer.reserve(pieceBytes);
    std::uint64_t written = 0;
    LayOutBlocks(destination, merger, buffer, result.summary,
                 [&](std::int64_t block, std::size_t start) {
                     std::uint8_t* entry =
                         result.index.data() + static_cast<std::size_t>(block) * kEntryBytes;
                     const std::size_t length = buffer.size() - start;
                     if (length > 0) {
                         // written counts bytes already handed out, so written + start is the
                         // block's absolute offset; the size check keeps it within 32 bits.
                         StoreU32Le(entry, static_cast<std::uint32_t>(written + start));
                         StoreU32Le(entry + kEntryLength, static_cast<std::uint32_t>(length));
                     } else if (LoadI32Le(entry) != kNoStatics) {
                         StoreU32Le(entry, static_cast<std::uint32_t>(kNoStatics));
                         StoreU32Le(entry + kEntryLength, 0);
                     }
                     // Pieces are flushed only after a whole block, so a piece may exceed
                     // pieceBytes by up to one block.
                     if (buffer.size() >= pieceBytes) {
                         writeData(written, buffer);
                         written += buffer.size();
                         buffer.clear();
                     }
                 });
    // Hands on the last, shorter piece.
    if (!buffer.empty()) {
        writeData(written, buffer);
        written += buffer.size();
    }
    result.dataLength = written;
    // Taken from the first walk of CollectMovedStatics.
    result.summary.leftOut = moved.leftOut;
    return result;
}

// first is the first position where after differs from before within their common length. If it
// reaches after's end, after matches before's prefix and the range is empty.
ByteRange ChangedBytes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    const std::size_t common = std::min(before.size(), after.size());
    const auto first = static_cast<std::size_t>(
        std::mismatch(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(common),
                      before.begin())
            .first -
        after.begin());
    if (first == after.size()) {
        return {};
    }
    std::size_t end = after.size();
    // When after is longer, positions past before's end count as different, so the range runs to
    // after's end. Otherwise the aligned tails are compared from the back. With before "ABCDE" and
    // after "ABXDE", first is 2 and the tails "XDE" and "CDE" differ 2 from the end, so end is 3
    // and the range is {2, 1}.
    if (end <= before.size()) {
        // The last difference, found from the end; there is one at or after first.
        const auto afterTail = after.subspan(first);
        const auto beforeTail = before.subspan(first, afterTail.size());
        end -= static_cast<std::size_t>(
            std::mismatch(afterTail.rbegin(), afterTail.rend(), beforeTail.rbegin()).first -
            afterTail.rbegin());
    }
    return {first, end - first};
}

}  // namespace kestrel
