#pragma once

// A source world read as an older client shows it: its land and statics with
// the patches found beside its files laid in, in memory only. Copy Map,
// Copy Statics, the transplant and the drawing read their source through it;
// the source's files are never written.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "formats/map_geometry.h"
#include "formats/map_patches.h"
#include "io/byte_source.h"
#include "io/large_buffer.h"
#include "operations/patches/apply_patches.h"

namespace kestrel {

// The patches of the map that sourceFile (its mapN, staidxN or staticsN
// file) belongs to: patches N, found in the same folder (names in any case),
// read for a map of geometry. Throws ApplyPatchesError, with the messages
// apply-patches gives, when the file's name tells no map number, the folder
// holds neither list of patches N, or the patches are damaged (naming the
// file and entry; "Nothing was written." ends the message); std::bad_alloc.
std::shared_ptr<const MapPatches> ReadSourcePatches(const std::filesystem::path& sourceFile,
                                                    const MapGeometry& geometry);

// A statics pair as patches leave it, in memory: index with every patched
// block's entry pointing at its records, data the base's followed by the
// patched records. Throws ApplyPatchesError when the data would pass the
// 2 GiB a lookup reaches; std::bad_alloc.
struct PatchedStaticsBytes {
    LargeVector<std::uint8_t> index;
    LargeVector<std::uint8_t> data;
};
PatchedStaticsBytes PatchStaticsBytes(std::span<const std::uint8_t> index,
                                      std::span<const std::uint8_t> data,
                                      const MapPatches& patches);

// A statics pair read through patches without reading it whole: the index
// is read into memory and patched, the data is the file followed by the
// patched records. Index() and Data() read as the patched files would.
class PatchedStaticsSource {
public:
    // Reads the whole index from index; keeps data (which must outlive this)
    // for reading. Throws FileException when a read fails; ApplyPatchesError
    // as PatchStatics; std::bad_alloc.
    PatchedStaticsSource(ByteSource& index, ByteSource& data, const MapPatches& patches);
    PatchedStaticsSource(const PatchedStaticsSource&) = delete;
    PatchedStaticsSource& operator=(const PatchedStaticsSource&) = delete;

    ByteSource& Index() { return indexSource; }
    ByteSource& Data() { return dataSource; }

private:
    PatchedStatics statics;
    MemorySource indexSource;
    AppendedSource dataSource;
};

}  // namespace kestrel
