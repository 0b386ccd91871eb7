/*
 * Reads the table of a UOP container and locates a map's entries in it. UopTable::Read checks the
 * magic, then follows the chain of table blocks from the header's first-table offset. It decodes
 * each 34-byte record into a UopEntry and indexes it by name hash, checking block and entry bounds
 * against the source length before use. FindUopMapEntries works only through Find on that table.
 * It picks a map number, collects entries 0, 1, ... by hashed name, and checks their sizes and
 * that their stored bytes do not overlap.
 */
#include "formats/uop_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>

#include "io/byte_order.h"
#include "io/client_file_error.h"
#include "formats/lookup3.h"
#include "formats/map_file.h"

namespace kestrel {

namespace {

// Two little-endian 32-bit halves, low half first: bytes 01 00 00 00 02 00 00 00 give
// 0x0000000200000001.
std::uint64_t LoadU64Le(const std::uint8_t* bytes) {
    return std::uint64_t{LoadU32Le(bytes)} | (std::uint64_t{LoadU32Le(bytes + 4)} << 32);
}

// Nineteen chars hold "0x", sixteen hex digits and the terminating NUL; a hash of 255 prints as
// 0x00000000000000FF.
std::string Hex(std::uint64_t value) {
    std::array<char, 19> text{};
    std::snprintf(text.data(), text.size(), "0x%016llX", static_cast<unsigned long long>(value));
    return text.data();
}

[[noreturn]] void Damaged(const std::string& fileName, const std::string& problem) {
    throw ClientFileError(fileName, problem);
}

// The bytes of one full map entry, 4096 blocks of kMapBlockBytes each; every map entry but the
// last must be exactly this long.
constexpr std::uint64_t kFullMapEntryBytes =
    static_cast<std::uint64_t>(kUopMapBlocksPerEntry) * kMapBlockBytes;

}  // namespace

// A source shorter than four bytes gives a short read and so counts as not UOP, rather than
// throwing.
bool HasUopMagic(ByteSource& source) {
    std::array<std::uint8_t, 4> magic{};
    return source.ReadAt(kUopMagicOffset, magic.data(), magic.size()) == magic.size() &&
           LoadU32Le(magic.data()) == kUopMagic;
}

UopTable UopTable::Read(ByteSource& source, const std::string& fileName) {
    const std::uint64_t length = source.Length();
    // Only the 28 bytes of header fields are read; any padding after them is never looked at.
    std::array<std::uint8_t, kUopHeaderFieldBytes> head{};
    if (source.ReadAt(0, head.data(), head.size()) != head.size()) {
        Damaged(fileName, "the UOP header is cut short.");
    }
    if (LoadU32Le(&head[kUopMagicOffset]) != kUopMagic) {
        Damaged(fileName, "not a UOP file (no MYP header).");
    }
    UopTable table;
    // Version, signature, capacity and file count are stored as read and not checked; only
    // firstTable steers the walk.
    table.header.version = LoadU32Le(&head[kUopVersionOffset]);
    table.header.signature = LoadU32Le(&head[kUopSignatureOffset]);
    table.header.firstTable = LoadU64Le(&head[kUopFirstTableOffset]);
    table.header.tableCapacity = LoadU32Le(&head[kUopTableCapacityOffset]);
    table.header.fileCount = LoadU32Le(&head[kUopFileCountOffset]);

    // Entries of real tables never share bytes, so a file of n bytes lists at
    // most n / 34 of them; more means blocks overlap, which would otherwise
    // let a small file make the reading take very long.
    const std::uint64_t entryLimit = length / kUopEntryBytes;
    // Running total of records over all blocks, including those with data offset 0; with
    // entryLimit, a 340-byte file allows at most 10.
    std::uint64_t listed = 0;
    // Offsets of blocks already walked; a next pointer back to one of them would otherwise loop
    // forever.
    std::unordered_set<std::uint64_t> visited;
    std::vector<std::uint8_t> records;
    // A next offset of 0 ends the chain, so a firstTable of 0 gives an empty table.
    for (std::uint64_t block = table.header.firstTable; block != 0;) {
        if (!visited.insert(block).second) {
            Damaged(fileName,
                    "the UOP table loops back to its block at byte " + std::to_string(block) + ".");
        }
        std::array<std::uint8_t, kUopBlockHeaderBytes> blockHead{};
        // block > length is tested first so that length - block cannot wrap, and the read must
        // return all 12 bytes.
        if (block > length || length - block < kUopBlockHeaderBytes ||
            source.ReadAt(block, blockHead.data(), blockHead.size()) != blockHead.size()) {
            Damaged(fileName, "the UOP table is cut short at byte " + std::to_string(block) + ".");
        }
        const std::uint32_t count = LoadU32Le(&blockHead[kUopBlockCountOffset]);
        const std::uint64_t next = LoadU64Le(&blockHead[kUopBlockNextOffset]);
        const std::uint64_t first = block + kUopBlockHeaderBytes;
        const std::uint64_t recordBytes = std::uint64_t{count} * kUopEntryBytes;
        // first is at most length after the check above, so this cannot wrap; count is widened so
        // count * 34 cannot overflow.
        if (length - first < recordBytes) {
            Damaged(fileName, "the UOP table is cut short: the block at byte " +
                                  std::to_string(block) + " lists " + std::to_string(count) +
                                  " entries, more than the file holds.");
        }
        listed += count;
        if (listed > entryLimit) {
            Damaged(fileName, "the UOP table lists more entries than the file can hold.");
        }
        records.resize(static_cast<std::size_t>(recordBytes));
        if (source.ReadAt(first, records.data(), records.size()) != records.size()) {
            Damaged(fileName, "the UOP table is cut short at byte " + std::to_string(first) + ".");
        }
        for (std::uint32_t at = 0; at < count; ++at) {
            const std::uint8_t* record = &records[std::size_t{at} * kUopEntryBytes];
            UopEntry entry;
            entry.dataOffset = LoadU64Le(record + kUopEntryDataOffset);
            entry.headerLength = LoadU32Le(record + kUopEntryHeaderLengthOffset);
            entry.compressedSize = LoadU32Le(record + kUopEntryCompressedSizeOffset);
            entry.decompressedSize = LoadU32Le(record + kUopEntryDecompressedSizeOffset);
            entry.hash = LoadU64Le(record + kUopEntryHashOffset);
            entry.adler32 = LoadU32Le(record + kUopEntryAdlerOffset);
            entry.flag = LoadU16Le(record + kUopEntryFlagOffset);
            // The file position of this record itself: the third record of a block at byte 1000
            // lies at 1012 + 2 * 34 = 1080.
            entry.recordOffset = first + std::uint64_t{at} * kUopEntryBytes;
            // Data offset 0 marks an unused record; it counts toward entryLimit but is neither
            // bounds-checked nor indexed.
            if (entry.dataOffset == 0) {
                continue;
            }
            // Each subtraction runs only after the test before it shows it fits, so none wraps,
            // and header and stored bytes must end within length.
            if (entry.dataOffset > length || length - entry.dataOffset < entry.headerLength ||
                length - entry.dataOffset - entry.headerLength < entry.compressedSize) {
                Damaged(fileName, "the UOP entry " + Hex(entry.hash) + " at byte " +
                                      std::to_string(entry.dataOffset) +
                                      " lies past the end of the file.");
            }
            // Maps the hash to the entry's index before push_back; emplace refuses a second entry
            // with the same hash.
            if (!table.byHash.emplace(entry.hash, table.entries.size()).second) {
                Damaged(fileName, "two UOP entries have the name hash " + Hex(entry.hash) + ".");
            }
            table.entries.push_back(entry);
        }
        block = next;
    }
    return table;
}

const UopEntry* UopTable::Find(std::uint64_t hash) const {
    const auto found = byHash.find(hash);
    return found == byHash.end() ? nullptr : &entries[found->second];
}

// %08u pads the entry number to eight digits: map 2, entry 5 gives
// build/map2legacymul/00000005.dat.
std::string UopMapEntryName(int mapNumber, std::uint32_t entry) {
    std::array<char, 48> name{};
    std::snprintf(name.data(), name.size(), "build/map%dlegacymul/%08u.dat", mapNumber, entry);
    return name.data();
}

UopMapEntries FindUopMapEntries(const UopTable& table, std::optional<int> preferredNumber,
                                const std::string& fileName) {
    std::optional<int> mapNumber;
    // The preferred number is taken only when its entry 0 exists; otherwise the scan below
    // decides.
    if (preferredNumber && table.Find(UopNameHash(UopMapEntryName(*preferredNumber, 0)))) {
        mapNumber = preferredNumber;
    }
    // Stops at the first number whose entry 0 is present, so the lowest such number wins.
    for (int number = 0; !mapNumber && number <= kUopMaxMapNumber; ++number) {
        if (table.Find(UopNameHash(UopMapEntryName(number, 0)))) {
            mapNumber = number;
        }
    }
    if (!mapNumber) {
        Damaged(fileName, "the UOP file holds no map (no entry build/mapNlegacymul/00000000.dat).");
    }

    UopMapEntries map;
    map.mapNumber = *mapNumber;
    // The map's entries are numbered from 0 without a gap; one past a gap
    // would put its blocks at the wrong place, so it is refused.
    const auto candidates = static_cast<std::uint32_t>(table.Entries().size());
    // Turns true at the first missing name and stays true; any entry found after that means a gap.
    bool ended = false;
    // Names 0 through candidates are one more than the table's entry count, so at least one is
    // missing and the scan sees an end.
    for (std::uint32_t number = 0; number <= candidates; ++number) {
        const UopEntry* entry = table.Find(UopNameHash(UopMapEntryName(map.mapNumber, number)));
        if (entry == nullptr) {
            ended = true;
            // Continuing instead of breaking keeps looking past the gap, so an entry beyond it is
            // reported.
            continue;
        }
        if (ended) {
            Damaged(fileName, "the UOP map entry " + std::to_string(number) +
                                  " is there but entry " + std::to_string(map.entries.size()) +
                                  " is missing.");
        }
        // Only stored entries are accepted, so compressedSize below counts the raw map bytes.
        if (entry->flag != kUopStored) {
            Damaged(fileName, "the map is stored compressed (entry " + std::to_string(number) +
                                  ", flag " + std::to_string(entry->flag) +
                                  "); only uncompressed maps can be read and written.");
        }
        map.entries.push_back(*entry);
    }
    // Every entry but the last must be 802816 bytes; the last may be 1 to 4096 whole blocks, so
    // 1960 passes while 1961 or 0 fails.
    for (std::size_t at = 0; at < map.entries.size(); ++at) {
        const std::uint64_t size = map.entries[at].compressedSize;
        const bool last = at + 1 == map.entries.size();
        const bool fits = last
                              ? size > 0 && size <= kFullMapEntryBytes && size % kMapBlockBytes == 0
                              : size == kFullMapEntryBytes;
        if (!fits) {
            Damaged(fileName, "the UOP map entry " + std::to_string(at) + " holds " +
                                  std::to_string(size) + " bytes, not " +
                                  (last ? "whole map blocks of 196 bytes" : "4096 map blocks") +
                                  ".");
        }
        // For three entries whose last holds 10 blocks, bytes is 2 * 802816 + 1960 = 1607592.
        map.bytes += size;
    }
    // Entries sharing bytes would change each other when written.
    std::vector<std::size_t> order(map.entries.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
        order[at] = at;
    }
    // Sorting indices instead of entries keeps map.entries in block order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return map.entries[a].StoredOffset() < map.entries[b].StoredOffset();
    });
    // After sorting, any overlap shows between neighbours: an entry at 1000 of 802816 bytes and
    // the next at 500000 share bytes.
    for (std::size_t at = 1; at < order.size(); ++at) {
        const UopEntry& before = map.entries[order[at - 1]];
        if (before.StoredOffset() + before.compressedSize > map.entries[order[at]].StoredOffset()) {
            Damaged(fileName, "the UOP map entries " + std::to_string(order[at - 1]) + " and " +
                                  std::to_string(order[at]) + " share bytes.");
        }
    }
    return map;
}

}  // namespace kestrel
