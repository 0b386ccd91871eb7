// Changes run through a recorder of every write, sync and name change; then, at
// every sync point, the files are rebuilt as a power cut there could leave
// them (unsynced writes dropped, kept or kept in part, in shuffled orders,
// unsynced names lost) and recovered: every file must be exactly as before the
// change or exactly as after it, all of them the same, never a mix.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/map_file.h"
#include "formats/map_geometry.h"
#include "journal/journal_store.h"
#include "operations/copy/map_region_copy.h"
#include "operations/transplant/transplant.h"
#include "support/map_fixture.h"
#include "support/power_cut.h"
#include "support/recording_ui.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Tries used at each cut point: the two extremes and drawn ones.
constexpr int kVariants = 12;

class JournalPowerCutTest : public ::testing::Test {
protected:
    JournalPowerCutTest() : store(dir.Path() / "state") { store.EnsureDirectory(); }

    std::vector<Bytes> ReadAll(const std::vector<std::string>& paths) const {
        std::vector<Bytes> contents;
        for (const std::string& path : paths) {
            contents.push_back(test::ReadBytes(path));
        }
        return contents;
    }

    // Runs change under the recorder (files holding before), then cuts the
    // power at every sync point and recovers; afterwards each file of paths
    // must hold before or after, all alike, and the history must hold
    // historyAfter entries with the change, historyBefore without. A cut after
    // the last call must leave the change whole.
    void CutEverywhere(const std::vector<std::string>& paths, const std::function<void()>& change,
                       std::size_t historyBefore, std::size_t historyAfter, std::uint32_t seed) {
        const std::vector<Bytes> before = ReadAll(paths);
        test::PowerCutRecorder recorder(dir.Path());
        change();
        recorder.Stop();
        const std::vector<Bytes> after = ReadAll(paths);
        ASSERT_NE(before, after);
        ASSERT_GE(recorder.CutPoints(), 3u);
        int old = 0;
        int whole = 0;
        for (std::size_t point = 0; point < recorder.CutPoints(); ++point) {
            std::mt19937 random(seed + static_cast<std::uint32_t>(point));
            for (int variant = 0; variant < kVariants; ++variant) {
                SCOPED_TRACE("power cut " + recorder.DescribePoint(point) + ", variant " +
                             std::to_string(variant));
                recorder.Rebuild(point, variant, random);
                for (const RecoveryOutcome& outcome : store.RecoverAll()) {
                    EXPECT_EQ(outcome.result, RecoveryOutcome::Result::RolledBack)
                        << outcome.journalPath << ": " << outcome.reason;
                }
                const std::vector<Bytes> now = ReadAll(paths);
                const bool isWhole = now == after;
                ASSERT_TRUE(isWhole || now == before) << "the files are neither old nor new";
                EXPECT_EQ(store.ListHistory().size(), isWhole ? historyAfter : historyBefore);
                EXPECT_TRUE(store.RecoverAll().empty());
                if (point + 1 == recorder.CutPoints()) {
                    EXPECT_TRUE(isWhole) << "a finished change was lost";
                }
                (isWhole ? whole : old) += 1;
            }
        }
        // The cuts fell before and after the change became durable.
        EXPECT_GT(old, 0);
        EXPECT_GT(whole, 0);
        RecordProperty("cutPoints", static_cast<int>(recorder.CutPoints()));
    }

    test::TempDir dir;
    JournalStore store;
};

TEST_F(JournalPowerCutTest, CopyMapIsOldOrWholeAfterAPowerCutAtEverySync) {
    const MapGeometry size{256, 128};
    const std::size_t mapBytes =
        static_cast<std::size_t>(size.BlockCount()) * kMapBlockBytes;
    struct Case {
        const char* name;
        CopySettings rectangle;
    };
    const Case cases[] = {
        {"the whole map", test::Rectangle(0, 255, 0, 127, 0, 0, -7)},
        {"an unaligned rectangle", test::Rectangle(5, 200, 3, 100, 11, 9, 3)},
    };
    std::uint32_t seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopySettings settings = c.rectangle;
        settings.sourceMapPath = dir.File("source.mul");
        settings.destMapPath = dir.File("dest.mul");
        settings.sourceSize = settings.destSize = size;
        test::WriteBytes(settings.sourceMapPath, test::PatternBytes(mapBytes, seed));
        test::WriteBytes(settings.destMapPath, test::PatternBytes(mapBytes, seed + 1));
        MapCopyOptions options;
        options.journalDirectory = store.Directory().string();
        // The first change ever also makes the journal directory.
        fs::remove_all(store.Directory());
        CutEverywhere(
            {settings.sourceMapPath, settings.destMapPath},
            [&] {
                test::RecordingUi ui;
                ASSERT_EQ(CopyMapRegion(settings, ui, options).status, OperationStatus::Done);
            },
            0, 1, seed);
        fs::remove_all(store.Directory());
        store.EnsureDirectory();
        seed += 10;
    }
}

// The size of the worlds below: small, so that every cut is quick.
constexpr MapGeometry kWorldSize{64, 64};

// A world of three files in dir: a map of kWorldSize and random statics in
// its cells 0..extent-1 square.
std::vector<std::string> MakePowerCutWorld(const fs::path& dir, std::uint32_t seed, int extent) {
    fs::create_directories(dir);
    const std::vector<std::string> paths = {(dir / "map0.mul").string(),
                                            (dir / "staidx0.mul").string(),
                                            (dir / "statics0.mul").string()};
    const test::ModelPair statics = test::EncodeStatics(
        test::RandomStatics(MapGeometry{extent, extent}, seed, 0.5), kWorldSize, seed + 7);
    test::WriteBytes(paths[0], test::PatternBytes(
                                   static_cast<std::size_t>(kWorldSize.BlockCount()) * kMapBlockBytes,
                                   seed));
    test::WriteBytes(paths[1], statics.index);
    test::WriteBytes(paths[2], statics.data);
    return paths;
}

TransplantRequest Request(const fs::path& from, const fs::path& to,
                          const TransplantPlacement& placement, StaticsMode mode,
                          const fs::path& journal) {
    TransplantRequest request;
    request.source = FindWorldFiles(from, 0, "source");
    request.destination = FindWorldFiles(to, 0, "destination");
    request.placement = placement;
    request.statics = mode;
    request.journalDirectory = journal;
    request.sourceGeometry = request.destinationGeometry = kWorldSize;
    return request;
}

// Replace leaves fewer statics (the data file is cut), add more (it grows).
TEST_F(JournalPowerCutTest, TransplantAndItsUndoAreOldOrWholeAfterAPowerCutAtEverySync) {
    struct Case {
        const char* name;
        TransplantPlacement placement;
        StaticsMode mode;
    };
    const Case cases[] = {
        {"replace", {3, 20, 5, 29, 2, 13, 5}, StaticsMode::Replace},
        {"add", {0, 23, 0, 40, 0, 3, 0}, StaticsMode::Add},
    };
    std::uint32_t seed = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.Path() / "from");
        fs::remove_all(dir.Path() / "to");
        MakePowerCutWorld(dir.Path() / "from", seed, 48);
        const std::vector<std::string> dest = MakePowerCutWorld(dir.Path() / "to", seed + 1, 64);
        const TransplantRequest request =
            Request(dir.Path() / "from", dir.Path() / "to", c.placement, c.mode, store.Directory());
        CutEverywhere(dest, [&] { Transplant(request); }, 0, 1, seed);

        // The transplant done on the world as it was; now its undo, cut
        // everywhere.
        fs::remove_all(store.Directory());
        store.EnsureDirectory();
        MakePowerCutWorld(dir.Path() / "to", seed + 1, 64);
        Transplant(request);
        CutEverywhere(
            dest,
            [&] { ASSERT_EQ(store.UndoNewest(dest[0]).result, UndoOutcome::Result::Undone); }, 1,
            0, seed + 5);
        fs::remove_all(store.Directory());
        store.EnsureDirectory();
        seed += 10;
    }
}

}  // namespace
}  // namespace kestrel
