#include "drawing/map_overview.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "drawing/split_rows.h"

namespace kestrel {

namespace {

int Shrink(int size) {
    return (size + 1) / 2;
}

// Level 1 is built through bands of this many of its rows: the cells under a
// band (twice as many rows, and the context around) are painted into a
// buffer small enough to stay in the processor's cache, halved and dropped.
constexpr int kBandRows = 32;

// The cells (and their pixels) that a level 0 view painted with this much
// room on each side, as a share of what it shows, can pan over a little or
// zoom into. A pan further paints only the strips it uncovers, so the room is
// kept small: it is painted along with every view first shown at a zoom.
constexpr double kPaintedMargin = 0.02;

// A view takes the next level up once its pixels are this share of that
// level's pixels.
constexpr double kNearestLevel = 0.75;

bool Contains(CellRectangle outer, CellRectangle inner) {
    return inner.minX >= outer.minX && inner.minY >= outer.minY &&
           inner.minX + inner.Width() <= outer.minX + outer.Width() &&
           inner.minY + inner.Height() <= outer.minY + outer.Height();
}

// The cells that windows span (the empty ones left out), as [start, end).
SampleWindow Span(const std::vector<SampleWindow>& windows) {
    SampleWindow span{0, 0};
    bool any = false;
    for (const SampleWindow window : windows) {
        if (window.start < window.end) {
            span.start = any ? std::min(span.start, window.start) : window.start;
            span.end = any ? std::max(span.end, window.end) : window.end;
            any = true;
        }
    }
    return span;
}

// span widened by margin times its size on either side, inside 0 .. size.
SampleWindow Widened(SampleWindow span, double margin, int size) {
    const int room = static_cast<int>((span.end - span.start) * margin);
    return {std::max(span.start - room, 0), std::min(span.end + room, size)};
}

// Whether the windows of a view panned by moved level pixels, at scale level
// pixels a pixel, are those before shifted by a whole number of pixels: then
// sets shift so that after[i] is before[i + shift] wherever both exist. False
// for a pan of a part of a pixel, or that leaves nothing in common.
bool SameWindowsShifted(const std::vector<SampleWindow>& before,
                        const std::vector<SampleWindow>& after, double moved, double scale,
                        int& shift) {
    const double pixels = std::round(moved / scale);
    const auto count = static_cast<std::ptrdiff_t>(after.size());
    if (std::abs(pixels) >= double(count)) {
        return false;
    }
    shift = static_cast<int>(pixels);
    for (std::ptrdiff_t at = std::max<std::ptrdiff_t>(0, -shift);
         at < std::min(count, count - shift); ++at) {
        const SampleWindow was = before[static_cast<std::size_t>(at + shift)];
        const SampleWindow is = after[static_cast<std::size_t>(at)];
        if (was.start != is.start || was.end != is.end) {
            return false;
        }
    }
    return true;
}

void Shift(std::vector<SampleWindow>& windows, int by) {
    for (SampleWindow& window : windows) {
        if (window.start < window.end) {
            window.start -= by;
            window.end -= by;
        }
    }
}

}  // namespace

MapOverview::MapOverview(const MapPainter& painter)
    : geometry(painter.Geometry()), painter(painter) {
    levels.emplace_back();
    int width = geometry.width;
    int height = geometry.height;
    while (width > 1 || height > 1) {
        width = Shrink(width);
        height = Shrink(height);
        // Every pixel of every level is summarised below.
        levels.push_back(MapImage::Unfilled(width, height));
    }
    Repaint(painter, CellRectangle::Whole(geometry));
}

Argb MapOverview::CellColor(int x, int y) const {
    Argb color = 0;
    painter->PaintCells(CellRectangle::FromCorner(x, y, 1, 1), &color, 1);
    return color;
}

void MapOverview::KeepAllCells() const {
    MapImage cells = MapImage::Unfilled(geometry.width, geometry.height);
    SplitRows(geometry.height, std::int64_t{geometry.width} * geometry.height,
              [&](int firstRow, int endRow) {
                  painter->PaintCells(CellRectangle::FromCorner(0, firstRow, geometry.width,
                                                                endRow - firstRow),
                                      &cells.At(0, firstRow), cells.width);
              });
    const std::lock_guard<std::mutex> lock(paintedMutex);
    painted = std::move(cells);
    paintedCells = CellRectangle::Whole(geometry);
}

void MapOverview::Repaint(const MapPainter& newPainter, CellRectangle rect) {
    painter.emplace(newPainter);
    {
        // The view drawn last may show cells that change.
        const std::lock_guard<std::mutex> lock(lastViewMutex);
        lastView.level = -1;
    }
    // The row above rect is shaded by rect's first row.
    int left = std::max(rect.minX, 0);
    int top = std::max(rect.minY - 1, 0);
    int right = std::min(rect.minX + rect.Width(), geometry.width);
    int bottom = std::min(rect.minY + rect.Height(), geometry.height);
    // Level 0, where it is kept whole, is painted again in place; else the
    // cells painted for a view are dropped.
    bool kept = false;
    {
        const std::lock_guard<std::mutex> lock(paintedMutex);
        kept = paintedCells == CellRectangle::Whole(geometry);
        if (kept && left < right && top < bottom) {
            SplitRows(bottom - top, std::int64_t{right - left} * (bottom - top),
                      [&](int firstRow, int endRow) {
                          painter->PaintCells(
                              CellRectangle::FromCorner(left, top + firstRow, right - left,
                                                        endRow - firstRow),
                              &painted.At(left, top + firstRow), painted.width);
                      });
        } else if (!kept) {
            paintedCells = {};
            painted = MapImage();
        }
    }
    if (left >= right || top >= bottom || LevelCount() < 2) {
        return;
    }
    for (int level = 1; level < LevelCount(); ++level) {
        // A pixel also depends on its neighbours, which are its context: one
        // more pixel on every side.
        const MapImage& image = levels[static_cast<std::size_t>(level)];
        left = std::max(left / 2 - 1, 0);
        top = std::max(top / 2 - 1, 0);
        right = std::min(Shrink(right) + 1, image.width);
        bottom = std::min(Shrink(bottom) + 1, image.height);
        const CellRectangle changed =
            CellRectangle::FromCorner(left, top, right - left, bottom - top);
        if (level == 1 && !kept) {
            HalveCells(changed);
        } else {
            Summarise(level == 1 ? painted.View() : Level(level - 1), level, changed);
        }
    }
}

void MapOverview::HalveCells(CellRectangle rect) {
    MapImage& image = levels[1];
    // The cells under the band's pixels and their context, from an even
    // column and row so that the band's windows fall as the whole map's do.
    const int cellLeft = std::max(2 * rect.minX - 2, 0);
    const int cellRight = std::min(2 * (rect.minX + rect.Width()) + 2, geometry.width);
    const auto halveBands = [&](std::atomic<int>& nextBand) {
        std::vector<Argb> cells;
        for (int band = nextBand++ * kBandRows; band < rect.Height();
             band = nextBand++ * kBandRows) {
            const int bandTop = rect.minY + band;
            const int bandBottom = rect.minY + std::min(band + kBandRows, rect.Height());
            const int cellTop = std::max(2 * bandTop - 2, 0);
            const int cellBottom = std::min(2 * bandBottom + 2, geometry.height);
            const int cellWidth = cellRight - cellLeft;
            cells.resize(static_cast<std::size_t>(cellWidth) *
                         static_cast<std::size_t>(cellBottom - cellTop));
            painter->PaintCells(
                CellRectangle::FromCorner(cellLeft, cellTop, cellWidth, cellBottom - cellTop),
                cells.data(), cellWidth);
            HalveImage({cells.data(), cellWidth, cellBottom - cellTop, cellWidth},
                       rect.minX - cellLeft / 2, bandTop - cellTop / 2, rect.Width(),
                       bandBottom - bandTop, &image.At(rect.minX, bandTop), image.width);
        }
    };
    // Two threads take the bands in turn, so that neither waits for the
    // other when one part of the map costs more to draw than another.
    std::atomic<int> nextBand{0};
    if (std::int64_t{rect.Width()} * rect.Height() * 4 < kThreadedPixels ||
        rect.Height() <= kBandRows) {
        halveBands(nextBand);
        return;
    }
    std::thread helper([&] { halveBands(nextBand); });
    halveBands(nextBand);
    helper.join();
}

void MapOverview::Summarise(ImageView below, int level, CellRectangle rect) {
    MapImage& image = levels[static_cast<std::size_t>(level)];
    const std::int64_t cells = std::int64_t{rect.Width()} * rect.Height();
    SplitRows(rect.Height(), cells, [&](int firstRow, int endRow) {
        HalveImage(below, rect.minX, rect.minY + firstRow, rect.Width(), endRow - firstRow,
                   &image.At(rect.minX, rect.minY + firstRow), image.width);
    });
}

void MapOverview::PaintPainted(CellRectangle rect) const {
    if (rect.IsEmpty()) {
        return;
    }
    SplitRows(rect.Height(), std::int64_t{rect.Width()} * rect.Height(),
              [&](int firstRow, int endRow) {
                  painter->PaintCells(
                      CellRectangle::FromCorner(rect.minX, rect.minY + firstRow, rect.Width(),
                                                endRow - firstRow),
                      &painted.At(rect.minX - paintedCells.minX,
                                  rect.minY + firstRow - paintedCells.minY),
                      painted.width);
              });
}

bool MapOverview::PanPainted(CellRectangle before) const {
    const CellRectangle& after = paintedCells;
    if (before.IsEmpty() || before.Width() != after.Width() ||
        before.Height() != after.Height()) {
        return false;
    }
    const CellRectangle kept{std::max(before.minX, after.minX), std::min(before.maxX, after.maxX),
                             std::max(before.minY, after.minY), std::min(before.maxY, after.maxY)};
    if (kept.IsEmpty()) {
        return false;
    }
    // Each row of cells kept moves to its new place; rows are taken in the
    // order that never overwrites one not yet moved.
    const bool down = after.minY < before.minY;
    const auto rowBytes = static_cast<std::size_t>(kept.Width()) * sizeof(Argb);
    for (int row = 0; row < kept.Height(); ++row) {
        const int y = down ? kept.maxY - row : kept.minY + row;
        std::memmove(&painted.At(kept.minX - after.minX, y - after.minY),
                     &painted.At(kept.minX - before.minX, y - before.minY), rowBytes);
    }
    // The cells around them are painted: the rows above and below, then
    // the columns beside them.
    PaintPainted({after.minX, after.maxX, after.minY, kept.minY - 1});
    PaintPainted({after.minX, after.maxX, kept.maxY + 1, after.maxY});
    PaintPainted({after.minX, kept.minX - 1, kept.minY, kept.maxY});
    PaintPainted({kept.maxX + 1, after.maxX, kept.minY, kept.maxY});
    return true;
}

void MapOverview::Fetch(double originX, double originY, double cellsPerPixel, int width,
                        int height, Argb* out, std::ptrdiff_t stride, Argb background) const {
    if (width <= 0 || height <= 0) {
        return;
    }
    int level = 0;
    double levelScale = 1;
    while (level + 1 < LevelCount() && levelScale * 2 * kNearestLevel <= cellsPerPixel) {
        ++level;
        levelScale *= 2;
    }
    const double scale = cellsPerPixel / levelScale;
    const int levelWidth = level == 0 ? geometry.width : Level(level).width;
    const int levelHeight = level == 0 ? geometry.height : Level(level).height;
    std::vector<SampleWindow> columns =
        SampleWindows(originX / levelScale, scale, -1, width + 2, levelWidth);
    std::vector<SampleWindow> rows =
        SampleWindows(originY / levelScale, scale, -1, height + 2, levelHeight);
    const std::vector<SampleWindow> levelColumns = columns;
    const std::vector<SampleWindow> levelRows = rows;
    const std::lock_guard<std::mutex> lastViewLock(lastViewMutex);
    std::unique_lock<std::mutex> lock(paintedMutex, std::defer_lock);
    ImageView source;
    if (level > 0) {
        source = Level(level);
    } else {
        const SampleWindow spanX = Span(columns);
        const SampleWindow spanY = Span(rows);
        const CellRectangle needed = CellRectangle::FromCorner(
            spanX.start, spanY.start, spanX.end - spanX.start, spanY.end - spanY.start);
        lock.lock();
        if (!needed.IsEmpty() && !Contains(paintedCells, needed)) {
            const SampleWindow wideX = Widened(spanX, kPaintedMargin, geometry.width);
            const SampleWindow wideY = Widened(spanY, kPaintedMargin, geometry.height);
            const CellRectangle before = paintedCells;
            paintedCells = CellRectangle::FromCorner(wideX.start, wideY.start,
                                                     wideX.end - wideX.start,
                                                     wideY.end - wideY.start);
            // A view panned at the same zoom covers a cell more or less as its
            // origin falls between cells: the cells are painted as before, in
            // a rectangle of the same size moved only as far as the cells
            // wanted need, so that the cells still shown are kept and each
            // pan paints no more than the strips it uncovers.
            // A view at the map's edge covers fewer cells at the same zoom.
            const bool sameWidth =
                std::abs(before.Width() - paintedCells.Width()) <= 2 ||
                (paintedCells.Width() < before.Width() &&
                 (wideX.start == 0 || wideX.end == geometry.width));
            const bool sameHeight =
                std::abs(before.Height() - paintedCells.Height()) <= 2 ||
                (paintedCells.Height() < before.Height() &&
                 (wideY.start == 0 || wideY.end == geometry.height));
            if (!before.IsEmpty() && sameWidth && sameHeight && needed.Width() <= before.Width() &&
                needed.Height() <= before.Height()) {
                const int left = std::clamp(
                    std::min(std::max(before.minX, needed.maxX + 1 - before.Width()),
                             needed.minX),
                    0, geometry.width - before.Width());
                const int top = std::clamp(
                    std::min(std::max(before.minY, needed.maxY + 1 - before.Height()),
                             needed.minY),
                    0, geometry.height - before.Height());
                const CellRectangle same =
                    CellRectangle::FromCorner(left, top, before.Width(), before.Height());
                if (Contains(same, needed)) {
                    paintedCells = same;
                }
            }
            if (!PanPainted(before)) {
                // The memory of the cells painted before is kept where it is
                // large enough: fresh memory costs a page fault per page.
                painted.width = paintedCells.Width();
                painted.height = paintedCells.Height();
                painted.pixels.clear();  // nothing to keep: a larger buffer is not copied into
                painted.pixels.resize(static_cast<std::size_t>(painted.width) *
                                      static_cast<std::size_t>(painted.height));
                PaintPainted(paintedCells);
            }
        }
        Shift(columns, paintedCells.minX);
        Shift(rows, paintedCells.minY);
        source = painted.View();
    }
    DrawLastView(level, originX / levelScale, originY / levelScale, scale, source, levelColumns, levelRows, columns, rows, background);
    const std::vector<Argb>& pixels = lastView.pixels;
    for (int row = 0; row < height; ++row) {
        std::memcpy(out + row * stride,
                    pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(width) * sizeof(Argb));
    }
}

void MapOverview::DrawLastView(int level, double originX, double originY, double scale,
                               ImageView source, const std::vector<SampleWindow>& columns,
                               const std::vector<SampleWindow>& rows,
                               const std::vector<SampleWindow>& sourceColumns,
                               const std::vector<SampleWindow>& sourceRows,
                               Argb background) const {
    LastView& last = lastView;
    const int width = static_cast<int>(columns.size()) - 2;
    const int height = static_cast<int>(rows.size()) - 2;
    // Pixels kept from the view before: new pixel p shows what old pixel
    // p + shiftX showed, for p in [keptLeft, keptRight), when the windows of
    // both views agree wherever they overlap (each pixel's context included).
    int shiftX = 0;
    int shiftY = 0;
    const bool reuse = last.level == level && last.scale == scale &&
                       last.background == background && last.columns.size() == columns.size() &&
                       last.rows.size() == rows.size() &&
                       SameWindowsShifted(last.columns, columns, originX - last.originX, scale,
                                          shiftX) &&
                       SameWindowsShifted(last.rows, rows, originY - last.originY, scale, shiftY);
    last.level = -1;  // until drawn whole
    if (!reuse) {
        last.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        shiftX = width;
        shiftY = height;
    }
    const int keptLeft = std::clamp(-shiftX, 0, width);
    const int keptRight = std::clamp(width - shiftX, 0, width);
    const int keptTop = std::clamp(-shiftY, 0, height);
    const int keptBottom = std::clamp(height - shiftY, 0, height);
    Argb* pixels = last.pixels.data();
    const auto at = [&](int x, int y) {
        return pixels + static_cast<std::ptrdiff_t>(y) * width + x;
    };
    if (keptLeft < keptRight && keptTop < keptBottom && (shiftX != 0 || shiftY != 0)) {
        // Rows taken in the order that never overwrites one not yet moved.
        const auto bytes = static_cast<std::size_t>(keptRight - keptLeft) * sizeof(Argb);
        for (int row = 0; row < keptBottom - keptTop; ++row) {
            const int y = shiftY < 0 ? keptBottom - 1 - row : keptTop + row;
            std::memmove(at(keptLeft, y), at(keptLeft + shiftX, y + shiftY), bytes);
        }
    }
    // The pixels not kept: whole rows above and below those kept, then the
    // columns beside them.
    const auto draw = [&](int left, int right, int top, int bottom) {
        if (left >= right || top >= bottom) {
            return;
        }
        const std::span<const SampleWindow> drawnColumns =
            std::span<const SampleWindow>(sourceColumns)
                .subspan(static_cast<std::size_t>(left), static_cast<std::size_t>(right - left + 2));
        SplitRows(bottom - top, std::int64_t{right - left} * (bottom - top),
                  [&](int firstRow, int endRow) {
                      ResampleWindows(source, drawnColumns,
                                      std::span<const SampleWindow>(sourceRows)
                                          .subspan(static_cast<std::size_t>(top + firstRow),
                                                   static_cast<std::size_t>(endRow - firstRow + 2)),
                                      at(left, top + firstRow), width, background);
                  });
    };
    if (keptLeft >= keptRight || keptTop >= keptBottom) {
        draw(0, width, 0, height);
    } else if (std::int64_t{width} * (height - (keptBottom - keptTop)) +
                   std::int64_t{width - (keptRight - keptLeft)} * (keptBottom - keptTop) <
               kThreadedPixels / 4) {
        draw(0, width, 0, keptTop);
        draw(0, width, keptBottom, height);
        draw(0, keptLeft, keptTop, keptBottom);
        draw(keptRight, width, keptTop, keptBottom);
    } else {
        // Strips too small to be split each, but enough together for two
        // threads: one draws the rows, the other the columns.
        RunBoth(
            [&] {
                draw(0, width, 0, keptTop);
                draw(0, width, keptBottom, height);
            },
            [&] {
                draw(0, keptLeft, keptTop, keptBottom);
                draw(keptRight, width, keptTop, keptBottom);
            });
    }
    last.columns = columns;
    last.rows = rows;
    last.originX = originX;
    last.originY = originY;
    last.scale = scale;
    last.background = background;
    last.level = level;
}

}  // namespace kestrel
