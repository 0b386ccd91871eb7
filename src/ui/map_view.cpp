/*
 * Shows a MapContent's overview scaled by cellsPerPixel from an origin given in cells, and
 * converts between widget pixels and cells with CellAt and PointOf. The origin, the scale and the
 * fitted and wholeMap flags are kept so that a resize refits the whole map until the user pans or
 * zooms. Drags pan, choose a rectangle or move the outline, but they only emit RectangleChosen or
 * OutlineMoved; the outline changes only through SetOutline. Pointer moves emit a status line for
 * the cell under the pointer, and with no content the view paints a message or the placeholder's
 * text.
 */
#include "ui/map_view.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QWheelEvent>

namespace kestrel {

namespace {

// Zoomed in, a cell is at most this many pixels wide.
constexpr double kMinCellsPerPixel = 1.0 / 32.0;
// One wheel notch (120 eighths of a degree) zooms by this factor.
constexpr double kZoomPerNotch = 1.25;
constexpr double kWheelNotch = 120.0;
// Fills the view when it has no content, and every pixel Fetch finds outside the map.
constexpr Argb kBackground = 0xFF303030u;

// What a cell lacks, for the end of the status line: " — land 0x0004 has no
// art, item 0x0cce has no tiledata entry", or empty when it lacks nothing.
QString LackText(const CellLack& lack) {
    QStringList parts;
    // Adds a part only when the tile lacks something; the id is printed as four zero-padded hex
    // digits, so 4 becomes "0004".
    const auto part = [&parts](const char* kind, std::uint16_t id, TileLack what) {
        if (what != TileLack::None) {
            parts.append(QStringLiteral("%1 0x%2 has %3")
                             .arg(QLatin1String(kind))
                             .arg(id, 4, 16, QLatin1Char('0'))
                             .arg(QLatin1String(TileLackName(what))));
        }
    };
    part("land", lack.landId, lack.land);
    part("item", lack.itemId, lack.item);
    // When neither the land nor the item lacks anything, the status line gets no dash at all.
    if (parts.isEmpty()) {
        return {};
    }
    return QStringLiteral(" %1 ").arg(QChar(0x2014)) + parts.join(QStringLiteral(", "));
}

}  // namespace

MapView::MapView(Drag drag, QWidget* parent) : QWidget(parent), drag(drag) {
    // Mouse tracking lets moves without a button pressed still report the cell under the pointer.
    setMouseTracking(true);
    // Strong focus lets the view receive the Space presses and releases that turn a left drag into
    // a pan.
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent covers every pixel, with the background fill or the whole frame, so Qt need not
    // erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
}

void MapView::SetContent(std::shared_ptr<const MapContent> newContent, const QString& newMessage,
                         bool keepArea) {
    // With no current content, the last content's geometry is used, so a view that was cleared can
    // keep its area when keepArea is set.
    const MapGeometry before = content ? content->Geometry() : lastGeometry;
    // Keeps the zoom and pan only when the new map has the same width and height; anything else,
    // including null content, refits.
    const bool sameSize = (content || keepArea) && newContent &&
                          before.width == newContent->Geometry().width &&
                          before.height == newContent->Geometry().height;
    content = std::move(newContent);
    message = newMessage;
    if (content) {
        lastGeometry = content->Geometry();
    }
    // fitted is cleared first because ShowWholeMap does nothing without content or at zero size;
    // the next resize then fits the map.
    if (!sameSize) {
        fitted = false;
        ShowWholeMap();
    }
    if (placeholder != nullptr) {
        placeholder->setVisible(!content);
    }
    if (content && underMouse()) {
        ReportPointer(mapFromGlobal(QCursor::pos()));
    }
    update();
}

void MapView::SetMarks(std::shared_ptr<const TileMarks> newMarks) {
    // Compares pointers, not contents: passing the same marks object again neither reports nor
    // repaints.
    if (newMarks == marks) {
        return;
    }
    marks = std::move(newMarks);
    if (content && underMouse()) {
        ReportPointer(mapFromGlobal(QCursor::pos()));
    }
    update();
}

void MapView::SetNote(const QString& text) {
    if (note != text) {
        note = text;
        update();
    }
}

void MapView::SetPlaceholder(QWidget* widget, const QString& text) {
    // The view owns its placeholder: the old one is deleted and the new one is reparented to the
    // view.
    delete placeholder;
    placeholder = widget;
    placeholderText = text;
    if (placeholder != nullptr) {
        placeholder->setParent(this);
        placeholder->setVisible(!content);
        PlacePlaceholder();
    }
}

void MapView::PlacePlaceholder() {
    if (placeholder == nullptr) {
        return;
    }
    // The placeholder is centred at its size hint, shrunk to the view when the view is smaller.
    const QSize wanted = placeholder->sizeHint().boundedTo(size());
    placeholder->setGeometry(QRect(QPoint((width() - wanted.width()) / 2,
                                          (height() - wanted.height()) / 2),
                                   wanted));
}

void MapView::SetOutline(QRect cells) {
    if (cells != outline) {
        outline = cells;
        update();
    }
}

void MapView::ShowWholeMap() {
    if (!content || width() <= 0 || height() <= 0) {
        return;
    }
    const MapGeometry geometry = content->Geometry();
    // Uses the larger ratio so that the whole map fits both ways. For example, 6144 x 4096 cells
    // in 800 x 400 pixels gives max(7.68, 10.24) = 10.24, and originX = (6144 - 8192) / 2 = -1024,
    // which centres the map with background at both sides.
    cellsPerPixel = std::max(double(geometry.width) / width(), double(geometry.height) / height());
    originX = (geometry.width - width() * cellsPerPixel) / 2;
    originY = (geometry.height - height() * cellsPerPixel) / 2;
    fitted = true;
    wholeMap = true;
    update();
}

void MapView::ShowArea(QPointF origin, double newCellsPerPixel) {
    originX = origin.x();
    originY = origin.y();
    cellsPerPixel = newCellsPerPixel;
    fitted = true;
    wholeMap = false;
    update();
}

void MapView::ZoomAbout(QPointF at, double newCellsPerPixel) {
    double limit = 1;
    if (content) {
        const MapGeometry geometry = content->Geometry();
        // Zooming out stops at twice the scale that fits the whole map, and never below 1; zooming
        // in stops at 32 pixels per cell.
        limit = 2 * std::max(double(geometry.width) / std::max(width(), 1),
                             double(geometry.height) / std::max(height(), 1));
    }
    newCellsPerPixel = std::clamp(newCellsPerPixel, kMinCellsPerPixel, std::max(limit, 1.0));
    wholeMap = false;
    // The cell under `at` is found at the old scale, then the origin is moved so that this cell
    // stays under `at`. For example, with origin 0, 4 cells per pixel and x = 100, the cell is
    // 400; at 2 cells per pixel, originX becomes 400 - 200 = 200.
    const double cellX = originX + at.x() * cellsPerPixel;
    const double cellY = originY + at.y() * cellsPerPixel;
    cellsPerPixel = newCellsPerPixel;
    originX = cellX - at.x() * cellsPerPixel;
    originY = cellY - at.y() * cellsPerPixel;
    update();
}

QPoint MapView::CellAt(QPointF at) const {
    // floor, not truncation, so a point just left of or above the map gives -1 rather than cell 0.
    return QPoint(int(std::floor(originX + at.x() * cellsPerPixel)),
                  int(std::floor(originY + at.y() * cellsPerPixel)));
}

QPointF MapView::PointOf(QPointF cell) const {
    return QPointF((cell.x() - originX) / cellsPerPixel, (cell.y() - originY) / cellsPerPixel);
}

QPoint MapView::ClampToMap(QPoint cell) const {
    // Dereferences content, so it may only be called while content is set; mousePressEvent returns
    // early without content.
    const MapGeometry geometry = content->Geometry();
    return QPoint(std::clamp(cell.x(), 0, geometry.width - 1),
                  std::clamp(cell.y(), 0, geometry.height - 1));
}

void MapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!content) {
        painter.fillRect(rect(), QColor::fromRgb(kBackground));
        painter.setPen(Qt::white);
        if (placeholder == nullptr) {
            painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                             message);
        } else {
            // The text stands above the placeholder, as wide as a short paragraph.
            const int textWidth = std::min(width() - 16, 40 * fontMetrics().averageCharWidth());
            const QRect above((width() - textWidth) / 2, 8, textWidth, placeholder->y() - 16);
            painter.drawText(above, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                             placeholderText);
        }
        return;
    }
    // The frame is reallocated only when the size changes; its stride in pixels is bytesPerLine /
    // 4.
    if (frame.size() != size()) {
        frame = QImage(size(), QImage::Format_RGB32);
    }
    content->Overview().Fetch(originX, originY, cellsPerPixel, frame.width(), frame.height(),
                              reinterpret_cast<Argb*>(frame.bits()), frame.bytesPerLine() / 4,
                              kBackground);
    if (marks) {
        marks->Draw(originX, originY, cellsPerPixel, frame.width(), frame.height(),
                    reinterpret_cast<Argb*>(frame.bits()), frame.bytesPerLine() / 4);
    }
    painter.drawImage(0, 0, frame);
    if (!note.isEmpty()) {
        // The note sits in the top left corner on a dark band, readable over
        // any land.
        const QRect text = painter.fontMetrics()
                               .boundingRect(rect().adjusted(6, 6, -6, -6),
                                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note)
                               .adjusted(-4, -2, 4, 2);
        painter.fillRect(text, QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(text.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         note);
    }
    if (!outline.isEmpty()) {
        // The far corner is x + width, the edge after the outline's last cell, so a one-cell
        // outline covers that cell's full pixels.
        const QRectF shown(PointOf(outline.topLeft()),
                           PointOf(QPointF(outline.x() + outline.width(),
                                           outline.y() + outline.height())));
        // A translucent yellow fill, then a black line under yellow dashes, so the border stays
        // visible over both light and dark land.
        painter.fillRect(shown, QColor(255, 255, 0, 48));
        QPen pen(Qt::black, 1);
        painter.setPen(pen);
        painter.drawRect(shown.adjusted(-1, -1, 0, 0));
        pen.setColor(Qt::yellow);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRect(shown.adjusted(-1, -1, 0, 0));
    }
}

void MapView::resizeEvent(QResizeEvent* event) {
    // Until the user pans or zooms, the view keeps showing the whole map.
    if (!fitted || wholeMap) {
        ShowWholeMap();
    }
    PlacePlaceholder();
    QWidget::resizeEvent(event);
}

void MapView::mousePressEvent(QMouseEvent* event) {
    if (!content) {
        return;
    }
    // The press point, cell, origin and outline corner are kept so that each move is measured from
    // the press, not from the last move.
    pressPoint = event->position();
    pressCell = CellAt(pressPoint);
    pressOrigin = QPointF(originX, originY);
    pressOutline = outline.topLeft();
    if (event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && spaceHeld)) {
        action = Action::Pan;
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton) {
        action = drag == Drag::Rectangle ? Action::Choose : Action::Move;
        // Handles the press as a move at once, so a click without movement still emits a one-cell
        // rectangle or the outline's place.
        mouseMoveEvent(event);
    }
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    ReportPointer(event->position());
    switch (action) {
        case Action::None:
            break;
        case Action::Pan: {
            const QPointF moved = event->position() - pressPoint;
            // The origin moves against the pointer by its pixel offset times the scale, so the map
            // follows the hand.
            originX = pressOrigin.x() - moved.x() * cellsPerPixel;
            originY = pressOrigin.y() - moved.y() * cellsPerPixel;
            wholeMap = false;
            update();
            break;
        }
        case Action::Choose: {
            // Both corners are clamped into the map and then ordered, so a drag up and to the left
            // gives the same inclusive rectangle as a drag down and to the right.
            const QPoint from = ClampToMap(pressCell);
            const QPoint to = ClampToMap(CellAt(event->position()));
            emit RectangleChosen(QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                                       QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y()))));
            break;
        }
        case Action::Move: {
            // The cell offset since the press is added to the outline's top left at the press;
            // only that corner is kept inside the map.
            const QPoint moved = CellAt(event->position()) - pressCell;
            const MapGeometry geometry = content->Geometry();
            const QPoint topLeft(std::clamp(pressOutline.x() + moved.x(), 0, geometry.width - 1),
                                 std::clamp(pressOutline.y() + moved.y(), 0, geometry.height - 1));
            emit OutlineMoved(topLeft);
            break;
        }
    }
}

void MapView::mouseReleaseEvent(QMouseEvent*) {
    if (action == Action::Pan) {
        unsetCursor();
    }
    action = Action::None;
}

void MapView::wheelEvent(QWheelEvent* event) {
    // angleDelta is in eighths of a degree. One notch up (120) gives 1 notch, so the scale becomes
    // cellsPerPixel / 1.25, a zoom in; the smaller deltas some touchpads send zoom in proportion.
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches != 0) {
        ZoomAbout(event->position(), cellsPerPixel * std::pow(kZoomPerNotch, -notches));
        ReportPointer(event->position());
    }
    // Accepted even at zero so the wheel never scrolls a parent widget.
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent* event) {
    // Auto-repeats are ignored so that only a real press and release of Space change the state.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        spaceHeld = true;
        setCursor(Qt::OpenHandCursor);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MapView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        spaceHeld = false;
        unsetCursor();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void MapView::leaveEvent(QEvent* event) {
    // Empty text tells the listener that the pointer is over no cell.
    emit PointerMoved(QString());
    QWidget::leaveEvent(event);
}

void MapView::ReportPointer(QPointF at) {
    if (!content) {
        return;
    }
    const QPoint cell = CellAt(at);
    const MapGeometry geometry = content->Geometry();
    // Outside the map the pointer is reported as over no cell, just as when it leaves the view.
    if (cell.x() < 0 || cell.y() < 0 || cell.x() >= geometry.width || cell.y() >= geometry.height) {
        emit PointerMoved(QString());
        return;
    }
    const MapCell shown = content->CellAt(cell.x(), cell.y());
    QString text = QStringLiteral("X %1, Y %2   tile 0x%3   altitude %4")
                       .arg(cell.x())
                       .arg(cell.y())
                       .arg(shown.tileId, 4, 16, QLatin1Char('0'))
                       .arg(int(shown.altitude));
    if (marks) {
        // The lack is judged from the cells and statics as drawn, so in a destination it reflects
        // the copy's result.
        text += LackText(marks->LackAt(content->Cells(), content->Statics(), cell.x(), cell.y()));
    }
    emit PointerMoved(text);
}

}  // namespace kestrel
