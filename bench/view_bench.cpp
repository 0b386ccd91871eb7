// Times the dialog's map view on a whole 7168 x 4096 facet, off screen: from
// choosing the source files to the first full paint of the view (read off the
// UI thread, drawn, painted), repaints of a 1280 x 800 view at zooms from 8
// pixels per cell to 40 cells per pixel (the slowest first one at a zoom
// besides), then repaints of a view panned a
// tenth of its width at a time while zoomed in (the cells painted as it goes).
// Prints medians and whether each target is met. First of all, the peak
// resident memory of the dialog's views holding two whole facets: a source
// and a destination chosen, read and drawn, both views (the destination as
// the copy leaves it) painted at several zooms.
//
//   kestrel-view-bench --dir SCRATCH_DIR [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>

#include "sample/sample_world.h"
#include "ui/map_content.h"
#include "ui/map_view.h"
#include "ui/map_views_panel.h"

namespace {

constexpr double kOpenTargetMs = 300;
constexpr double kRepaintTargetMs = 16;
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 800;
constexpr double kPeakTargetMiB = 256;
constexpr int kSettleMs = 3000;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* what, double milliseconds, double target) {
    std::printf("%-44s %9.2f ms  (target %.0f ms: %s)\n", what, milliseconds, target,
                milliseconds < target ? "met" : "MISSED");
}

// A field of /proc/self/status in KiB (VmHWM: the peak resident memory), or
// -1 when it cannot be read.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

// Starts the peak resident memory afresh from what is resident now, so that
// the worlds written before are not counted. Returns false where the kernel
// cannot.
bool ResetPeakMemory() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

void WaitUntilDrawn(const kestrel::MapViewsPanel& panel) {
    while (panel.Busy() || panel.SourceView()->Content() == nullptr ||
           panel.DestinationView()->Content() == nullptr) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The dialog's views with two whole facets: source and destination read,
// drawn and painted side by side at zooms from 8 pixels a cell to the whole
// map. Prints the peak resident memory against its target.
void MeasureTwoFacets(const std::string& source, const std::string& dest) {
    const bool reset = ResetPeakMemory();
    const long before = StatusKiB("VmRSS");
    {
        kestrel::MapViewsPanel panel;
        panel.resize(2 * kViewWidth, kViewHeight + 60);
        panel.Show(kestrel::MapViewsPanel::Shown::Both);
        panel.show();
        QApplication::processEvents();
        kestrel::CopySettings placement;
        placement.minX = 1000;
        placement.maxX = 2999;
        placement.minY = 500;
        placement.maxY = 1999;
        placement.offX = 3000;
        placement.offY = 1500;
        placement.offZ = 3;
        panel.SetPlacement(placement);
        panel.SetSourceFiles(source + "/map1.mul", source + "/staidx1.mul",
                             source + "/statics1.mul");
        panel.SetDestinationFile(dest + "/map1.mul", dest + "/staidx1.mul", dest + "/statics1.mul");
        WaitUntilDrawn(panel);
        for (const double cellsPerPixel : {1.0 / 8, 1.0, 3.0, 40.0}) {
            for (kestrel::MapView* view : {panel.SourceView(), panel.DestinationView()}) {
                view->ShowArea(QPointF(2900.5, 1400.25), cellsPerPixel);
                view->repaint();
            }
        }
        // Whatever the panel still does in the background (some of it not
        // told by Busy) is given time to end.
        WaitUntilDrawn(panel);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < kSettleMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const long peak = StatusKiB("VmHWM");
        const double peakMiB = double(peak) / 1024;
        std::printf("%-44s %9.1f MiB (target <= %.0f MiB: %s)%s\n",
                    "two 7168 x 4096 facets in the views, peak", peakMiB, kPeakTargetMiB,
                    peak >= 0 && peakMiB <= kPeakTargetMiB ? "met" : "MISSED",
                    reset ? "" : "  [whole process: peak not reset]");
        std::printf("%-44s %9.1f MiB\n", "  resident before reading them", double(before) / 1024);
        std::printf("%-44s %9.1f MiB\n", "  resident once drawn",
                    double(StatusKiB("VmRSS")) / 1024);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::string directory;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            directory = argv[i + 1];
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    if (directory.empty()) {
        std::fprintf(stderr, "usage: kestrel-view-bench --dir SCRATCH_DIR [--runs N]\n");
        return 2;
    }
    QApplication application(argc, argv);
    kestrel::SampleWorldOptions options;
    options.geometry = {7168, 4096};
    options.mapNumber = 1;
    kestrel::WriteSampleWorld(directory, options);
    const std::string map = directory + "/map1.mul";
    const std::string index = directory + "/staidx1.mul";
    const std::string data = directory + "/statics1.mul";
    // A destination world of another seed, for the two facets' row.
    const std::string destDirectory = directory + "/destination";
    std::filesystem::create_directories(destDirectory);
    kestrel::SampleWorldOptions destOptions = options;
    destOptions.seed = options.seed + 1;
    kestrel::WriteSampleWorld(destDirectory, destOptions);
    MeasureTwoFacets(directory, destDirectory);

    std::vector<double> opens;
    for (int run = 0; run < runs; ++run) {
        kestrel::MapViewsPanel panel;
        panel.resize(kViewWidth, kViewHeight + 60);
        panel.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        panel.SetSourceFiles(map, index, data);
        // Waiting blocks, as the dialog's event loop does: a loop that polls
        // would take a core from the drawing.
        while (panel.SourceView()->Content() == nullptr) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        panel.SourceView()->repaint();
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    Report("files chosen -> first full paint", Median(opens), kOpenTargetMs);

    kestrel::MapView view(kestrel::MapView::Drag::Rectangle);
    view.resize(kViewWidth, kViewHeight);
    const auto content = std::make_shared<kestrel::MapContent>(kestrel::LoadMap(map, index, data));
    view.SetContent(content);
    view.show();
    QApplication::processEvents();
    // A view drawn again unmoved keeps its pixels: the first repaint at each
    // zoom is the one that summarises them all.
    double slowestFirst = 0;
    for (const double cellsPerPixel : {1.0 / 8, 0.5, 1.0, 1.9, 3.0, 3.9, 8.0, 40.0}) {
        view.ShowArea(QPointF(1000.5, 700.25), cellsPerPixel);
        std::vector<double> repaints;
        for (int run = 0; run < std::max(runs, 9); ++run) {
            QElapsedTimer timer;
            timer.start();
            view.repaint();
            repaints.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        slowestFirst = std::max(slowestFirst, repaints.front());
        char what[64];
        std::snprintf(what, sizeof what, "repaint 1280 x 800 at %.3g cells/pixel", cellsPerPixel);
        Report(what, Median(repaints), kRepaintTargetMs);
    }
    Report("  first repaint at a zoom, slowest", slowestFirst, kRepaintTargetMs);
    // Zoomed in, the view paints the cells it shows (with a margin) as it
    // goes: panned a tenth of the view a repaint, it keeps painting new ones.
    for (const double cellsPerPixel : {0.5, 1.0, 1.4}) {
        const double step = kViewWidth * cellsPerPixel / 10;
        std::vector<double> repaints;
        for (int run = 0; run < std::max(runs, 9) * 3; ++run) {
            view.ShowArea(QPointF(1000.5 + step * run, 700.25 + step * run / 2), cellsPerPixel);
            QElapsedTimer timer;
            timer.start();
            view.repaint();
            repaints.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        char what[64];
        std::snprintf(what, sizeof what, "panned repaint at %.3g cells/pixel", cellsPerPixel);
        Report(what, Median(repaints), kRepaintTargetMs);
        std::snprintf(what, sizeof what, "  slowest of them");
        Report(what, *std::max_element(repaints.begin(), repaints.end()), kRepaintTargetMs);
    }
    return 0;
}
