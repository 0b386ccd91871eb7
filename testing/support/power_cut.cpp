/*
 * Snapshots every file under a root, records the file calls made under it through a process-wide
 * observer, and replays part of that record to rewrite the files as a power cut could leave them.
 * The constructor reads each file's bytes, device and inode before installing Observe with the
 * recorder as context. Stop or the destructor removes the observer, so the recorder must stay
 * alive while it is installed. Observe appends each call under root to events and notes the index
 * of every sync. Rebuild starts from the snapshot each time, so it can be called for any point and
 * variant in turn: it replays the calls before the chosen sync, draws which unsynced name changes
 * and bytes survive, then removes lost files and directories and writes the rest.
 */
#include "support/power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>

namespace kestrel::test {

namespace fs = std::filesystem;
using seam::FileCall;

namespace {

// The unit a disk writes whole: a write kept in part keeps whole sectors.
constexpr std::uint64_t kSectorBytes = 512;

// Made absolute and normalised without trailing slashes, so root, directory entries and event
// paths compare as plain strings: "/tmp/a/" becomes "/tmp/a"; a lone "/" is kept.
std::string Normal(const fs::path& path) {
    std::string text = fs::absolute(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string ParentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// The separator check keeps out a sibling with a longer name: "/tmp/ab" is not under "/tmp/a".
bool Under(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// Device and inode come from stat; an absent or unreadable path gives nullopt.
std::optional<BinaryFile::Identity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return BinaryFile::Identity{static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)};
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes into the file at path, which is rewritten in place when
// inPlace (keeping its device and inode) and created anew otherwise.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool inPlace) {
    // Removing first gives the new file a fresh inode; a missing file is no error here.
    if (!inPlace) {
        std::error_code ignored;
        fs::remove(path, ignored);
        fs::create_directories(fs::path(path).parent_path());
    }
    // There is no O_TRUNC, so an in-place rewrite keeps the inode; the old tail is cut by
    // ftruncate below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path);
    }
    std::size_t done = 0;
    // pwrite may write less than asked, so it loops at the advancing offset; a result of 0 is
    // taken as failure so the loop cannot spin.
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(done));
        if (put <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(put);
    }
    // The length is set after writing, so bytes past the new contents are cut; the file is closed
    // before any throw.
    const bool cut = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    ::close(fd);
    if (!cut) {
        throw std::runtime_error("cannot set the length of " + path);
    }
}

// One piece of a file's unsynced changes: bytes at offset, or a new length.
struct Piece {
    // When truncate is set, offset is the new length and data and count are unused.
    bool truncate = false;
    std::uint64_t offset = 0;
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;
};

void Apply(std::vector<std::uint8_t>& bytes, const Piece& piece) {
    // Growing through resize fills with zero bytes, as a truncation that lengthens a file would.
    if (piece.truncate) {
        bytes.resize(static_cast<std::size_t>(piece.offset));
        return;
    }
    const auto end = static_cast<std::size_t>(piece.offset) + piece.count;
    // A write past the end first grows the buffer with zeros: 10 bytes and 4 at offset 12 give 16,
    // with bytes 10 and 11 zero.
    if (bytes.size() < end) {
        bytes.resize(end);
    }
    std::memcpy(bytes.data() + piece.offset, piece.data, piece.count);
}

}  // namespace

PowerCutRecorder::PowerCutRecorder(fs::path rootPath) : root(Normal(rootPath)) {
    // Every regular file below root, subdirectories included, counts as durable as it is now.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            const std::string path = Normal(entry.path());
            initial[path] = ReadAll(path);
            if (const auto identity = IdentityOf(path)) {
                identities[path] = *identity;
            }
        }
    }
    // Installed only after the snapshot is taken; the recorder itself is the context Observe
    // receives.
    seam::SetFileEventObserver(&PowerCutRecorder::Observe, this);
    recording = true;
}

PowerCutRecorder::~PowerCutRecorder() {
    Stop();
}

void PowerCutRecorder::Stop() {
    // The flag makes a second Stop, or the destructor after Stop, do nothing.
    if (recording) {
        seam::SetFileEventObserver(nullptr, nullptr);
        recording = false;
    }
}

void PowerCutRecorder::Observe(void* context, const seam::FileEvent& event) {
    auto& self = *static_cast<PowerCutRecorder*>(context);
    const std::string rootText = self.root.string();
    // Calls outside root are not recorded at all.
    if (!Under(*event.path, rootText)) {
        return;
    }
    Event recorded;
    recorded.call = event.call;
    recorded.path = *event.path;
    recorded.offset = event.offset;
    recorded.directory = event.directory;
    if (event.newPath != nullptr) {
        recorded.newPath = *event.newPath;
    }
    if (event.call == FileCall::Write) {
        // The written bytes are copied so the record owns them.
        const auto* bytes = static_cast<const std::uint8_t*>(event.data);
        recorded.data.assign(bytes, bytes + event.count);
    }
    if (event.call == FileCall::Sync) {
        // The index is taken before the push, so it names this sync's own place in events.
        self.syncEvents.push_back(self.events.size());
    }
    self.events.push_back(std::move(recorded));
}

std::string PowerCutRecorder::DescribePoint(std::size_t point) const {
    // Example: with 3 syncs, point 0 reads "before sync 1 of 3 (...)" and point 3 is after the
    // last call.
    if (point >= syncEvents.size()) {
        return "after the last call";
    }
    const Event& sync = events[syncEvents[point]];
    return "before sync " + std::to_string(point + 1) + " of " + std::to_string(syncEvents.size()) +
           " (" + (sync.directory ? "directory " : "") + sync.path + ")";
}

void PowerCutRecorder::Rebuild(std::size_t point, int variant, std::mt19937& random) const {
    // Nodes stand for file contents apart from their names, so a rename points a new name at the
    // same node and a removal only drops a name.
    struct Node {
        std::vector<std::uint8_t> durable;
        std::vector<const Event*> pending;  // writes and truncations since the last sync
        std::optional<BinaryFile::Identity> identity;
    };
    struct NameChange {
        FileCall call = FileCall::Open;  // Open: created; Rename; Remove; MakeDirectory
        std::string path;
        std::string newPath;
        std::size_t node = 0;
    };
    std::vector<Node> nodes;
    std::map<std::string, std::size_t> current;  // names as the program saw them
    std::map<std::string, std::size_t> durable;  // names a power cut keeps for sure
    std::map<std::string, std::vector<NameChange>> pendingNames;  // by directory
    std::set<std::string> madeDirectories;    // directories the record created
    std::set<std::string> durableDirectories;  // those of them a cut keeps for sure
    for (const auto& [path, bytes] : initial) {
        Node node;
        node.durable = bytes;
        if (const auto found = identities.find(path); found != identities.end()) {
            node.identity = found->second;
        }
        // An initial file is both seen and durable under its path, pointing at the same node.
        current[path] = durable[path] = nodes.size();
        nodes.push_back(std::move(node));
    }
    // A call on a name that neither the snapshot nor the replayed events hold is a broken record,
    // not a cut outcome, so it throws.
    const auto nodeOf = [&](const std::string& path) {
        const auto found = current.find(path);
        if (found == current.end()) {
            throw std::logic_error("a call on " + path + ", which the record does not hold");
        }
        return found->second;
    };

    // The sync at point itself is not replayed, since the cut falls just before it; the last point
    // replays every event.
    const std::size_t limit = point < syncEvents.size() ? syncEvents[point] : events.size();
    for (std::size_t at = 0; at < limit; ++at) {
        const Event& event = events[at];
        switch (event.call) {
        case FileCall::Open:
            // Opening an existing name is taken as emptying it: the open is queued with the writes
            // and later counts as a truncation to 0.
            if (current.count(event.path) != 0) {
                nodes[current[event.path]].pending.push_back(&event);  // emptied
            } else {
                current[event.path] = nodes.size();
                // A new name gets an empty node, and the name stays pending in its parent
                // directory until that directory is synced.
                pendingNames[ParentOf(event.path)].push_back(
                    NameChange{FileCall::Open, event.path, {}, nodes.size()});
                nodes.emplace_back();
            }
            break;
        case FileCall::Write:
        case FileCall::Truncate:
            nodes[nodeOf(event.path)].pending.push_back(&event);
            break;
        case FileCall::Sync:
            if (event.directory) {
                // A directory sync makes its pending name changes durable in the order they were
                // made.
                for (const NameChange& change : pendingNames[event.path]) {
                    if (change.call == FileCall::MakeDirectory) {
                        durableDirectories.insert(change.path);
                    } else if (change.call == FileCall::Open) {
                        durable[change.path] = change.node;
                    } else if (change.call == FileCall::Rename) {
                        durable.erase(change.path);
                        durable[change.newPath] = change.node;
                    } else {
                        durable.erase(change.path);
                    }
                }
                pendingNames[event.path].clear();
            } else {
                Node& node = nodes[nodeOf(event.path)];
                // A file sync folds its pending writes and truncations into the durable bytes in
                // order, an open counting as a truncation to length 0.
                for (const Event* change : node.pending) {
                    Apply(node.durable,
                          change->call == FileCall::Write
                              ? Piece{false, change->offset, change->data.data(), change->data.size()}
                              : Piece{true, change->call == FileCall::Open ? 0 : change->offset});
                }
                node.pending.clear();
            }
            break;
        case FileCall::Rename: {
            const std::size_t node = nodeOf(event.path);
            current.erase(event.path);
            current[event.newPath] = node;
            // The change is filed under the parent of the old path, so a sync of that directory
            // makes it durable.
            pendingNames[ParentOf(event.path)].push_back(
                NameChange{FileCall::Rename, event.path, event.newPath, node});
            break;
        }
        case FileCall::Remove: {
            // The node stays; its bytes are just no longer reachable by this name.
            const std::size_t node = nodeOf(event.path);
            current.erase(event.path);
            pendingNames[ParentOf(event.path)].push_back(
                NameChange{FileCall::Remove, event.path, {}, node});
            break;
        }
        case FileCall::MakeDirectory:
            madeDirectories.insert(event.path);
            pendingNames[ParentOf(event.path)].push_back(
                NameChange{FileCall::MakeDirectory, event.path, {}, 0});
            break;
        default:
            break;
        }
    }

    // The cut: which unsynced name changes and bytes made it to the disk.
    std::bernoulli_distribution coin(0.5);
    // Variant 0 keeps nothing unsynced, variant 1 keeps everything, and the others toss a fair
    // coin per change.
    const auto keeps = [&] { return variant == 0 ? false : variant == 1 ? true : coin(random); };
    std::map<std::string, std::size_t> names = durable;
    std::set<std::string> directories = durableDirectories;
    for (const auto& [directory, changes] : pendingNames) {
        for (const NameChange& change : changes) {
            if (!keeps()) {
                continue;
            }
            if (change.call == FileCall::MakeDirectory) {
                directories.insert(change.path);
                continue;
            }
            const auto found = names.find(change.path);
            // A rename or removal applies only while the name still points at its node: if the
            // creation of a name was dropped, a later rename of it does nothing.
            const bool there = found != names.end() && found->second == change.node;
            if (change.call == FileCall::Open) {
                names[change.path] = change.node;
            } else if (change.call == FileCall::Rename && there) {
                names.erase(found);
                names[change.newPath] = change.node;
            } else if (change.call == FileCall::Remove && there) {
                names.erase(found);
            }
        }
    }
    // A name in a directory made during the record is lost with the directory.
    const auto reachable = [&](const std::string& path) {
        // Walks every ancestor below root; one made directory that was not kept hides the path.
        // Example: /r/d made but not kept loses /r/d/f.
        for (fs::path up = fs::path(path).parent_path(); up.string().size() > root.string().size();
             up = up.parent_path()) {
            if (madeDirectories.count(up.string()) != 0 && directories.count(up.string()) == 0) {
                return false;
            }
        }
        return true;
    };
    for (auto name = names.begin(); name != names.end();) {
        name = reachable(name->first) ? std::next(name) : names.erase(name);
    }
    std::uniform_int_distribution<int> howKept(0, 2);  // dropped, kept, kept in part
    std::map<std::string, std::pair<std::vector<std::uint8_t>, bool>> result;  // bytes, in place
    for (const auto& [path, index] : names) {
        const Node& node = nodes[index];
        std::vector<Piece> pieces;
        for (const Event* change : node.pending) {
            // 0 drops the change, 1 keeps it whole and 2 keeps a part; a truncation drawn as kept
            // in part is kept whole.
            const int how = variant == 0 ? 0 : variant == 1 ? 1 : howKept(random);
            if (how == 0) {
                continue;
            }
            if (change->call != FileCall::Write) {
                pieces.push_back(Piece{true, change->call == FileCall::Open ? 0 : change->offset});
                continue;
            }
            std::uint64_t at = change->offset;
            const std::uint64_t end = change->offset + change->data.size();
            while (at < end) {
                // A write is cut at sector boundaries: 100 bytes at offset 500 give pieces
                // 500..511 and 512..599, each kept on its own coin when how is 2.
                const std::uint64_t stop = std::min(end, (at / kSectorBytes + 1) * kSectorBytes);
                if (how == 1 || coin(random)) {
                    pieces.push_back(Piece{false, at, change->data.data() + (at - change->offset),
                                           static_cast<std::size_t>(stop - at)});
                }
                at = stop;
            }
        }
        // In half of the drawn runs, the kept pieces are applied out of order.
        if (variant > 1 && coin(random)) {
            std::shuffle(pieces.begin(), pieces.end(), random);
        }
        // Starts from the synced bytes, so only pending changes are drawn.
        std::vector<std::uint8_t> bytes = node.durable;
        for (const Piece& piece : pieces) {
            Apply(bytes, piece);
        }
        const std::optional<BinaryFile::Identity> onDisk = IdentityOf(path);
        // A file is rewritten in place only when its node began as an initial file and that same
        // device and inode is at the path now; new or replaced files are created anew.
        result[path] = {std::move(bytes), node.identity && onDisk && *onDisk == *node.identity};
    }

    // The files as the cut leaves them.
    std::set<std::string> present;
    // Files present now are listed first, so those the cut lost can be removed.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            present.insert(Normal(entry.path()));
        }
    }
    for (const std::string& path : present) {
        if (result.count(path) == 0) {
            fs::remove(path);
        }
    }
    for (const std::string& directory : madeDirectories) {
        // Checking a child name tests the directory itself and each made ancestor; a directory
        // that was made and lost, or that lies under one, goes with everything in it.
        if (!reachable(directory + "/x") || directories.count(directory) == 0) {
            fs::remove_all(directory);
        } else {
            fs::create_directories(directory);
        }
    }
    // Written last, after lost directories are removed; WriteFile recreates parent directories for
    // files not written in place.
    for (const auto& [path, contents] : result) {
        WriteFile(path, contents.first, contents.second);
    }
}

}  // namespace kestrel::test
