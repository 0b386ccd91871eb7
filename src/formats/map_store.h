#pragma once

// A map file in either container, seen through its logical .mul layout: block
// n of the map at byte n * 196, whatever file holds it. A .mul map is that
// layout itself; a mapNLegacyMUL.uop holds it in entries of 4096 blocks,
// which are read and written in place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/binary_file.h"
#include "io/byte_range.h"
#include "io/checksums.h"
#include "formats/file_detection.h"
#include "formats/map_geometry.h"
#include "formats/map_patches.h"
#include "formats/uop_file.h"

namespace kestrel {

struct MapStoreOptions {
    // The map's size, instead of the size told from the file.
    std::optional<MapGeometry> geometry;
    // Opens the file read-only under a shared lock (BinaryFile's
    // ReadOnlyShared); Write and Flush then throw FileException.
    bool readOnly = false;
};

class MapStore {
public:
    MapStore() = default;
    // Brings the checksums of a file still held up to date and closes it,
    // ignoring any failure.
    ~MapStore();
    MapStore(const MapStore&) = delete;
    MapStore& operator=(const MapStore&) = delete;

    // Opens the map at path for reading and writing (only reading with
    // options.readOnly), held under the lock of BinaryFile. Its size is
    // options.geometry if given, else what the file tells (see DetectMap); a
    // file of no known size is taken as 6144 x 4096.
    // Returns false when the file cannot be opened (missing, denied, open
    // elsewhere, or a pipe, device or socket: BinaryFile::OpenRegular), without
    // throwing. Throws ClientFileError naming the file as given for a damaged .uop, a .uop whose map is
    // stored compressed, or a .mul whose length fits two facets when neither
    // options.geometry nor the file name tells which (the file is then not
    // held); FileException when reading the table fails.
    bool Open(const std::string& path, const MapStoreOptions& options = {});

    bool IsOpen() const noexcept { return file.IsOpen(); }
    const std::string& FullPath() const noexcept { return file.FullPath(); }
    MapContainer Container() const noexcept { return container; }
    const MapGeometry& Geometry() const noexcept { return geometry; }
    // The map number of a .uop's entry names, or of the file name.
    std::optional<int> MapNumber() const noexcept { return mapNumber; }

    // The map's logical length in bytes: a .mul's file length (grown by
    // writes past its end), a .uop's map entries' sizes summed.
    std::uint64_t Length() const noexcept { return length; }

    // Reads up to count bytes at logical offset; returns how many were read,
    // fewer only at the end of the map. With patches to read through (see
    // ReadThroughPatches), their land blocks are laid over the bytes read.
    // Throws FileException when the system refuses.
    std::size_t Read(std::uint64_t offset, void* buffer, std::size_t count);

    // The same, always the bytes the file stores, patches or not: for the
    // destination side of a copy within one map read through patches.
    std::size_t ReadStored(std::uint64_t offset, void* buffer, std::size_t count);

    // Makes Read show the map as its patches leave it (patches of this map's
    // geometry), without changing the file; null shows the stored map again.
    // Never throws.
    void ReadThroughPatches(std::shared_ptr<const MapPatches> patches) noexcept {
        landPatches = std::move(patches);
    }
    const MapPatches* Patches() const noexcept { return landPatches.get(); }

    // Writes count bytes at logical offset. A .mul grows to hold them; in a
    // .uop they must lie inside the map's entries, else FileException (past
    // the end) is thrown before anything is written. Throws FileException
    // when a write fails.
    void Write(std::uint64_t offset, const void* buffer, std::size_t count);

    // Updates the stored Adler-32 of every .uop entry written since the last
    // flush whose stored value is not zero (zero stands for "not kept").
    // Throws FileException when reading or writing fails.
    void Flush();

    // The byte ranges of the underlying file that Write(logicalOffset, ...)
    // of length bytes, and the Flush or Close after it, may change, in file
    // order within each entry: for a .mul the range itself; for a .uop the
    // stored bytes in each entry touched plus the 4-byte Adler-32 field of
    // the entry record of each touched entry whose checksum is kept (not 0).
    // Logical bytes past a .uop map's end are left out (Write refuses them).
    // Never throws.
    std::vector<ByteRange> PhysicalRanges(std::uint64_t logicalOffset,
                                              std::uint64_t length) const;

    // The open file that holds the map, e.g. to protect its bytes in a
    // Transaction before writing. Reading or writing it directly bypasses the
    // checksum upkeep of a .uop.
    BinaryFile& File() noexcept { return file; }

    // Flushes and releases the file; it is released even when that fails,
    // which throws FileException.
    void Close();

private:
    void Release() noexcept;

    BinaryFile file;
    MapContainer container = MapContainer::Mul;
    MapGeometry geometry = kClassicGeometry;
    std::optional<int> mapNumber;
    std::uint64_t length = 0;
    std::shared_ptr<const MapPatches> landPatches;  // laid over what Read reads
    // A .uop entry's Adler-32 over its bytes from the start up to `end`, kept
    // while the entry is written front to back (as a copy does), so that the
    // flush need not read those bytes back.
    struct ChecksumPrefix {
        bool valid = true;
        std::uint64_t end = 0;
        std::uint32_t adler = kAdler32Start;
    };
    void ExtendPrefix(std::size_t index, std::uint64_t within, const std::uint8_t* bytes,
                      std::size_t count);

    std::vector<UopEntry> entries;         // .uop: the map's entries in block order
    std::vector<bool> written;             // .uop: entries written since the last flush
    std::vector<ChecksumPrefix> prefixes;  // .uop: per entry
};

}  // namespace kestrel
