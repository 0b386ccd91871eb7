/*
 * Packs a .mul map's cells into per-square bit fields and reads rows of them back. The constructor
 * pulls one column of squares at a time through a ByteReader, on the calling thread and at most
 * one helper. It lays each square's cells out row by row and swaps tile numbers for indexes into a
 * per-square list when there are at most 256 distinct ones. Altitudes are stored as offsets from
 * the square's lowest, and Pack stores both. ReadRow walks a row across squares, and Unpack turns
 * each run back into MapCell values through the square's list and lowest altitude, with the same
 * bit layout Pack wrote.
 */
#include "formats/compact_map_cells.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

#include "io/byte_order.h"
#include "formats/map_file.h"

namespace kestrel {

namespace {

// One entry per possible 16-bit tile number, so seen and slot can be indexed by any tile directly.
constexpr std::size_t kTileNumbers = 65536;
// Tile numbers kept whole, not as indexes into a list.
constexpr int kWholeTileBits = 16;
constexpr int kTileNumberBytes = 2;

// The fewest bits of those a square packs with (0, 1, 2, 4, 8) that tell
// values apart; 16 past 256 values.
int BitsFor(int values) {
    // Three bits are skipped so that values never straddle bytes. For example, 3 values take 2
    // bits, 17 values take 8, and 0 or 1 value takes none.
    for (const int bits : {0, 1, 2, 4, 8}) {
        if (values <= (1 << bits)) {
            return bits;
        }
    }
    return kWholeTileBits;
}

// Bytes of count values of bits each.
std::size_t PackedBytes(std::size_t count, int bits) {
    // Rounds up to whole bytes: 1024 cells at 2 bits take 256 bytes, 5 cells at 2 bits take 2, and
    // any count at 0 bits takes 0.
    return (count * static_cast<std::size_t>(bits) + 7) / 8;
}

// Calls use(std::integral_constant<int, B>{}) with B the bits a square packs
// with: 0, 1, 2, 4 or 8, and 16 for any other value (the tile numbers
// themselves), so that the loops below are written once with B a constant.
template <typename Use>
void WithBits(int bits, Use&& use) {
    switch (bits) {
        case 0:
            use(std::integral_constant<int, 0>{});
            return;
        case 1:
            use(std::integral_constant<int, 1>{});
            return;
        case 2:
            use(std::integral_constant<int, 2>{});
            return;
        case 4:
            use(std::integral_constant<int, 4>{});
            return;
        case 8:
            use(std::integral_constant<int, 8>{});
            return;
        default:
            // BitsFor yields only the listed widths and 16, so the default is the 16-bit path.
            use(std::integral_constant<int, kWholeTileBits>{});
            return;
    }
}

// Packs count values (each below 2^Bits) at out, PackedBytes(count, Bits) of
// them: value i at bit i * Bits, low bits first; 16 bits little-endian. Each
// byte is put together in a register and stored once.
template <int Bits>
void PackAs(const std::uint16_t* values, std::size_t count, std::uint8_t* out) {
    if constexpr (Bits == kWholeTileBits) {
        for (std::size_t at = 0; at < count; ++at) {
            StoreU16Le(out + 2 * at, values[at]);
        }
    } else if constexpr (Bits != 0) {
        // Every Bits here divides 8, so a byte holds exactly kPerByte values: 8 at 1 bit, 4 at 2,
        // 2 at 4 and 1 at 8.
        constexpr std::size_t kPerByte = 8 / Bits;
        // The byte of the n values from at.
        const auto byteOf = [values](std::size_t at, std::size_t n) {
            unsigned byte = 0;
            for (std::size_t k = 0; k < n; ++k) {
                byte |= unsigned{values[at + k]} << (k * Bits);
            }
            return static_cast<std::uint8_t>(byte);
        };
        std::size_t at = 0;
        for (; at + kPerByte <= count; at += kPerByte) {
            *out++ = byteOf(at, kPerByte);
        }
        if (at < count) {
            *out = byteOf(at, count - at);
        }
    }
}

void Pack(const std::uint16_t* values, std::size_t count, int bits, std::uint8_t* out) {
    WithBits(bits, [&](auto constant) { PackAs<decltype(constant)::value>(values, count, out); });
}

// Calls put(i, value) for values first .. first + count - 1 packed at in.
template <int Bits, typename Put>
void UnpackAs(const std::uint8_t* in, std::size_t first, int count, Put put) {
    // Widths of 0, 8 and 16 never share a byte between values, so each value is read by its index;
    // 0 bits means no bytes, and the value is always 0.
    if constexpr (Bits == 0 || Bits == 8 || Bits == 16) {
        for (int i = 0; i < count; ++i) {
            const std::size_t at = first + static_cast<std::size_t>(i);
            if constexpr (Bits == 0) {
                put(i, 0u);
            } else if constexpr (Bits == 16) {
                put(i, unsigned{in[2 * at]} | (unsigned{in[2 * at + 1]} << 8));
            } else {
                put(i, unsigned{in[at]});
            }
        }
    } else {
        // A byte holds 8 / Bits values: those up to the first whole byte one
        // at a time, then a byte at a time.
        constexpr std::size_t kPerByte = 8 / Bits;
        constexpr unsigned kMask = (1u << Bits) - 1;
        int i = 0;
        std::size_t at = first;
        // With Bits 2 (four values a byte) and first 6, values 6 and 7 come one at a time from
        // byte 1 at shifts 4 and 6. Whole bytes then follow from byte 2 on, four values each.
        for (; i < count && at % kPerByte != 0; ++i, ++at) {
            put(i, (unsigned{in[at / kPerByte]} >> (at % kPerByte * Bits)) & kMask);
        }
        const std::uint8_t* byte = in + at / kPerByte;
        for (; i + static_cast<int>(kPerByte) <= count; i += static_cast<int>(kPerByte), ++byte) {
            const unsigned values = *byte;
            for (std::size_t k = 0; k < kPerByte; ++k) {
                put(i + static_cast<int>(k), (values >> (k * Bits)) & kMask);
            }
        }
        // The leftover values, fewer than kPerByte, sit at the low end of the next byte, so the
        // shift restarts at 0.
        for (unsigned shift = 0; i < count; ++i, shift += Bits) {
            put(i, (unsigned{*byte} >> shift) & kMask);
        }
    }
}

template <typename Put>
void Unpack(const std::uint8_t* in, int bits, std::size_t first, int count, Put put) {
    WithBits(bits, [&](auto constant) {
        UnpackAs<decltype(constant)::value>(in, first, count, put);
    });
}

}  // namespace

// The lambda is called only while the delegated constructor runs, so bytes need to outlive
// construction alone. Offsets past the end read nothing, and a read that crosses the end is cut
// short, as ByteReader allows.
CompactMapCells::CompactMapCells(MapGeometry geometry, std::span<const std::uint8_t> bytes)
    : CompactMapCells(
          geometry, [bytes](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
              if (offset >= bytes.size()) {
                  return std::size_t{0};
              }
              const std::size_t read =
                  std::min<std::size_t>(count, bytes.size() - static_cast<std::size_t>(offset));
              std::memcpy(buffer, bytes.data() + offset, read);
              return read;
          }) {}

CompactMapCells::CompactMapCells(MapGeometry geometry, const ByteReader& read)
    : geometry(geometry), squareRows((geometry.height + kSquareSide - 1) / kSquareSide) {
    const int squareColumns = (geometry.width + kSquareSide - 1) / kSquareSide;
    columns.resize(static_cast<std::size_t>(squareColumns));
    squares.resize(static_cast<std::size_t>(squareColumns) * static_cast<std::size_t>(squareRows));

    // Two threads take the columns in turn, each with its own buffers; read
    // is called by one at a time.
    std::mutex reading;
    // Every buffer is local to the call, so each thread has its own. Only read is guarded, and
    // each column writes just its own Column and its own Squares.
    const auto packColumns = [&](std::atomic<int>& next) {
        constexpr int kBlockColumnsPerSquare = kSquareSide / kCellsPerBlockSide;
        const std::size_t blockColumnBytes =
            static_cast<std::size_t>(geometry.BlockRows()) * kMapBlockBytes;
        std::vector<std::uint8_t> columnBytes;
        std::vector<std::uint16_t> tiles(kSquareSide * kSquareSide);
        std::vector<std::uint16_t> heights(kSquareSide * kSquareSide);
        // Which tile numbers the square being packed uses: seen[tile] == stamp
        // for those, at index slot[tile] of its list.
        std::vector<std::uint32_t> seen(kTileNumbers, 0);
        std::vector<std::uint16_t> slot(kTileNumbers, 0);
        std::uint32_t stamp = 0;
        std::vector<std::uint8_t> packed;
        std::vector<std::uint16_t> palettes;

        for (int sx = next++; sx < squareColumns; sx = next++) {
            const int left = sx * kSquareSide;
            const int width = std::min(kSquareSide, geometry.width - left);
            // The column's blocks lie one after another in the file: read as a
            // map of its own, of the column's width.
            const std::size_t wanted =
                static_cast<std::size_t>(width / kCellsPerBlockSide) * blockColumnBytes;
            columnBytes.resize(wanted);
            std::unique_lock<std::mutex> lock(reading);
            // A block column is BlockRows blocks one after another, so square column sx starts sx
            // * kBlockColumnsPerSquare block columns into the map's bytes.
            const std::size_t got =
                read(static_cast<std::uint64_t>(sx) * kBlockColumnsPerSquare * blockColumnBytes,
                     columnBytes.data(), wanted);
            lock.unlock();
            // Bytes past those read stand for cells of tile 0 at altitude 0, as
            // does a cell only part of whose bytes were read.
            std::size_t whole = std::min(got, wanted);
            // A read that stops inside a block's cells also drops the cut-off cell's bytes, so
            // that cell reads as zero like the rest. If the read ends two bytes into a cell, those
            // two bytes are zeroed too. A stop inside the header keeps the header bytes, which are
            // never read as cells.
            const std::size_t inBlock = whole % kMapBlockBytes;
            if (inBlock > static_cast<std::size_t>(kMapBlockHeaderBytes)) {
                whole -= (inBlock - kMapBlockHeaderBytes) % kMapCellBytes;
            }
            std::fill(columnBytes.begin() + static_cast<std::ptrdiff_t>(whole), columnBytes.end(),
                      std::uint8_t{0});
            packed.clear();
            palettes.clear();
            for (int sy = 0; sy < squareRows; ++sy) {
                const int top = sy * kSquareSide;
                const int height = std::min(kSquareSide, geometry.height - top);
                const std::size_t count =
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
                int lowest = 127;
                int highest = -128;
                // The cells straight from their blocks' bytes, a row of a
                // block at a time.
                for (int y = 0; y < height; ++y) {
                    const int cellRow = top + y;
                    // Byte offset, inside any block, of the row of kCellsPerBlockSide cells that
                    // cellRow falls on. bx then picks the block column, and cellRow /
                    // kCellsPerBlockSide picks the block in it.
                    const std::size_t rowInBlock =
                        kMapBlockHeaderBytes + static_cast<std::size_t>(cellRow % kCellsPerBlockSide) *
                                                   kCellsPerBlockSide * kMapCellBytes;
                    std::uint16_t* tileRow = tiles.data() + static_cast<std::size_t>(y * width);
                    std::uint16_t* heightRow = heights.data() + static_cast<std::size_t>(y * width);
                    for (int bx = 0; bx < width / kCellsPerBlockSide; ++bx) {
                        const std::uint8_t* cell =
                            columnBytes.data() + static_cast<std::size_t>(bx) * blockColumnBytes +
                            static_cast<std::size_t>(cellRow / kCellsPerBlockSide) * kMapBlockBytes +
                            rowInBlock;
                        for (int x = bx * kCellsPerBlockSide; x < (bx + 1) * kCellsPerBlockSide;
                             ++x, cell += kMapCellBytes) {
                            // Byte 2 of a cell is the signed altitude and bytes 0-1 the
                            // little-endian tile. heights holds altitude + 128, from 0 to 255, so
                            // it fits an unsigned value.
                            const int altitude = static_cast<std::int8_t>(cell[2]);
                            tileRow[x] = LoadU16Le(cell);
                            heightRow[x] = static_cast<std::uint16_t>(altitude + 128);
                            lowest = std::min(lowest, altitude);
                            highest = std::max(highest, altitude);
                        }
                    }
                }
                // Columns and squares are picked by sx, which only one thread takes, so the two
                // threads never write the same entries.
                Square& square =
                    squares[static_cast<std::size_t>(sx) * static_cast<std::size_t>(squareRows) +
                            static_cast<std::size_t>(sy)];
                square.offset = static_cast<std::uint32_t>(packed.size());
                square.paletteOffset = static_cast<std::uint32_t>(palettes.size());
                // Moving stamp on invalidates every earlier square's marks in seen at once. Only
                // when it wraps to 0 is seen cleared, and stamp restarts at 1 so the zeros never
                // match.
                if (++stamp == 0) {
                    std::fill(seen.begin(), seen.end(), 0);
                    stamp = 1;
                }
                constexpr int kMostListed = 256;
                int used = 0;
                // Listing stops once used reaches 257, one past what 8 bits can index. BitsFor
                // then picks 16 and the partial list is dropped, so counting further would gain
                // nothing.
                for (std::size_t at = 0; at < count && used <= kMostListed; ++at) {
                    const std::uint16_t tile = tiles[at];
                    if (seen[tile] != stamp) {
                        seen[tile] = stamp;
                        slot[tile] = static_cast<std::uint16_t>(used++);
                        palettes.push_back(tile);
                    }
                }
                square.tileBits = static_cast<std::uint8_t>(BitsFor(used));
                if (square.tileBits == kWholeTileBits) {
                    // A 16-bit square keeps no list; paletteOffset still points where its list
                    // would have started.
                    palettes.resize(square.paletteOffset);
                } else {
                    // Replaces each tile number by its index in the square's list, so the packed
                    // values fit in tileBits.
                    for (std::size_t at = 0; at < count; ++at) {
                        tiles[at] = slot[tiles[at]];
                    }
                }
                square.lowest = static_cast<std::int8_t>(lowest);
                // Altitudes from -5 to 10 span 16 values and take 4 bits; a flat square with one
                // altitude takes 0 bits and stores no altitude bytes.
                square.altitudeBits = static_cast<std::uint8_t>(BitsFor(highest - lowest + 1));
                for (std::size_t at = 0; at < count; ++at) {
                    heights[at] = static_cast<std::uint16_t>(heights[at] - (lowest + 128));
                }
                const std::size_t tileBytes = PackedBytes(count, square.tileBits);
                const std::size_t altitudeBytes = PackedBytes(count, square.altitudeBits);
                // Each square's tile bytes come first and its altitude bytes straight after, from
                // square.offset in the column's bytes; ReadRow finds the altitudes by the same
                // PackedBytes sum.
                packed.resize(packed.size() + tileBytes + altitudeBytes);
                Pack(tiles.data(), count, square.tileBits, packed.data() + square.offset);
                Pack(heights.data(), count, square.altitudeBits,
                     packed.data() + square.offset + tileBytes);
            }
            // Held at their size: the vectors they were packed in grew past it.
            Column& column = columns[static_cast<std::size_t>(sx)];
            column.packed.assign(packed.begin(), packed.end());
            column.palettes.assign(palettes.begin(), palettes.end());
        }
    };
    std::atomic<int> next{0};
    std::exception_ptr failed;
    std::thread helper;
    if (squareColumns > 1) {
        helper = std::thread([&] {
            try {
                packColumns(next);
            } catch (...) {
                failed = std::current_exception();
                // Setting next to the column count stops the calling thread from taking new
                // columns; the error is rethrown after the join.
                next = squareColumns;
            }
        });
    }
    try {
        packColumns(next);
    } catch (...) {
        // Stops the helper after its current column. It is joined before rethrowing, so it never
        // outlives the locals it uses.
        next = squareColumns;
        if (helper.joinable()) {
            helper.join();
        }
        throw;
    }
    if (helper.joinable()) {
        helper.join();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

void CompactMapCells::ReadRow(int x, int y, int count, MapCell* cells) const {
    // All count cells lie in row y, so one square row sy serves them all; x, y and x + count - 1
    // must lie inside the map.
    const int sy = y / kSquareSide;
    const int top = sy * kSquareSide;
    const int height = std::min(kSquareSide, geometry.height - top);
    int done = 0;
    while (done < count) {
        const int at = x + done;
        const int sx = at / kSquareSide;
        const int left = sx * kSquareSide;
        const int width = std::min(kSquareSide, geometry.width - left);
        // Each pass reads up to the right edge of the current square. From x 30 with count 10, the
        // first run is 2 cells and the second 8.
        const int run = std::min(left + width - at, count - done);
        const Column& column = columns[static_cast<std::size_t>(sx)];
        const Square& square =
            squares[static_cast<std::size_t>(sx) * static_cast<std::size_t>(squareRows) +
                    static_cast<std::size_t>(sy)];
        const std::size_t squareCells =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // Squares are stored row by row, width cells to a row, so this is the cell's index within
        // its square.
        const std::size_t first =
            static_cast<std::size_t>(y - top) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(at - left);
        const std::uint8_t* tiles = column.packed.data() + square.offset;
        const std::uint8_t* heights = tiles + PackedBytes(squareCells, square.tileBits);
        MapCell* out = cells + done;
        if (square.tileBits == kWholeTileBits) {
            // A 16-bit square holds the tile numbers themselves; any other holds indexes into the
            // square's list at paletteOffset.
            Unpack(tiles, square.tileBits, first, run, [out](int i, unsigned value) {
                out[i].tileId = static_cast<std::uint16_t>(value);
            });
        } else {
            const std::uint16_t* palette = column.palettes.data() + square.paletteOffset;
            Unpack(tiles, square.tileBits, first, run,
                   [out, palette](int i, unsigned value) { out[i].tileId = palette[value]; });
        }
        const int lowest = square.lowest;
        Unpack(heights, square.altitudeBits, first, run, [out, lowest](int i, unsigned value) {
            // Adds back the square's lowest: with lowest -5, a stored 7 gives altitude 2.
            out[i].altitude = static_cast<std::int8_t>(lowest + static_cast<int>(value));
        });
        done += run;
    }
}

std::size_t CompactMapCells::HeldBytes() const {
    // Counts the bytes of the kept values only, not vector capacity or bookkeeping.
    std::size_t held = squares.size() * sizeof(Square);
    for (const Column& column : columns) {
        held += column.packed.size() + column.palettes.size() * kTileNumberBytes;
    }
    return held;
}

}  // namespace kestrel
