#pragma once

#include <memory>

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include "ui/map_content.h"
#include "ui/tile_marks.h"

namespace kestrel {

// One map drawn in a widget that pans and zooms over it, with a rectangle of
// cells outlined on it. A left drag chooses: in a Rectangle view a new
// rectangle from the pressed cell to the one under the pointer, in a Move view
// the outlined rectangle moved by the cells the pointer moved. The wheel zooms
// about the pointer; a middle drag, or a left drag with Space held, pans.
class MapView : public QWidget {
    Q_OBJECT

public:
    enum class Drag { Rectangle, Move };

    MapView(Drag drag, QWidget* parent = nullptr);

    // The map to draw (shared with whoever updates it), or null for none; the
    // view then shows message. A new map opens whole in the view; with
    // keepArea, a map as large as the one shown before (the same file read
    // again) keeps the zoom and position. The status line is told the cell
    // under the pointer afresh.
    void SetContent(std::shared_ptr<const MapContent> content, const QString& message = {},
                    bool keepArea = false);
    // A short note drawn in the view's top left corner over the map (empty
    // for none), e.g. that the statics cannot be read.
    void SetNote(const QString& text);
    QString Note() const { return note; }
    // A widget shown in the middle of the view while it has no map (null for
    // none), with text above it in place of the view's message; the view
    // takes the widget as a child.
    void SetPlaceholder(QWidget* widget, const QString& text);
    QString PlaceholderText() const { return placeholderText; }
    QWidget* Placeholder() const { return placeholder; }
    const MapContent* Content() const { return content.get(); }
    // Draws the content again after it changed in place.
    void ContentChanged() { update(); }

    // The cells of the content a client lacks something for (null for
    // none): drawn in kMissingTileMark over the map, and the status line
    // says what the cell under the pointer lacks. The marks must be of the
    // content's cells.
    void SetMarks(std::shared_ptr<const TileMarks> marks);
    const TileMarks* Marks() const { return marks.get(); }

    // The outlined cells, empty for none.
    void SetOutline(QRect cells);
    QRect Outline() const { return outline; }

    // Shows the whole map, centred.
    void ShowWholeMap();
    // Shows the map from cell origin (at the view's top left corner) at
    // cellsPerPixel.
    void ShowArea(QPointF origin, double newCellsPerPixel);
    double CellsPerPixel() const { return cellsPerPixel; }
    // The zoom: cells per pixel about the view's point at, which keeps
    // showing the same cell.
    void ZoomAbout(QPointF at, double newCellsPerPixel);
    // The cell shown at a point of the view (may lie off the map).
    QPoint CellAt(QPointF at) const;
    // The view's point at the top left corner of a cell.
    QPointF PointOf(QPointF cell) const;

signals:
    // Rectangle view: the rectangle a drag chose, inside the map.
    void RectangleChosen(QRect cells);
    // Move view: where a drag moved the outline's top left cell.
    void OutlineMoved(QPoint topLeft);
    // The cell under the pointer, its tile and altitude, and what the
    // marks' client lacks there; empty off the map.
    void PointerMoved(const QString& status);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Action { None, Pan, Choose, Move };

    QPoint ClampToMap(QPoint cell) const;
    void PlacePlaceholder();
    void ReportPointer(QPointF at);

    Drag drag;
    std::shared_ptr<const MapContent> content;
    std::shared_ptr<const TileMarks> marks;
    QString message;
    QString note;
    QWidget* placeholder = nullptr;
    QString placeholderText;
    MapGeometry lastGeometry{0, 0};
    QRect outline;
    QImage frame;
    double originX = 0;  // the cell at the view's top left corner
    double originY = 0;
    double cellsPerPixel = 1;
    bool fitted = false;
    bool wholeMap = false;  // shows the whole map, as it opened
    bool spaceHeld = false;
    Action action = Action::None;
    QPointF pressPoint;
    QPoint pressCell;
    QPointF pressOrigin;
    QPoint pressOutline;
};

}  // namespace kestrel
