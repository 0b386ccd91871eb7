// Times the two operations on a full-size world against cp of the same bytes,
// and the fast map copy against the cell-by-cell one; prints medians, ratios
// and whether each target is met.
//
//   kestrel-bench --cli PATH/kestrel-cli --dir SCRATCH_DIR [--runs N]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_world.h"
#include "io/binary_file.h"
#include "operations/copy_settings.h"
#include "operations/copy/map_region_copy.h"
#include "operations/copy/map_span_copy.h"
#include "operations/user_interface.h"
#include "sample/sample_client.h"
#include "sample/sample_world.h"
#include "formats/file_detection.h"
#include "oracles/map_cell_copy.h"

// The child processes inherit this process's environment, including the XDG_STATE_HOME set in
// Main.
extern char** environ;

namespace kestrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Apart from the speedup, which is a floor, each target is a ceiling on a ratio, a memory peak or
// a sync count; none of them changes the exit status.
constexpr double kCpRatioTarget = 1.5;
constexpr double kPeakMemoryTargetMiB = 64.0;
constexpr double kUopRatioTarget = 1.2;
constexpr double kSpeedupTarget = 100.0;
constexpr double kTransplantRatioTarget = 2.5;
// check of a facet against copy-statics of it; a copy with a remap table
// against the same copy without one.
constexpr double kCheckRatioTarget = 2.0;
constexpr double kRemapRatioTarget = 1.10;
constexpr double kTransplantMemoryTargetMiB = 256.0;
constexpr double kJournalRatioTarget = 2.0;
constexpr double kToDiskRatioTarget = 2.2;
// Syncs of files and directories for one journaled 512 x 512 copy-map.
constexpr long kSyncsPerCopyTarget = 3;

// The wall time of one child process and its peak resident set in MiB.
struct Run {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs a program to its end; its wall time and peak resident memory.
Run Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The clock starts before posix_spawnp, so process creation and start-up count in the time.
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    // posix_spawnp searches PATH for argv[0], which is how plain names such as cp, sync and dd are
    // found.
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 reaps this child and fills in its resource usage; Linux gives ru_maxrss in KiB, hence
    // the division by 1024.
    if (wait4(child, &status, 0, &usage) != child) {
        throw std::runtime_error("cannot wait for " + arguments[0]);
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // The time is taken before the status check, but a non-zero exit or a death by signal throws
    // instead of returning it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed");
    }
    return run;
}

// Takes a copy to sort and needs at least one value, which Main ensures by keeping runs at 1 or
// more. An even count averages the two middle values; for example, {4, 1, 3, 2} sorts to 1 2 3 4
// and gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The times of repeated runs, with the largest peak resident set seen among them.
struct Series {
    std::vector<double> seconds;
    double peakMiB = 0;

    void Add(const Run& run) {
        seconds.push_back(run.seconds);
        peakMiB = std::max(peakMiB, run.peakMiB);
    }
    double Median() const { return bench::Median(seconds); }
    // Shown as min..max to three decimals; like Median, this needs at least one recorded time.
    std::string Range() const {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f..%.3f",
                      *std::min_element(seconds.begin(), seconds.end()),
                      *std::max_element(seconds.begin(), seconds.end()));
        return text;
    }
};

// One program's runs: the time until it ends, with its output in the page
// cache, and the time until its output file is also on the disk (the run plus
// a `sync FILE`, which the next run then does not pay for).
struct Timings {
    Series pageCache;
    Series toDisk;

    // The sync runs right after the program so its cost falls on this run. toDisk records only
    // seconds, so its peak stays 0, and peak memory is read from pageCache.
    void Measure(const std::vector<std::string>& command, const std::string& output) {
        const Run run = Spawn(command);
        const Run flush = Spawn({"sync", output});
        pageCache.Add(run);
        toDisk.seconds.push_back(run.seconds + flush.seconds);
    }
};

// Reads the first three fields of /proc/loadavg. If the file cannot be read, the fields are empty
// and the result is just the two spaces.
std::string LoadAverage() {
    std::ifstream stream("/proc/loadavg");
    std::string one, five, fifteen;
    stream >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT MET";
}

// A path that does not exist is no error here; the call returns false and nothing is thrown.
void Remove(const std::string& path) {
    std::filesystem::remove(path);
}

// The least a journaled change can cost with the system's own tools, as a
// floor for the ratios above: each destination's old bytes copied to a new
// file in scratch and synced, then the new bytes (those of the matching
// source file) written over the destination in place and synced. The disk
// takes every byte twice, and nothing is worked out or checked.
double JournaledByCp(const std::vector<std::string>& sources,
                     const std::vector<std::string>& destinations, const std::string& scratch) {
    // Sources and destinations are paired by index, so there must be at least as many sources as
    // destinations. The result is the sum of the spawned programs' times; the removals are not
    // counted.
    std::vector<std::string> copies;
    double seconds = 0;
    for (std::size_t at = 0; at < destinations.size(); ++at) {
        copies.push_back(scratch + "/old-" + std::to_string(at));
        // The old copy is removed first so that cp creates a new file, as a journal would.
        Remove(copies.back());
        seconds += Spawn({"cp", destinations[at], copies.back()}).seconds;
    }
    std::vector<std::string> syncCopies = {"sync"};
    syncCopies.insert(syncCopies.end(), copies.begin(), copies.end());
    // One sync covers all the copies, just as a single sync later covers all the destinations.
    seconds += Spawn(syncCopies).seconds;
    for (std::size_t at = 0; at < destinations.size(); ++at) {
        // With conv=notrunc, dd writes over the destination in place and keeps its file, without
        // truncating it first.
        seconds += Spawn({"dd", "if=" + sources[at], "of=" + destinations[at], "bs=8M",
                          "conv=notrunc", "status=none"})
                       .seconds;
    }
    std::vector<std::string> syncDestinations = {"sync"};
    syncDestinations.insert(syncDestinations.end(), destinations.begin(), destinations.end());
    seconds += Spawn(syncDestinations).seconds;
    for (const std::string& copy : copies) {
        Remove(copy);
    }
    return seconds;
}

// Compares the files in 1 MiB chunks. A length difference shows up as differing gcounts, and
// equality needs both streams to reach end of file. If either file fails to open, the loop never
// runs and the result is false.
bool SameBytes(const std::string& first, const std::string& second) {
    std::ifstream a(first, std::ios::binary);
    std::ifstream b(second, std::ios::binary);
    std::vector<char> bufferA(1 << 20);
    std::vector<char> bufferB(1 << 20);
    while (a && b) {
        a.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
        b.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
        if (a.gcount() != b.gcount() ||
            !std::equal(bufferA.begin(), bufferA.begin() + a.gcount(), bufferB.begin())) {
            return false;
        }
    }
    return a.eof() && b.eof();
}

// rfind with position 0 tests for the prefix only. Main expects the count to equal the world's
// item count.
std::uint64_t CountSections(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::string line;
    std::uint64_t sections = 0;
    while (std::getline(stream, line)) {
        if (line.rfind("SECTION WORLDITEM ", 0) == 0) {
            ++sections;
        }
    }
    return sections;
}

// Counts the syncs (of files and directories) made through BinaryFile.
long syncCalls = 0;
// Installed as the file hook only around the journaled copy. It adds one for each Sync call and
// returns 0 for every call.
int CountSyncs(void*, seam::FileCall call, const std::string&) {
    syncCalls += call == seam::FileCall::Sync;
    return 0;
}

// The time of one fsync after a 4 KiB write to a new file in directory.
double SyncLatency(const std::string& directory) {
    // Rewrites the same 4 KiB at offset 0 before each of nine runs, so every Sync has dirty data
    // to flush. Only the Sync itself is timed, and the median is returned.
    const std::string path = directory + "/sync-probe";
    BinaryFile file;
    if (!file.Open(path, BinaryFile::Mode::CreateTruncate)) {
        throw std::runtime_error("cannot create " + path);
    }
    const std::vector<std::uint8_t> page(4096, 1);
    std::vector<double> seconds;
    for (int run = 0; run < 9; ++run) {
        file.Seek(0);
        file.Write(page.data(), page.size());
        const Clock::time_point start = Clock::now();
        file.Sync();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    file.Close();
    Remove(path);
    return Median(seconds);
}

// Wall time of work run inside this process, so no process start-up is included, unlike Spawn.
double TimeInProcess(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The rectangle of settings copied between two classic maps, cell by cell.
void CopyRectangleCellByCell(const std::string& sourcePath, const std::string& destPath,
                             const CopySettings& settings) {
    // Both maps must already exist; if either fails to open, an exception is thrown.
    BinaryFile source;
    BinaryFile dest;
    if (!source.Open(sourcePath, BinaryFile::Mode::ReadWriteExisting) ||
        !dest.Open(destPath, BinaryFile::Mode::ReadWriteExisting)) {
        throw std::runtime_error("cannot open the map files");
    }
    CopyMapCellByCell(source, dest, settings, kClassicGeometry);
    source.Close();
    dest.Close();
}

// The same through the span copy of the programs.
void CopyRectangleBySpans(const std::string& sourcePath, const std::string& destPath,
                          const CopySettings& settings) {
    // Both stores use the classic geometry, the same one the cell-by-cell copy is given.
    MapStoreOptions options;
    options.geometry = kClassicGeometry;
    MapStore source;
    MapStore dest;
    if (!source.Open(sourcePath, options) || !dest.Open(destPath, options)) {
        throw std::runtime_error("cannot open the map files");
    }
    CopyMapStoreSpans(source, dest, settings);
    source.Close();
    dest.Close();
}

// Options are read as pairs, and unknown options are skipped. A last option with no value is
// ignored. --runs becomes at least 1, and a non-number there also gives 1.
int Main(int argc, char** argv) {
    std::string cli;
    std::string directory;
    int runs = 5;
    for (int at = 1; at + 1 < argc; at += 2) {
        const std::string option = argv[at];
        if (option == "--cli") {
            cli = argv[at + 1];
        } else if (option == "--dir") {
            directory = argv[at + 1];
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[at + 1]));
        }
    }
    // Exit status 2 marks a usage error, apart from the 1 of a failed check or a thrown exception.
    if (cli.empty() || directory.empty()) {
        std::fprintf(stderr,
                     "usage: kestrel-bench --cli KESTREL_CLI --dir SCRATCH_DIR [--runs N]\n");
        return 2;
    }

    // The journals of the copies stay in the scratch directory.
    const std::string journals = directory + "/state";
    ::setenv("XDG_STATE_HOME", journals.c_str(), 1);
    std::printf("Kestrel benchmark: %d runs of each, medians, warm page cache\n", runs);
    std::printf("load average before: %s (machine has %ld cores)\n", LoadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
    // Rebuilt on every start from a fixed seed, so the world's bytes and item count are the same
    // each time.
    const BenchWorld world = MakeBenchWorld(directory, 20240611);
    std::printf(
        "world in %s: map0.mul %ju bytes, staidx0.mul %ju bytes, statics0.mul %ju bytes, "
        "%ju items\n\n",
        directory.c_str(), std::uintmax_t(std::filesystem::file_size(world.mapPath)),
        std::uintmax_t(std::filesystem::file_size(world.staticsIndexPath)),
        std::uintmax_t(std::filesystem::file_size(world.staticsDataPath)),
        std::uintmax_t(world.items));

    // 1. Whole-map copy-map into an existing map, against cp of the map file.
    const std::string destMap = directory + "/dest-map0.mul";
    const std::string cpMap = directory + "/cp-map0.mul";
    // copy_file without options fails when the target exists, so the scratch directory must not
    // hold these files from an earlier start.
    std::filesystem::copy_file(world.mapPath, destMap);
    // The new world goes to the disk now rather than during the first runs.
    Spawn({"sync"});
    // clang-format off
    const std::vector<std::string> copyMapCommand = {
        cli, "copy-map", "--source-map", world.mapPath, "--dest-map", destMap,
        "--min-x", "0", "--max-x", "6143", "--min-y", "0", "--max-y", "4095",
        "--off-x", "0", "--off-y", "0", "--off-z", "7"};
    // clang-format on
    Timings copyMap;
    Timings cpOfMap;
    Series copyMapFloor;
    const std::string floorDir = directory + "/floor";
    std::filesystem::create_directories(floorDir);
    // All three measurements share one loop, so each run of copy-map, cp and the floor sees much
    // the same cache state.
    for (int run = 0; run < runs; ++run) {
        copyMap.Measure(copyMapCommand, destMap);
        // cp must create a new file each run, not overwrite the last one.
        Remove(cpMap);
        cpOfMap.Measure({"cp", world.mapPath, cpMap}, cpMap);
        // Writes the source's bytes over the destination: the next copy-map
        // then changes every cell again.
        copyMapFloor.seconds.push_back(JournaledByCp({world.mapPath}, {destMap}, floorDir));
    }
    Remove(cpMap);

    // 2. Whole-map copy-statics, against cp of the script it wrote.
    const std::string items = directory + "/items.wsc";
    const std::string cpItems = directory + "/cp-items.wsc";
    // clang-format off
    const std::vector<std::string> copyStaticsCommand = {
        cli, "copy-statics", "--statics-index", world.staticsIndexPath,
        "--statics-data", world.staticsDataPath, "--items", items,
        "--min-x", "0", "--max-x", "6143", "--min-y", "0", "--max-y", "4095",
        "--off-x", "0", "--off-y", "0", "--off-z", "0"};
    // clang-format on
    Timings copyStatics;
    Timings cpOfItems;
    for (int run = 0; run < runs; ++run) {
        // The script is removed before each run so copy-statics always creates it afresh.
        Remove(items);
        copyStatics.Measure(copyStaticsCommand, items);
        Remove(cpItems);
        cpOfItems.Measure({"cp", items, cpItems}, cpItems);
    }
    // The size and section count come from the last run's script, which is deleted right after.
    const std::uintmax_t itemsBytes = std::filesystem::file_size(items);
    const std::uint64_t sections = CountSections(items);
    Remove(cpItems);
    Remove(items);

    // 3. A 512 x 512 rectangle, cell by cell and in spans, in process.
    CopySettings rectangle;
    // The bounds are inclusive: 1024..1535 is 512 cells on each axis. The offsets move the
    // rectangle to 4025..4536 by 3027..3538, with altitudes lowered by 3.
    rectangle.minX = 1024;
    rectangle.maxX = 1535;
    rectangle.minY = 1024;
    rectangle.maxY = 1535;
    rectangle.offX = 3001;
    rectangle.offY = 2003;
    rectangle.offZ = -3;
    const std::string cellDest = directory + "/cells-map0.mul";
    const std::string spanDest = directory + "/spans-map0.mul";
    // Both destinations start as the same bytes and get the same copy the same number of times, so
    // their results can be compared afterwards.
    std::filesystem::copy_file(world.mapPath, cellDest);
    std::filesystem::copy_file(world.mapPath, spanDest);
    Series cellByCell;
    Series spans;
    for (int run = 0; run < runs; ++run) {
        cellByCell.seconds.push_back(TimeInProcess(
            [&] { CopyRectangleCellByCell(world.mapPath, cellDest, rectangle); }));
        spans.seconds.push_back(TimeInProcess(
            [&] { CopyRectangleBySpans(world.mapPath, spanDest, rectangle); }));
    }
    // Compared before the journaled runs below, which write into spanDest again.
    const bool rectanglesAgree = SameBytes(cellDest, spanDest);

    // 6. The same rectangle through CopyMapRegion, with its rollback journal
    // (made durable: fsync dominates), against the spans alone.
    Series journaled;
    long syncsPerCopy = 0;
    for (int run = 0; run < runs; ++run) {
        // Any message from the copy becomes an exception, so a run that reports a problem stops
        // the benchmark rather than being timed.
        struct Silent : UserInterface {
            void BeginBusy() override {}
            void EndBusy() override {}
            void ShowMessage(const std::string& text, const std::string&) override {
                throw std::runtime_error(text);
            }
        } ui;
        CopySettings settings = rectangle;
        settings.sourceMapPath = world.mapPath;
        settings.destMapPath = spanDest;
        // The counter is reset and the hook installed only around the copy, so SyncLatency's own
        // sync is not counted; syncsPerCopy keeps the last run's count.
        syncCalls = 0;
        seam::SetFileFaultHook(&CountSyncs, nullptr);
        journaled.seconds.push_back(TimeInProcess([&] { CopyMapRegion(settings, ui); }));
        seam::SetFileFaultHook(nullptr, nullptr);
        syncsPerCopy = syncCalls;
    }
    const double syncSeconds = SyncLatency(directory);
    Remove(cellDest);
    Remove(spanDest);
    Remove(destMap);

    // 5. A whole 7168 x 4096 facet into and out of a .uop, against the same
    // copy between .mul files; and what telling a .uop's size costs.
    const std::string mulDir = directory + "/facet-mul";
    const std::string uopDir = directory + "/facet-uop";
    std::filesystem::create_directories(mulDir);
    std::filesystem::create_directories(uopDir);
    // The same seed and geometry are written twice, once as .mul files and once with the map as a
    // .uop, so the two facets hold the same data.
    SampleWorldOptions facet;
    facet.seed = 20240612;
    facet.geometry = {7168, 4096};
    WriteSampleWorld(mulDir, facet);
    facet.uop = true;
    WriteSampleWorld(uopDir, facet);
    const std::string facetMul = mulDir + "/map0.mul";
    const std::string facetInto = mulDir + "/into-map0.mul";
    const std::string facetUop = uopDir + "/map0LegacyMUL.uop";
    std::filesystem::copy_file(facetMul, facetInto);
    Spawn({"sync"});
    // The maximums are inclusive, 7167 and 4095 for a 7168 x 4096 facet. No minimums or x and y
    // offsets are passed.
    const auto facetCopy = [&](const std::string& from, const std::string& to) {
        return std::vector<std::string>{cli,       "copy-map", "--source-map", from, "--dest-map",
                                        to,        "--max-x",  "7167",         "--max-y", "4095",
                                        "--off-z", "7"};
    };
    Timings mulToMul;
    Timings mulToUop;
    Timings uopToMul;
    Series detection;
    // mulToUop writes into facetUop, and uopToMul reads from it in the same run.
    for (int run = 0; run < runs; ++run) {
        mulToMul.Measure(facetCopy(facetMul, facetInto), facetInto);
        mulToUop.Measure(facetCopy(facetMul, facetUop), facetUop);
        uopToMul.Measure(facetCopy(facetUop, facetInto), facetInto);
        detection.seconds.push_back(TimeInProcess([&] { DetectMap(facetUop); }));
    }
    // 8. The same facet checked against a client (its sample client), against
    // copy-statics of the facet; and the facet copied with a remap table that
    // replaces most grass tiles, against the same copy checked against the
    // client without one (--missing keep): the difference is the remap's.
    WriteSampleClient(mulDir, SampleClientOptions{});
    const std::string remapPath = mulDir + "/remap.txt";
    {
        std::ofstream remap(remapPath);
        // Two rules, one for a land range and one for a single item, in the text form the remap
        // option reads.
        remap << "land 0x0003-0x0005 -> 0x0006\nitem 0x0CCD -> 0x0CD0\n";
    }
    const std::string facetItems = mulDir + "/items.wsc";
    // clang-format off
    const std::vector<std::string> checkCommand = {
        cli, "check", "--from", mulDir, "--client", mulDir};
    const std::vector<std::string> facetStaticsCommand = {
        cli, "copy-statics", "--statics-index", mulDir + "/staidx0.mul",
        "--statics-data", mulDir + "/statics0.mul", "--source-map", facetMul,
        "--items", facetItems, "--max-x", "7167", "--max-y", "4095"};
    // clang-format on
    std::vector<std::string> remapCopy = facetCopy(facetMul, facetInto);
    // remapCopy and checkedCopy differ only in --remap versus --missing keep, so their ratio
    // isolates the remap.
    remapCopy.insert(remapCopy.end(), {"--client", mulDir, "--remap", remapPath});
    std::vector<std::string> checkedCopy = facetCopy(facetMul, facetInto);
    checkedCopy.insert(checkedCopy.end(), {"--client", mulDir, "--missing", "keep"});
    Series facetCheck;
    Series facetStatics;
    Timings plainCopy;
    Timings checkedCopyRuns;
    Timings remappedCopy;
    // The plain, checked and remapped copies all write facetInto, one after the other in each run.
    for (int run = 0; run < runs; ++run) {
        facetCheck.Add(Spawn(checkCommand));
        facetStatics.Add(Spawn(facetStaticsCommand));
        plainCopy.Measure(facetCopy(facetMul, facetInto), facetInto);
        checkedCopyRuns.Measure(checkedCopy, facetInto);
        remappedCopy.Measure(remapCopy, facetInto);
    }
    std::filesystem::remove_all(mulDir);
    std::filesystem::remove_all(uopDir);
    // 6. Whole-map transplant (land and statics, replace) into a second world,
    // against cp of that world's three files. The transplant's journal lives
    // in the scratch directory and keeps its history between the runs, as it
    // would for a user.
    const std::string destWorldDir = directory + "/dest-world";
    const std::string cpWorldDir = directory + "/cp-world";
    std::filesystem::create_directories(destWorldDir);
    std::filesystem::create_directories(cpWorldDir);
    // A second world with a different seed, so the transplant really changes the destination's
    // bytes.
    const BenchWorld destWorld = MakeBenchWorld(destWorldDir, 20240612);
    ::setenv("XDG_STATE_HOME", (directory + "/state").c_str(), 1);
    Spawn({"sync"});
    // clang-format off
    const std::vector<std::string> transplantCommand = {
        cli, "transplant", "--from", directory, "--to", destWorldDir,
        "--min-x", "0", "--max-x", "6143", "--min-y", "0", "--max-y", "4095",
        "--off-x", "0", "--off-y", "0", "--off-z", "3", "--statics", "replace"};
    // clang-format on
    Timings transplant;
    Timings cpOfWorld;
    Series transplantFloor;
    const std::vector<std::string> destFiles = {destWorld.mapPath, destWorld.staticsIndexPath,
                                                destWorld.staticsDataPath};
    for (int run = 0; run < runs; ++run) {
        // Each run moves the altitudes on, so every run changes every cell.
        std::vector<std::string> command = transplantCommand;
        // Index size-3 is the --off-z value, because the command ends with it, --statics and
        // replace; runs 0, 1 and 2 use 3, 4 and 5.
        command[command.size() - 3] = std::to_string(3 + run);
        transplant.Measure(command, destWorld.mapPath);
        std::filesystem::remove_all(cpWorldDir);
        std::filesystem::create_directories(cpWorldDir);
        std::vector<std::string> cp = {"cp"};
        cp.insert(cp.end(), destFiles.begin(), destFiles.end());
        cp.push_back(cpWorldDir);
        // Copies the three destination files into the emptied cp directory; the sync then flushes
        // only those three copies.
        const Run copied = Spawn(cp);
        const Run flushed = Spawn({"sync", cpWorldDir + "/map0.mul", cpWorldDir + "/staidx0.mul",
                                   cpWorldDir + "/statics0.mul"});
        cpOfWorld.pageCache.Add(copied);
        cpOfWorld.toDisk.seconds.push_back(copied.seconds + flushed.seconds);
        // The destination's own bytes written back over it: as many bytes as
        // the transplant writes, and the world stays as the next run needs it.
        transplantFloor.seconds.push_back(JournaledByCp(destFiles, destFiles, floorDir));
    }
    const std::uintmax_t destWorldBytes = std::filesystem::file_size(destWorld.mapPath) +
                                          std::filesystem::file_size(destWorld.staticsIndexPath) +
                                          std::filesystem::file_size(destWorld.staticsDataPath);
    std::filesystem::remove_all(cpWorldDir);
    std::filesystem::remove_all(destWorldDir);
    std::filesystem::remove_all(directory + "/state");
    std::filesystem::remove_all(floorDir);

    // Ratios of medians, not medians of per-run ratios, so the two sides' run-to-run noise is
    // taken separately.
    const double mapRatio = copyMap.pageCache.Median() / cpOfMap.pageCache.Median();
    const double staticsRatio = copyStatics.pageCache.Median() / cpOfItems.pageCache.Median();
    // Cell-by-cell time over span time: a value of 150 means the spans are 150 times faster.
    const double speedup = cellByCell.Median() / spans.Median();
    std::printf("%-46s %9s %9s %7s  %s\n", "", "kestrel", "reference", "ratio", "target");
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "1. copy-map whole map (--off-z 7) vs cp", copyMap.pageCache.Median(),
                cpOfMap.pageCache.Median(), mapRatio, kCpRatioTarget,
                Verdict(mapRatio <= kCpRatioTarget));
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "2. copy-statics whole map vs cp of its script", copyStatics.pageCache.Median(),
                cpOfItems.pageCache.Median(), staticsRatio, kCpRatioTarget,
                Verdict(staticsRatio <= kCpRatioTarget));
    std::printf("%-46s %8.4fs %8.3fs %6.0fx  >= %.0fx faster: %s\n",
                "3. 512 x 512 rectangle: spans vs cell by cell", spans.Median(),
                cellByCell.Median(), speedup, kSpeedupTarget, Verdict(speedup >= kSpeedupTarget));
    // Only the copy-map runs set this peak, because the sync that follows each one adds to
    // toDisk's seconds alone.
    std::printf("%-46s %6.1f MiB %26s < %.0f MiB: %s\n", "4. peak RSS of copy-map",
                copyMap.pageCache.peakMiB, "", kPeakMemoryTargetMiB,
                Verdict(copyMap.pageCache.peakMiB < kPeakMemoryTargetMiB));
    std::printf("%-46s %6.1f MiB %26s < %.0f MiB: %s\n", "   peak RSS of copy-statics",
                copyStatics.pageCache.peakMiB, "", kPeakMemoryTargetMiB,
                Verdict(copyStatics.pageCache.peakMiB < kPeakMemoryTargetMiB));
    // Both .uop directions are held against the same .mul-to-.mul median.
    const double intoUop = mulToUop.pageCache.Median() / mulToMul.pageCache.Median();
    const double outOfUop = uopToMul.pageCache.Median() / mulToMul.pageCache.Median();
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "5. 7168 x 4096 facet .mul -> .uop vs .mul", mulToUop.pageCache.Median(),
                mulToMul.pageCache.Median(), intoUop, kUopRatioTarget,
                Verdict(intoUop <= kUopRatioTarget));
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "   7168 x 4096 facet .uop -> .mul vs .mul", uopToMul.pageCache.Median(),
                mulToMul.pageCache.Median(), outOfUop, kUopRatioTarget,
                Verdict(outOfUop <= kUopRatioTarget));
    std::printf("%-46s %8.5fs (reading its table; the copy takes %.3fs)\n",
                "   telling the .uop's size", detection.Median(), mulToUop.pageCache.Median());
    // The transplant's files and journal are durable when it ends, so it is
    // held against cp of the three files together with their sync.
    const double transplantRatio = transplant.toDisk.Median() / cpOfWorld.toDisk.Median();
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "6. transplant whole map vs cp+sync of dest", transplant.toDisk.Median(),
                cpOfWorld.toDisk.Median(), transplantRatio, kTransplantRatioTarget,
                Verdict(transplantRatio <= kTransplantRatioTarget));
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  (the floor: cp, dd and sync alone)\n",
                "   the same journaled by cp+sync vs cp+sync", transplantFloor.Median(),
                cpOfWorld.toDisk.Median(), transplantFloor.Median() / cpOfWorld.toDisk.Median());
    std::printf("%-46s %6.1f MiB %26s < %.0f MiB: %s\n", "   peak RSS of transplant",
                transplant.pageCache.peakMiB, "", kTransplantMemoryTargetMiB,
                Verdict(transplant.pageCache.peakMiB < kTransplantMemoryTargetMiB));
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  (no target: cp without sync)\n",
                "   transplant vs cp, page cache only", transplant.pageCache.Median(),
                cpOfWorld.pageCache.Median(),
                transplant.pageCache.Median() / cpOfWorld.pageCache.Median());
    std::printf("   transplant runs %s s, cp+sync %s s; destination files %ju bytes, %ju items\n",
                transplant.toDisk.Range().c_str(), cpOfWorld.toDisk.Range().c_str(),
                destWorldBytes, std::uintmax_t(destWorld.items));
    // The journaled copy and the plain span copy work on the same rectangle, so the ratio is the
    // journal's cost.
    const double journalRatio = journaled.Median() / spans.Median();
    std::printf("%-46s %8.4fs %8.4fs %6.2fx  <= %.1fx: %s\n",
                "7. 512 x 512 rectangle: journal vs spans alone", journaled.Median(),
                spans.Median(), journalRatio, kJournalRatioTarget,
                Verdict(journalRatio <= kJournalRatioTarget));
    std::printf("%-46s %9ld %26s <= %ld: %s\n", "   syncs per journaled 512 x 512 copy-map",
                syncsPerCopy, "", kSyncsPerCopyTarget, Verdict(syncsPerCopy <= kSyncsPerCopyTarget));
    std::printf("   one fsync of 4 KiB here takes %.4fs\n", syncSeconds);
    const double checkRatio = facetCheck.Median() / facetStatics.Median();
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "8. check 7168 x 4096 facet vs its copy-statics", facetCheck.Median(),
                facetStatics.Median(), checkRatio, kCheckRatioTarget,
                Verdict(checkRatio <= kCheckRatioTarget));
    const double remapRatio =
        remappedCopy.pageCache.Median() / checkedCopyRuns.pageCache.Median();
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.2fx: %s\n",
                "   facet copy-map --client: --remap vs without", remappedCopy.pageCache.Median(),
                checkedCopyRuns.pageCache.Median(), remapRatio, kRemapRatioTarget,
                Verdict(remapRatio <= kRemapRatioTarget));
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  (no target: the check before writing)\n",
                "   facet copy-map --client vs plain copy-map", checkedCopyRuns.pageCache.Median(),
                plainCopy.pageCache.Median(),
                checkedCopyRuns.pageCache.Median() / plainCopy.pageCache.Median());
    std::printf("\nuntil the output is on the disk (run + sync of the output file):\n");
    // Each side here includes a sync of its own output file, which the page-cache ratio above
    // leaves out.
    const double toDiskRatio = copyMap.toDisk.Median() / cpOfMap.toDisk.Median();
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n", "1. copy-map vs cp",
                copyMap.toDisk.Median(), cpOfMap.toDisk.Median(), toDiskRatio,
                kToDiskRatioTarget, Verdict(toDiskRatio <= kToDiskRatioTarget));
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  (the floor: cp, dd and sync alone)\n",
                "   the same journaled by cp+sync vs cp+sync", copyMapFloor.Median(),
                cpOfMap.toDisk.Median(), copyMapFloor.Median() / cpOfMap.toDisk.Median());
    std::printf("%-46s %8.3fs %8.3fs %6.2fx\n", "2. copy-statics vs cp",
                copyStatics.toDisk.Median(), cpOfItems.toDisk.Median(),
                copyStatics.toDisk.Median() / cpOfItems.toDisk.Median());
    std::printf(
        "\nranges (min..max, s): copy-map %s, cp %s; copy-statics %s, cp %s;\n"
        "                      cell by cell %s, spans %s\n",
        copyMap.pageCache.Range().c_str(), cpOfMap.pageCache.Range().c_str(),
        copyStatics.pageCache.Range().c_str(), cpOfItems.pageCache.Range().c_str(),
        cellByCell.Range().c_str(), spans.Range().c_str());
    std::printf(
        "items.wsc: %ju bytes, %ju sections (%ju items in the world); "
        "512 x 512 results identical: %s\n",
        itemsBytes, std::uintmax_t(sections), std::uintmax_t(world.items),
        rectanglesAgree ? "yes" : "NO");
    std::printf("load average after: %s\n", LoadAverage().c_str());
    // The exit status depends only on the two correctness checks: identical rectangle results, and
    // one script section per generated item. The targets do not affect it.
    return rectanglesAgree && sections == world.items ? 0 : 1;
}

}  // namespace
}  // namespace kestrel::bench

// Any exception escaping Main, such as a failed child or an unwritable file, is printed and gives
// exit status 1.
int main(int argc, char** argv) {
    try {
        return kestrel::bench::Main(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kestrel-bench: %s\n", failure.what());
        return 1;
    }
}
