/*
 * Shows the source map, the destination after a copy, both side by side, and the destination after
 * a transplant in three MapViews under a tab bar, with a shared status line and a footer for
 * controls. Maps, previews, missing-tile marks and transplant plans are built off the UI thread
 * with QtConcurrent, each followed by a QFutureWatcher. Each finished handler takes a result only
 * if it still matches the current paths, maps or preview. Data flows from SetSourceFiles or
 * SetDestinationFile through the reads to StartPreview, PreviewDrawn, StartMarks and MarksDone; a
 * transplant is planned only while its tab is shown. Changed files are read again once they have
 * been quiet for a while, except between Hold and Release.
 */
#include "ui/map_views_panel.h"

#include <exception>
#include <filesystem>
#include <new>

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QTabBar>
#include <QtConcurrent/QtConcurrentRun>

#include "formats/client_files.h"
#include "operations/copy/copy_preview_cells.h"
#include "ui/map_view.h"
#include "ui/transplant_panel.h"

namespace kestrel {

namespace {

// Shown while a map is read or a preview is drawn, and returned by NoMapYet for a path that is
// set.
constexpr const char* kReading = "Reading the map...";
// A change by another program is read after it has been quiet this long.
constexpr int kChangeSettleMs = 300;
// Pixels between the status line's frame and its text.
constexpr int kStatusMargin = 2;

// Reads (and draws) off the UI thread; a failure becomes the view's message.
template <typename Work>
MapViewsPanel::Drawn Attempt(const std::string& path, Work work) {
    // Handlers tell failure from success by a null map or content, so these start empty.
    MapViewsPanel::Drawn drawn;
    try {
        work(drawn);
    } catch (const std::bad_alloc&) {
        // Anything the work filled in before it failed is dropped, so a half-built map is never
        // shown beside the error.
        drawn = {};
        drawn.error = QStringLiteral("Not enough memory to draw the map.");
    } catch (const std::exception& failure) {
        drawn = {};
        drawn.error = QString::fromLocal8Bit(failure.what());
    }
    // Set after success and failure alike, so a handler can drop a failure for a path that has
    // since been replaced.
    drawn.path = path;
    return drawn;
}

// An empty path means nothing was chosen; any other path is still being read.
QString NoMapYet(const std::string& path) {
    return path.empty() ? QStringLiteral("No map file given.") : QString::fromLatin1(kReading);
}

}  // namespace

// The tab indexes are cast to Shown and back (here and in Show, Busy and StartTransplant), so the
// tabs' order must match Shown's values: Source, Destination, Both, Transplant.
MapViewsPanel::MapViewsPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    header = new QHBoxLayout;
    tabs = new QTabBar(this);
    tabs->setObjectName(QStringLiteral("mapViewTabs"));
    tabs->addTab(QStringLiteral("S&ource map"));
    tabs->addTab(QStringLiteral("Destination after cop&y"));
    tabs->addTab(QStringLiteral("Side &by side"));
    tabs->addTab(QStringLiteral("Destination after trans&plant"));
    tabs->setDrawBase(false);
    tabs->setUsesScrollButtons(false);
    header->addWidget(tabs);
    header->addStretch();
    layout->addLayout(header);

    auto* views = new QHBoxLayout;
    sourceView = new MapView(MapView::Drag::Rectangle, this);
    sourceView->setObjectName(QStringLiteral("sourceMapView"));
    destView = new MapView(MapView::Drag::Move, this);
    destView->setObjectName(QStringLiteral("destinationMapView"));
    views->addWidget(sourceView);
    views->addWidget(destView);
    // Dragged like the destination view: the offsets move the landing region.
    transplantView = new MapView(MapView::Drag::Move, this);
    transplantView->setObjectName(QStringLiteral("transplantMapView"));
    views->addWidget(transplantView);
    // Stretch factor 1 gives the views all the height the header, status line and footer leave.
    layout->addLayout(views, 1);
    // The status line has a row of its own right under the views, framed as
    // a sunken panel one text line high, so that it shows where it is even
    // while the pointer is off the maps and it is blank.
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("mapStatusLine"));
    status->setTextFormat(Qt::PlainText);
    status->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    status->setMargin(kStatusMargin);
    // One text line plus frame and margin on both sides: with a font 16 pixels high and a 1-pixel
    // frame, the line is at least 16 + 2 × (1 + 2) = 22 pixels high.
    status->setMinimumHeight(status->fontMetrics().height() +
                             2 * (status->frameWidth() + kStatusMargin));
    layout->addWidget(status);
    footer = new QHBoxLayout;
    // The stretch sits at index 0: AddToFooter appends after it, so those controls sit to the
    // right, and AddToFooterStart inserts before it with its own stretch.
    footer->addStretch(1);
    layout->addLayout(footer);

    sourceView->SetContent(nullptr, QStringLiteral("No map file given."));
    destView->SetContent(nullptr, QStringLiteral("No map file given."));
    transplantView->SetContent(nullptr, QStringLiteral("No map file given."));
    connect(tabs, &QTabBar::currentChanged, this, [this](int index) { Show(Shown(index)); });
    // No tab is the transplant's yet, so this only sets which views are visible.
    Show(Shown::Source);

    connect(sourceView, &MapView::RectangleChosen, this, [this](QRect cells) {
        // QRect's right() and bottom() are inclusive, so the signal carries the first and last
        // cells chosen.
        emit RectangleChosen(cells.left(), cells.top(), cells.right(), cells.bottom());
    });
    for (MapView* moved : {destView, transplantView}) {
        connect(moved, &MapView::OutlineMoved, this, [this, moved](QPoint topLeft) {
            // The outline is the clipped region; the offsets place the whole
            // rectangle, whose first cells may have been clipped away.
            const QRect pasted = moved->Outline();
            // Worked example: with offX -3 and the pasted outline clipped at the map edge to start
            // at 0, clippedLeft is 3; a drag that puts the outline's left at 5 emits offset 5 - 3
            // = 2.
            const int clippedLeft = pasted.isEmpty() ? 0 : pasted.left() - settings.offX;
            const int clippedTop = pasted.isEmpty() ? 0 : pasted.top() - settings.offY;
            emit OffsetChosen(topLeft.x() - clippedLeft, topLeft.y() - clippedTop);
        });
    }
    for (MapView* view : {sourceView, destView, transplantView}) {
        connect(view, &MapView::PointerMoved, status, &QLabel::setText);
    }
    connect(&sourceWatcher, &QFutureWatcher<Drawn>::finished, this, &MapViewsPanel::SourceDrawn);
    connect(&destWatcher, &QFutureWatcher<Drawn>::finished, this,
            &MapViewsPanel::DestinationRead);
    connect(&previewWatcher, &QFutureWatcher<Drawn>::finished, this,
            &MapViewsPanel::PreviewDrawn);
    connect(&marksWatcher, &QFutureWatcher<Marked>::finished, this, &MapViewsPanel::MarksDone);
    connect(&transplantWatcher, &QFutureWatcher<Drawn>::finished, this,
            &MapViewsPanel::TransplantDrawn);
    filesChanged = new QTimer(this);
    filesChanged->setSingleShot(true);
    filesChanged->setInterval(kChangeSettleMs);
    // QTimer::start() restarts a running timer, so a burst of changes is read once,
    // kChangeSettleMs after the last one; the cast picks start's overload without an interval.
    connect(&watcher, &QFileSystemWatcher::fileChanged, filesChanged,
            static_cast<void (QTimer::*)()>(&QTimer::start));
    connect(filesChanged, &QTimer::timeout, this, [this] {
        // Changes that arrive while held are not read; Release reads everything again.
        if (!held) {
            Reload();
        }
    });
}

MapViewsPanel::~MapViewsPanel() {
    // Each background task is waited for, so none still runs while the panel's members are
    // destroyed.
    sourceWatcher.waitForFinished();
    destWatcher.waitForFinished();
    previewWatcher.waitForFinished();
    marksWatcher.waitForFinished();
    transplantWatcher.waitForFinished();
}

void MapViewsPanel::AddToFooter(QWidget* control) {
    footer->addWidget(control);
}

void MapViewsPanel::AddToFooterStart(QWidget* control) {
    footer->insertWidget(0, control, 1);
}

// Also true while a rerun is queued, and while the transplant tab shows a stale plan that
// StartTransplant is due to replace.
bool MapViewsPanel::Busy() const {
    return sourceWatcher.isRunning() || destWatcher.isRunning() || previewWatcher.isRunning() ||
           previewAgain || marksWatcher.isRunning() || marksAgain ||
           transplantWatcher.isRunning() ||
           (tabs->currentIndex() == int(Shown::Transplant) && transplantStale && sourceMap &&
            destMap && !held);
}

void MapViewsPanel::Show(Shown shown) {
    // setCurrentIndex emits currentChanged, which calls Show again; once the index matches, the
    // inner call skips this step.
    if (tabs->currentIndex() != int(shown)) {
        tabs->setCurrentIndex(int(shown));
    }
    sourceView->setVisible(shown == Shown::Source || shown == Shown::Both);
    destView->setVisible(shown == Shown::Destination || shown == Shown::Both);
    transplantView->setVisible(shown == Shown::Transplant);
    // Switching to the transplant tab plans a transplant if the current one is stale.
    StartTransplant();
}

void MapViewsPanel::SetSourceFiles(const std::string& mapPath, const std::string& indexPath,
                                   const std::string& dataPath) {
    // sourceSet lets the first call through even with empty paths; after that, the same three
    // paths do not read the files again.
    if (sourceSet && mapPath == sourceMapPath && indexPath == sourceIndexPath &&
        dataPath == sourceDataPath) {
        return;
    }
    sourceSet = true;
    sourceMapPath = mapPath;
    sourceIndexPath = indexPath;
    sourceDataPath = dataPath;
    ReadSource(false);
}

void MapViewsPanel::ReadSource(bool keepArea) {
    // Dropping the old map first makes the preview and transplant wait for the new one.
    sourceMap.reset();
    // Kept only while a map is shown; SourceDrawn passes it to SetContent to keep the zoom and
    // position.
    keepSourceArea = keepArea && sourceView->Content() != nullptr;
    if (!keepSourceArea) {
        sourceView->SetContent(nullptr, NoMapYet(sourceMapPath));
        sourceView->SetNote({});
    }
    WatchFiles();
    // With no path, or while held, nothing is read, but the destination view is still told that
    // the source map is missing.
    if (sourceMapPath.empty() || held) {
        StartPreview();
        return;
    }
    // A read still running cannot be stopped; the watcher follows the new
    // one, and a result is taken only for the paths it was read from.
    sourceWatcher.setFuture(QtConcurrent::run(
        [mapPath = sourceMapPath, indexPath = sourceIndexPath, dataPath = sourceDataPath] {
            // Both the map and its drawing are built off the UI thread; SourceDrawn compares the
            // result's path with sourceMapPath.
            return Attempt(mapPath, [&](Drawn& drawn) {
                drawn.map = LoadMap(mapPath, indexPath, dataPath);
                drawn.content = std::make_shared<MapContent>(drawn.map);
            });
        }));
}

void MapViewsPanel::SetDestinationFile(const std::string& mapPath, const std::string& indexPath,
                                       const std::string& dataPath) {
    if (destSet && mapPath == destMapPath && indexPath == destIndexPath &&
        dataPath == destDataPath) {
        return;
    }
    destSet = true;
    destMapPath = mapPath;
    destIndexPath = indexPath;
    destDataPath = dataPath;
    ReadDestination(false);
}

void MapViewsPanel::ReadDestination(bool keepArea) {
    // Called before any read starts, so the destination view shows a waiting message unless it
    // keeps its area.
    destMap.reset();
    keepDestArea = keepArea && destView->Content() != nullptr;
    StartPreview();
    WatchFiles();
    if (destMapPath.empty() || held) {
        return;
    }
    destWatcher.setFuture(
        QtConcurrent::run([mapPath = destMapPath, indexPath = destIndexPath, dataPath = destDataPath] {
            // Only the map is read: the destination view shows a preview built from both maps, not
            // this map alone.
            return Attempt(mapPath,
                           [&](Drawn& drawn) { drawn.map = LoadMap(mapPath, indexPath, dataPath); });
        }));
}

void MapViewsPanel::SetDestinationClient(const std::string& folder) {
    if (folder == clientFolder) {
        return;
    }
    clientFolder = folder;
    // The client files are found again by the marks task, and MarksDone watches them.
    clientFiles.clear();
    WatchFiles();
    StartMarks();
}

void MapViewsPanel::Reload() {
    if (held) {
        return;
    }
    if (sourceSet) {
        // keepArea true: each view keeps its zoom, position and old map until the new read ends.
        ReadSource(true);
    }
    if (destSet) {
        ReadDestination(true);
    }
}

void MapViewsPanel::Hold() {
    held = true;
    // A change queued before the hold is not read.
    filesChanged->stop();
}

void MapViewsPanel::Release() {
    held = false;
    filesChanged->stop();
    Reload();
}

std::function<void()> MapViewsPanel::ReadsUnderWay() const {
    // A transplant's plan reads the files too.
    return [source = sourceWatcher.future(), dest = destWatcher.future(),
            planned = transplantWatcher.future()]() mutable {
        source.waitForFinished();
        dest.waitForFinished();
        planned.waitForFinished();
    };
}

void MapViewsPanel::WatchFiles() {
    const QStringList watched = watcher.files();
    if (!watched.isEmpty()) {
        // Every path is removed and the current set added afresh, so paths no longer in use stop
        // being watched.
        watcher.removePaths(watched);
    }
    std::vector<const std::string*> paths = {&sourceMapPath, &sourceIndexPath, &sourceDataPath,
                                              &destMapPath,   &destIndexPath,   &destDataPath};
    for (const std::string& path : clientFiles) {
        paths.push_back(&path);
    }
    for (const std::string* path : paths) {
        const QString file = QString::fromLocal8Bit(*path);
        // Empty paths, folders and missing files are skipped; only files that exist are added.
        if (!file.isEmpty() && QFileInfo(file).isFile()) {
            watcher.addPath(file);
        }
    }
}

void MapViewsPanel::SourceDrawn() {
    const Drawn drawn = sourceWatcher.result();
    // A read started for a source map path that has since been replaced is ignored.
    if (drawn.path != sourceMapPath) {
        return;  // read for a path chosen before
    }
    if (!drawn.map) {
        sourceView->SetContent(nullptr, drawn.error);
        sourceView->SetNote({});
        StartPreview();
        return;
    }
    sourceMap = drawn.map;
    // keepSourceArea was decided when this read started.
    sourceView->SetContent(drawn.content, {}, keepSourceArea);
    sourceView->SetNote(drawn.map->staticsProblem.empty()
                            ? QString()
                            : QStringLiteral("No statics: %1")
                                  .arg(QString::fromLocal8Bit(drawn.map->staticsProblem)));
    // The source outline is drawn again for the new map.
    ShowOutlines();
    StartPreview();
}

void MapViewsPanel::DestinationRead() {
    const Drawn drawn = destWatcher.result();
    if (drawn.path != destMapPath) {
        return;  // read for a path chosen before
    }
    if (!drawn.map) {
        // Kept so the transplant view can show why it has no destination map.
        destError = drawn.error;
        destView->SetContent(nullptr, drawn.error);
        // The next destination map that arrives then opens whole.
        keepDestArea = false;
        StartTransplant();
        return;
    }
    destError.clear();
    destMap = drawn.map;
    // No content is set here: StartPreview draws the destination with the source pasted in.
    StartPreview();
}

void MapViewsPanel::StartPreview() {
    preview.reset();
    // Whatever calls for a new preview (a map read again or replaced) calls
    // for a new plan of the transplant too.
    transplantStale = true;
    StartTransplant();
    if (!sourceMap || !destMap) {
        // With no destination path this says no file was given; a destination read without its
        // source says so; otherwise the maps are still being read.
        QString waiting = NoMapYet(destMapPath);
        if (!destMapPath.empty() && destMap && !sourceMap) {
            waiting = QStringLiteral("The preview needs the source map.");
        }
        // A file read again keeps showing what it held until it is read.
        const bool reading = (!sourceMap && sourceWatcher.isRunning()) ||
                             (!destMap && destWatcher.isRunning()) || held;
        // While a read runs for a view that keeps its area, the old drawing stays instead of a
        // message.
        if (!(keepDestArea && reading)) {
            destView->SetContent(nullptr, waiting);
            ShowOutlines();
        }
        return;
    }
    // One preview at a time; PreviewDrawn starts another when it ends.
    if (previewWatcher.isRunning()) {
        previewAgain = true;
        return;
    }
    if (!keepDestArea) {
        destView->SetContent(nullptr, QString::fromLatin1(kReading));
    }
    previewWatcher.setFuture(
        QtConcurrent::run([dest = destMap, source = sourceMap, placement = settings] {
            return Attempt(dest->path, [&](Drawn& drawn) {
                drawn.map = dest;
                drawn.content = std::make_shared<MapContent>(dest, source, placement);
            });
        }));
}

void MapViewsPanel::PreviewDrawn() {
    const Drawn drawn = previewWatcher.result();
    // A result that was overtaken by a change is dropped and a new preview drawn from the current
    // maps and settings.
    if (std::exchange(previewAgain, false)) {
        StartPreview();
        return;
    }
    // A preview of maps since replaced is dropped: the new maps' own
    // preview follows once both are read.
    if (!sourceMap || !destMap || drawn.path != destMap->path) {
        return;
    }
    if (!drawn.content) {
        destView->SetContent(nullptr, drawn.error);
        return;
    }
    // Pointer comparison: a preview of equal but since replaced maps is not shown.
    if (drawn.map != destMap || drawn.content->Source() != sourceMap.get()) {
        return;
    }
    preview = drawn.content;
    // Brings the preview up to the fields changed while it was drawn.
    preview->Update(settings);
    destView->SetContent(preview, {}, keepDestArea);
    ShowDestinationNote();
    ShowOutlines();
    // The marks belong to this preview, so they are found again for it.
    StartMarks();
}

void MapViewsPanel::ShowDestinationNote() {
    QStringList notes;
    if (destMap && !destMap->staticsProblem.empty()) {
        notes.append(QStringLiteral("No statics: %1")
                         .arg(QString::fromLocal8Bit(destMap->staticsProblem)));
    }
    if (!clientProblem.isEmpty()) {
        notes.append(QStringLiteral("No marks of missing tiles: %1").arg(clientProblem));
    }
    // Each problem goes on its own line; an empty list clears the note.
    destView->SetNote(notes.join(QLatin1Char('\n')));
}

void MapViewsPanel::StartMarks() {
    marks.reset();
    destView->SetMarks(nullptr);
    if (clientFolder.empty() || !preview || held) {
        // A client problem shown before is cleared from the note, since no marks are being sought.
        if (!std::exchange(clientProblem, QString()).isEmpty()) {
            ShowDestinationNote();
        }
        return;
    }
    // One search at a time; MarksDone starts another when it ends.
    if (marksWatcher.isRunning()) {
        marksAgain = true;
        return;
    }
    // The preview itself changes on the UI thread as the fields do; the
    // marks are found in a preview of their own, of the same maps and
    // placement, and brought up to date with the fields when they come.
    marksWatcher.setFuture(QtConcurrent::run(
        [folder = clientFolder, shown = std::weak_ptr<const MapContent>(preview), dest = destMap,
         source = sourceMap, placement = preview->Placement()] {
            Marked marked;
            marked.folder = folder;
            marked.preview = shown;
            marked.placement = placement;
            try {
                const std::filesystem::path directory(folder);
                auto client = std::make_shared<const ClientTiles>(ClientTiles::Open(directory));
                // The client files are returned so MarksDone can watch them for changes.
                marked.clientFiles = {client->TileDataPath().string(),
                                      client->ArtPath().string()};
                if (const auto art = FindClientFile(directory, kArtDataName)) {
                    marked.clientFiles.push_back(art->string());
                }
                const CopyPreviewCells cells(*dest->cells, *source->cells, placement);
                auto found = std::make_shared<TileMarks>(client, dest->geometry);
                // Every cell of the destination is marked, in a preview of the placement captured
                // when the search started.
                found->Mark(cells, dest->statics.get(), CellRectangle::Whole(dest->geometry));
                marked.marks = std::move(found);
            } catch (const std::bad_alloc&) {
                marked.error = QStringLiteral("Not enough memory to mark the missing tiles.");
            } catch (const std::exception& failure) {
                marked.error = QString::fromLocal8Bit(failure.what());
            }
            return marked;
        }));
}

void MapViewsPanel::MarksDone() {
    Marked marked = marksWatcher.result();
    // A queued search replaces this result, which may be for an older preview or folder.
    if (std::exchange(marksAgain, false)) {
        StartMarks();
        return;
    }
    if (marked.folder != clientFolder || !preview || marked.preview.lock() != preview) {
        return;  // marked for a folder or maps since replaced
    }
    // Watching is redone only when the client files differ from those watched.
    if (marked.clientFiles != clientFiles) {
        clientFiles = marked.clientFiles;
        WatchFiles();
    }
    clientProblem = marked.error;
    ShowDestinationNote();
    if (!marked.marks) {
        return;
    }
    // The fields may have moved the pasted region while the marks were found.
    marks = marked.marks;
    const CopySettings& now = preview->Placement();
    // The region pasted then and the region pasted now are marked again, since only those cells
    // can differ from what was marked.
    if (!SamePlacement(marked.placement, now)) {
        const CopyPreviewCells then(*destMap->cells, *sourceMap->cells, marked.placement);
        marks->Mark(preview->Cells(), preview->Statics(),
                    Union(then.Pasted(), preview->PastedRegion()));
    }
    destView->SetMarks(marks);
}

void MapViewsPanel::SetPlacement(const CopySettings& newSettings) {
    // Only the rectangle and offsets call for a new transplant plan; the preview is updated on any
    // change.
    const bool moved = newSettings.minX != settings.minX || newSettings.maxX != settings.maxX ||
                       newSettings.minY != settings.minY || newSettings.maxY != settings.maxY ||
                       newSettings.offX != settings.offX || newSettings.offY != settings.offY ||
                       newSettings.offZ != settings.offZ;
    settings = newSettings;
    // Taken before Update moves it, so cells that lie in the old pasted region are marked again
    // too.
    const CellRectangle pastedBefore = preview ? preview->PastedRegion() : CellRectangle{};
    if (preview && preview->Update(settings)) {
        if (marks) {
            // Only the cells pasted before or now hold other tiles.
            marks->Mark(preview->Cells(), preview->Statics(),
                        Union(pastedBefore, preview->PastedRegion()));
        }
        destView->ContentChanged();
    }
    ShowOutlines();
    if (moved) {
        transplantStale = true;
        StartTransplant();
    }
}

void MapViewsPanel::SetTransplantMode(StaticsMode mode) {
    if (mode == transplantMode) {
        return;
    }
    transplantMode = mode;
    // The plan depends on the mode, so it is made again.
    transplantStale = true;
    StartTransplant();
}

void MapViewsPanel::StartTransplant() {
    // Planned only while shown: a plan reads both worlds' statics whole.
    if (tabs == nullptr || tabs->currentIndex() != int(Shown::Transplant) || !transplantStale ||
        held) {
        return;
    }
    if (!sourceMap || !destMap) {
        const bool reading = sourceWatcher.isRunning() || destWatcher.isRunning();
        // The old plan stays while a map is being read; a message replaces it only when no read is
        // running or nothing is shown.
        if (transplantView->Content() == nullptr || !reading) {
            QString waiting = NoMapYet(destMapPath);
            // A failed destination read shows its error once no new read is running.
            if (!destError.isEmpty() && !destWatcher.isRunning()) {
                waiting = destError;
            } else if (!destMapPath.empty() && destMap && !reading) {
                waiting = QStringLiteral("The transplant needs the source map.");
            }
            transplantView->SetContent(nullptr, waiting);
            transplantView->SetOutline(QRect());
        }
        return;
    }
    if (transplantWatcher.isRunning()) {
        // TransplantDrawn finds transplantStale set and starts a new plan.
        return;  // started again when it ends
    }
    // Cleared before the plan starts, so a change made while it runs sets it again and the result
    // is replaced.
    transplantStale = false;
    if (transplantView->Content() == nullptr) {
        transplantView->SetContent(nullptr, QString::fromLatin1(kReading));
    }
    // The copy settings with the files and map sizes filled in, as the transplant request needs
    // them.
    CopySettings named = settings;
    named.sourceMapPath = sourceMapPath;
    named.staticsIndexPath = sourceIndexPath;
    named.staticsDataPath = sourceDataPath;
    named.destMapPath = destMapPath;
    named.sourceSize = sourceMap->geometry;
    named.destSize = destMap->geometry;
    const TransplantRequest request =
        TransplantRequestFor(named, destIndexPath, destDataPath, transplantMode);
    transplantWatcher.setFuture(
        QtConcurrent::run([dest = destMap, source = sourceMap, request] {
            return Attempt(dest->path, [&](Drawn& drawn) {
                drawn.map = dest;
                drawn.content = std::make_shared<MapContent>(dest, source, request);
            });
        }));
}

void MapViewsPanel::TransplantDrawn() {
    const Drawn drawn = transplantWatcher.result();
    // The result is dropped without being shown.
    if (transplantStale) {
        // Fields or files changed while it was planned: planned again.
        StartTransplant();
        return;
    }
    if (!sourceMap || !destMap) {
        return;
    }
    if (!drawn.content) {
        transplantView->SetContent(nullptr, drawn.error);
        transplantView->SetOutline(QRect());
        return;
    }
    // A plan of maps that have since been replaced is not shown.
    if (drawn.map != destMap || drawn.content->Source() != sourceMap.get()) {
        return;
    }
    // keepArea is always true, so replanning keeps the zoom and position on a map of the same
    // size.
    transplantView->SetContent(drawn.content, {}, true);
    const CellRectangle pasted = drawn.content->PastedRegion();
    transplantView->SetOutline(QRect(pasted.minX, pasted.minY, pasted.Width(), pasted.Height()));
}

void MapViewsPanel::ShowOutlines() {
    // QRect from two points takes both corners as inclusive: minX 10 and maxX 19 make an outline
    // 10 cells wide.
    sourceView->SetOutline(QRect(QPoint(settings.minX, settings.minY),
                                 QPoint(settings.maxX, settings.maxY)));
    if (preview) {
        const CellRectangle pasted = preview->PastedRegion();
        // The destination outline is the pasted region, already clipped to the destination map.
        destView->SetOutline(QRect(pasted.minX, pasted.minY, pasted.Width(), pasted.Height()));
    } else {
        destView->SetOutline(QRect());
    }
}

}  // namespace kestrel
