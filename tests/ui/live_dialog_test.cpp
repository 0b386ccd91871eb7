/*
 * Drives the main dialog, its background work and its views end to end over sample worlds written
 * into temporary folders. BackgroundWork is checked with a timer on the UI thread that watches the
 * progress bar and presses Cancel. The core copy, transplant and statics export are checked with a
 * UserInterface that asks to stop after the first progress report, comparing the destination files
 * before and after. LiveDialog fills the dialog's path and number fields and waits until both
 * views hold content. Tests then press Copy Map or undo it, change files behind the dialog, or
 * compare the transplant view cell by cell with an image painted from PlanTransplant.
 */
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QRadioButton>

#include "drawing/map_colors.h"
#include "drawing/map_painter.h"
#include "formats/map_bytes.h"
#include "formats/map_cells.h"
#include "formats/map_file.h"
#include "formats/static_blocks.h"
#include "journal/journal_store.h"
#include "operations/copy/copy_preview_cells.h"
#include "io/file_bytes.h"
#include "operations/copy/map_region_copy.h"
#include "operations/export/statics_export.h"
#include "operations/transplant/transplant.h"
#include "sample/sample_world.h"
#include "support/temp_dir.h"
#include "ui/background_work.h"
#include "ui/main_dialog.h"
#include "ui/map_view.h"
#include "ui/map_views_panel.h"
#include "ui/remembered_fields.h"
#include "ui/transplant_panel.h"
#include "ui/undo_last_copy.h"
#include "ui_test_main.h"
#include "ui_test_support.h"

namespace kestrel::test {

namespace {

// Upper bound for every wait on the views or the work; reading and drawing happen off the UI
// thread, so each check polls until its condition holds or this many milliseconds pass.
constexpr int kTimeoutMs = 30000;
constexpr int kColumns = 16;  // block columns of the small worlds: 128 cells wide

// Asks to stop at the first progress it is told.
class CancellingUi : public UserInterface {
public:
    void BeginBusy() override {}
    void EndBusy() override {}
    void ShowMessage(const std::string&, const std::string&) override {}
    void Progress(std::uint64_t, std::uint64_t) override { ++reports; }
    // True only once Progress has been called and stops is still set, so an operation runs to its
    // first report and sees a stop at its next check; with stops cleared it never stops, as the
    // uncancelled export uses.
    bool Cancelled() override { return stops && reports > 0; }
    bool CanCancel() const override { return true; }
    // Progress calls so far; the tests require it above zero to know the operation got as far as
    // reporting before it threw.
    int reports = 0;
    bool stops = true;
};

// Copies the file's bytes into a vector so that snapshots taken before and after an operation can
// be compared with ==.
std::vector<std::uint8_t> FileContents(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path.string());
    return {bytes.begin(), bytes.end()};
}

// A world of the first block columns of a 6144 x 4096 map, or a whole one of
// Tokuno's size (its files tell their size, as a transplant needs).
void WriteWorld(const std::filesystem::path& folder, std::uint32_t seed, bool whole = false) {
    // The folder may be nested and absent, as for the "a" and "b" worlds under a test's temporary
    // folder.
    std::filesystem::create_directories(folder);
    SampleWorldOptions options;
    options.seed = seed;
    if (whole) {
        options.geometry = {1448, 1448};
    } else {
        // Only the first kColumns block columns are written; the height stays that of the full
        // map.
        options.blockColumns = kColumns;
    }
    WriteSampleWorld(folder, options);
}

// The main dialog over one small world, showing the source and the
// destination views.
class LiveDialog {
public:
    // Points XDG_STATE_HOME at a folder under the temporary one, then writes the world of seed 1
    // as map0.mul, staidx0.mul and statics0.mul.
    LiveDialog() {
        ::setenv("XDG_STATE_HOME", files.File("state").c_str(), 1);
        WriteWorld(files.Path(), 1);
    }

    void Set(SettingsField field, const std::string& text) {
        dialog.Edit(field)->setText(QString::fromStdString(text));
    }
    // OffZ is always set to 0, so the copies these tests make keep altitudes.
    void SetNumbers(int minX, int minY, int maxX, int maxY, int offX, int offY) {
        const std::pair<SettingsField, int> numbers[] = {
            {SettingsField::MinX, minX}, {SettingsField::MinY, minY}, {SettingsField::MaxX, maxX},
            {SettingsField::MaxY, maxY}, {SettingsField::OffX, offX}, {SettingsField::OffY, offY},
            {SettingsField::OffZ, 0}};
        for (const auto& [field, value] : numbers) {
            Set(field, std::to_string(value));
        }
    }
    // The world's map as source and destination at once.
    void ShowOneMap() {
        Set(SettingsField::SourceMapPath, files.File("map0.mul"));
        Set(SettingsField::StaticsIndexPath, files.File("staidx0.mul"));
        Set(SettingsField::StaticsDataPath, files.File("statics0.mul"));
        Set(SettingsField::DestMapPath, files.File("map0.mul"));
    }
    // Waits until the views are idle and both hold content; false after kTimeoutMs means a view
    // failed to read or draw its map.
    bool Drawn() {
        return QTest::qWaitFor(
            [this] {
                return !dialog.Views()->Busy() &&
                       dialog.Views()->SourceView()->Content() != nullptr &&
                       dialog.Views()->DestinationView()->Content() != nullptr;
            },
            kTimeoutMs);
    }

    TempDir files;
    MainDialog dialog;
};

// The destination of request as the core plans the transplant, painted a
// pixel a cell: the land by the Copy Map rule, the statics PlanTransplant
// works out.
MapImage PlannedDestination(const TransplantRequest& request) {
    // The plan supplies the statics the destination would end with; the land is worked out
    // separately below from the two map files.
    const TransplantPlan plan = PlanTransplant(request);
    const MapBytes dest = ReadMapBytes(request.destination.map.string());
    const MapBytes source = ReadMapBytes(request.source.map.string());
    const MulMapCells destCells(dest.detection.geometry, dest.bytes);
    const MulMapCells sourceCells(source.detection.geometry, source.bytes);
    // Overlays the source cells on the destination's as the placement moves them, giving the
    // landed map without writing any file.
    const CopyPreviewCells landed(destCells, sourceCells, LandSettings(request.placement));
    const MulStaticBlocks statics(plan.statics->geometry, plan.statics->index, plan.statics->data);
    const MapColors colors = ColorsForMap(request.destination.map).colors;
    const MapGeometry geometry = landed.Geometry();
    // Painted whole at one cell a pixel, so pixel (x, y) is cell (x, y), the indexing
    // DifferingCells relies on.
    return MapPainter(landed, &statics, colors)
        .Paint(CellRectangle::Whole(geometry), 1, geometry.width, geometry.height);
}

// The cells whose colour differs between the image and what a view shows.
int DifferingCells(const MapImage& expected, const MapContent& shown) {
    int differing = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            // Compares against the view's overview colour per cell; 0 differing cells means the
            // view shows exactly what was planned.
            differing += expected.At(x, y) != shown.Overview().CellColor(x, y) ? 1 : 0;
        }
    }
    return differing;
}

}  // namespace

class LiveDialogTest : public QObject {
    Q_OBJECT

private slots:
    // A 4 s job is run while a 50 ms UI timer watches; the test proves the job ran on another
    // thread, the UI stayed live, the bar and wait cursor showed, and Cancel ended it and cleared
    // both.
    void workRunsOffTheUiThreadShowsProgressAndStopsOnCancel() {
        QWidget window;
        auto* work = new BackgroundWork(&window);
        window.resize(400, 100);
        QVERIFY(ShowActive(window));
        // Kept to compare with the thread the job reports from.
        const Qt::HANDLE uiThread = QThread::currentThreadId();
        Qt::HANDLE jobThread = nullptr;
        bool barShown = false;
        bool waitCursor = false;
        int served = 0;
        QTimer ui;
        ui.setInterval(50);
        QObject::connect(&ui, &QTimer::timeout, [&] {
            ++served;  // the UI thread answers while the job runs
            barShown = barShown || work->Bar()->isVisible();
            waitCursor = waitCursor || QGuiApplication::overrideCursor() != nullptr;
            // Cancel is pressed only once the bar shows a value above 0, so at least one report
            // has reached the UI before the stop.
            if (work->Bar()->isVisible() && work->Bar()->value() > 0) {
                work->CancelButton()->click();
            }
        });
        ui.start();
        // Run returns once the job ends, yet the timer keeps firing meanwhile, which served
        // counts; it returns false for a cancelled job.
        const bool ended = work->Run([&](UserInterface& port) {
            jobThread = QThread::currentThreadId();
            // 401 steps of 10 ms each, about 4 s, long enough for the bar to appear and the timer
            // to cancel well before the end.
            for (int step = 0; step <= 400; ++step) {
                ReportProgress(&port, std::uint64_t(step), 400);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        ui.stop();
        QVERIFY(!ended);
        QVERIFY(jobThread != uiThread);
        QVERIFY(served >= 5);
        QVERIFY(barShown);
        QVERIFY(waitCursor);
        // After a cancel the bar is hidden again, the override cursor gone, and the note reports
        // the cancel.
        QVERIFY(!work->Bar()->isVisible());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(work->Note()->text().startsWith(QStringLiteral("Cancelled")));
        // Short work shows no bar; messages wait for its end.
        MessageRecorder recorder;
        bool shownDuring = false;
        // A job that ends at once: its message must not be shown while it runs, only after, and
        // without the busy cursor.
        QVERIFY(work->Run([&](UserInterface& port) {
            port.ShowMessage("done", "details");
            shownDuring = !recorder.messages.isEmpty();
        }));
        QVERIFY(!shownDuring);
        QCOMPARE(recorder.Texts(), QStringList{QStringLiteral("done")});
        QVERIFY(!recorder.messages.front().busyCursor);
    }

    // Each way of changing files is stopped at its first progress report, and every destination
    // file must keep its bytes; then the statics export is checked for the script it writes.
    void cancelledChangesLeaveEveryFileAsItWas() {
        TempDir dir;
        // Both worlds are whole 1448-square maps, with seeds 1 and 7 so the copy would change b's
        // files.
        WriteWorld(dir.Path() / "a", 1, true);
        WriteWorld(dir.Path() / "b", 7, true);
        const std::filesystem::path dest[] = {dir.Path() / "b" / "map0.mul",
                                              dir.Path() / "b" / "staidx0.mul",
                                              dir.Path() / "b" / "statics0.mul"};
        // Snapshots of b's map, statics index and statics data, in dest's order, for comparison
        // after each cancel.
        std::vector<std::vector<std::uint8_t>> before;
        for (const auto& path : dest) {
            before.push_back(FileContents(path));
        }
        for (const char* operation : {"copy", "transplant"}) {
            CancellingUi cancelling;
            if (std::string(operation) == "copy") {
                CopySettings settings;
                settings.sourceMapPath = (dir.Path() / "a" / "map0.mul").string();
                settings.destMapPath = dest[0].string();
                settings.minX = 0;
                settings.minY = 0;
                // 1447 is the last cell of a 1448-wide map, so the whole map would be copied onto
                // b.
                settings.maxX = 1447;
                settings.maxY = 1447;
                settings.offX = 0;
                settings.offY = 0;
                MapCopyOptions options;
                options.journalDirectory = dir.File("journal");
                QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                         CopyMapRegion(settings, cancelling, options));
            } else {
                TransplantRequest request;
                request.source = FindWorldFiles(dir.Path() / "a", 0, "source");
                request.destination = FindWorldFiles(dir.Path() / "b", 0, "destination");
                // The same whole-map region as the copy, landed at offset 0.
                request.placement = {0, 1447, 0, 1447, 0, 0, 0};
                request.journalDirectory = dir.Path() / "journal";
                request.ui = &cancelling;
                QVERIFY_THROWS_EXCEPTION(OperationCancelled, Transplant(request));
            }
            QVERIFY2(cancelling.reports > 0, operation);
            for (std::size_t file = 0; file < std::size(dest); ++file) {
                // Each of the three files must equal its snapshot, not only the map the copy
                // writes.
                QVERIFY2(FileContents(dest[file]) == before[file], operation);
            }
        }
        // Copy Statics: a script that was there keeps its bytes, and none is
        // left where there was none.
        CopySettings statics;
        statics.sourceMapPath = (dir.Path() / "a" / "map0.mul").string();
        statics.staticsIndexPath = (dir.Path() / "a" / "staidx0.mul").string();
        statics.staticsDataPath = (dir.Path() / "a" / "statics0.mul").string();
        statics.maxX = 1447;
        statics.maxY = 1447;
        statics.itemsPath = dir.File("items.wsc");
        const std::string journal = dir.File("journal");
        // First with a script already at itemsPath, then with none there.
        for (const bool existed : {true, false}) {
            const std::string old = "an older script\r\n";
            if (existed) {
                // Binary mode keeps the "\r\n" ending as written, so the byte comparison below is
                // exact.
                std::ofstream(statics.itemsPath, std::ios::binary) << old;
            } else {
                // For the second pass the script from the first pass is removed, so the export
                // starts where none exists.
                std::filesystem::remove(statics.itemsPath);
            }
            CancellingUi cancelling;
            QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                     ExportStatics(statics, cancelling, journal));
            QVERIFY(cancelling.reports > 0);
            QCOMPARE(std::filesystem::exists(statics.itemsPath), existed);
            if (existed) {
                const auto kept = FileContents(statics.itemsPath);
                QCOMPARE(std::string(kept.begin(), kept.end()), old);
            }
            // A cancelled export leaves no history in the journal either.
            QVERIFY(JournalStore(journal).ListHistory().empty());
        }
        // Not cancelled, it replaces the script and leaves no journal.
        CancellingUi never;
        // Progress is still counted but never asks to stop, so the export runs to its end.
        never.stops = false;
        QCOMPARE(ExportStatics(statics, never, journal).status, OperationStatus::Done);
        // The written script is over 1000 bytes, far larger than the old line, so it was replaced.
        QVERIFY(std::filesystem::file_size(statics.itemsPath) > 1000);
        // A finished export leaves the journal folder with nothing in it.
        QVERIFY(std::filesystem::is_empty(journal));
    }

    // Cancel is pressed on the undo's job before it starts work; the copied file must stay as
    // copied and a second undo must then restore the original.
    void undoLastCopyCanBeCancelledLeavingTheChangeUndoable() {
        LiveDialog live;
        QVERIFY(ShowActive(live.dialog));
        live.ShowOneMap();
        // The copy goes into dest0.mul so map0.mul stays the unchanged source.
        std::filesystem::copy_file(live.files.Path() / "map0.mul", live.files.Path() / "dest0.mul");
        live.Set(SettingsField::DestMapPath, live.files.File("dest0.mul"));
        // Copies cells 0..127 by 0..511 down to rows 1024..1535 of the destination.
        live.SetNumbers(0, 0, 127, 511, 0, 1024);
        const auto original = FileContents(live.files.Path() / "dest0.mul");
        MessageRecorder recorder;
        // The file already differs once click returns, so the copy has ended by then.
        live.dialog.Button(MainDialog::kCopyMapButton)->click();
        QCOMPARE(recorder.Texts(), QStringList());
        const auto copied = FileContents(live.files.Path() / "dest0.mul");
        QVERIFY(copied != original);
        BackgroundWork* work = live.dialog.Work();
        // WhileModal runs UndoLastCopy and answers its question box with Yes, so each call starts
        // the undo's job.
        const auto undo = [&] {
            return WhileModal([&] { UndoLastCopy(live.dialog); },
                              [&](QWidget* modal) {
                                  auto* box = qobject_cast<QMessageBox*>(modal);
                                  box->button(QMessageBox::Yes)->click();
                              });
        };
        // Cancel is pressed before the undo's job begins, which waits for it.
        std::atomic<bool> pressed{false};
        bool offered = false;
        // Starting is the hook that holds the undo's job until Cancel has been pressed.
        const QMetaObject::Connection pressing =
            connect(work, &BackgroundWork::Starting, work, [&] {
                // The job's first step spins until pressed is set; pressed is atomic because the
                // job thread polls it while the UI thread sets it.
                work->WaitFirst([&pressed] {
                    while (!pressed.load()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
                // Queued for the UI thread: it records whether Cancel is visible and enabled,
                // clicks it, and only then releases the job.
                QTimer::singleShot(0, work, [&] {
                    offered = work->CancelButton()->isVisible() && work->CancelButton()->isEnabled();
                    work->CancelButton()->click();
                    pressed.store(true);
                });
            });
        QVERIFY(undo());
        // Disconnected so the second undo runs without being held or cancelled.
        disconnect(pressing);
        QTRY_VERIFY(!work->Running());
        QVERIFY(offered);
        QTRY_VERIFY(!work->Running());
        QVERIFY(work->Note()->text().startsWith(QStringLiteral("Cancelled")));
        QCOMPARE(recorder.Texts(), QStringList());
        // The cancelled undo left the copied bytes in place, so the change can still be undone.
        QVERIFY(FileContents(live.files.Path() / "dest0.mul") == copied);
        QVERIFY(undo());
        QTRY_VERIFY(!work->Running());
        QCOMPARE(recorder.Texts().size(), 1);
        // The one message is that of the second undo, which restores the bytes from before the
        // copy.
        QVERIFY(recorder.Texts().front().contains(QStringLiteral("was undone")));
        QVERIFY(FileContents(live.files.Path() / "dest0.mul") == original);
    }

    // The transplant view must show, cell for cell, what PlanTransplant and the copy rule give for
    // the fields, in both statics modes and after a field changes.
    void theTransplantViewShowsWhatTheTransplantPlans() {
        TempDir dir;
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        WriteWorld(dir.Path() / "a", 1, true);
        WriteWorld(dir.Path() / "b", 7, true);
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        const auto set = [&](SettingsField field, const std::filesystem::path& path) {
            dialog.Edit(field)->setText(QString::fromStdString(path.string()));
        };
        set(SettingsField::SourceMapPath, dir.Path() / "a" / "map0.mul");
        set(SettingsField::StaticsIndexPath, dir.Path() / "a" / "staidx0.mul");
        set(SettingsField::StaticsDataPath, dir.Path() / "a" / "statics0.mul");
        set(SettingsField::DestMapPath, dir.Path() / "b" / "map0.mul");
        // The destination's statics files are entered in the transplant box, not in the settings
        // fields.
        dialog.TransplantBox()->IndexEdit()->setText(QString::fromStdString((dir.Path() / "b" / "staidx0.mul").string()));
        dialog.TransplantBox()->DataEdit()->setText(QString::fromStdString((dir.Path() / "b" / "statics0.mul").string()));
        // Landing across the destination's right and bottom edges: clipped.
        const std::pair<SettingsField, int> numbers[] = {
            {SettingsField::MinX, 100},  {SettingsField::MinY, 120},  {SettingsField::MaxX, 399},
            {SettingsField::MaxY, 369},  {SettingsField::OffX, 1300}, {SettingsField::OffY, 1250},
            {SettingsField::OffZ, 3}};
        for (const auto& [field, value] : numbers) {
            dialog.Edit(field)->setText(QString::number(value));
        }
        MapViewsPanel* views = dialog.Views();
        // Showing the transplant view hides the source and destination views.
        views->Show(MapViewsPanel::Shown::Transplant);
        MapView* view = views->TransplantView();
        QVERIFY(view->isVisible());
        QVERIFY(!views->SourceView()->isVisible() && !views->DestinationView()->isVisible());

        TransplantRequest request;
        request.source = FindWorldFiles(dir.Path() / "a", 0, "source");
        request.destination = FindWorldFiles(dir.Path() / "b", 0, "destination");
        // Region x 100..399, y 120..369, landed at (1300, 1250) and raised by 3, matching the
        // fields set above.
        request.placement = {{100, 399, 120, 369}, 1300, 1250, 3};
        const MapContent* before = nullptr;
        // Waits for content other than before, so each mode's check sees the view redrawn rather
        // than its earlier content.
        const auto shown = [&] {
            return QTest::qWaitFor(
                [&] { return !views->Busy() && view->Content() != nullptr && view->Content() != before; },
                kTimeoutMs);
        };
        std::vector<MapImage> planned;
        for (const StaticsMode mode : {StaticsMode::Replace, StaticsMode::Add}) {
            (mode == StaticsMode::Add ? dialog.TransplantBox()->AddButton() : dialog.TransplantBox()->ReplaceButton())
                ->click();
            QVERIFY(shown());
            before = view->Content();
            request.statics = mode;
            // planned[0] is the Replace plan, planned[1] the Add plan.
            planned.push_back(PlannedDestination(request));
            QCOMPARE(DifferingCells(planned.back(), *view->Content()), 0);
            // The 300 by 250 region at (1300, 1250) meets the 1448 edges: 1448 - 1300 = 148
            // columns and 1448 - 1250 = 198 rows remain.
            QCOMPARE(view->Outline(), QRect(1300, 1250, 148, 198));
        }
        // The modes plan different statics, and both differ from the
        // destination the copy alone leaves.
        QVERIFY(DifferingCells(planned[0], *view->Content()) > 0);
        views->Show(MapViewsPanel::Shown::Destination);
        QVERIFY(QTest::qWaitFor([&] { return !views->Busy() && views->DestinationView()->Content() != nullptr; },
                                kTimeoutMs));
        // The destination view shows the map as it is, which differs from the Add plan.
        QVERIFY(DifferingCells(planned[1], *views->DestinationView()->Content()) > 0);

        // A field changed plans again; the status line reads the planned cells.
        views->Show(MapViewsPanel::Shown::Transplant);
        // Moving the region to x 40 must redraw the view without any button press.
        dialog.Edit(SettingsField::OffX)->setText(QStringLiteral("40"));
        QVERIFY(shown());
        request.placement.offX = 40;
        QCOMPARE(DifferingCells(PlannedDestination(request), *view->Content()), 0);
        // At x 40 all 300 columns fit; the rows are still clipped to 198.
        QCOMPARE(view->Outline(), QRect(40, 1250, 300, 198));
        // (45, 1260) lies inside the landed region, so the status line must name the planned tile
        // there.
        const MapCell landed = view->Content()->CellAt(45, 1260);
        // At 0.25 cells a pixel each cell spans 4 pixels, so the pointer at a cell's centre falls
        // on that cell.
        view->ShowArea(QPointF(40, 1250), 0.25);
        QTest::mouseMove(view, view->PointOf(QPointF(45.5, 1260.5)).toPoint());
        QTRY_VERIFY2(views->StatusLine()->text().startsWith(QStringLiteral("X 45, Y 1260")),
                     qPrintable(views->StatusLine()->text()));
        QVERIFY(views->StatusLine()->text().contains(
            QStringLiteral("tile 0x%1").arg(landed.tileId, 4, 16, QLatin1Char('0'))));
        // Closed explicitly; the dialog lives on the stack of this test.
        dialog.reject();
    }

    // Copying inside one map must redraw the source view with the moved land, keep its zoom, and
    // feed the status line the new cells.
    void aCopyWithinOneMapShowsTheMovedLandKeepingTheZoom() {
        LiveDialog live;
        QVERIFY(ShowActive(live.dialog));
        live.ShowOneMap();
        // Cells 0..31 land 64 right and 16 down, so cell (5, 7) moves to (69, 23).
        live.SetNumbers(0, 0, 31, 31, 64, 16);
        live.dialog.Views()->Show(MapViewsPanel::Shown::Source);
        QVERIFY(live.Drawn());
        MapView* source = live.dialog.Views()->SourceView();
        // The area shown from x 40 at 0.25 cells a pixel includes (69, 23).
        source->ShowArea(QPointF(40, 0), 0.25);
        const MapCell moving = source->Content()->CellAt(5, 7);
        const MapCell covered = source->Content()->CellAt(69, 23);
        // The two cells must differ, or the copy could not be seen at (69, 23).
        QVERIFY(moving.tileId != covered.tileId || moving.altitude != covered.altitude);
        const MapContent* shownBefore = source->Content();
        MessageRecorder recorder;
        live.dialog.Button(MainDialog::kCopyMapButton)->click();
        QVERIFY(recorder.messages.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return source->Content() != shownBefore && !live.dialog.Views()->Busy(); },
                                kTimeoutMs));
        QCOMPARE(source->Content()->CellAt(69, 23).tileId, moving.tileId);
        QCOMPARE(source->Content()->CellAt(69, 23).altitude, moving.altitude);
        // The view was redrawn but kept the 0.25 cells a pixel it was shown at.
        QCOMPARE(source->CellsPerPixel(), 0.25);
        // The status line reads the new cells.
        QTest::mouseMove(source, source->PointOf(QPointF(69.5, 23.5)).toPoint());
        QTRY_VERIFY(live.dialog.Views()->StatusLine()->text().startsWith(QStringLiteral("X 69, Y 23")));
        QVERIFY(live.dialog.Views()->StatusLine()->text().contains(
            QStringLiteral("tile 0x%1").arg(moving.tileId, 4, 16, QLatin1Char('0'))));
    }

    // Files changed or removed by another program must reach the views without any field being
    // touched.
    void viewsFollowAnotherProgramsChangesAndSayWhenAFileIsGone() {
        LiveDialog live;
        QVERIFY(ShowActive(live.dialog));
        live.ShowOneMap();
        QVERIFY(live.Drawn());
        MapView* source = live.dialog.Views()->SourceView();
        const MapContent* shownBefore = source->Content();
        {
            // Cell (0, 0) of block 0 gets tile 0x00A8 (water) at altitude 3.
            std::fstream map(live.files.File("map0.mul"), std::ios::in | std::ios::out | std::ios::binary);
            // The three bytes overwrite cell (0, 0) of block 0: low tile byte first, then the high
            // byte, then the altitude.
            map.seekp(kMapBlockHeaderBytes);
            const char cell[] = {char(0xA8), 0, 3};
            map.write(cell, 3);
        }
        // Nothing in the dialog changed, so new content here can only come from the view noticing
        // the file changed.
        QVERIFY(QTest::qWaitFor([&] { return source->Content() != shownBefore && source->Content() != nullptr; },
                                kTimeoutMs));
        QCOMPARE(source->Content()->CellAt(0, 0).tileId, 0x00A8);
        // With the file gone the view must drop its content instead of keeping the old image.
        std::filesystem::remove(live.files.Path() / "map0.mul");
        QVERIFY(QTest::qWaitFor([&] { return source->Content() == nullptr && !live.dialog.Views()->Busy(); },
                                kTimeoutMs));
    }

    // Copy Map pressed while the views are still reading must wait for them and then copy, without
    // any message.
    void copyPressedWhileTheViewsReadWaitsForThem() {
        LiveDialog live;
        QVERIFY(ShowActive(live.dialog));
        live.ShowOneMap();
        QVERIFY(live.Drawn());
        std::filesystem::copy_file(live.files.Path() / "map0.mul", live.files.Path() / "dest0.mul");
        const auto before = FileContents(live.files.Path() / "dest0.mul");
        live.SetNumbers(0, 0, 63, 63, 8, 8);
        MessageRecorder recorder;
        // Retyped, and pressed as the views begin to read the new file.
        live.Set(SettingsField::DestMapPath, live.files.File("dest0.mul"));
        // The new path sets the views reading; the click below must come while they are busy.
        QTRY_VERIFY_WITH_TIMEOUT(live.dialog.Views()->Busy(), 2000);
        live.dialog.Button(MainDialog::kCopyMapButton)->click();
        QCOMPARE(recorder.Texts(), QStringList());
        // The copy went through despite the read in progress.
        QVERIFY(FileContents(live.files.Path() / "dest0.mul") != before);
    }

    // An unreadable statics file must not stop the land being drawn; the view's note names the
    // file instead.
    void landIsDrawnWhenTheStaticsCannotBeRead() {
        LiveDialog live;
        QVERIFY(ShowActive(live.dialog));
        live.ShowOneMap();
        // A path to a file that does not exist, while the map path stays valid.
        live.Set(SettingsField::StaticsIndexPath, live.files.File("absent.mul"));
        QVERIFY(live.Drawn());
        MapView* source = live.dialog.Views()->SourceView();
        QVERIFY(source->Content() != nullptr);
        QVERIFY2(source->Note().contains(QStringLiteral("absent.mul")), qPrintable(source->Note()));
    }

    // On a first run the dialog offers Sample Worlds; pressing it must write the worlds, fill
    // every path field, draw both views and allow Copy Map at once.
    void aFirstRunMakesSampleWorldsAndFillsEveryField() {
        TempDir home;
        const QByteArray oldHome = qgetenv("HOME");
        // HOME is pointed at an empty temporary folder and restored at the end.
        qputenv("HOME", QByteArray::fromStdString(home.Path().string()));
        ::setenv("XDG_STATE_HOME", home.File("state").c_str(), 1);
        // Remembered fields are cleared so the dialog starts as if never run.
        ForgetFields();
        {
            MainDialog dialog;
            QVERIFY(ShowActive(dialog));
            QPushButton* button = dialog.SampleWorldsButton();
            QVERIFY(button != nullptr);
            QVERIFY(button->text().contains(QStringLiteral("Sample &Worlds")));
            QVERIFY(button->isVisible());
            MessageRecorder recorder;
            button->click();
            QCOMPARE(recorder.Texts(), QStringList());
            for (const SettingsField field :
                 {SettingsField::SourceMapPath, SettingsField::StaticsIndexPath,
                  SettingsField::StaticsDataPath, SettingsField::DestMapPath}) {
                // Each path field must name an existing file, not only hold text.
                QVERIFY(std::filesystem::is_regular_file(dialog.Edit(field)->text().toStdString()));
            }
            QVERIFY(std::filesystem::is_regular_file(dialog.TransplantBox()->IndexEdit()->text().toStdString()));
            QVERIFY(std::filesystem::is_regular_file(dialog.TransplantBox()->DataEdit()->text().toStdString()));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !dialog.Views()->Busy() &&
                           dialog.Views()->SourceView()->Content() != nullptr &&
                           dialog.Views()->DestinationView()->Content() != nullptr;
                },
                kTimeoutMs));
            // Once the worlds exist the button is hidden.
            QVERIFY(!button->isVisible());
            // Copy Map right away changes the destination the views show.
            const std::string dest = dialog.Edit(SettingsField::DestMapPath)->text().toStdString();
            const auto before = FileContents(dest);
            dialog.Button(MainDialog::kCopyMapButton)->click();
            QCOMPARE(recorder.Texts(), QStringList());
            // The destination's bytes changed, so the filled fields are usable for a copy straight
            // away.
            QVERIFY(FileContents(dest) != before);
            dialog.reject();
        }
        qputenv("HOME", oldHome);
    }
};

// Runs every private slot of LiveDialogTest with the given command-line arguments and returns
// QTest's result.
int RunLiveDialogTests(int argc, char** argv) {
    LiveDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kestrel::test

#include "live_dialog_test.moc"
