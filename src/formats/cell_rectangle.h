#pragma once

// The one rectangle of map cells that copying, exporting, transplanting,
// drawing and the views all speak of.

#include <algorithm>
#include <cstdint>

#include "formats/map_geometry.h"

namespace kestrel {

// Columns minX..maxX of rows minY..maxY, both ends included; empty when a
// minimum exceeds its maximum. Cells unless a caller says otherwise (the
// statics export walks a CellRectangle of blocks). The corners may lie
// anywhere, also outside every map; ClippedTo keeps the part inside one.
struct CellRectangle {
    int minX = 0;
    int maxX = -1;
    int minY = 0;
    int maxY = -1;

    // The rectangle of width x height cells whose top left cell is (x, y);
    // empty for a width or height of 0 or less.
    static constexpr CellRectangle FromCorner(int x, int y, int width, int height) {
        return {x, x + width - 1, y, y + height - 1};
    }
    // Every cell of a map of geometry.
    static constexpr CellRectangle Whole(const MapGeometry& geometry) {
        return {0, geometry.width - 1, 0, geometry.height - 1};
    }

    constexpr bool IsEmpty() const { return minX > maxX || minY > maxY; }
    // Columns and rows; 0 when empty.
    constexpr int Width() const { return IsEmpty() ? 0 : maxX - minX + 1; }
    constexpr int Height() const { return IsEmpty() ? 0 : maxY - minY + 1; }
    // Cells; 0 when empty.
    constexpr std::uint64_t CellCount() const {
        return std::uint64_t(Width()) * std::uint64_t(Height());
    }
    constexpr bool Contains(int x, int y) const {
        return x >= minX && x <= maxX && y >= minY && y <= maxY;
    }
    // The cells inside both (empty when they do not overlap).
    constexpr CellRectangle Intersect(const CellRectangle& other) const {
        return {std::max(minX, other.minX), std::min(maxX, other.maxX),
                std::max(minY, other.minY), std::min(maxY, other.maxY)};
    }
    // The cells inside a map of geometry.
    constexpr CellRectangle ClippedTo(const MapGeometry& geometry) const {
        return Intersect(Whole(geometry));
    }

    friend constexpr bool operator==(const CellRectangle&, const CellRectangle&) = default;
};

}  // namespace kestrel
