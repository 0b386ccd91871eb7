#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QWidget>

#include "operations/copy_settings.h"
#include "operations/transplant/statics_transplant.h"
#include "ui/map_content.h"
#include "ui/tile_marks.h"

class QBoxLayout;
class QLabel;
class QTabBar;
class QTimer;

namespace kestrel {

class MapView;

// The map views beside the dialog's fields: the source map with the copy's
// rectangle outlined, and the destination as the copy will leave it with the
// pasted region outlined, one or both at a time; or the destination, land and
// statics, as the transplant will leave it. Maps are read and drawn off
// the UI thread; a view shows what it is waiting for or why it has no map.
class MapViewsPanel : public QWidget {
    Q_OBJECT

public:
    // Which views are shown: the tab bar's tabs.
    enum class Shown { Source = 0, Destination = 1, Both = 2, Transplant = 3 };

    // What a read off the UI thread brings back: the map and its drawing, or
    // the reason there is none.
    struct Drawn {
        std::shared_ptr<const LoadedMap> map;
        std::shared_ptr<MapContent> content;
        QString error;
        std::string path;  // the map path it was read for
    };

    // What a marking of the preview off the UI thread brings back: the marks
    // of the cells the client lacks something for, or why there are none.
    struct Marked {
        std::shared_ptr<TileMarks> marks;
        QString error;
        std::string folder;                       // the client's folder
        std::vector<std::string> clientFiles;     // the files read there
        std::weak_ptr<const MapContent> preview;  // the preview marked
        CopySettings placement;                   // as placed when marked
    };

    explicit MapViewsPanel(QWidget* parent = nullptr);
    ~MapViewsPanel() override;

    // The files the views draw; a change reads the changed maps again. The
    // views also read their files again when another program changes them.
    void SetSourceFiles(const std::string& mapPath, const std::string& indexPath,
                        const std::string& dataPath);
    // The destination's statics (those the transplant box names) are drawn
    // over its land when given and readable.
    void SetDestinationFile(const std::string& mapPath, const std::string& indexPath = {},
                            const std::string& dataPath = {});
    // The destination client's folder, empty for none: the destination view
    // marks the cells whose land or statics the client lacks, and the status
    // line says what a marked cell lacks. The client's files are read off
    // the UI thread, and again when another program changes them; a folder
    // that cannot be used is told in the view's note.
    void SetDestinationClient(const std::string& folder);
    // Reads every file shown again, keeping each view's zoom and position.
    void Reload();
    // While files are written: no view starts a read until Release, which
    // reads every file again. ReadsUnderWay gives what waits, on any
    // thread, for the reads started before to end (they hold the files).
    void Hold();
    void Release();
    std::function<void()> ReadsUnderWay() const;
    // Adds a control at the left end of the row below the status line.
    void AddToFooterStart(QWidget* control);
    // The copy's rectangle and offsets, outlined and previewed.
    void SetPlacement(const CopySettings& settings);
    // How the transplant shown treats the destination's statics.
    void SetTransplantMode(StaticsMode mode);

    void Show(Shown shown);
    MapView* SourceView() const { return sourceView; }
    MapView* DestinationView() const { return destView; }
    // The destination as the transplant of the fields leaves it, worked out
    // off the UI thread while it is shown.
    MapView* TransplantView() const { return transplantView; }
    // The line under the views that tells the cell under the pointer.
    QLabel* StatusLine() const { return status; }
    // Adds a control at the right end of the row below the status line.
    void AddToFooter(QWidget* control);
    // Whether a map is still being read or drawn.
    bool Busy() const;

signals:
    // A drag in the source view chose a rectangle (inclusive cells).
    void RectangleChosen(int minX, int minY, int maxX, int maxY);
    // A drag in the destination view moved the pasted region.
    void OffsetChosen(int offX, int offY);

private:
    void ReadSource(bool keepArea);
    void ReadDestination(bool keepArea);
    void WatchFiles();
    void SourceDrawn();
    void DestinationRead();
    void StartPreview();
    void PreviewDrawn();
    void ShowOutlines();
    void StartMarks();
    void MarksDone();
    void ShowDestinationNote();
    void StartTransplant();
    void TransplantDrawn();

    MapView* sourceView = nullptr;
    MapView* destView = nullptr;
    MapView* transplantView = nullptr;
    QTabBar* tabs = nullptr;
    QLabel* status = nullptr;
    QBoxLayout* header = nullptr;
    QBoxLayout* footer = nullptr;

    std::string sourceMapPath, sourceIndexPath, sourceDataPath, destMapPath;
    std::string destIndexPath, destDataPath;
    bool sourceSet = false;
    bool destSet = false;
    CopySettings settings;
    std::shared_ptr<const LoadedMap> sourceMap;
    std::shared_ptr<const LoadedMap> destMap;
    std::shared_ptr<MapContent> preview;
    QFutureWatcher<Drawn> sourceWatcher;
    QFutureWatcher<Drawn> destWatcher;
    QFutureWatcher<Drawn> previewWatcher;
    bool previewAgain = false;
    std::string clientFolder;
    std::vector<std::string> clientFiles;  // watched for changes
    QString clientProblem;                 // why the client cannot be used
    std::shared_ptr<TileMarks> marks;
    QFutureWatcher<Marked> marksWatcher;
    bool marksAgain = false;
    StaticsMode transplantMode = StaticsMode::Replace;
    QFutureWatcher<Drawn> transplantWatcher;
    // Something the transplant view shows changed since its plan started.
    bool transplantStale = true;
    QString destError;  // why the destination map could not be read
    // Reads again keep the views' zoom and position.
    bool keepSourceArea = false;
    bool keepDestArea = false;
    bool held = false;
    QFileSystemWatcher watcher;
    QTimer* filesChanged = nullptr;
};

}  // namespace kestrel
