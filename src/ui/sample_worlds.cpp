/*
 * Makes the two sample worlds a first run can start from, and the text and button that offer them.
 * MakeSampleWorlds writes one generated world per seed into its own folder at Tokuno's geometry,
 * reports progress over both worlds as a single run, and returns the folders with a copy rectangle
 * and offsets to fill the fields. SampleWorldsRoot gives the folder they go under in the user's
 * writable data location.
 */
#include "ui/sample_worlds.h"

#include <QPushButton>
#include <QStandardPaths>

#include "formats/map_geometry.h"
#include "sample/sample_radar_colors.h"
#include "sample/sample_world.h"

namespace kestrel {

namespace {

// The folders world1 and world7 are named after these seeds, so a change here should change those
// names too.
constexpr std::uint32_t kSourceSeed = 1;
constexpr std::uint32_t kDestinationSeed = 7;
// Tokuno's size: small enough to be made in a second or two, large enough to
// hold land, water and statics worth looking at.
constexpr MapGeometry SampleGeometry() {
    // Evaluated at compile time from kFacets by name; if no facet is named "Tokuno", the classic
    // geometry is used.
    for (const Facet& facet : kFacets) {
        if (facet.name == "Tokuno") {
            return facet.geometry;
        }
    }
    return kClassicGeometry;
}
constexpr MapGeometry kSampleGeometry = SampleGeometry();
constexpr const char* kItemsName = "items.wsc";

}  // namespace

std::filesystem::path SampleWorldsRoot() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The location goes through the local 8-bit encoding to become a path.
    return std::filesystem::path(data.toLocal8Bit().toStdString()) / "kestrel" / "samples";
}

SampleWorlds MakeSampleWorlds(const std::filesystem::path& root, UserInterface& ui) {
    SampleWorlds worlds;
    worlds.source = root / "world1";
    worlds.destination = root / "world7";
    worlds.items = root / kItemsName;
    const std::uint32_t seeds[] = {kSourceSeed, kDestinationSeed};
    const std::filesystem::path* folders[] = {&worlds.source, &worlds.destination};
    const int columns = kSampleGeometry.BlockColumns();
    // Progress counts block columns over both worlds: world 0 reports done, world 1 reports
    // columns + done, out of 2 * columns, so with 100 columns world 1 halfway through reports 150
    // of 200.
    for (int world = 0; world < 2; ++world) {
        // An existing folder is reused; a failure to create it throws filesystem_error.
        std::filesystem::create_directories(*folders[world]);
        SampleWorldOptions options;
        options.seed = seeds[world];
        options.geometry = kSampleGeometry;
        WriteSampleWorld(*folders[world], options, [&ui, world, columns](int done, int) {
            ReportProgress(&ui, static_cast<std::uint64_t>(world * columns + done),
                           static_cast<std::uint64_t>(2 * columns));
        });
        WriteSampleRadarColors(*folders[world]);
    }
    // A rectangle of the first world's hills and water laid over the middle
    // of the second, at the same altitude.
    worlds.minX = 200;
    // The rectangle is inclusive, 400 cells wide (200..599) and 300 high (200..499), shifted by
    // 700 and 800 with no change in altitude.
    worlds.minY = 200;
    worlds.maxX = 599;
    worlds.maxY = 499;
    worlds.offX = 700;
    worlds.offY = 800;
    worlds.offZ = 0;
    return worlds;
}

const char* const kFirstRunText =
    "There is no map here yet. Name your client's files in the fields, choose a Source "
    "folder, or make two small sample worlds to try Kestrel on: the fields are then filled "
    "so that Copy Map, Copy Statics and Transplant change them right away.";

// The button has no parent, so the caller places it and takes ownership; autoDefault lets Enter
// press it while it has focus.
QPushButton* MakeSampleWorldsButton() {
    auto* button = new QPushButton(QStringLiteral("Make Sample &Worlds"));
    button->setObjectName(QStringLiteral("sampleWorldsButton"));
    button->setAutoDefault(true);
    return button;
}

}  // namespace kestrel
