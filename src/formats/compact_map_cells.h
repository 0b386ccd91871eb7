#pragma once

// The cells of a whole map held in memory in about a byte a cell or less,
// for views that keep two or three large maps at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "formats/map_cells.h"

namespace kestrel {

// Every cell of a map, read once from its bytes in the layout of a .mul map
// file and kept packed by squares of kSquareSide x kSquareSide cells (smaller
// at the map's right and bottom edges). A square keeps its tile numbers as
// indexes into its own list of them, of as few bits a cell as the list needs
// (0, 1, 2, 4 or 8: up to 1, 2, 4, 16 or 256 tile numbers), or as the 16-bit
// numbers themselves when it uses more; and its altitudes as offsets from its
// lowest, of as few bits as its range needs (0, 1, 2, 4 or 8). Ground that
// varies little, as most of a map does, thus takes well under a byte a cell.
// Reads back exactly the cells MulMapCells reads from the same bytes.
class CompactMapCells final : public MapCellSource {
public:
    static constexpr int kSquareSide = 32;

    // Reads up to count bytes of the map at offset into buffer and returns
    // how many it read (fewer only at the end of the map's bytes), as
    // MapStore::Read does; may throw.
    using ByteReader =
        std::function<std::size_t(std::uint64_t offset, std::uint8_t* buffer, std::size_t count)>;

    // Reads the cells of a map of geometry through read, a column of squares
    // (kSquareSide / 8 block columns, one after another in the file) at a
    // time on each of two threads (read is called by one at a time), so that
    // no more than two columns' bytes are held besides the cells. Cells past the end of the bytes read as tile 0 at altitude 0.
    // Passes on what read throws; throws std::bad_alloc when the cells do
    // not fit.
    CompactMapCells(MapGeometry geometry, const ByteReader& read);
    // The cells of bytes, laid out as a .mul map of geometry.
    CompactMapCells(MapGeometry geometry, std::span<const std::uint8_t> bytes);

    MapGeometry Geometry() const override { return geometry; }
    void ReadRow(int x, int y, int count, MapCell* cells) const override;

    // The bytes held for the cells, for telling memory use.
    std::size_t HeldBytes() const;

private:
    struct Square {
        std::uint32_t offset = 0;         // bytes into its column's packed cells
        std::uint32_t paletteOffset = 0;  // entries into its column's tile lists
        std::uint8_t tileBits = 0;        // 16: the tile numbers themselves
        std::uint8_t altitudeBits = 0;
        std::int8_t lowest = 0;  // the altitude an offset of 0 stands for
    };
    // A column of squares: their packed cells, each square's tile rows and
    // then its altitude rows, and their lists of tile numbers.
    struct Column {
        std::vector<std::uint8_t> packed;
        std::vector<std::uint16_t> palettes;
    };

    MapGeometry geometry;
    int squareRows = 0;
    std::vector<Column> columns;
    std::vector<Square> squares;  // column by column, squareRows a column
};

}  // namespace kestrel
