/*
 * Tests MapStore on both map containers: a .mul, which is read and written as the file itself, and
 * a .uop, whose map entries are joined in entry-number order into one byte range laid out as a
 * .mul would be. BuildUop writes hand-made .uop images and keeps the offset of every table block,
 * record and payload, so that cases can damage exact fields or predict exact bytes. Each test
 * opens a store and reads through ReadAll or writes. It then closes the store and checks the raw
 * file, the stored Adler-32 checksums through ExpectChecksumsHold, the ranges PhysicalRanges
 * lists, or the message a refused file gives. Stores are closed before the file is checked, since
 * the close can still change bytes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/byte_order.h"
#include "io/byte_source.h"
#include "io/client_file_error.h"
#include "formats/file_detection.h"
#include "io/file_exception.h"
#include "formats/lookup3.h"
#include "formats/map_store.h"
#include "formats/uop_file.h"
#include "sample/sample_world.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// One full map entry: 4096 blocks of 196 bytes, 802,816 bytes; the damage case that shrinks entry
// 0 to 4095 blocks expects 802,620.
constexpr std::size_t kEntryBytes = 4096 * 196;

// Stores value little-endian at byte offset at; at + 4 must not pass the end of bytes.
void Put32(Bytes& bytes, std::uint64_t at, std::uint32_t value) {
    StoreU32Le(&bytes[at], value);
}

// A 64-bit little-endian value written as two 32-bit halves, low half first: 0x100000028 puts 0x28
// at at and 1 at at + 4.
void Put64(Bytes& bytes, std::uint64_t at, std::uint64_t value) {
    Put32(bytes, at, static_cast<std::uint32_t>(value));
    Put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// Adler-32 of size bytes, seeded with zlib's starting value, which is also the result for no bytes
// (1); size is cast to uInt and must fit in it.
std::uint32_t Adler(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(
        adler32(adler32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// One entry to put in a fake .uop. A flag of 0 marks it as stored uncompressed. With keepsChecksum
// false the record stores 0 in place of its Adler-32, which ExpectChecksumsHold skips and which a
// write leaves at 0.
struct FakeEntry {
    std::uint64_t hash;
    Bytes data;
    std::uint16_t flag = 0;
    bool keepsChecksum = true;
};

// A .uop laid out unlike the sample writer's (a 40-byte header, table blocks
// of `capacity` records, the data after them), so that the reader is shown
// to follow the offsets rather than one layout.
struct FakeUop {
    // The whole file image, sized to end exactly after the last payload.
    Bytes bytes;
    std::vector<std::uint64_t> blocks;   // offset of each table block
    std::vector<std::uint64_t> records;  // offset of each entry's record
    std::vector<std::uint64_t> data;     // offset of each entry's stored bytes
};

// Lays out a 40-byte header and then ceil(entries / capacity) chained table blocks. Each block is
// a 12-byte head (entry count, next-block offset) followed by capacity records of 34 bytes. After
// the table, each entry is an 8-byte data header followed by its bytes. With three entries and
// capacity 2, blocks are 80 bytes, the table ends at 200, and entry 0's header lies at 200 with
// its bytes at 208. Unused record slots in the last block stay zero.
FakeUop BuildUop(const std::vector<FakeEntry>& entries, std::uint32_t capacity) {
    constexpr std::uint64_t kHeader = 40;
    const std::uint64_t blockBytes = 12 + std::uint64_t{capacity} * 34;
    const std::size_t blockCount = (entries.size() + capacity - 1) / capacity;
    FakeUop uop;
    // Each entry's bytes follow a data header of kDataHeader bytes.
    constexpr std::uint32_t kDataHeader = 8;
    // Payload offsets are fixed before anything is written, because the records written below need
    // them.
    std::uint64_t end = kHeader + blockCount * blockBytes;
    for (const FakeEntry& entry : entries) {
        uop.data.push_back(end + kDataHeader);
        end += kDataHeader + entry.data.size();
    }
    uop.bytes.assign(end, 0);
    // Header: a signature at 0, version 5 at 4, the first table block's offset at 12, the block
    // capacity at 20 and the entry count at 24; bytes 8 to 11 and 28 to 39 stay zero.
    Put32(uop.bytes, 0, 0x0050594D);
    Put32(uop.bytes, 4, 5);
    Put64(uop.bytes, 12, kHeader);
    Put32(uop.bytes, 20, capacity);
    Put32(uop.bytes, 24, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t block = 0; block < blockCount; ++block) {
        const std::uint64_t at = kHeader + block * blockBytes;
        uop.blocks.push_back(at);
        const std::size_t first = block * capacity;
        // The last block holds only the remainder: 3 entries with capacity 2 give counts 2 and 1.
        const std::size_t count = std::min<std::size_t>(capacity, entries.size() - first);
        Put32(uop.bytes, at, static_cast<std::uint32_t>(count));
        // Each block points to the next, and the last to 0, which ends the chain; the next-block
        // loop case points block 1 back at block 0.
        Put64(uop.bytes, at + 4, block + 1 < blockCount ? at + blockBytes : 0);
        for (std::size_t k = 0; k < count; ++k) {
            const FakeEntry& entry = entries[first + k];
            // Record fields: data-header offset at 0, its length at 8, compressed and decompressed
            // size at 12 and 16, name hash at 20, Adler-32 at 28 and flag at 32.
            const std::uint64_t record = at + 12 + k * 34;
            uop.records.push_back(record);
            const auto size = static_cast<std::uint32_t>(entry.data.size());
            // The record points at the data header, not at the bytes; a reader must add the header
            // length stored at 8 (StoredOffset below) to reach them.
            Put64(uop.bytes, record, uop.data[first + k] - kDataHeader);
            Put32(uop.bytes, record + 8, kDataHeader);
            // The header is filled with 0xAB, so a reader that ignored the header length would
            // read these bytes instead of the entry's.
            std::fill_n(
                uop.bytes.begin() + static_cast<std::ptrdiff_t>(uop.data[first + k] - kDataHeader),
                kDataHeader, std::uint8_t{0xAB});
            // Equal sizes, as for an entry stored uncompressed.
            Put32(uop.bytes, record + 12, size);
            Put32(uop.bytes, record + 16, size);
            Put64(uop.bytes, record + 20, entry.hash);
            Put32(uop.bytes, record + 28,
                  entry.keepsChecksum ? Adler(entry.data.data(), entry.data.size()) : 0);
            StoreU16Le(&uop.bytes[record + 32], entry.flag);
        }
    }
    // Payloads are copied last, into the space reserved after the table.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::copy(entries[k].data.begin(), entries[k].data.end(),
                  uop.bytes.begin() + static_cast<std::ptrdiff_t>(uop.data[k]));
    }
    return uop;
}

// Bytes that depend on position and salt, taken from bits 24 to 31 of a multiplied sum; different
// salts give different contents, so a byte read or written at the wrong place shows.
Bytes SaltedBytes(std::size_t size, std::uint32_t salt) {
    Bytes bytes(size);
    for (std::size_t at = 0; at < size; ++at) {
        bytes[at] = static_cast<std::uint8_t>(((at + salt) * 2654435761u) >> 24);
    }
    return bytes;
}

// The name hash of map 0's map entry with the given number; hashes of other names are not map
// entries.
std::uint64_t MapEntryHash(std::uint32_t entry) {
    return UopNameHash(UopMapEntryName(0, entry));
}

// Map 0 in two entries (4096 blocks, then 2), and a compressed entry of
// another file, in two table blocks.
struct SmallMap {
    // Entry 0 is full, as every map entry but the last must be.
    Bytes first = SaltedBytes(kEntryBytes, 1);
    // The last entry holds only 2 blocks, so the map is 802,816 + 392 = 803,208 bytes.
    Bytes second = SaltedBytes(2 * 196, 2);
    // The third entry belongs to another file and carries flag 1; it must be passed over, not
    // refused as a compressed map entry. With capacity 2 it lands alone in the second table block.
    std::vector<FakeEntry> Entries(bool secondKeepsChecksum = true) const {
        return {{MapEntryHash(0), first},
                {MapEntryHash(1), second, 0, secondKeepsChecksum},
                {UopNameHash("build/gumpartlegacymul/00000000.dat"), SaltedBytes(100, 3), 1}};
    }
};

// Reads the whole map in pieces of at most 1,000,003 bytes, each expected to come back whole; a
// 6,421,156-byte map takes six full pieces and one of 421,138.
Bytes ReadAll(MapStore& store) {
    Bytes bytes(store.Length());
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Odd-sized reads, so that many of them cross an entry's end.
        const std::size_t part = std::min<std::size_t>(bytes.size() - done, 1'000'003);
        EXPECT_EQ(store.Read(done, bytes.data() + done, part), part);
        done += part;
    }
    return bytes;
}

// Every entry's stored Adler-32, where kept, matches its bytes in the file.
void ExpectChecksumsHold(const std::string& path) {
    // Parses the file from memory with UopTable itself rather than through MapStore. The checksum
    // is taken over compressedSize bytes at the entry's StoredOffset, past its data header.
    const Bytes file = ReadBytes(path);
    MemorySource source(file.data(), file.size());
    const UopTable table = UopTable::Read(source, path);
    for (const UopEntry& entry : table.Entries()) {
        // 0 marks an entry that keeps no checksum.
        if (entry.adler32 != 0) {
            EXPECT_EQ(entry.adler32, Adler(&file[entry.StoredOffset()], entry.compressedSize))
                << "entry at " << entry.dataOffset;
        }
    }
}

// With capacity 2 the table spans two blocks, so the reader must follow the next-block offset to
// see all three entries.
TEST(UopMapStoreTest, ReadsTheMapEntriesAsOneMulLayoutFollowingTheTable) {
    TempDir dir;
    const SmallMap map;
    WriteBytes(dir.File("map0LegacyMUL.uop"), BuildUop(map.Entries(), 2).bytes);
    MapStore store;
    ASSERT_TRUE(store.Open(dir.File("map0LegacyMUL.uop")));
    EXPECT_EQ(store.Container(), MapContainer::Uop);
    EXPECT_EQ(store.MapNumber(), 0);
    EXPECT_EQ(store.Geometry(), kClassicGeometry);  // a size of no facet
    Bytes expected = map.first;
    expected.insert(expected.end(), map.second.begin(), map.second.end());
    EXPECT_EQ(store.Length(), expected.size());
    EXPECT_EQ(ReadAll(store), expected);

    // 500 bytes are asked for starting 100 before the end: only 100 come back, and the buffer past
    // them is left as it was.
    Bytes tail(500, 0xEE);
    EXPECT_EQ(store.Read(expected.size() - 100, tail.data(), tail.size()), 100u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 100, expected.end() - 100));
    EXPECT_EQ(tail[100], 0xEE);
}

TEST(UopMapStoreTest, SampleUopReadsBackCellForCellAsTheMulOfTheSameSeed) {
    TempDir mulDir;
    TempDir uopDir;
    SampleWorldOptions options;
    options.seed = 9;
    options.geometry = {1448, 1448};  // Tokuno: 8 entries, the last one partly filled
    options.mapNumber = 4;
    WriteSampleWorld(mulDir.Path(), options);
    options.uop = true;
    WriteSampleWorld(uopDir.Path(), options);
    // Only the map changes container with options.uop; the statics files are the same bytes.
    EXPECT_EQ(ReadBytes(mulDir.File("staidx4.mul")), ReadBytes(uopDir.File("staidx4.mul")));
    EXPECT_EQ(ReadBytes(mulDir.File("statics4.mul")), ReadBytes(uopDir.File("statics4.mul")));

    MapStore mul;
    MapStore uop;
    ASSERT_TRUE(mul.Open(mulDir.File("map4.mul")));
    ASSERT_TRUE(uop.Open(uopDir.File("map4LegacyMUL.uop")));
    EXPECT_EQ(uop.Container(), MapContainer::Uop);
    EXPECT_EQ(uop.MapNumber(), 4);
    EXPECT_EQ(mul.Geometry(), (MapGeometry{1448, 1448}));
    EXPECT_EQ(uop.Geometry(), (MapGeometry{1448, 1448}));
    // 1448 / 8 = 181 blocks per side, 196 bytes each: 6,421,156 bytes.
    ASSERT_EQ(mul.Length(), 181u * 181u * 196u);
    ASSERT_EQ(uop.Length(), mul.Length());
    EXPECT_EQ(ReadAll(uop), ReadAll(mul));
    uop.Close();
    ExpectChecksumsHold(uopDir.File("map4LegacyMUL.uop"));
}

// Each case damages one field of a fresh three-entry image. The open must throw ClientFileError
// whose text begins with the file's absolute path and ": " and holds the case's message. The store
// must stay closed, DetectMap must refuse the file too, and the file's bytes must not change.
TEST(UopMapStoreTest, DamagedUopIsRefusedWithItsMessageAndLeftAsItWas) {
    const SmallMap map;
    struct Case {
        const char* what;
        std::function<void(FakeUop&)> damage;
        const char* message;
    };
    // Entry 1's offset set 10 bytes before the file's end puts its 392 bytes past it. Entry 0
    // shortened to 4095 * 196 = 802,620 bytes is refused because entry 1 follows it. Entry 1
    // pointed 1000 bytes into entry 0's bytes, less 8 for its data header, overlaps entry 0.
    const Case cases[] = {
        {"truncated table", [](FakeUop& uop) { uop.bytes.resize(uop.records[1] + 20); },
         "the UOP table is cut short"},
        {"entry past the end",
         [](FakeUop& uop) { Put64(uop.bytes, uop.records[1], uop.bytes.size() - 10); },
         "lies past the end of the file"},
        {"duplicate hash",
         [](FakeUop& uop) { Put64(uop.bytes, uop.records[2] + 20, MapEntryHash(0)); },
         "two UOP entries have the name hash"},
        {"compressed map entry",
         [](FakeUop& uop) { StoreU16Le(&uop.bytes[uop.records[1] + 32], 1); },
         "the map is stored compressed (entry 1"},
        {"next-block loop",
         [](FakeUop& uop) { Put64(uop.bytes, uop.blocks[1] + 4, uop.blocks[0]); },
         "the UOP table loops back"},
        {"no map entry 0",
         [](FakeUop& uop) { Put64(uop.bytes, uop.records[0] + 20, MapEntryHash(7)); },
         "holds no map"},
        {"gap in the map entries",
         [](FakeUop& uop) { Put64(uop.bytes, uop.records[1] + 20, MapEntryHash(2)); },
         "entry 2 is there but entry 1 is missing"},
        {"map entries sharing bytes",
         [](FakeUop& uop) { Put64(uop.bytes, uop.records[1], uop.data[0] + 1000 - 8); },
         "the UOP map entries 0 and 1 share bytes"},
        {"short entry before the last",
         [](FakeUop& uop) { Put32(uop.bytes, uop.records[0] + 12, 4095 * 196); },
         "the UOP map entry 0 holds 802620 bytes"},
    };
    for (const Case& test : cases) {
        TempDir dir;
        const std::string path = dir.File("map0LegacyMUL.uop");
        FakeUop uop = BuildUop(map.Entries(), 2);
        test.damage(uop);
        WriteBytes(path, uop.bytes);
        MapStore store;
        try {
            store.Open(path);
            ADD_FAILURE() << test.what << ": opened";
        } catch (const ClientFileError& error) {
            const std::string text = error.what();
            // rfind from position 0 returns 0 only when text starts with the prefix.
            EXPECT_EQ(text.rfind(std::filesystem::absolute(path).string() + ": ", 0), 0u) << text;
            EXPECT_NE(text.find(test.message), std::string::npos) << test.what << ": " << text;
        }
        EXPECT_FALSE(store.IsOpen()) << test.what;
        EXPECT_THROW(DetectMap(path), ClientFileError) << test.what;
        // Refusing reads only; the damaged file is unchanged.
        EXPECT_EQ(ReadBytes(path), uop.bytes) << test.what;
    }
}

TEST(UopMapStoreTest, WritesGoInPlaceAcrossEntriesAndKeepStoredChecksumsTrue) {
    TempDir dir;
    const std::string path = dir.File("map0LegacyMUL.uop");
    const SmallMap map;
    const FakeUop uop = BuildUop(map.Entries(/*secondKeepsChecksum=*/false), 2);
    WriteBytes(path, uop.bytes);

    const Bytes written = SaltedBytes(300, 77);
    // The 300 bytes start 100 before entry 0's end, so 100 land at the end of entry 0's bytes and
    // 200 at the start of entry 1's.
    const std::uint64_t at = kEntryBytes - 100;
    {
        MapStore store;
        ASSERT_TRUE(store.Open(path));
        store.Write(at, written.data(), written.size());
        store.Close();
    }
    Bytes expected = uop.bytes;
    std::copy(written.begin(), written.begin() + 100,
              expected.begin() + static_cast<std::ptrdiff_t>(uop.data[0] + kEntryBytes - 100));
    std::copy(written.begin() + 100, written.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(uop.data[1]));
    Bytes newFirst = map.first;
    std::copy(written.begin(), written.begin() + 100, newFirst.end() - 100);
    // Entry 0's stored Adler-32 becomes that of its whole updated contents; entry 1, built with 0
    // there, keeps 0.
    Put32(expected, uop.records[0] + 28, Adler(newFirst.data(), newFirst.size()));
    // Entry 1 keeps no checksum (0), and stays so.
    EXPECT_EQ(ReadBytes(path), expected);
    ExpectChecksumsHold(path);

    MapStore again;
    ASSERT_TRUE(again.Open(path));
    Bytes back(written.size());
    EXPECT_EQ(again.Read(at, back.data(), back.size()), back.size());
    EXPECT_EQ(back, written);
    // A write that would run 10 bytes past the map's end throws FileException: a .uop store does
    // not grow, unlike a .mul.
    EXPECT_THROW(again.Write(again.Length() - 10, written.data(), 20), FileException);
    again.Close();
    // The refused write changed nothing in the file.
    EXPECT_EQ(ReadBytes(path), expected);
}

// The ranges a journal protects must cover every byte the write and the close
// change, in whichever entries and records they lie.
TEST(UopMapStoreTest, PhysicalRangesCoverEveryByteAWriteAndItsCloseChange) {
    // Writes the same 300 bytes across the entry 0 / entry 1 boundary and checks that the ranges
    // listed beforehand hold every changed byte of the file.
    TempDir dir;
    const std::string path = dir.File("map0LegacyMUL.uop");
    const SmallMap map;
    const FakeUop uop = BuildUop(map.Entries(/*secondKeepsChecksum=*/false), 2);
    WriteBytes(path, uop.bytes);
    const std::uint64_t at = kEntryBytes - 100;
    const Bytes written = SaltedBytes(300, 91);
    std::vector<ByteRange> ranges;
    {
        MapStore store;
        ASSERT_TRUE(store.Open(path));
        ranges = store.PhysicalRanges(at, written.size());
        // File offsets: the last 100 bytes of entry 0, entry 0's 4-byte checksum field, and the
        // first 200 bytes of entry 1; entry 1 gets no checksum range, as it keeps none.
        const std::vector<ByteRange> expected = {
            {uop.data[0] + kEntryBytes - 100, 100}, {uop.records[0] + 28, 4}, {uop.data[1], 200}};
        EXPECT_EQ(ranges, expected);
        // Past the map's end nothing is listed; in a .mul the range is itself.
        EXPECT_TRUE(store.PhysicalRanges(store.Length(), 10).empty());
        store.Write(at, written.data(), written.size());
        store.Close();
    }
    const Bytes after = ReadBytes(path);
    ASSERT_EQ(after.size(), uop.bytes.size());
    std::size_t changed = 0;
    for (std::size_t byte = 0; byte < after.size(); ++byte) {
        if (after[byte] == uop.bytes[byte]) {
            continue;
        }
        ++changed;
        EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& range) {
            return byte >= range.offset && byte < range.offset + range.length;
        })) << "byte " << byte << " changed outside the ranges";
    }
    // Some written bytes may equal the old ones, so only a lower bound is checked; more than 200
    // changes shows the write landed.
    EXPECT_GT(changed, 200u);

    WriteBytes(dir.File("map0.mul"), SaltedBytes(2 * 196, 5));
    MapStore mul;
    ASSERT_TRUE(mul.Open(dir.File("map0.mul")));
    // In a .mul the map offset is the file offset, so the range comes back unchanged.
    EXPECT_EQ(mul.PhysicalRanges(100, 500), (std::vector<ByteRange>{{100, 500}}));
    EXPECT_EQ(mul.File().FullPath(), mul.FullPath());
}

// A copy writes an entry front to back with small gaps (block headers); the
// checksum follows such writes without reading them back, and must come out
// the same as for writes in any other order.
TEST(UopMapStoreTest, ChecksumsHoldAfterWritesInOrderWithGapsAndOutOfOrder) {
    // The spans leave gaps in entry 0: bytes 0 to 3, 1000 to 1003, and 196 bytes from 401,004. The
    // third span ends exactly at entry 0's end. In entry 1 the second span rewrites bytes inside
    // the first, so the checksum must also come out right after overlapping writes.
    TempDir dir;
    const std::string path = dir.File("map0LegacyMUL.uop");
    const SmallMap map;
    WriteBytes(path, BuildUop(map.Entries(), 2).bytes);
    struct Span {
        std::uint64_t at;
        std::size_t size;
    };
    const Span spans[] = {
        {4, 996},
        {1004, 400'000},
        {400'000 + 1004 + 196, kEntryBytes - 401'200},  // entry 0
        {kEntryBytes + 4, 100},
        {kEntryBytes + 50, 10},
        {kEntryBytes + 300, 92},  // entry 1
    };
    // The model is the map with each span copied in, which both the reread and the checksums must
    // match.
    Bytes model = map.first;
    model.insert(model.end(), map.second.begin(), map.second.end());
    {
        MapStore store;
        ASSERT_TRUE(store.Open(path));
        std::uint32_t salt = 10;
        for (const Span& span : spans) {
            const Bytes bytes = SaltedBytes(span.size, salt++);
            store.Write(span.at, bytes.data(), bytes.size());
            std::copy(bytes.begin(), bytes.end(),
                      model.begin() + static_cast<std::ptrdiff_t>(span.at));
        }
        store.Close();
    }
    ExpectChecksumsHold(path);
    MapStore again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_EQ(ReadAll(again), model);
}

TEST(UopMapStoreTest, MulStoreIsTheFileItselfAndGrowsWithWritesPastItsEnd) {
    TempDir dir;
    const Bytes start = SaltedBytes(2 * 196, 5);
    WriteBytes(dir.File("map0.mul"), start);
    MapStore store;
    ASSERT_TRUE(store.Open(dir.File("map0.mul")));
    EXPECT_EQ(store.Container(), MapContainer::Mul);
    EXPECT_EQ(store.Length(), start.size());
    EXPECT_EQ(ReadAll(store), start);
    const Bytes written = SaltedBytes(10, 6);
    // Writing 10 bytes at 500 into a 392-byte .mul grows it to 510; the 108 bytes between the old
    // end and the write read as zero.
    store.Write(500, written.data(), written.size());
    EXPECT_EQ(store.Length(), 510u);
    store.Close();
    Bytes expected = start;
    expected.resize(500, 0);
    expected.insert(expected.end(), written.begin(), written.end());
    EXPECT_EQ(ReadBytes(dir.File("map0.mul")), expected);
}

TEST(UopMapStoreTest, MalasOrTerMurLengthIsDecidedByTheNameOrTheGivenSize) {
    TempDir dir;
    for (const char* name : {"map.mul", "map3.mul", "map5.mul"}) {
        // The comma operator writes an empty file before passing its path on. resize_file then
        // extends it with zeros to 16,056,320 bytes, which is 81,920 blocks of 196 bytes, the size
        // of both 2560 x 2048 and 1280 x 4096.
        std::filesystem::resize_file((WriteBytes(dir.File(name), {}), dir.File(name)), 16'056'320);
    }
    MapStore malas;
    // The number in the name settles the size: map3 opens as 2560 x 2048, map5 as 1280 x 4096.
    ASSERT_TRUE(malas.Open(dir.File("map3.mul")));
    EXPECT_EQ(malas.Geometry(), (MapGeometry{2560, 2048}));
    MapStore terMur;
    ASSERT_TRUE(terMur.Open(dir.File("map5.mul")));
    EXPECT_EQ(terMur.Geometry(), (MapGeometry{1280, 4096}));

    MapStore unnamed;
    try {
        unnamed.Open(dir.File("map.mul"));
        FAIL() << "opened without a size";
    } catch (const ClientFileError& error) {
        EXPECT_NE(std::string(error.what()).find("2560x2048 (Malas) and 1280x4096 (TerMur)"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(unnamed.IsOpen());
    // Given a geometry, the same file opens.
    ASSERT_TRUE(unnamed.Open(dir.File("map.mul"), {MapGeometry{1280, 4096}}));
    EXPECT_EQ(unnamed.Geometry(), (MapGeometry{1280, 4096}));
}

}  // namespace
}  // namespace kestrel
