#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/compact_map_cells.h"
#include "formats/map_file.h"
#include "io/byte_order.h"
#include "support/map_fixture.h"

namespace kestrel {
namespace {

using test::Bytes;

// The cell (x, y) of bytes read the plain way: a cell cut off by the end of
// the bytes is tile 0 at altitude 0.
MapCell PlainCell(const Bytes& bytes, MapGeometry geometry, int x, int y) {
    const std::uint64_t at =
        test::MapCellPosition(test::MapSize{geometry.width, geometry.height}, x, y);
    if (at + kMapCellBytes > bytes.size()) {
        return {};
    }
    return {LoadU16Le(&bytes[at]), static_cast<std::int8_t>(bytes[at + 2])};
}

void SetCell(Bytes& bytes, MapGeometry geometry, int x, int y, std::uint16_t tile,
             std::int8_t altitude) {
    const std::uint64_t at =
        test::MapCellPosition(test::MapSize{geometry.width, geometry.height}, x, y);
    StoreU16Le(&bytes[at], tile);
    bytes[at + 2] = static_cast<std::uint8_t>(altitude);
}

// Random bytes for a map of geometry: the tiles and altitudes of cells with
// x below wideColumns are any numbers; the others vary from square to square
// in how many tile numbers (1 to 20) and altitudes (1 to 17) they use.
Bytes RandomMap(MapGeometry geometry, int wideColumns, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(static_cast<std::size_t>(MapFileBytes(geometry)));
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    constexpr int kSide = CompactMapCells::kSquareSide;
    for (int y = 0; y < geometry.height; ++y) {
        for (int x = wideColumns; x < geometry.width; ++x) {
            const unsigned tiles = 1 + static_cast<unsigned>(x / kSide + y / kSide) % 20;
            const unsigned altitudes = 1 + static_cast<unsigned>(3 * (x / kSide) + y / kSide) % 17;
            SetCell(bytes, geometry, x, y, static_cast<std::uint16_t>(0x3FF0 + random() % tiles),
                    static_cast<std::int8_t>(-3 + static_cast<int>(random() % altitudes)));
        }
    }
    return bytes;
}

// Every cell read back, by rows cut into runs of random lengths that cross
// the squares' edges, against the bytes read the plain way.
void ExpectSameCells(const CompactMapCells& cells, const Bytes& bytes, std::uint32_t seed) {
    const MapGeometry geometry = cells.Geometry();
    std::mt19937 random(seed);
    std::vector<MapCell> row(static_cast<std::size_t>(geometry.width));
    for (int y = 0; y < geometry.height; ++y) {
        for (int x = 0; x < geometry.width;) {
            const int count = std::min(geometry.width - x, 1 + static_cast<int>(random() % 150));
            cells.ReadRow(x, y, count, row.data() + x);
            x += count;
        }
        for (int x = 0; x < geometry.width; ++x) {
            const MapCell plain = PlainCell(bytes, geometry, x, y);
            const MapCell kept = row[static_cast<std::size_t>(x)];
            if (kept != plain) {
                FAIL() << "cell (" << x << ", " << y << "): tile " << kept.tileId << " altitude "
                       << int{kept.altitude} << ", the bytes hold tile " << plain.tileId
                       << " altitude " << int{plain.altitude};
            }
        }
    }
}

TEST(CompactMapCellsTest, ReadsBackEveryCellOfTheBytes) {
    struct Case {
        std::string name;
        MapGeometry geometry;
        int wideColumns;    // columns of any tile numbers, from the left
        std::size_t cutTo;  // bytes kept, 0 for all
        std::size_t extra;  // bytes past the map's
    };
    const MapGeometry ragged{200, 136};  // squares cut at the right and bottom
    const std::size_t all = static_cast<std::size_t>(MapFileBytes(ragged));
    const Case cases[] = {
        {"few tiles", ragged, 0, 0, 0},
        {"every tile number", ragged, 200, 0, 0},
        {"wide and narrow squares side by side", ragged, 70, 0, 0},
        {"cut in the middle of a cell", ragged, 70, all / 2 + 1, 0},
        {"cut in a block's header", ragged, 0, kMapBlockBytes * 300 + 2, 0},
        {"no bytes", ragged, 0, 1, 0},
        {"bytes past the map", ragged, 70, 0, 5000},
        {"one block", MapGeometry{8, 8}, 8, 0, 0},
        {"whole squares", MapGeometry{128, 64}, 64, 0, 0},
    };
    std::uint32_t seed = 1;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Bytes bytes = RandomMap(test.geometry, test.wideColumns, ++seed);
        if (test.cutTo != 0) {
            bytes.resize(test.cutTo - 1);
        }
        bytes.resize(bytes.size() + test.extra, 0xAB);
        ExpectSameCells(CompactMapCells(test.geometry, bytes), bytes, seed);
    }
}

TEST(CompactMapCellsTest, EachSquareTakesTheFewestBitsItsTilesAndAltitudesNeed) {
    // One column of squares, each with so many tile numbers and altitudes.
    struct Square {
        int tiles;
        int altitudes;
        int tileBits;
        int altitudeBits;
    };
    const Square squares[] = {{1, 1, 0, 0},   {2, 2, 1, 1},     {3, 4, 2, 2},    {16, 16, 4, 4},
                              {17, 17, 8, 8}, {256, 256, 8, 8}, {257, 1, 16, 0}, {5, 200, 4, 8}};
    constexpr int kSide = CompactMapCells::kSquareSide;
    const int count = static_cast<int>(std::size(squares));
    const MapGeometry geometry{kSide, kSide * count};
    Bytes bytes(static_cast<std::size_t>(MapFileBytes(geometry)));
    std::size_t expected = 0;
    for (int square = 0; square < count; ++square) {
        const Square& kept = squares[square];
        for (int cell = 0; cell < kSide * kSide; ++cell) {
            const int x = cell % kSide;
            const int y = square * kSide + cell / kSide;
            // Every number and altitude used, the lowest altitude -128.
            SetCell(bytes, geometry, x, y, static_cast<std::uint16_t>(500 + cell % kept.tiles),
                    static_cast<std::int8_t>(-128 + (cell * 7) % kept.altitudes));
        }
        const std::size_t cells = kSide * kSide;
        expected += cells * static_cast<std::size_t>(kept.tileBits + kept.altitudeBits) / 8 +
                    (kept.tileBits == 16 ? 0 : 2 * static_cast<std::size_t>(kept.tiles));
    }
    const CompactMapCells cells(geometry, bytes);
    ExpectSameCells(cells, bytes, 7);
    // And a few bytes a square to find them.
    EXPECT_GE(cells.HeldBytes(), expected);
    EXPECT_LE(cells.HeldBytes(), expected + 16 * static_cast<std::size_t>(count));
}

TEST(CompactMapCellsTest, ReadsTheMapAColumnOfSquaresAtATime) {
    const MapGeometry geometry{200, 136};
    const Bytes bytes = RandomMap(geometry, 30, 11);
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    const CompactMapCells cells(
        geometry, [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
            reads.emplace_back(offset, count);
            const std::size_t read =
                offset >= bytes.size()
                    ? 0
                    : std::min<std::size_t>(count, bytes.size() - static_cast<std::size_t>(offset));
            if (read > 0) {
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), read, buffer);
            }
            return read;
        });
    ExpectSameCells(cells, bytes, 12);
    // Columns of squares 32 cells wide (4 block columns), the last 8, each
    // read once (by one of two threads: in any order).
    const std::size_t column = static_cast<std::size_t>(MapBlockColumnBytes(geometry));
    std::vector<std::pair<std::uint64_t, std::size_t>> expected;
    for (std::size_t first = 0; first < 25; first += 4) {
        expected.emplace_back(first * column, std::min<std::size_t>(4, 25 - first) * column);
    }
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, expected);
}

}  // namespace
}  // namespace kestrel
