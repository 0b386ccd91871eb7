// Times the dialog's map view on a whole 7168 x 4096 facet, off screen: from
// choosing the source files to the first full paint of the view (read off the
// UI thread, drawn, painted), and one repaint of a 1280 x 800 view at zooms
// from 8 pixels per cell to 40 cells per pixel. Prints medians and whether
// each target is met.
//
//   kestrel-view-bench --dir SCRATCH_DIR [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* what, double milliseconds, double target) {
    std::printf("%-44s %9.2f ms  (target %.0f ms: %s)\n", what, milliseconds, target,
                milliseconds < target ? "met" : "MISSED");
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
    // As the dialog does for a source map in the background.
    content->Overview().KeepAllCells();
    view.SetContent(content);
    view.show();
    QApplication::processEvents();
    for (const double cellsPerPixel : {1.0 / 8, 0.5, 1.0, 1.9, 3.0, 3.9, 8.0, 40.0}) {
        view.ShowArea(QPointF(1000.5, 700.25), cellsPerPixel);
        std::vector<double> repaints;
        for (int run = 0; run < std::max(runs, 9); ++run) {
            QElapsedTimer timer;
            timer.start();
            view.repaint();
            repaints.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        char what[64];
        std::snprintf(what, sizeof what, "repaint 1280 x 800 at %.3g cells/pixel", cellsPerPixel);
        Report(what, Median(repaints), kRepaintTargetMs);
    }
    return 0;
}
