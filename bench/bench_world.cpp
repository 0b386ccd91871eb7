/*
 * Builds a synthetic world in a directory: a map file of pseudo-random bytes, plus a statics index
 * and data file with zero to twenty random records per block. One seeded generator feeds
 * everything, map first and statics after, so a given seed always gives the same bytes and item
 * count. Index and data are written in step: each block gets one index entry, which points at the
 * running length of the data file.
 */
#include "bench_world.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "io/byte_order.h"
#include "formats/map_file.h"
#include "formats/statics_file.h"

namespace kestrel::bench {

namespace {

// xorshift64*: fast, and good enough for filler data.
class Generator {
public:
    // OR-ing in 1 keeps the state odd and so never zero; a zero xorshift state would stay zero
    // forever. For example, seed 0 starts at state 1.
    explicit Generator(std::uint64_t seed) : state(seed | 1) {}
    std::uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // Takes the high 32 bits and reduces them modulo bound, so bound must be non-zero; Below(21)
    // gives 0 to 20.
    std::uint32_t Below(std::uint32_t bound) {
        return static_cast<std::uint32_t>((Next() >> 32) % bound);
    }

private:
    std::uint64_t state;
};

// Owns one stream opened for binary writing, and copying is deleted so a single object closes it.
// Close reports a failed final flush, while the destructor closes quietly, which covers unwinding
// after an exception.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : path(path), file(std::fopen(path.c_str(), "wb")) {
        if (file == nullptr) {
            throw std::runtime_error("cannot create " + path);
        }
    }
    ~OutputFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const std::uint8_t* bytes, std::size_t count) {
        if (std::fwrite(bytes, 1, count, file) != count) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    void Close() {
        // Clearing the pointer keeps the destructor from closing the stream a second time.
        const int result = std::fclose(file);
        file = nullptr;
        if (result != 0) {
            throw std::runtime_error("cannot write " + path);
        }
    }

private:
    std::string path;
    std::FILE* file;
};

// Each generator value fills eight bytes, low byte first, so the column's byte count must be a
// multiple of eight.
void WriteMap(const std::string& path, Generator& generator) {
    OutputFile map(path);
    std::vector<std::uint8_t> column(
        static_cast<std::size_t>(MapBlockColumnBytes(kClassicGeometry)));
    for (int blockColumn = 0; blockColumn < kClassicGeometry.BlockColumns(); ++blockColumn) {
        for (std::size_t at = 0; at < column.size(); at += 8) {
            const std::uint64_t value = generator.Next();
            for (std::size_t k = 0; k < 8; ++k) {
                column[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
            }
        }
        map.Write(column.data(), column.size());
    }
    map.Close();
}

}  // namespace

BenchWorld MakeBenchWorld(const std::string& directory, std::uint64_t seed) {
    BenchWorld world;
    world.mapPath = directory + "/map0.mul";
    world.staticsIndexPath = directory + "/staidx0.mul";
    world.staticsDataPath = directory + "/statics0.mul";
    Generator generator(seed);
    WriteMap(world.mapPath, generator);

    OutputFile index(world.staticsIndexPath);
    OutputFile data(world.staticsDataPath);
    std::uint32_t dataLength = 0;
    std::uint8_t entry[kStaticIndexEntryBytes];
    std::vector<std::uint8_t> records;
    for (std::int64_t block = 0; block < kClassicGeometry.BlockCount(); ++block) {
        const std::uint32_t count = generator.Below(21);
        records.resize(count * kStaticRecordBytes);
        for (std::uint32_t k = 0; k < count; ++k) {
            std::uint8_t* record = records.data() + k * kStaticRecordBytes;
            const std::uint64_t value = generator.Next();
            // Each record holds the low 14 bits as its tile, x and y in 0..7, a z byte, and a hue
            // that is non-zero only when four bits are all zero, about one record in sixteen.
            StoreU16Le(record, static_cast<std::uint16_t>(value & 0x3FFF));  // tile
            record[2] = static_cast<std::uint8_t>((value >> 16) & 7);        // x
            record[3] = static_cast<std::uint8_t>((value >> 20) & 7);        // y
            record[4] = static_cast<std::uint8_t>(value >> 24);              // z
            const bool hued = ((value >> 32) & 15) == 0;
            StoreU16Le(record + 5, hued ? static_cast<std::uint16_t>(value >> 40) : 0);  // hue
        }
        const auto length = static_cast<std::uint32_t>(records.size());
        // An empty block gets offset 0xFFFFFFFF and length 0. Otherwise the offset is the data
        // written so far; for example, blocks of 3 and 2 records get offsets 0 and 3 record sizes.
        StoreU32Le(entry, count == 0 ? 0xFFFFFFFFu : dataLength);
        StoreU32Le(entry + 4, count == 0 ? 0 : length);
        StoreU32Le(entry + 8, 0);
        index.Write(entry, sizeof entry);
        data.Write(records.data(), records.size());
        dataLength += length;
        world.items += count;
    }
    index.Close();
    data.Close();
    return world;
}

}  // namespace kestrel::bench
