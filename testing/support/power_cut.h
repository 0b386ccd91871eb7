#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "io/binary_file.h"

namespace kestrel::test {

// Records, through BinaryFile's event seam, every write, truncation, sync,
// creation, rename and removal of the files under a root directory while it is
// installed, and afterwards rebuilds the files as a power cut at any sync point
// of what was recorded could have left them.
//
// The model is that of a disk with a page cache: a file's bytes are durable
// once the file was synced, its name (created, renamed, removed) once its
// directory was. At a power cut, each write since its file's last sync is
// dropped, kept, or kept in part (any of its 512-byte sectors), a truncation is
// kept or dropped, and what is kept lands in the order written or in a
// shuffled one; each name change (a file or directory made, a file renamed or
// removed) since its directory's last sync is kept or dropped. A file whose
// name did not survive, or that lies in a made directory whose name did not,
// is gone. Directories that existed when recording began are durable.
class PowerCutRecorder {
public:
    // Takes every file under root as durable as it is now, and starts
    // recording. Only one recorder (or fault hook user of the event seam) may
    // be installed at a time.
    explicit PowerCutRecorder(std::filesystem::path root);
    ~PowerCutRecorder();
    PowerCutRecorder(const PowerCutRecorder&) = delete;
    PowerCutRecorder& operator=(const PowerCutRecorder&) = delete;

    // Stops recording (the destructor does it too).
    void Stop();

    // The places a power cut is tried at: just before each sync that was
    // recorded (of a file or a directory), and after the last call.
    std::size_t CutPoints() const { return syncEvents.size() + 1; }
    // What the sync at point is, for messages ("after the last call" for the
    // last point).
    std::string DescribePoint(std::size_t point) const;

    // Rewrites the files under root as a power cut just before cut point
    // could leave them, the choices drawn from random; variant 0 drops
    // everything not durable and variant 1 keeps all of it in order, others
    // draw. Files that keep their name are rewritten in place (their device
    // and inode stay), others are created; files that the cut loses are
    // removed. Throws std::runtime_error when a file cannot be written.
    void Rebuild(std::size_t point, int variant, std::mt19937& random) const;

private:
    struct Event {
        seam::FileCall call = seam::FileCall::Open;
        std::string path;
        std::string newPath;
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> data;
        bool directory = false;
    };

    static void Observe(void* context, const seam::FileEvent& event);

    std::filesystem::path root;
    std::map<std::string, std::vector<std::uint8_t>> initial;  // path -> contents
    std::map<std::string, BinaryFile::Identity> identities;    // of the initial files
    std::vector<Event> events;
    std::vector<std::size_t> syncEvents;  // indices into events
    bool recording = false;
};

}  // namespace kestrel::test
