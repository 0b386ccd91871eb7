/*
 * Runs whole transplants between world folders on disk and checks the destination's map, statics
 * index and statics data against the test models. MakeWorld writes a map of pattern cells and
 * encoded random statics, and Request resolves each world's files and puts the journal in the temp
 * folder. ExpectTransplanted runs Transplant and compares land, statics and the summary counts
 * with the models. Further tests cover dry runs and plans, rollback of interrupted journal changes
 * before reading, undo history, moves within one world, refusal of damaged statics, write and sync
 * faults injected through the seam hook, read-only and held sources, file discovery, and worlds of
 * other sizes and containers.
 */
#include "operations/transplant/transplant.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "io/binary_file.h"
#include "formats/file_detection.h"
#include "formats/map_file.h"
#include "formats/map_store.h"
#include "journal/journal_store.h"
#include "sample/sample_world.h"
#include "support/crash_harness.h"
#include "support/journal_fixture.h"
#include "support/map_fixture.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::CellStatics;
using test::ModelStatic;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Three block columns of map: every cell of columns 0..23 at any row.
constexpr std::size_t kMapBytes = 3 * test::kClassicBlockColumnBytes;

// Keeps what was written for a world, so expectations come from the models rather than from
// rereading the files.
struct World {
    Bytes map;
    CellStatics cells;
    test::ModelPair statics;
};

// A source world at dir/name: a map of pattern cells, and statics in the
// cells of 0..47 x 0..47 with many duplicates, every fourth block empty.
World MakeWorld(const std::filesystem::path& dir, std::uint32_t seed, int extent = 48) {
    World world;
    world.map = test::PatternBytes(kMapBytes, seed);
    // Cells are generated in an extent x extent map and then encoded into a classic-size pair, so
    // only that corner of the index holds statics.
    world.cells = test::RandomStatics(MapGeometry{extent, extent}, seed, 0.5);
    world.statics = test::EncodeStatics(world.cells, kClassicGeometry, seed + 7);
    std::filesystem::create_directories(dir);
    WriteBytes((dir / "map0.mul").string(), world.map);
    WriteBytes((dir / "staidx0.mul").string(), world.statics.index);
    WriteBytes((dir / "statics0.mul").string(), world.statics.data);
    return world;
}

// Compared whole with the defaulted ==, so a change to any byte of any of the three files fails
// the comparison.
struct Files {
    Bytes map, index, data;
    friend bool operator==(const Files&, const Files&) = default;
};

// Reads the three files under their classic names for map 0.
Files ReadWorld(const std::filesystem::path& dir) {
    return {ReadBytes((dir / "map0.mul").string()), ReadBytes((dir / "staidx0.mul").string()),
            ReadBytes((dir / "statics0.mul").string())};
}

// The land summary worked out cell by cell from the source bytes.
LandTransplantSummary ExpectedLand(const Bytes& source, const TransplantPlacement& p) {
    // A cell's destination is the offset plus its distance from the rectangle's corner. Cells past
    // column 6143 or row 4095 are clipped rather than wrapped, and they add nothing to the copied
    // count.
    LandTransplantSummary summary;
    for (int x = p.source.minX; x <= p.source.maxX; ++x) {
        for (int y = p.source.minY; y <= p.source.maxY; ++y) {
            const int toX = p.offX + x - p.source.minX;
            const int toY = p.offY + y - p.source.minY;
            if (toX > 6143 || toY > 4095) {
                ++summary.cellsClipped;
                continue;
            }
            ++summary.cellsCopied;
            // The altitude is the cell's byte at offset 2, read as signed. A cell at 120 with offZ
            // 10 gives 130, which counts as one wrap.
            const int z = static_cast<std::int8_t>(source[test::MapCellPosition(x, y) + 2]);
            summary.altitudeWraps += (z + p.offZ < -128 || z + p.offZ > 127) ? 1 : 0;
        }
    }
    return summary;
}

class TransplantTest : public ::testing::Test {
protected:
    TransplantRequest Request(const std::filesystem::path& from, const std::filesystem::path& to,
                              const TransplantPlacement& placement,
                              std::optional<StaticsMode> mode = StaticsMode::Replace) {
        // FindWorldFiles resolves each folder's files for map 0 and labels them with the role used
        // in messages. The journal goes into the temp folder so a test can check whether it was
        // ever created.
        TransplantRequest request;
        request.source = FindWorldFiles(from, 0, "source");
        request.destination = FindWorldFiles(to, 0, "destination");
        request.placement = placement;
        request.statics = mode;
        request.journalDirectory = dir.Path() / "journal";
        return request;
    }

    // Runs the transplant and checks all three destination files and the
    // summary against the models.
    void ExpectTransplanted(const World& source, const World& dest,
                            const TransplantPlacement& placement, StaticsMode mode) {
        // The source's files are read before and compared after, to prove the source was never
        // written.
        const Files sourceBefore = ReadWorld(dir.Path() / "from");
        const TransplantSummary summary = Transplant(
            Request(dir.Path() / "from", dir.Path() / "to", placement, mode));
        EXPECT_EQ(ReadWorld(dir.Path() / "from"), sourceBefore) << "the source was written";

        const Files after = ReadWorld(dir.Path() / "to");
        // Land is checked against ExpectedMapCopy with the settings LandSettings derives from the
        // placement.
        EXPECT_EQ(after.map, test::ExpectedMapCopy(source.map, dest.map, LandSettings(placement)));
        EXPECT_EQ(summary.land, ExpectedLand(source.map, placement));

        test::ModelCounts counts;
        // The statics model gets the placement's rectangle and offsets plus an add flag taken from
        // the mode; it also counts what the summary should report.
        const CellStatics expected =
            test::ExpectedTransplant(source.cells, kClassicGeometry, dest.cells, kClassicGeometry,
                                     {placement.source.minX, placement.source.maxX,
                                      placement.source.minY, placement.source.maxY, placement.offX,
                                      placement.offY, placement.offZ, mode == StaticsMode::Add},
                                     counts);
        EXPECT_EQ(test::DecodeStatics(after.index, after.data, kClassicGeometry), expected);
        EXPECT_EQ(test::StaticsPairProblem(after.index, after.data, kClassicGeometry),
                  std::nullopt);
        EXPECT_EQ(summary.statics.moved, counts.moved);
        EXPECT_EQ(summary.statics.removed, counts.removed);
        EXPECT_EQ(summary.statics.leftOut, counts.leftOut);
        EXPECT_EQ(summary.statics.duplicatesSkipped, counts.duplicates);
    }

    TempDir dir;
};

struct Case {
    const char* name;
    TransplantPlacement placement;
    StaticsMode mode;
};

// Aligned and unaligned rectangles, replace and add (with the duplicates the
// random statics are full of), statics and land beyond the bottom edge, and
// altitude shifts that wrap both land and statics.
TEST_F(TransplantTest, LandAndStaticsMatchTheModelsInEveryCase) {
    // Each placement is min X, max X, min Y, max Y, X, Y and altitude offsets. In "beyond the
    // bottom edge", rows 2..40 go to 4081 onward, so rows 17 to 40 land past 4095 and are clipped.
    const Case cases[] = {
        {"aligned replace", {8, 23, 16, 31, 32, 40, 0}, StaticsMode::Replace},
        {"unaligned replace", {3, 20, 5, 29, 27, 13, 5}, StaticsMode::Replace},
        {"unaligned add", {3, 20, 5, 29, 27, 13, 0}, StaticsMode::Add},
        {"aligned add onto itself", {0, 23, 0, 47, 0, 0, 0}, StaticsMode::Add},
        {"beyond the bottom edge", {1, 22, 2, 40, 9, 4081, -7}, StaticsMode::Replace},
        {"altitudes wrap upwards", {0, 21, 0, 44, 3, 3, 100}, StaticsMode::Replace},
        {"altitudes wrap downwards", {2, 23, 1, 40, 17, 21, -200}, StaticsMode::Add},
    };
    // Two seeds are used per case, so no two worlds share a seed.
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are removed so each case starts from freshly written worlds.
        std::filesystem::remove_all(dir.Path() / "from");
        std::filesystem::remove_all(dir.Path() / "to");
        const World source = MakeWorld(dir.Path() / "from", seed++);
        // The destination's statics cover more than the target cells, so that
        // what replace must keep is there to be lost.
        const World dest = MakeWorld(dir.Path() / "to", seed++, 64);
        ExpectTransplanted(source, dest, c.placement, c.mode);
    }
}

TEST_F(TransplantTest, ADryRunCountsTheSameAndWritesNothing) {
    const World source = MakeWorld(dir.Path() / "from", 5);
    MakeWorld(dir.Path() / "to", 6);
    const Files before = ReadWorld(dir.Path() / "to");
    // The 24 columns from 6130 reach 6153, and the rows from 4080 reach 4120, so both edges clip.
    // offZ 90 lifts altitudes above 37 past 127.
    const TransplantPlacement placement{0, 23, 0, 40, 6130, 4080, 90};
    TransplantRequest request = Request(dir.Path() / "from", dir.Path() / "to", placement);
    request.dryRun = true;
    const TransplantSummary summary = Transplant(request);
    EXPECT_EQ(ReadWorld(dir.Path() / "to"), before);
    // A dry run does not even create the journal folder.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "journal"));
    EXPECT_EQ(summary.land, ExpectedLand(source.map, placement));
    EXPECT_GT(summary.land.cellsClipped, 0u);
    EXPECT_GT(summary.land.altitudeWraps, 0u);
    EXPECT_GT(summary.statics.leftOut, 0u);
}

// Files only read (the source world, and for a plan the destination too) are
// first rolled back from a change that was interrupted, as the files written
// are: no half-written cell or static is transplanted or planned from.
TEST_F(TransplantTest, AnInterruptedChangeOfAFileReadIsRolledBackBeforeItIsRead) {
    const World source = MakeWorld(dir.Path() / "from", 5);
    const World dest = MakeWorld(dir.Path() / "to", 6);
    const JournalStore store(dir.Path() / "journal");
    // Each call starts a child process that journals a change writing 14 bytes of 0x99 at offset 0
    // of the path, then exits part way through, leaving the change to be recovered. The child must
    // exit with status 0.
    const auto interrupt = [&](const std::filesystem::path& path) {
        const test::Rounds rounds = {{test::Batch{{0, Bytes(14, 0x99)}}}};
        const test::ChildEnd end = test::RunInChild([&] {
            test::ChangeFiles(store, {path.string()}, rounds, "transplant",
                              test::Ending::ExitProcess);
        });
        ASSERT_TRUE(end.exited && end.exitStatus == 0);
    };
    interrupt(dir.Path() / "from" / "map0.mul");
    interrupt(dir.Path() / "from" / "statics0.mul");
    interrupt(dir.Path() / "to" / "statics0.mul");
    // The interrupted change did reach the file, so a read without rollback would see the 0x99
    // bytes.
    ASSERT_NE(ReadBytes((dir.Path() / "from" / "map0.mul").string()), source.map);

    const TransplantPlacement placement{0, 23, 0, 40, 30, 20, 0};
    const auto expectedStatics = [&] {
        test::ModelCounts counts;
        return test::ExpectedTransplant(source.cells, kClassicGeometry, dest.cells,
                                        kClassicGeometry, {0, 23, 0, 40, 30, 20, 0, false},
                                        counts);
    };
    // Only a plan is made here, yet it must work from rolled-back files. Afterwards all six files
    // match what MakeWorld wrote and the journal has nothing left to recover.
    const TransplantPlan plan =
        PlanTransplant(Request(dir.Path() / "from", dir.Path() / "to", placement));
    ASSERT_TRUE(plan.statics.has_value());
    EXPECT_EQ(test::DecodeStatics(plan.statics->index, plan.statics->data, kClassicGeometry),
              expectedStatics());
    EXPECT_EQ(ReadWorld(dir.Path() / "from"),
              (Files{source.map, source.statics.index, source.statics.data}));
    EXPECT_EQ(ReadWorld(dir.Path() / "to"), (Files{dest.map, dest.statics.index, dest.statics.data}));
    EXPECT_TRUE(store.RecoverAll().empty());

    // The source map is interrupted again, this time with Transplant doing the read, and must end
    // up rolled back as well.
    interrupt(dir.Path() / "from" / "map0.mul");
    Transplant(Request(dir.Path() / "from", dir.Path() / "to", placement));
    const Files after = ReadWorld(dir.Path() / "to");
    EXPECT_EQ(after.map, test::ExpectedMapCopy(source.map, dest.map, LandSettings(placement)));
    EXPECT_EQ(test::DecodeStatics(after.index, after.data, kClassicGeometry), expectedStatics());
    EXPECT_EQ(ReadBytes((dir.Path() / "from" / "map0.mul").string()), source.map);
}

// A transplant that changes nothing records no undo entry, so the change
// before it can still be undone.
TEST_F(TransplantTest, ATransplantThatChangesNothingLeavesTheUndoHistoryAlone) {
    MakeWorld(dir.Path() / "from", 5);
    MakeWorld(dir.Path() / "to", 6);
    const Files before = ReadWorld(dir.Path() / "to");
    // One real change, giving one history entry.
    Transplant(Request(dir.Path() / "from", dir.Path() / "to", {0, 20, 0, 20, 3, 3, 0}));
    const JournalStore store(dir.Path() / "journal");
    ASSERT_EQ(store.ListHistory().size(), 1u);
    const Files changed = ReadWorld(dir.Path() / "to");
    const TransplantPlacement nothing[] = {
        {30, 20, 0, 20, 3, 3, 0},  // Min X above Max X
        {0, 20, 40, 10, 3, 3, 0},  // Min Y above Max Y
    };
    // Each empty rectangle runs once with statics replaced and once with no statics mode. Neither
    // run may change a byte or add a history entry.
    for (const TransplantPlacement& placement : nothing) {
        for (const std::optional<StaticsMode> mode :
             {std::optional<StaticsMode>(StaticsMode::Replace), std::optional<StaticsMode>()}) {
            Transplant(Request(dir.Path() / "from", dir.Path() / "to", placement, mode));
            EXPECT_EQ(ReadWorld(dir.Path() / "to"), changed);
            EXPECT_EQ(store.ListHistory().size(), 1u) << "an entry of no change was recorded";
        }
    }
    // The newest entry is still the first transplant, so undoing it brings the destination back to
    // its first state.
    EXPECT_EQ(store.UndoNewest(std::nullopt).result, UndoOutcome::Result::Undone);
    EXPECT_EQ(ReadWorld(dir.Path() / "to"), before);
}

// A move within one world: the rectangles overlap, and every cell and static
// must come from the world as it was before the move.
TEST_F(TransplantTest, AMoveWithinOneWorldReadsTheOldCellsWhereTheRectanglesOverlap) {
    const World world = MakeWorld(dir.Path() / "from", 11);
    // The first placement moves down and right, the second up and left, and both overlap their own
    // source.
    for (const TransplantPlacement placement :
         {TransplantPlacement{0, 23, 0, 30, 5, 7, 3}, TransplantPlacement{6, 23, 9, 40, 0, 2, 0}}) {
        // The world is rebuilt with the same seed before each move, so world still describes its
        // files.
        std::filesystem::remove_all(dir.Path() / "from");
        MakeWorld(dir.Path() / "from", 11);
        const TransplantSummary summary = Transplant(
            Request(dir.Path() / "from", dir.Path() / "from", placement, StaticsMode::Replace));
        EXPECT_TRUE(summary.sameWorld);
        const Files after = ReadWorld(dir.Path() / "from");
        EXPECT_EQ(after.map, test::ExpectedMapCopy(world.map, world.map, LandSettings(placement)));
        test::ModelCounts counts;
        const CellStatics expected = test::ExpectedTransplant(
            world.cells, kClassicGeometry, world.cells, kClassicGeometry,
            {placement.source.minX, placement.source.maxX, placement.source.minY,
             placement.source.maxY, placement.offX, placement.offY, placement.offZ, false},
            counts);
        EXPECT_EQ(test::DecodeStatics(after.index, after.data, kClassicGeometry), expected);
        EXPECT_EQ(test::StaticsPairProblem(after.index, after.data, kClassicGeometry),
                  std::nullopt);
    }
}

TEST_F(TransplantTest, DamagedDestinationStaticsAreRefusedAndNothingIsWritten) {
    MakeWorld(dir.Path() / "from", 21);
    World dest = MakeWorld(dir.Path() / "to", 22);
    // Block 3's entry reaches past the end of the data.
    Bytes index = dest.statics.index;
    // Sets lookup to the data size minus 7 and length to 14: two records starting at the last 7
    // bytes, reaching 7 bytes past the end.
    const std::uint32_t lookup = static_cast<std::uint32_t>(dest.statics.data.size()) - 7;
    for (int k = 0; k < 4; ++k) {
        index[3 * 12 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(lookup >> (8 * k));
        index[3 * 12 + 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(14 >> (8 * k));
    }
    WriteBytes((dir.Path() / "to" / "staidx0.mul").string(), index);
    const Files before = ReadWorld(dir.Path() / "to");
    try {
        Transplant(Request(dir.Path() / "from", dir.Path() / "to", {0, 20, 0, 20, 1, 1, 0}));
        FAIL() << "damaged statics were accepted";
    } catch (const TransplantError& failure) {
        EXPECT_NE(std::string(failure.what()).find("destination staidx0.mul"), std::string::npos)
            << failure.what();
        EXPECT_NE(std::string(failure.what()).find("Nothing was changed."), std::string::npos);
    }
    EXPECT_EQ(ReadWorld(dir.Path() / "to"), before);
}

// Fails the nth call of a kind (a write unless told otherwise) on one file, once.
struct WriteFault {
    std::string path;
    int countdown = 0;
    seam::FileCall call = seam::FileCall::Write;
    // Only calls of the chosen kind on the chosen path decrement the countdown. With countdown n,
    // the nth such call gets EIO, and later calls pass because the count has gone below zero.
    static int Hook(void* context, seam::FileCall call, const std::string& fullPath) {
        auto* fault = static_cast<WriteFault*>(context);
        if (call == fault->call && fullPath == fault->path && --fault->countdown == 0) {
            return EIO;
        }
        return 0;
    }
};

// A failure while the destination is written, whichever file it hits and
// however far the writing has gone, leaves all three files as they were.
TEST_F(TransplantTest, AFailureWhileWritingLeavesAllThreeFilesAsTheyWere) {
    MakeWorld(dir.Path() / "from", 31);
    MakeWorld(dir.Path() / "to", 32, 64);
    const Files before = ReadWorld(dir.Path() / "to");
    // Made canonical because the hook compares the full path it receives with this string.
    const std::filesystem::path to = std::filesystem::canonical(dir.Path() / "to");
    struct Point {
        const char* file;
        int nthWrite;
    };
    // The map is written first, a block column at a time; then the index, then
    // the data (which is cut shorter afterwards).
    for (const Point point : {Point{"map0.mul", 1}, Point{"map0.mul", 3}, Point{"staidx0.mul", 1},
                              Point{"statics0.mul", 1}}) {
        SCOPED_TRACE(point.file + std::to_string(point.nthWrite));
        WriteFault fault{(to / point.file).string(), point.nthWrite};
        // The hook stays armed for one transplant and is cleared before the files are read back,
        // so the reads are not faulted.
        seam::SetFileFaultHook(&WriteFault::Hook, &fault);
        try {
            Transplant(Request(dir.Path() / "from", to, {0, 23, 0, 47, 2, 3, 4}));
            ADD_FAILURE() << "the failure went unnoticed";
        } catch (const TransplantError& failure) {
            EXPECT_NE(std::string(failure.what()).find("left as it was"), std::string::npos)
                << failure.what();
        }
        seam::SetFileFaultHook(nullptr, nullptr);
        // A countdown still above zero means the transplant never made that call, and the check
        // would prove nothing.
        EXPECT_LE(fault.countdown, 0) << "the write to fail was never made";
        // Every fault point must leave all three files byte-identical, including the map when the
        // fault hit the index or the data.
        EXPECT_EQ(ReadWorld(to), before);
    }
    // And without a failure the same transplant goes through.
    Transplant(Request(dir.Path() / "from", to, {0, 23, 0, 47, 2, 3, 4}));
    // The same placement without the hook does change the destination, so the unchanged files
    // above came from rollback, not from a transplant that wrote nothing.
    EXPECT_NE(ReadWorld(to), before);
}

// The data is cut shorter before the change is made durable; a failure then
// brings back its old length and its last bytes too.
TEST_F(TransplantTest, AFailureAfterTheDataWasCutBringsItsTailBack) {
    // Source statics cover only 8 x 8 cells while the destination's cover 64 x 64. Replacing
    // target cells 10..33 x 10..50 therefore removes more than it adds, and the data shrinks.
    MakeWorld(dir.Path() / "from", 33, 8);
    MakeWorld(dir.Path() / "to", 34, 64);
    const std::filesystem::path to = std::filesystem::canonical(dir.Path() / "to");
    const Files before = ReadWorld(to);
    // The first sync of statics0.mul fails.
    WriteFault fault{(to / "statics0.mul").string(), 1, seam::FileCall::Sync};
    seam::SetFileFaultHook(&WriteFault::Hook, &fault);
    EXPECT_THROW(Transplant(Request(dir.Path() / "from", to, {0, 23, 0, 40, 10, 10, 0})),
                 TransplantError);
    seam::SetFileFaultHook(nullptr, nullptr);
    EXPECT_LE(fault.countdown, 0);
    EXPECT_EQ(ReadWorld(to), before);
    // Without the failure the data does come out shorter.
    Transplant(Request(dir.Path() / "from", to, {0, 23, 0, 40, 10, 10, 0}));
    // The data file is shorter than before, so the faulted run above did reach the point where the
    // data was cut.
    EXPECT_LT(std::filesystem::file_size(to / "statics0.mul"), before.data.size());
}

// Makes a file impossible to open for writing even for root: read-only
// permissions, and where the caller can, the immutable attribute.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path) : path(path) {
        // Leaves only the read bits for owner, group and others.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
        // Permission bits do not stop root, so as root the immutable attribute is set too.
        if (::geteuid() == 0) {
            immutable = SetImmutable(true);
        }
    }
    // Clears the attribute and gives the owner write access back, so the file is writable again
    // once the test ends.
    ~ReadOnlyFile() {
        if (immutable) {
            SetImmutable(false);
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    // False only for root when the attribute could not be set; the file would then still be
    // writable.
    bool Works() const { return ::geteuid() != 0 || immutable; }

private:
    // Reads the inode flags, sets or clears the immutable bit, and writes them back. The write is
    // tried only if the read worked, and the result is true only if both did.
    bool SetImmutable(bool on) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::filesystem::path path;
    bool immutable = false;
};

TEST_F(TransplantTest, SourcesThatCannotBeWrittenAreReadAndLockedAgainstWriters) {
    const World source = MakeWorld(dir.Path() / "from", 41);
    const World dest = MakeWorld(dir.Path() / "to", 42);
    const ReadOnlyFile map(dir.Path() / "from" / "map0.mul");
    const ReadOnlyFile index(dir.Path() / "from" / "staidx0.mul");
    const ReadOnlyFile data(dir.Path() / "from" / "statics0.mul");
    if (!map.Works() || !index.Works() || !data.Works()) {
        GTEST_SKIP() << "running as root where the immutable attribute cannot be set: "
                        "no way to make a file read-only";
    }
    {
        // The probe must fail to open the map for writing, proving it really is read-only.
        BinaryFile probe;
        ASSERT_FALSE(probe.Open((dir.Path() / "from" / "map0.mul").string(),
                                BinaryFile::Mode::ReadWriteExisting))
            << "the source is still writable";
    }
    // Read-only sources are still read, and the transplant must match the models.
    ExpectTransplanted(source, dest, {4, 19, 6, 33, 11, 12, -3}, StaticsMode::Replace);

    // A program writing a source keeps the transplant out, and says which.
    MakeWorld(dir.Path() / "other", 43);
    // Holds "to/statics0.mul" open for writing while "to" serves as the source of a transplant
    // into "other". The transplant must refuse instead of reading a file that is being written.
    BinaryFile writer;
    ASSERT_TRUE(writer.Open((dir.Path() / "to" / "statics0.mul").string(),
                            BinaryFile::Mode::ReadWriteExisting));
    try {
        Transplant(Request(dir.Path() / "to", dir.Path() / "other", {0, 1, 0, 1, 0, 0, 0}));
        FAIL() << "a file held for writing was read";
    } catch (const TransplantError& failure) {
        EXPECT_NE(std::string(failure.what()).find("open in another program"), std::string::npos)
            << failure.what();
    }
}

TEST_F(TransplantTest, EachMissingFileIsNamed) {
    MakeWorld(dir.Path() / "w", 51);
    // Removes one file at a time and recreates it empty afterwards, so each pass lacks exactly one
    // file and the error must name it after "has no ".
    for (const char* name : {"staidx0.mul", "statics0.mul", "map0.mul"}) {
        std::filesystem::remove(dir.Path() / "w" / name);
        try {
            FindWorldFiles(dir.Path() / "w", 0, "source");
            ADD_FAILURE() << name << " was not missed";
        } catch (const TransplantError& failure) {
            EXPECT_NE(std::string(failure.what()).find(std::string("has no ")), std::string::npos);
            EXPECT_NE(std::string(failure.what()).find(name), std::string::npos) << failure.what();
        }
        WriteBytes((dir.Path() / "w" / name).string(), {});
    }
    // Any case of the names, and a .uop map where there is no .mul.
    std::filesystem::rename(dir.Path() / "w" / "staidx0.mul", dir.Path() / "w" / "STAIDX0.MUL");
    std::filesystem::rename(dir.Path() / "w" / "map0.mul", dir.Path() / "w" / "Map0LegacyMUL.uop");
    // Lookup ignores case and takes the .uop as the map when no map0.mul exists.
    const WorldFiles files = FindWorldFiles(dir.Path() / "w", 0, "source");
    EXPECT_EQ(files.staticsIndex.filename(), "STAIDX0.MUL");
    EXPECT_EQ(files.map.filename(), "Map0LegacyMUL.uop");
}

// Sample worlds of a size no facet has, given by the caller: statics only.
TEST_F(TransplantTest, SampleWorldsOfAnyGivenSizeTradeTheirStatics) {
    const MapGeometry size{256, 192};
    SampleWorldOptions options;
    options.geometry = size;
    options.seed = 3;
    std::filesystem::create_directories(dir.Path() / "from");
    std::filesystem::create_directories(dir.Path() / "to");
    // Both worlds share the same 256 x 192 size and differ only in their seed.
    WriteSampleWorld(dir.Path() / "from", options);
    options.seed = 4;
    WriteSampleWorld(dir.Path() / "to", options);
    const Files source = ReadWorld(dir.Path() / "from");
    const Files dest = ReadWorld(dir.Path() / "to");
    // Columns 37..180 moved to 150 end at 293, past column 255, so statics are left out.
    const TransplantPlacement placement{37, 180, 21, 150, 150, 100, 0};
    for (const StaticsMode mode : {StaticsMode::Add, StaticsMode::Replace}) {
        // The destination statics are restored before each mode, so add and replace start from the
        // same pair.
        WriteBytes((dir.Path() / "to" / "staidx0.mul").string(), dest.index);
        WriteBytes((dir.Path() / "to" / "statics0.mul").string(), dest.data);
        TransplantRequest request =
            Request(dir.Path() / "from", dir.Path() / "to", placement, mode);
        // With land off, the map must stay byte-identical.
        request.land = false;
        // Both sizes go in the request, since these worlds do not have a facet's size.
        request.sourceGeometry = size;
        request.destinationGeometry = size;
        const TransplantSummary summary = Transplant(request);
        const Files after = ReadWorld(dir.Path() / "to");
        EXPECT_EQ(after.map, dest.map) << "the land was copied";
        test::ModelCounts counts;
        const CellStatics expected =
            test::ExpectedTransplant(test::DecodeStatics(source.index, source.data, size), size,
                                     test::DecodeStatics(dest.index, dest.data, size), size,
                                     {placement.source.minX, placement.source.maxX,
                                      placement.source.minY, placement.source.maxY, placement.offX,
                                      placement.offY, placement.offZ, mode == StaticsMode::Add},
                                     counts);
        EXPECT_EQ(test::DecodeStatics(after.index, after.data, size), expected);
        EXPECT_EQ(test::StaticsPairProblem(after.index, after.data, size), std::nullopt);
        EXPECT_EQ(summary.statics.leftOut, counts.leftOut);
        EXPECT_GT(counts.leftOut, 0u);
        EXPECT_GT(counts.moved, 1000u);
    }
}

// A map of any size in either container, as its logical .mul layout.
Bytes LogicalMap(const std::filesystem::path& path, MapGeometry size) {
    // Opens the map read-only with the given geometry and reads its whole logical length from
    // offset 0.
    MapStore store;
    MapStoreOptions options;
    options.geometry = size;
    options.readOnly = true;
    EXPECT_TRUE(store.Open(path.string(), options));
    Bytes bytes(store.Length());
    EXPECT_EQ(store.Read(0, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// Land and statics between worlds of other sizes, a .mul into a .uop (whose
// entries and checksums change) and back, and a failure part way through the
// .uop putting it back whole.
TEST_F(TransplantTest, WorldsOfOtherSizesAndContainersTradeLandAndStatics) {
    const MapGeometry sourceSize{192, 128};
    const MapGeometry destSize{128, 96};
    SampleWorldOptions options;
    options.geometry = sourceSize;
    options.seed = 71;
    std::filesystem::create_directories(dir.Path() / "from");
    std::filesystem::create_directories(dir.Path() / "to");
    WriteSampleWorld(dir.Path() / "from", options);
    options.geometry = destSize;
    options.seed = 72;
    options.uop = true;
    WriteSampleWorld(dir.Path() / "to", options);
    const std::filesystem::path to = std::filesystem::canonical(dir.Path() / "to");
    const WorldFiles destFiles = FindWorldFiles(to, 0, "destination");
    // options.uop made the destination map a .uop, which FindWorldFiles picks up.
    ASSERT_EQ(destFiles.map.filename(), "map0LegacyMUL.uop");
    const Bytes sourceMap = LogicalMap(dir.Path() / "from" / "map0.mul", sourceSize);
    const Bytes destMap = LogicalMap(destFiles.map, destSize);
    const Bytes destUop = ReadBytes(destFiles.map.string());
    const Bytes index = ReadBytes((to / "staidx0.mul").string());
    const Bytes data = ReadBytes((to / "statics0.mul").string());
    const TransplantPlacement placement{50, 170, 7, 120, 20, 30, -60};

    TransplantRequest request = Request(dir.Path() / "from", to, placement);
    request.sourceGeometry = sourceSize;
    request.destinationGeometry = destSize;
    // The second write to the .uop fails, and both the .uop and the statics data must come back
    // byte for byte.
    WriteFault fault{destFiles.map.string(), 2};
    seam::SetFileFaultHook(&WriteFault::Hook, &fault);
    EXPECT_THROW(Transplant(request), TransplantError);
    seam::SetFileFaultHook(nullptr, nullptr);
    EXPECT_LE(fault.countdown, 0);
    EXPECT_EQ(ReadBytes(destFiles.map.string()), destUop);
    EXPECT_EQ(ReadBytes((to / "statics0.mul").string()), data);

    const TransplantSummary summary = Transplant(request);
    // The map is compared in its logical layout, because the .uop's entries and checksums change.
    EXPECT_EQ(LogicalMap(destFiles.map, destSize),
              test::ExpectedMapCopy(sourceMap, {sourceSize.width, sourceSize.height}, destMap,
                                    {destSize.width, destSize.height}, LandSettings(placement)));
    // Columns 50..170 moved to 20 end at 140, past the 128-wide destination, so land is clipped.
    EXPECT_GT(summary.land.cellsClipped, 0u);
    test::ModelCounts counts;
    const CellStatics expected = test::ExpectedTransplant(
        test::DecodeStatics(ReadBytes((dir.Path() / "from" / "staidx0.mul").string()),
                            ReadBytes((dir.Path() / "from" / "statics0.mul").string()), sourceSize),
        sourceSize, test::DecodeStatics(index, data, destSize), destSize,
        {placement.source.minX, placement.source.maxX, placement.source.minY, placement.source.maxY,
         placement.offX, placement.offY, placement.offZ, false},
        counts);
    const Bytes newIndex = ReadBytes((to / "staidx0.mul").string());
    const Bytes newData = ReadBytes((to / "statics0.mul").string());
    EXPECT_EQ(test::DecodeStatics(newIndex, newData, destSize), expected);
    EXPECT_EQ(summary.statics.leftOut, counts.leftOut);
    EXPECT_GT(counts.moved, 100u);
    // The .uop still opens through its table.
    MapStore reopened;
    // Reopened with default options, the .uop still opens through its table.
    ASSERT_TRUE(reopened.Open(destFiles.map.string()));
}

// A 2304 x 1600 Ilshenar into a 7168-wide Felucca, each size told by its
// files: over the right edge the land and statics are clipped at column 7167,
// for the transplant, its dry run and its plan alike, at any offset up to the
// last column.
TEST_F(TransplantTest, IlshenarIntoA7168WideWorldIsClippedAtItsRightEdge) {
    const MapGeometry ilshenar{2304, 1600};
    const MapGeometry felucca{7168, 4096};
    SampleWorldOptions options;
    options.geometry = ilshenar;
    // Map number 2 gives the source files map2.mul, staidx2.mul and statics2.mul, and the source
    // is looked up as map 2.
    options.mapNumber = 2;
    options.seed = 2;
    std::filesystem::create_directories(dir.Path() / "from");
    std::filesystem::create_directories(dir.Path() / "to");
    WriteSampleWorld(dir.Path() / "from", options);
    // The destination: a map of pattern cells, its size told by its length,
    // and sparse statics in the columns the rectangle reaches and beyond, so
    // that replace has statics to remove and to keep.
    WriteBytes((dir.Path() / "to" / "map0.mul").string(),
               test::PatternBytes(std::size_t(felucca.BlockCount()) * kMapBlockBytes, 5));
    // Statics are generated in a 1024-wide strip and shifted by 6144, so they fill columns 6144 to
    // 7167.
    CellStatics strip = test::RandomStatics(MapGeometry{1024, 4096}, 9, 0.02);
    CellStatics destStatics;
    for (const auto& [cell, statics] : strip) {
        destStatics[{cell.first + 6144, cell.second}] = statics;
    }
    const test::ModelPair destPair = test::EncodeStatics(destStatics, felucca, 10);
    WriteBytes((dir.Path() / "to" / "staidx0.mul").string(), destPair.index);
    WriteBytes((dir.Path() / "to" / "statics0.mul").string(), destPair.data);
    const Files source{ReadBytes((dir.Path() / "from" / "map2.mul").string()),
                       ReadBytes((dir.Path() / "from" / "staidx2.mul").string()),
                       ReadBytes((dir.Path() / "from" / "statics2.mul").string())};
    const Files before = ReadWorld(dir.Path() / "to");
    const CellStatics sourceCells = test::DecodeStatics(source.index, source.data, ilshenar);
    const CellStatics destCells = test::DecodeStatics(before.index, before.data, felucca);

    // No statics mode is set, so the request keeps its default, and the results are compared with
    // the replace model (add flag false).
    const auto request = [&](const TransplantPlacement& placement) {
        TransplantRequest made;
        made.source = FindWorldFiles(dir.Path() / "from", 2, "source");
        made.destination = FindWorldFiles(dir.Path() / "to", 0, "destination");
        made.placement = placement;
        made.journalDirectory = dir.Path() / "journal";
        return made;
    };
    const auto expectedStatics = [&](const TransplantPlacement& placement,
                                     test::ModelCounts& counts) {
        return test::ExpectedTransplant(
            sourceCells, ilshenar, destCells, felucca,
            {placement.source.minX, placement.source.maxX, placement.source.minY,
             placement.source.maxY, placement.offX, placement.offY, placement.offZ, false},
            counts);
    };

    // Every column up to the last takes the dry run and the plan.
    for (const int offX : {6144, 7000, 7167}) {
        SCOPED_TRACE(offX);
        const TransplantPlacement placement{1800, 2303, 200, 900, offX, 300, 4};
        test::ModelCounts counts;
        const CellStatics expected = expectedStatics(placement, counts);
        TransplantRequest dry = request(placement);
        dry.dryRun = true;
        const TransplantSummary summary = Transplant(dry);
        // A dry run leaves the destination untouched.
        EXPECT_EQ(ReadWorld(dir.Path() / "to"), before);
        // Columns 1800..2303 make 504 columns and rows 200..900 make 701. Only 7168 - offX columns
        // fit: offX 7000 copies 168 x 701 cells and clips 336 x 701, while offX 6144 fits all 504,
        // leaving nothing out.
        const std::uint64_t columns = std::uint64_t(std::min(504, 7168 - offX));
        EXPECT_EQ(summary.land.cellsCopied, columns * 701);
        EXPECT_EQ(summary.land.cellsClipped, (504 - columns) * 701);
        EXPECT_EQ(summary.statics.moved, counts.moved);
        EXPECT_EQ(summary.statics.leftOut, counts.leftOut);
        EXPECT_EQ(counts.leftOut > 0, columns < 504);

        // The plan must agree with the dry run's land counts and with the same statics model.
        const TransplantPlan plan = PlanTransplant(request(placement));
        EXPECT_EQ(plan.summary.land, summary.land);
        ASSERT_TRUE(plan.statics.has_value());
        EXPECT_EQ(plan.statics->geometry, felucca);
        EXPECT_EQ(test::DecodeStatics(plan.statics->index, plan.statics->data, felucca), expected);
    }

    // The transplant itself, by Copy Map's rule and the statics rule.
    const TransplantPlacement placement{1800, 2303, 200, 900, 6900, 3500, -9};
    test::ModelCounts counts;
    const CellStatics expected = expectedStatics(placement, counts);
    const TransplantSummary summary = Transplant(request(placement));
    const Files after = ReadWorld(dir.Path() / "to");
    EXPECT_EQ(after.map, test::ExpectedMapCopy(source.map, {ilshenar.width, ilshenar.height},
                                               before.map, {felucca.width, felucca.height},
                                               LandSettings(placement)));
    // Clipping at the edge never changes the map's length.
    EXPECT_EQ(after.map.size(), before.map.size());
    // At offset 6900 only 7168 - 6900 = 268 columns fit. Rows starting at 3500 reach 4095 after
    // 596 of the 701 rows.
    EXPECT_EQ(summary.land.cellsCopied, 268u * 596u);
    EXPECT_EQ(test::DecodeStatics(after.index, after.data, felucca), expected);
    EXPECT_EQ(test::StaticsPairProblem(after.index, after.data, felucca), std::nullopt);
    EXPECT_EQ(summary.statics.moved, counts.moved);
    EXPECT_EQ(summary.statics.removed, counts.removed);
    EXPECT_EQ(summary.statics.leftOut, counts.leftOut);
    EXPECT_GT(counts.moved, 1000u);
    EXPECT_GT(counts.leftOut, 1000u);
}

// Transplanting the same rectangle again and again keeps the data as long as
// the statics it holds.
TEST_F(TransplantTest, RepeatedTransplantsKeepTheDataCompact) {
    MakeWorld(dir.Path() / "from", 61);
    MakeWorld(dir.Path() / "to", 62, 64);
    std::uintmax_t length = 0;
    for (int round = 0; round < 3; ++round) {
        Transplant(Request(dir.Path() / "from", dir.Path() / "to", {0, 20, 0, 40, 3, 5, 0}));
        const std::uintmax_t now = std::filesystem::file_size(dir.Path() / "to" / "statics0.mul");
        // Only rounds after the first are compared, each against the length left by the round
        // before.
        if (round > 0) {
            EXPECT_EQ(now, length) << "round " << round;
        }
        length = now;
    }
}

}  // namespace
}  // namespace kestrel
