/*
 * Tests the map views panel of the main dialog over a sample world: whole-map opening, outlines
 * and copy preview following the fields, drags writing the fields, the status line, wheel zoom and
 * layout. WorldDialog writes a world of 16 block columns plus a copy of its map as destination,
 * enters the paths and waits until both views are drawn. The destination view's missing-tile marks
 * are compared cell by cell with what the core marks via MarkMissingTiles and LackAt, as the
 * region, the client's files and its field change. A last test checks that the compact map LoadMap
 * keeps reads and draws the same as the files read plainly, for .mul and .uop.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "drawing/missing_tile_marks.h"
#include "formats/client_tiles.h"
#include "formats/map_store.h"
#include "io/file_bytes.h"
#include "operations/copy/copy_preview_cells.h"
#include "sample/sample_client.h"
#include "sample/sample_world.h"
#include "support/map_fixture.h"
#include "support/temp_dir.h"
#include "ui/background_work.h"
#include "ui/main_dialog.h"
#include "ui/map_view.h"
#include "ui/map_views_panel.h"
#include "ui/transplant_panel.h"
#include "ui/remembered_fields.h"
#include "ui_test_main.h"
#include "ui_test_support.h"

namespace kestrel::test {

namespace {

// Upper bound in milliseconds for every wait on reading or drawing, which happen off the UI
// thread.
constexpr int kReadTimeoutMs = 30000;

// The main dialog over a sample world: its first 16 block columns as the
// source, a copy of that map as the destination, both drawn in the views.
class WorldDialog {
public:
    // The world uses the default options apart from its 16 block columns; dest0.mul starts as a
    // byte copy of map0.mul.
    WorldDialog() {
        SampleWorldOptions options;
        options.blockColumns = 16;
        WriteSampleWorld(files.Path(), options);
        std::filesystem::copy_file(files.Path() / "map0.mul", files.Path() / "dest0.mul");
    }

    // The fields take the world's files once the dialog has shown its own.
    void SetFiles() {
        // The source and the destination start with equal cells, so any change a test sees in the
        // destination comes from the copy preview.
        Set(SettingsField::SourceMapPath, files.File("map0.mul"));
        Set(SettingsField::StaticsIndexPath, files.File("staidx0.mul"));
        Set(SettingsField::StaticsDataPath, files.File("statics0.mul"));
        Set(SettingsField::DestMapPath, files.File("dest0.mul"));
    }

    void Set(SettingsField field, const std::string& text) {
        dialog.Edit(field)->setText(QString::fromStdString(text));
    }
    QString Text(SettingsField field) const { return dialog.Edit(field)->text(); }

    // Shows the dialog and waits until both views have their maps.
    bool ShowDrawn() {
        // Nothing is entered unless the dialog could be shown and activated.
        if (!ShowActive(dialog)) {
            return false;
        }
        SetFiles();
        dialog.Views()->Show(MapViewsPanel::Shown::Both);
        return QTest::qWaitFor(
            [this] {
                // Both views must hold content and the panel be idle; a timeout returns false so
                // the caller's QVERIFY fails.
                return !dialog.Views()->Busy() &&
                       dialog.Views()->SourceView()->Content() != nullptr &&
                       dialog.Views()->DestinationView()->Content() != nullptr;
            },
            kReadTimeoutMs);
    }

    TempDir files;
    MainDialog dialog;
};

// The centre of a cell in view.
QPoint At(const MapView& view, int x, int y) {
    // The cell's centre, not its corner, so rounding to a pixel still lands inside the cell at any
    // zoom.
    return view.PointOf(QPointF(x + 0.5, y + 0.5)).toPoint();
}

// A press, a move to the midpoint, a move to the end and a release, so the view sees a moving drag
// rather than a click.
void Drag(MapView* view, QPoint from, QPoint to) {
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
}

// The status line over cell (x, y) of content without a client: "X 17, Y 9
// tile 0x0003   altitude 5".
QString PlainStatus(const MapContent& content, int x, int y) {
    // Three spaces separate the parts; tile IDs are four hex digits padded with zeros, altitude as
    // a signed number.
    const MapCell cell = content.CellAt(x, y);
    return QStringLiteral("X %1, Y %2   tile 0x%3   altitude %4")
        .arg(x)
        .arg(y)
        .arg(cell.tileId, 4, 16, QLatin1Char('0'))
        .arg(int(cell.altitude));
}

// The cells of area that MarkMissingTiles marks in cells and statics,
// row by row, as the core draws them at a cell a pixel.
std::vector<bool> CoreMarks(const MapCellSource& cells, const StaticBlockSource* statics,
                            const ClientTiles& client, CellRectangle area) {
    // The image starts at colour 0, so only marked cells hold kMissingTileMark afterwards.
    MapImage image(area.Width(), area.Height(), 0);
    // 1.0 cells a pixel, so pixel (x, y) of the image is cell (minX + x, minY + y) of area.
    MarkMissingTiles(cells, statics, client, area, 1.0, image);
    std::vector<bool> marked;
    for (int y = 0; y < area.Height(); ++y) {
        for (int x = 0; x < area.Width(); ++x) {
            // Pushed row by row, so cell (x, y) is at index (y - minY) * Width + (x - minX), as
            // the tests index it.
            marked.push_back(image.At(x, y) == kMissingTileMark);
        }
    }
    return marked;
}

}  // namespace

class MapViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Run before each test, so fields remembered by one test do not prefill the next one's dialog.
    void init() { ForgetFields(); }

    // Both views first show the whole map scaled to fit.
    void viewsOpenOnTheWholeMap() {
        WorldDialog world;
        QVERIFY(world.ShowDrawn());
        for (MapView* view : {world.dialog.Views()->SourceView(),
                              world.dialog.Views()->DestinationView()}) {
            // The whole 6144 x 4096 map fits, touching two opposite edges.
            const QPointF topLeft = view->PointOf(QPointF(0, 0));
            // 6144 by 4096 are the full map's cells, though only 16 block columns hold data.
            const QPointF bottomRight = view->PointOf(QPointF(6144, 4096));
            // Half a pixel of tolerance for rounding at the edges.
            QVERIFY(topLeft.x() >= -0.5 && topLeft.y() >= -0.5);
            QVERIFY(bottomRight.x() <= view->width() + 0.5);
            QVERIFY(bottomRight.y() <= view->height() + 0.5);
            // At least one corner coordinate is at the view's edge, so the map is as large as
            // fits.
            QVERIFY(qAbs(topLeft.x()) < 1 || qAbs(topLeft.y()) < 1);
        }
    }

    // Typed numbers move the outlines at once, and the destination view shows the copied cells
    // where they would land.
    void fieldsMoveTheOutlinesAndThePreview() {
        WorldDialog world;
        QVERIFY(world.ShowDrawn());
        MapViewsPanel* views = world.dialog.Views();
        world.Set(SettingsField::MinX, "10");
        world.Set(SettingsField::MinY, "20");
        world.Set(SettingsField::MaxX, "40");
        world.Set(SettingsField::MaxY, "50");
        world.Set(SettingsField::OffX, "100");
        world.Set(SettingsField::OffY, "200");
        world.Set(SettingsField::OffZ, "-7");
        QCOMPARE(views->SourceView()->Outline(), QRect(QPoint(10, 20), QPoint(40, 50)));
        // Cells 10..40 are 31 wide and 31 high, so the landed outline is 31 by 31 at the offset.
        QCOMPARE(views->DestinationView()->Outline(), QRect(100, 200, 31, 31));
        // The preview holds the moved, shifted cells, and the destination's
        // own cells around them.
        const MapContent* source = views->SourceView()->Content();
        const MapContent* dest = views->DestinationView()->Content();
        for (const QPoint cell : {QPoint(10, 20), QPoint(40, 50), QPoint(25, 33)}) {
            const MapCell from = source->CellAt(cell.x(), cell.y());
            // The region moves by 100 - 10 = 90 columns and 200 - 20 = 180 rows.
            const MapCell to = dest->CellAt(cell.x() + 90, cell.y() + 180);
            QCOMPARE(to.tileId, from.tileId);
            // The altitude is shifted by the OffZ of -7 and wraps as a signed byte.
            QCOMPARE(int(to.altitude), int(std::int8_t(from.altitude - 7)));
        }
        // (99, 200) and (131, 231) lie just outside the landed region, where the destination keeps
        // its own cells, equal to the source's.
        QCOMPARE(dest->CellAt(99, 200), source->CellAt(99, 200));
        QCOMPARE(dest->CellAt(131, 231), source->CellAt(131, 231));

        // A rejected number leaves the views where they were.
        world.Set(SettingsField::OffX, "x");
        // "x" is no number, so the outline stays where the last valid value put it.
        QCOMPARE(views->DestinationView()->Outline(), QRect(100, 200, 31, 31));
        // Clipped at the right edge as the copy clips.
        world.Set(SettingsField::OffX, "6130");
        // 6144 - 6130 = 14 columns remain before the map's right edge.
        QCOMPARE(views->DestinationView()->Outline(), QRect(6130, 200, 14, 31));
    }

    // A 7168-wide destination: the outline and the preview follow the
    // offsets up to its last column, and clip there.
    void fieldsFollowAWideDestinationToItsLastColumn() {
        WorldDialog world;
        // 7168 / 8 = 896 block columns by 4096 / 8 = 512 block rows, 896 * 512 * 196 = 89915392
        // bytes, which gives a map wider than the source.
        constexpr std::size_t kWideMapBytes = std::size_t{7168 / 8} * (4096 / 8) * 196;
        WriteBytes(world.files.File("dest0.mul"), PatternBytes(kWideMapBytes, 3));
        QVERIFY(world.ShowDrawn());
        MapViewsPanel* views = world.dialog.Views();
        world.Set(SettingsField::MinX, "10");
        world.Set(SettingsField::MinY, "20");
        world.Set(SettingsField::MaxX, "40");
        world.Set(SettingsField::MaxY, "50");
        world.Set(SettingsField::OffY, "200");
        world.Set(SettingsField::OffX, "7000");
        // 7000 lies past the source's 6144 width but inside the 7168-wide destination, so the
        // outline is not clipped.
        QCOMPARE(views->DestinationView()->Outline(), QRect(7000, 200, 31, 31));
        QVERIFY(QTest::qWaitFor([views] { return !views->Busy(); }, kReadTimeoutMs));
        const MapContent* source = views->SourceView()->Content();
        const MapContent* dest = views->DestinationView()->Content();
        // Destination (7015, 210) is source (7015 - 7000 + 10, 210 - 200 + 20) = (25, 30).
        QCOMPARE(dest->CellAt(7015, 210).tileId, source->CellAt(25, 30).tileId);
        world.Set(SettingsField::OffX, "7160");
        // 7168 - 7160 = 8 columns remain in the last block column.
        QCOMPARE(views->DestinationView()->Outline(), QRect(7160, 200, 8, 31));
        // Past the last column the views stay where they were.
        world.Set(SettingsField::OffX, "7168");
        // 7168 leaves no column, so the value is rejected and the outline stays at 7160.
        QCOMPARE(views->DestinationView()->Outline(), QRect(7160, 200, 8, 31));
    }

    // A drag in the source view sets the region, ordered into min and max; a drag of the landed
    // region in the destination view sets the offsets.
    void dragsSetTheFields() {
        WorldDialog world;
        QVERIFY(world.ShowDrawn());
        MapViewsPanel* views = world.dialog.Views();
        MapView* source = views->SourceView();
        // At 0.25 cells a pixel each cell spans 4 pixels, so At hits the intended cell.
        source->ShowArea(QPointF(0, 0), 0.25);
        Drag(source, At(*source, 30, 12), At(*source, 5, 40));
        // Dragged from (30, 12) to (5, 40), the corners are sorted: x 5..30, y 12..40.
        QCOMPARE(world.Text(SettingsField::MinX), QStringLiteral("5"));
        QCOMPARE(world.Text(SettingsField::MinY), QStringLiteral("12"));
        QCOMPARE(world.Text(SettingsField::MaxX), QStringLiteral("30"));
        QCOMPARE(world.Text(SettingsField::MaxY), QStringLiteral("40"));
        QCOMPARE(source->Outline(), QRect(QPoint(5, 12), QPoint(30, 40)));

        // Dragging the pasted region sets the offsets.
        world.Set(SettingsField::OffX, "50");
        world.Set(SettingsField::OffY, "60");
        MapView* dest = views->DestinationView();
        dest->ShowArea(QPointF(40, 50), 0.5);
        // The drag starts inside the landed region at (50, 60) and moves it by (28, 9), giving
        // offsets 78 and 69.
        Drag(dest, At(*dest, 52, 61), At(*dest, 80, 70));
        QCOMPARE(world.Text(SettingsField::OffX), QStringLiteral("78"));
        QCOMPARE(world.Text(SettingsField::OffY), QStringLiteral("69"));
        // The source region 5..30 by 12..40 gives 26 by 29 cells.
        QCOMPARE(dest->Outline(), QRect(78, 69, 26, 29));
    }

    void statusLineTellsTheCellUnderThePointer() {
        WorldDialog world;
        QVERIFY(world.ShowDrawn());
        MapView* source = world.dialog.Views()->SourceView();
        // At 0.125 cells a pixel each cell spans 8 pixels.
        source->ShowArea(QPointF(0, 0), 0.125);
        QTest::mouseMove(source, At(*source, 17, 9));
        const MapCell cell = source->Content()->CellAt(17, 9);
        QCOMPARE(world.dialog.Views()->StatusLine()->text(),
                 QStringLiteral("X 17, Y 9   tile 0x%1   altitude %2")
                     .arg(cell.tileId, 4, 16, QLatin1Char('0'))
                     .arg(int(cell.altitude)));
    }

    // The status line has its own row between the views and the folder
    // buttons, a text line high while blank, and a margin above the dialog's
    // bottom edge.
    void statusLineLiesUnderTheViewsClearOfTheBottomEdge() {
        // Without any world loaded, so the status line is blank while its row is measured.
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        MapViewsPanel* views = dialog.Views();
        views->Show(MapViewsPanel::Shown::Both);
        QApplication::processEvents();
        const auto inDialog = [&](const QWidget* widget) {
            // Each widget's rectangle in dialog coordinates, so widgets under different parents
            // can be compared.
            return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
        };
        QLabel* status = views->StatusLine();
        QVERIFY(status->isVisible());
        QVERIFY(status->text().isEmpty());
        const QRect line = inDialog(status);
        QVERIFY(line.height() >= status->fontMetrics().height());
        for (const MapView* view : {views->SourceView(), views->DestinationView()}) {
            QVERIFY(inDialog(view).bottom() < line.top());
        }
        // The folder buttons are found by their object names; exactly two must match.
        const QList<QPushButton*> folders = views->findChildren<QPushButton*>(
            QRegularExpression(QStringLiteral("^(source|destination)Folder$")));
        QCOMPARE(folders.size(), 2);
        for (const QPushButton* folder : folders) {
            QVERIFY2(line.bottom() < inDialog(folder).top(), qPrintable(folder->text()));
        }
        // A text line's height remains between the status line and the dialog's bottom edge.
        QVERIFY(line.bottom() < dialog.height() - status->fontMetrics().height());
    }

    // One wheel step zooms in and keeps the cell under the pointer fixed.
    void wheelZoomsAboutThePointer() {
        WorldDialog world;
        QVERIFY(world.ShowDrawn());
        MapView* source = world.dialog.Views()->SourceView();
        // At one cell a pixel from the origin, pixel (120, 80) shows cell (120, 80).
        source->ShowArea(QPointF(0, 0), 1);
        const QPoint pointer(120, 80);
        const double before = source->CellsPerPixel();
        // An angle delta of 240 is two standard wheel steps toward the user's screen, away from
        // the user, the direction that zooms in here.
        QWheelEvent wheel(pointer, source->mapToGlobal(pointer), QPoint(), QPoint(0, 240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(source, &wheel);
        QVERIFY(source->CellsPerPixel() < before);
        // The cell under the pointer is still (120, 80) after the zoom.
        QCOMPARE(source->CellAt(pointer), QPoint(120, 80));
    }

    // With a destination client whose art has gaps, the destination view
    // draws the mark colour on exactly the cells the core marks, follows the
    // pasted region, the client's files and the field, and the status line
    // names what a marked cell lacks.
    void destinationClientMarksTheCellsItLacks() {
        WorldDialog world;
        const std::filesystem::path clientDir = world.files.Path() / "client";
        std::filesystem::create_directory(clientDir);
        // A sample client whose art has gaps.
        WriteSampleClient(clientDir, {TileDataLayout::Newer, true});
        QVERIFY(world.ShowDrawn());
        MapViewsPanel* views = world.dialog.Views();
        TransplantPanel* panel = world.dialog.TransplantBox();
        // The statics files go in the transplant box too, so the marks take statics into account.
        panel->IndexEdit()->setText(QString::fromStdString(world.files.File("staidx0.mul")));
        panel->DataEdit()->setText(QString::fromStdString(world.files.File("statics0.mul")));
        // The pasted region lies away from the area looked at, which the
        // outline would tint.
        world.Set(SettingsField::MinX, "100");
        world.Set(SettingsField::MinY, "100");
        world.Set(SettingsField::MaxX, "111");
        world.Set(SettingsField::MaxY, "111");
        world.Set(SettingsField::OffX, "100");
        world.Set(SettingsField::OffY, "100");
        panel->ClientEdit()->setText(QString::fromStdString(clientDir.string()));
        MapView* dest = views->DestinationView();
        const auto marksShown = [&] {
            return QTest::qWaitFor(
                [&] { return !views->Busy() && dest->Marks() != nullptr; }, kReadTimeoutMs);
        };
        QVERIFY(marksShown());
        // A usable client leaves no note in the view.
        QVERIFY(dest->Note().isEmpty());

        const ClientTiles client = ClientTiles::Open(clientDir);
        // The destination's map and statics read by the core, to work out the expected marks
        // independently of the view.
        const auto map = LoadMap(world.files.File("dest0.mul"), world.files.File("staidx0.mul"),
                                 world.files.File("statics0.mul"));
        QVERIFY(map->statics != nullptr);
        // Four pixels a cell, the area's corner at the view's.
        constexpr int kPixelsPerCell = 4;
        // At 0.25 cells a pixel the area's corner (8, 16) sits at the view's corner.
        dest->ShowArea(QPointF(8, 16), 1.0 / kPixelsPerCell);
        // Inside the world's 16 block columns: past them the map holds tile 0,
        // which the sample client has no art for.
        const CellRectangle area = CellRectangle::FromCorner(
            8, 16, std::min(dest->width() / kPixelsPerCell - 1, 16 * 8 - 8),
            dest->height() / kPixelsPerCell - 1);
        // The marks the core draws for the area at one cell a pixel, in row order.
        const std::vector<bool> expected =
            CoreMarks(*map->cells, map->statics.get(), client, area);
        // The view's pixels as drawn, read at each cell's centre.
        const QImage shown = dest->grab().toImage();
        int marked = 0;
        QPoint landLacking(-1, -1), itemLacking(-1, -1), lackingNothing(-1, -1);
        for (int y = area.minY; y <= area.maxY; ++y) {
            for (int x = area.minX; x <= area.maxX; ++x) {
                const bool want = expected[std::size_t((y - area.minY) * area.Width() +
                                                       (x - area.minX))];
                const bool drawn = shown.pixel(At(*dest, x, y)) == kMissingTileMark;
                QVERIFY2(drawn == want, qPrintable(QStringLiteral("cell %1, %2").arg(x).arg(y)));
                marked += want ? 1 : 0;
                // LackAt must agree with the drawn marks, and it sorts cells by what they lack.
                const CellLack lack = LackAt(*map->cells, map->statics.get(), client, x, y);
                QCOMPARE(lack.Any(), want);
                // The first cell lacking land art, the first lacking only a static's art, and the
                // first with no mark are kept for the status line checks.
                if (lack.land != TileLack::None && landLacking.x() < 0) {
                    landLacking = QPoint(x, y);
                } else if (lack.land == TileLack::None && lack.item != TileLack::None &&
                           itemLacking.x() < 0) {
                    itemLacking = QPoint(x, y);
                } else if (!want && lackingNothing.x() < 0) {
                    lackingNothing = QPoint(x, y);
                }
            }
        }
        // The area holds marked cells and unmarked ones, and cells marked
        // for their land and for a static alone.
        QVERIFY(marked > 0 && marked < int(area.CellCount()));
        QVERIFY(landLacking.x() >= 0 && itemLacking.x() >= 0 && lackingNothing.x() >= 0);

        const MapContent& content = *dest->Content();
        const CellLack onLand = LackAt(*map->cells, map->statics.get(), client,
                                       landLacking.x(), landLacking.y());
        QTest::mouseMove(dest, At(*dest, landLacking.x(), landLacking.y()));
        // A cell lacking land art gets a dash and the land tile's ID after the plain status;
        // startsWith allows more to follow.
        QVERIFY2(views->StatusLine()->text().startsWith(
                     PlainStatus(content, landLacking.x(), landLacking.y()) +
                     QStringLiteral(" \u2014 land 0x%1 has no art")
                         .arg(onLand.landId, 4, 16, QLatin1Char('0'))),
                 qPrintable(views->StatusLine()->text()));
        const CellLack onItem = LackAt(*map->cells, map->statics.get(), client,
                                       itemLacking.x(), itemLacking.y());
        QTest::mouseMove(dest, At(*dest, itemLacking.x(), itemLacking.y()));
        // A cell lacking only a static's art names that item's ID, and nothing else follows.
        QCOMPARE(views->StatusLine()->text(),
                 PlainStatus(content, itemLacking.x(), itemLacking.y()) +
                     QStringLiteral(" \u2014 item 0x%1 has no art")
                         .arg(onItem.itemId, 4, 16, QLatin1Char('0')));
        QTest::mouseMove(dest, At(*dest, lackingNothing.x(), lackingNothing.y()));
        QCOMPARE(views->StatusLine()->text(),
                 PlainStatus(content, lackingNothing.x(), lackingNothing.y()));

        // The pasted region moved over the area: the marks are those of the
        // cells the copy would leave there.
        world.Set(SettingsField::MinX, "60");
        world.Set(SettingsField::MinY, "60");
        world.Set(SettingsField::MaxX, "100");
        world.Set(SettingsField::MaxY, "100");
        world.Set(SettingsField::OffX, "10");
        world.Set(SettingsField::OffY, "20");
        const auto source = LoadMap(world.files.File("map0.mul"));
        // The same preview the view draws, built from the destination's and the source's cells.
        const CopyPreviewCells copied(*map->cells, *source->cells,
                                      test::Rectangle(60, 100, 60, 100, 10, 20, 0));
        const std::vector<bool> afterCopy =
            CoreMarks(copied, map->statics.get(), client, area);
        // The copy must change at least one mark, or this step would prove nothing.
        QVERIFY(afterCopy != expected);
        for (int y = area.minY; y <= area.maxY; ++y) {
            for (int x = area.minX; x <= area.maxX; ++x) {
                QCOMPARE(dest->Marks()->Marked(x, y),
                         bool(afterCopy[std::size_t((y - area.minY) * area.Width() +
                                                    (x - area.minX))]));
            }
        }

        // While work runs the field is off with the others.
        std::atomic<bool> looked{false};
        bool fieldEnabled = true;
        // Fires on the UI thread 50 ms in, while the job below is running.
        QTimer::singleShot(50, [&] {
            fieldEnabled = panel->ClientEdit()->isEnabled();
            looked = true;
        });
        // The job waits until the UI thread has looked, so the field is seen during the work;
        // looked is atomic as both threads use it.
        world.dialog.Work()->Run([&looked](UserInterface&) {
            while (!looked) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QVERIFY(!fieldEnabled);
        // Once the work ends the field is enabled again.
        QVERIFY(panel->ClientEdit()->isEnabled());

        // The client's files are read again when they change: without gaps
        // it lacks nothing the world lays.
        QVERIFY(marksShown());
        const std::uint64_t withGaps = dest->Marks()->Count();
        // The client rewritten without gaps; the view must read it again without the field
        // changing.
        WriteSampleClient(clientDir, {TileDataLayout::Newer, false});
        QVERIFY(QTest::qWaitFor(
            [&] {
                // A different mark count shows the view took in the rewritten files.
                return !views->Busy() && dest->Marks() != nullptr &&
                       dest->Marks()->Count() != withGaps;
            },
            kReadTimeoutMs));
        const std::vector<bool> noGaps =
            CoreMarks(copied, map->statics.get(), ClientTiles::Open(clientDir), area);
        // The gapless client marks differently from the one with gaps.
        QVERIFY(noGaps != afterCopy);
        for (int y = area.minY; y <= area.maxY; ++y) {
            for (int x = area.minX; x <= area.maxX; ++x) {
                QCOMPARE(dest->Marks()->Marked(x, y),
                         bool(noGaps[std::size_t((y - area.minY) * area.Width() +
                                                 (x - area.minX))]));
            }
        }

        // An emptied field takes the marks away.
        WriteSampleClient(clientDir, {TileDataLayout::Newer, true});
        QVERIFY(QTest::qWaitFor(
            [&] { return !views->Busy() && dest->Marks() != nullptr && dest->Marks()->Count() > 0; },
            kReadTimeoutMs));
        panel->ClientEdit()->clear();
        // Marks disappear once the field is empty.
        QVERIFY(QTest::qWaitFor([&] { return dest->Marks() == nullptr; }, kReadTimeoutMs));
        const QImage cleared = dest->grab().toImage();
        for (int y = area.minY; y <= area.maxY; ++y) {
            for (int x = area.minX; x <= area.maxX; ++x) {
                // No cell's centre is still drawn in the mark colour.
                QVERIFY(cleared.pixel(At(*dest, x, y)) != kMissingTileMark);
            }
        }
        QTest::mouseMove(dest, At(*dest, itemLacking.x(), itemLacking.y()));
        QCOMPARE(views->StatusLine()->text(),
                 PlainStatus(*dest->Content(), itemLacking.x(), itemLacking.y()));
    }

    // A client folder that cannot be used says so in the destination view.
    void anUnusableClientIsToldInTheDestinationView() {
        WorldDialog world;
        QVERIFY(world.ShowDrawn());
        // A folder path that does not exist.
        world.dialog.TransplantBox()->ClientEdit()->setText(
            QString::fromStdString(world.files.File("no-client")));
        MapView* dest = world.dialog.Views()->DestinationView();
        QVERIFY(QTest::qWaitFor([&] { return dest->Note().contains("no-client"); },
                                kReadTimeoutMs));
        // An unusable client gives no marks, only the note.
        QVERIFY(dest->Marks() == nullptr);
        world.dialog.TransplantBox()->ClientEdit()->clear();
        QVERIFY(QTest::qWaitFor([&] { return !dest->Note().contains("no-client"); },
                                kReadTimeoutMs));
    }

    // A source map that cannot be read leaves both views without content.
    void aMissingFileIsToldInTheView() {
        WorldDialog world;
        QVERIFY(ShowActive(world.dialog));
        world.SetFiles();
        world.Set(SettingsField::SourceMapPath, world.files.File("absent.mul"));
        // A pause before waiting on Busy, so the check below is not met before the views take up
        // the changed path.
        QTest::qWait(600);
        QVERIFY(QTest::qWaitFor([&] { return !world.dialog.Views()->Busy(); }, kReadTimeoutMs));
        QVERIFY(world.dialog.Views()->SourceView()->Content() == nullptr);
        // The destination view is empty too, even though its own file exists.
        QVERIFY(world.dialog.Views()->DestinationView()->Content() == nullptr);
    }
    // For both .mul and .uop files of a 2304 by 1600 world, LoadMap's map must read, hold statics
    // and draw exactly as the files read directly.
    void aMapIsKeptCompactYetReadDrawnAndToldAsItsFilesHoldIt() {
        // Ilshenar's 200 block rows: .uop entries of 4096 blocks end inside
        // the columns of squares the map is read by.
        for (const bool uop : {false, true}) {
            TempDir dir;
            SampleWorldOptions options;
            options.geometry = {2304, 1600};
            options.mapNumber = 2;
            options.uop = uop;
            WriteSampleWorld(dir.Path(), options);
            const SampleWorldFileNames names = SampleFileNames(options);
            // The map as the views keep it.
            const auto map = LoadMap(dir.File(names.map), dir.File(names.staticsIndex),
                                     dir.File(names.staticsData));
            QCOMPARE(map->geometry, options.geometry);
            QVERIFY(map->statics != nullptr);

            // The files' bytes, read the plain way.
            MapStore store;
            MapStoreOptions readOnly;
            readOnly.readOnly = true;
            // Opened read-only so the comparison cannot change the files.
            QVERIFY(store.Open(dir.File(names.map), readOnly));
            std::vector<std::uint8_t> mapBytes(static_cast<std::size_t>(store.Length()));
            // The whole file must be read in one call.
            QCOMPARE(store.Read(0, mapBytes.data(), mapBytes.size()), mapBytes.size());
            store.Close();
            const std::vector<std::uint8_t> index = ReadFileBytes(dir.File(names.staticsIndex));
            const std::vector<std::uint8_t> data = ReadFileBytes(dir.File(names.staticsData));
            // The plain readers over the raw bytes, the reference for every comparison below.
            const MulMapCells cells(options.geometry, mapBytes);
            const MulStaticBlocks statics(options.geometry, index, data);

            std::vector<MapCell> kept(static_cast<std::size_t>(options.geometry.width));
            std::vector<MapCell> stored(kept.size());
            for (int y = 0; y < options.geometry.height; ++y) {
                // Every row over the full width, so every square the map is read by is covered,
                // including those an entry ends inside.
                map->cells->ReadRow(0, y, options.geometry.width, kept.data());
                cells.ReadRow(0, y, options.geometry.width, stored.data());
                QVERIFY2(kept == stored, qPrintable(QStringLiteral("row %1").arg(y)));
            }
            std::vector<StaticRecord> keptRecords;
            std::vector<StaticRecord> storedRecords;
            std::size_t records = 0;
            for (int bx = 0; bx < options.geometry.BlockColumns(); ++bx) {
                for (int by = 0; by < options.geometry.BlockRows(); ++by) {
                    keptRecords.clear();
                    storedRecords.clear();
                    // Every block of the map, column by column.
                    map->statics->ReadBlock(bx, by, keptRecords);
                    statics.ReadBlock(bx, by, storedRecords);
                    QCOMPARE(keptRecords.size(), storedRecords.size());
                    for (std::size_t at = 0; at < keptRecords.size(); ++at) {
                        const StaticRecord& a = keptRecords[at];
                        const StaticRecord& b = storedRecords[at];
                        // Record fields are compared one by one, in the order each reader gives
                        // them.
                        QVERIFY(a.tileId == b.tileId && a.x == b.x && a.y == b.y && a.z == b.z);
                    }
                    records += keptRecords.size();
                }
            }
            // Over 1000 records, so the comparison covered a real amount of statics.
            QVERIFY(records > 1000);

            // Drawn as the files are, at every level and zoomed in.
            const MapContent content(map);
            // An overview painted from the plain readers with the loaded map's colours.
            const MapOverview plain{MapPainter(cells, &statics, *map->colors)};
            QCOMPARE(content.Overview().LevelCount(), plain.LevelCount());
            // Every level from 1 up is compared pixel for pixel.
            for (int level = 1; level < plain.LevelCount(); ++level) {
                const ImageView a = content.Overview().Level(level);
                const ImageView b = plain.Level(level);
                QCOMPARE(a.width, b.width);
                QCOMPARE(a.height, b.height);
                bool same = true;
                for (int y = 0; y < b.height; ++y) {
                    for (int x = 0; x < b.width; ++x) {
                        same = same && a.At(x, y) == b.At(x, y);
                    }
                }
                QVERIFY2(same, qPrintable(QStringLiteral("level %1").arg(level)));
            }
            constexpr int kWidth = 300;
            constexpr int kHeight = 200;
            for (const double cellsPerPixel : {0.25, 1.0, 1.4, 3.0}) {
                MapImage a(kWidth, kHeight);
                MapImage b(kWidth, kHeight);
                // A fractional origin and zooms both finer and coarser than one cell a pixel,
                // including one not a whole number.
                content.Overview().Fetch(700.5, 300.25, cellsPerPixel, kWidth, kHeight,
                                         a.pixels.data(), kWidth);
                plain.Fetch(700.5, 300.25, cellsPerPixel, kWidth, kHeight, b.pixels.data(),
                            kWidth);
                QVERIFY2(a.pixels == b.pixels, qPrintable(QString::number(cellsPerPixel)));
            }
        }
    }
};

// Runs every private slot of MapViewsTest with the given command-line arguments and returns
// QTest's result.
int RunMapViewsTests(int argc, char** argv) {
    MapViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kestrel::test

#include "map_views_test.moc"
