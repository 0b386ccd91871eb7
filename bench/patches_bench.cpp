// Times apply-patches and freeze on a full-size world:
// - apply-patches of a facet with 10,000 patched land and statics blocks into
//   new files, with their sync, against cp + sync of the files it writes;
// - freeze of a whole-map world-item script (one section per static, about
//   4 million) into the world, against copy-statics of the same map.
//
//   kestrel-patches-bench --cli PATH/kestrel-cli --dir SCRATCH_DIR [--runs N]

#include <fcntl.h>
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
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_world.h"
#include "formats/map_file.h"
#include "formats/map_geometry.h"
#include "formats/statics_file.h"
#include "io/byte_order.h"

// The process environment is passed on to every spawned command. It therefore carries the
// XDG_STATE_HOME that Main sets before the first spawn.
extern char** environ;

namespace kestrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A target is met when the median time of kestrel divided by the median time of the reference is
// at most this. For example, 3.0 s against 1.6 s gives 1.875, which is met.
constexpr double kApplyRatioTarget = 2.0;
constexpr double kFreezeRatioTarget = 2.0;
// The count is used for both the land list and the statics list. Block numbers are drawn
// independently for each entry, so the same block can be listed more than once.
constexpr int kPatchedBlocks = 10000;

// Holds the wall-clock seconds from just before the spawn to just after the wait, and the child's
// peak resident memory.
struct Run {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs a command found through PATH, waits for it and throws if it cannot start or does not exit
// with 0. The pointers in argv point into arguments, which stay alive for the whole call.
Run Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The clock starts before the spawn, so process start-up and exit are part of every measured
    // time.
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    // The commands' reports would drown the table: their output is dropped.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is redirected, so the commands' error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns an error number instead of setting errno. It looks the program up in
    // PATH, which is how "sync" and "cp" are found.
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills in its resource usage, which is where the peak memory
    // comes from.
    if (wait4(child, &status, 0, &usage) != child) {
        throw std::runtime_error("cannot wait for " + arguments[0]);
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // On Linux ru_maxrss is in kilobytes, so 524288 becomes 512 MiB.
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed");
    }
    return run;
}

// Takes a copy so that sorting leaves the caller's vector alone. An odd count gives the middle
// value, and an even count the mean of the two middle values: {1, 3, 4, 9} gives 3.5. Because runs
// is at least 1, the vector is never empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Returns the first three fields of /proc/loadavg, which are the 1, 5 and 15 minute averages.
// Printing them before and after shows whether other load disturbed the timings.
std::string LoadAverage() {
    std::ifstream stream("/proc/loadavg");
    std::string one, five, fifteen;
    stream >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT MET";
}

// A file that fails to open also leaves the stream failed, so both an open failure and a write
// failure throw.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Appends the value as four little-endian bytes. A negative value keeps its two's-complement bits,
// so -1 becomes FF FF FF FF.
void PutI32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    std::uint8_t word[4];
    StoreU32Le(word, static_cast<std::uint32_t>(value));
    bytes.insert(bytes.end(), word, word + 4);
}

// Patches of map 0 for a 6144 x 4096 map: kPatchedBlocks random land and
// statics blocks (a few listed twice), each statics block 0 to 10 records.
void WritePatches(const std::string& directory, std::uint32_t seed) {
    // A fixed seed gives the same patch files every time the benchmark runs.
    std::mt19937 random(seed);
    const auto blocks = static_cast<std::uint32_t>(kClassicGeometry.BlockCount());
    std::vector<std::uint8_t> landList, landData, staticsList, staticsIndex, staticsData;
    for (int k = 0; k < kPatchedBlocks; ++k) {
        // The k-th entry of the land list pairs with the k-th kMapBlockBytes chunk of landData,
        // because both are appended in the same iteration.
        PutI32(landList, static_cast<std::int32_t>(random() % blocks));
        for (int b = 0; b < kMapBlockBytes; ++b) {
            landData.push_back(static_cast<std::uint8_t>(random()));
        }
        PutI32(staticsList, static_cast<std::int32_t>(random() % blocks));
        const int records = int(random() % 11);
        // Each index entry has three int32 values: the offset into staticsData before this block's
        // records are appended (kNoStatics when there are none), the length in bytes (4 records
        // give 4 * kStaticRecordBytes), and a zero.
        PutI32(staticsIndex, records == 0 ? kNoStatics : std::int32_t(staticsData.size()));
        PutI32(staticsIndex, records * kStaticRecordBytes);
        PutI32(staticsIndex, 0);
        for (int r = 0; r < records; ++r) {
            // The graphic is stored as a low byte and a high byte below 0x40. Then come the x and
            // y inside the block (0 to 7), an altitude byte, and two zero bytes.
            const std::uint8_t record[kStaticRecordBytes] = {
                static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() % 0x40),
                static_cast<std::uint8_t>(random() % 8), static_cast<std::uint8_t>(random() % 8),
                static_cast<std::uint8_t>(random()), 0, 0};
            staticsData.insert(staticsData.end(), record, record + kStaticRecordBytes);
        }
    }
    // The five patch files go into the world directory beside the files MakeBenchWorld wrote
    // there, which is the directory passed to apply-patches as --world.
    WriteFile(directory + "/mapdifl0.mul", landList);
    WriteFile(directory + "/mapdif0.mul", landData);
    WriteFile(directory + "/stadifl0.mul", staticsList);
    WriteFile(directory + "/stadifi0.mul", staticsIndex);
    WriteFile(directory + "/stadif0.mul", staticsData);
}

// Options are read in pairs, and an unknown option is skipped together with its value. A --runs
// value that is not a number reads as 0 and is raised to 1.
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
    if (cli.empty() || directory.empty()) {
        std::fprintf(stderr,
                     "usage: kestrel-patches-bench --cli KESTREL_CLI --dir SCRATCH_DIR "
                     "[--runs N]\n");
        return 2;
    }
    // The command's journals are kept under the scratch directory, so the freeze loop can delete
    // them between runs.
    const std::string journals = directory + "/patches-state";
    ::setenv("XDG_STATE_HOME", journals.c_str(), 1);
    std::printf("Kestrel patches and freeze benchmark: %d runs of each, medians\n", runs);
    std::printf("load average before: %s (machine has %ld cores)\n", LoadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
    const std::string worldDir = directory + "/patched-world";
    std::filesystem::create_directories(worldDir);
    const BenchWorld world = MakeBenchWorld(worldDir, 20261212);
    // The patches are written after the world, with their own seed, so the two stay independent of
    // each other.
    WritePatches(worldDir, 7);
    // Flushes the freshly written world, so the first timed run does not also pay for writing it
    // back to disk.
    Spawn({"sync"});

    // 1. apply-patches into new files, with their sync, against cp + sync.
    const std::string out = directory + "/patched-out";
    const std::string cpOut = directory + "/patched-cp";
    std::vector<double> apply, cp;
    for (int run = 0; run < runs; ++run) {
        // The output directory is emptied every run, so apply-patches always writes new files
        // instead of overwriting existing ones.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const Run applied =
            Spawn({cli, "apply-patches", "--world", worldDir, "--facet", "0", "--to", out});
        // sync is given only the written files, so the flush time covers just what this run
        // produced. That time is added to the apply-patches time.
        const Run flushed = Spawn({"sync", out + "/map0.mul", out + "/staidx0.mul",
                                   out + "/statics0.mul"});
        apply.push_back(applied.seconds + flushed.seconds);
        std::filesystem::remove_all(cpOut);
        std::filesystem::create_directories(cpOut);
        // The reference writes the same three world files unchanged and then flushes them the same
        // way. The ratio therefore compares against pure copying.
        const Run copied = Spawn({"cp", world.mapPath, world.staticsIndexPath,
                                  world.staticsDataPath, cpOut});
        const Run copiedFlush = Spawn({"sync", cpOut + "/map0.mul", cpOut + "/staidx0.mul",
                                       cpOut + "/statics0.mul"});
        cp.push_back(copied.seconds + copiedFlush.seconds);
    }
    std::filesystem::remove_all(out);
    std::filesystem::remove_all(cpOut);

    // 2. freeze of a whole-map script against copy-statics of the same map.
    const std::string items = directory + "/whole-map.wsc";
    // clang-format off
    const std::vector<std::string> exportCommand = {
        cli, "copy-statics", "--statics-index", world.staticsIndexPath,
        "--statics-data", world.staticsDataPath, "--items", items,
        "--min-x", "0", "--max-x", "6143", "--min-y", "0", "--max-y", "4095"};
    // Both commands cover x from 0 to 6143 and y from 0 to 4095 inclusive, which is the whole 6144
    // x 4096 map.
    const std::vector<std::string> freezeCommand = {
        cli, "freeze", "--items", items, "--to", worldDir,
        "--min-x", "0", "--max-x", "6143", "--min-y", "0", "--max-y", "4095"};
    // clang-format on
    std::vector<double> exported, frozen;
    double freezePeak = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run exports the script first, so freeze always reads a script written in the same
        // run.
        exported.push_back(Spawn(exportCommand).seconds);
        const Run freeze = Spawn(freezeCommand);
        frozen.push_back(freeze.seconds);
        // The peak memory reported is the highest over all runs, not a median.
        freezePeak = std::max(freezePeak, freeze.peakMiB);
        std::filesystem::remove_all(journals);  // the history is not what is timed
    }
    // The size is read from the script the last run wrote, before that script is deleted.
    const std::uintmax_t itemsBytes = std::filesystem::file_size(items);
    std::filesystem::remove(items);

    std::printf("\n%-46s %9s %9s %7s  %s\n", "", "kestrel", "reference", "ratio", "target");
    const double applyRatio = Median(apply) / Median(cp);
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "1. apply-patches (10,000 blocks) vs cp+sync", Median(apply), Median(cp),
                applyRatio, kApplyRatioTarget, Verdict(applyRatio <= kApplyRatioTarget));
    const double freezeRatio = Median(frozen) / Median(exported);
    std::printf("%-46s %8.3fs %8.3fs %6.2fx  <= %.1fx: %s\n",
                "2. freeze whole map vs copy-statics", Median(frozen), Median(exported),
                freezeRatio, kFreezeRatioTarget, Verdict(freezeRatio <= kFreezeRatioTarget));
    std::printf("   script of %ju items, %ju bytes; peak RSS of freeze %.1f MiB\n",
                std::uintmax_t(world.items), itemsBytes, freezePeak);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}

}  // namespace
}  // namespace kestrel::bench

// An exception from any step prints its message and exits with 1. A usage error exits with 2
// instead.
int main(int argc, char** argv) {
    try {
        return kestrel::bench::Main(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kestrel-patches-bench: %s\n", failure.what());
        return 1;
    }
}
