/*
 * Presents a map file, .mul or .uop, as one logical .mul byte range. A .mul is read and written
 * directly. In a .uop, a logical offset divided by kEntryBytes picks the entry, and the remainder
 * is added to that entry's stored offset. Writes to a .uop mark their entries; for entries whose
 * stored Adler-32 is kept (not 0), ExtendPrefix keeps a running checksum of the bytes written
 * front to back. Flush then reads back only the rest and rewrites the checksum field. Open must
 * come first, and Close or the destructor flushes.
 */
#include "formats/map_store.h"

#include <algorithm>
#include <array>

#include "io/byte_order.h"
#include "io/byte_source.h"
#include "io/checksums.h"
#include "io/client_file_error.h"
#include "io/file_exception.h"
#include "formats/map_file.h"

namespace kestrel {

namespace {

// Logical bytes of one .uop entry. With 4096 blocks of 196 bytes this is 802816, so logical offset
// 1000000 is entry 1, at 197184 within it.
constexpr std::uint64_t kEntryBytes =
    static_cast<std::uint64_t>(kUopMapBlocksPerEntry) * kMapBlockBytes;
// Flush reads the unchecksummed rest of an entry in chunks of this size; the chunk buffer is sized
// only when something is left to read.
constexpr std::size_t kChecksumChunkBytes = 256 * 1024;
// A write this close after an entry's checksummed prefix pulls the bytes in
// between into the prefix (a copy skips the 4-byte header of the first block
// of each block column).
constexpr std::uint64_t kPrefixGapBytes = 64 * 1024;

// Joins the sizes as "A", "A and B" or "A, B and C", each followed by its facet name in
// parentheses when FacetName gives one.
std::string DescribeCandidates(const std::vector<MapGeometry>& candidates) {
    std::string text;
    for (std::size_t at = 0; at < candidates.size(); ++at) {
        text += at == 0 ? "" : (at + 1 == candidates.size() ? " and " : ", ");
        text += FormatMapSize(candidates[at]);
        const std::string facet = FacetName(candidates[at], std::nullopt);
        if (!facet.empty()) {
            text += " (" + facet + ")";
        }
    }
    return text;
}

}  // namespace

// Flushes only a file still open, and swallows any failure.
MapStore::~MapStore() {
    if (file.IsOpen()) {
        try {
            Flush();
        } catch (...) {
            // A destructor cannot report; Close() is the way to learn of it.
        }
    }
}

// A store already holding a file returns false and keeps that file.
bool MapStore::Open(const std::string& path, const MapStoreOptions& options) {
    // Client files only: a pipe or device could make the reads wait for ever
    // or the writes vanish.
    if (file.IsOpen() ||
        !file.OpenRegular(path, options.readOnly ? BinaryFile::Mode::ReadOnlyShared
                                                 : BinaryFile::Mode::ReadWriteExisting)) {
        return false;
    }
    try {
        BinaryFileSource source(file);
        const std::optional<int> named = MapNumberFromFileName(path);
        // Cleared so that a .mul opened after a .uop keeps no entries, flags or prefixes from it.
        entries.clear();
        written.clear();
        prefixes.clear();
        // A file of no length (a pipe or device too) is no .uop: reading it
        // could wait forever.
        if (file.Length() >= sizeof(kUopMagic) && HasUopMagic(source)) {
            const UopTable table = UopTable::Read(source, path);
            UopMapEntries map = FindUopMapEntries(table, named, path);
            container = MapContainer::Uop;
            mapNumber = map.mapNumber;
            length = map.bytes;
            entries = std::move(map.entries);
            // written and prefixes run parallel to entries, one slot per entry index.
            written.assign(entries.size(), false);
            prefixes.assign(entries.size(), ChecksumPrefix{});
        } else {
            container = MapContainer::Mul;
            mapNumber = named;
            length = file.Length();
        }
        if (options.geometry) {
            geometry = *options.geometry;
        } else {
            // Size detection uses the logical length (for a .uop, its entries' sizes summed) and
            // the map number.
            const FileDetection detection = MatchMulMapSize(length, mapNumber);
            if (detection.match == SizeMatch::Ambiguous) {
                throw ClientFileError(path, "its length of " +
                                      std::to_string(length) + " bytes fits maps of " +
                                      DescribeCandidates(detection.candidates) +
                                      ", and the file name does not tell which; give the size.");
            }
            geometry = detection.geometry;
        }
    } catch (...) {
        Release();
        throw;
    }
    return true;
}

std::size_t MapStore::Read(std::uint64_t offset, void* buffer, std::size_t count) {
    const std::size_t got = ReadStored(offset, buffer, count);
    // Patches are laid only over the got bytes actually read, so a short read leaves the rest of
    // the buffer untouched.
    if (landPatches) {
        LayLandPatches(*landPatches, offset, static_cast<std::uint8_t*>(buffer), got);
    }
    return got;
}

std::size_t MapStore::ReadStored(std::uint64_t offset, void* buffer, std::size_t count) {
    if (container == MapContainer::Mul) {
        file.Seek(static_cast<std::int64_t>(offset));
        return file.Read(buffer, count);
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t delivered = 0;
    // Each pass stops at the end of the current entry's stored bytes, so a read spanning entries
    // is split into one file read per entry.
    while (delivered < count && offset < length) {
        const UopEntry& entry = entries[static_cast<std::size_t>(offset / kEntryBytes)];
        const std::uint64_t within = offset % kEntryBytes;
        const std::size_t part = static_cast<std::size_t>(
            std::min<std::uint64_t>(count - delivered, entry.compressedSize - within));
        file.Seek(static_cast<std::int64_t>(entry.StoredOffset() + within));
        const std::size_t got = file.Read(bytes + delivered, part);
        delivered += got;
        offset += got;
        // A short file read ends the loop, and the count delivered so far is returned.
        if (got < part) {
            break;
        }
    }
    return delivered;
}

void MapStore::Write(std::uint64_t offset, const void* buffer, std::size_t count) {
    if (container == MapContainer::Mul) {
        file.Seek(static_cast<std::int64_t>(offset));
        file.Write(buffer, count);
        // Writing past the end of a .mul grows the logical length to offset + count.
        length = std::max(length, offset + count);
        return;
    }
    // Written as count > length - offset so that offset + count cannot overflow, and checked
    // before any byte is written.
    if (offset > length || count > length - offset) {
        throw FileException(FileErrorCause::EndOfFile, file.FullPath());
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const auto index = static_cast<std::size_t>(offset / kEntryBytes);
        const UopEntry& entry = entries[index];
        const std::uint64_t within = offset % kEntryBytes;
        const std::size_t part = static_cast<std::size_t>(
            std::min<std::uint64_t>(count - done, entry.compressedSize - within));
        file.Seek(static_cast<std::int64_t>(entry.StoredOffset() + within));
        // Marked before writing, so even a write that fails part way makes Flush recompute this
        // entry's checksum.
        written[index] = true;
        // A stored checksum of 0 is not kept, so no prefix is tracked for that entry.
        if (entry.adler32 == 0) {
            file.Write(bytes + done, part);
        } else {
            // The file is already positioned at the write's place, which ExtendPrefix relies on.
            ExtendPrefix(index, within, bytes + done, part);
        }
        done += part;
        offset += part;
    }
}

std::vector<ByteRange> MapStore::PhysicalRanges(std::uint64_t logicalOffset,
                                                    std::uint64_t count) const {
    std::vector<ByteRange> ranges;
    if (count == 0) {
        return ranges;
    }
    if (container == MapContainer::Mul) {
        ranges.push_back({logicalOffset, count});
        return ranges;
    }
    std::uint64_t offset = logicalOffset;
    // Clipped to the logical length, matching Write, which refuses bytes past it.
    const std::uint64_t end = std::min(length, logicalOffset + count);
    while (offset < end) {
        const auto index = static_cast<std::size_t>(offset / kEntryBytes);
        const UopEntry& entry = entries[index];
        const std::uint64_t within = offset % kEntryBytes;
        const std::uint64_t part =
            std::min<std::uint64_t>(end - offset, entry.compressedSize - within);
        ranges.push_back({entry.StoredOffset() + within, part});
        // For each piece of an entry whose checksum is kept, the 4-byte Adler-32 field that Flush
        // may rewrite is added.
        if (entry.adler32 != 0) {
            ranges.push_back({entry.recordOffset + kUopEntryAdlerOffset, sizeof(std::uint32_t)});
        }
        offset += part;
    }
    return ranges;
}

// Writes part bytes at within of entry index (the file is at its place) and
// keeps the entry's checksummed prefix: a write just after it, or a little
// after it, extends it (reading the bytes in between); a write inside it
// spoils it.
void MapStore::ExtendPrefix(std::size_t index, std::uint64_t within, const std::uint8_t* bytes,
                            std::size_t count) {
    ChecksumPrefix& prefix = prefixes[index];
    // For example, with the prefix ending at 1000, a write at 1500 extends it: the 500 bytes in
    // between are read and folded in first. A write at 800 spoils the prefix.
    const bool extends =
        prefix.valid && within >= prefix.end && within - prefix.end <= kPrefixGapBytes;
    // A write starting at or after the end but too far past it leaves the prefix valid, since the
    // bytes up to end are unchanged and a later write may still extend it.
    if (!extends && within < prefix.end) {
        prefix.valid = false;
    }
    if (!extends) {
        file.Write(bytes, count);
        return;
    }
    if (within > prefix.end) {
        std::vector<std::uint8_t> gap(static_cast<std::size_t>(within - prefix.end));
        file.Seek(static_cast<std::int64_t>(entries[index].StoredOffset() + prefix.end));
        // The gap must already be stored; a short read means the entry is shorter than expected.
        if (file.Read(gap.data(), gap.size()) != gap.size()) {
            throw FileException(FileErrorCause::EndOfFile, file.FullPath());
        }
        prefix.adler = Adler32(prefix.adler, gap.data(), gap.size());
        prefix.end = within;
        // Returns to the write's place after the gap read.
        file.Seek(static_cast<std::int64_t>(entries[index].StoredOffset() + within));
    }
    // Spoilt first, so that a write that fails part way leaves no wrong prefix.
    prefix.valid = false;
    file.Write(bytes, count);
    prefix.adler = Adler32(prefix.adler, bytes, count);
    prefix.end = within + count;
    prefix.valid = true;
}

// For each marked entry whose checksum is kept, checksumming starts from a valid prefix (its value
// and end) or from kAdler32Start at 0. The rest up to compressedSize is read in chunks. The 4-byte
// little-endian field is rewritten only when the value differs. If a prefix already covers the
// whole entry, nothing is read.
void MapStore::Flush() {
    std::vector<std::uint8_t> chunk;
    for (std::size_t index = 0; index < written.size(); ++index) {
        UopEntry& entry = entries[index];
        if (!written[index] || entry.adler32 == 0) {
            continue;
        }
        ChecksumPrefix& prefix = prefixes[index];
        std::uint32_t checksum = prefix.valid ? prefix.adler : kAdler32Start;
        const std::uint64_t from = prefix.valid ? prefix.end : 0;
        if (from < entry.compressedSize) {
            chunk.resize(kChecksumChunkBytes);
        }
        for (std::uint64_t at = from; at < entry.compressedSize;) {
            const std::size_t part = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk.size(), entry.compressedSize - at));
            file.Seek(static_cast<std::int64_t>(entry.StoredOffset() + at));
            if (file.Read(chunk.data(), part) != part) {
                throw FileException(FileErrorCause::EndOfFile, file.FullPath());
            }
            checksum = Adler32(checksum, chunk.data(), part);
            at += part;
        }
        const auto value = static_cast<std::uint32_t>(checksum);
        if (value != entry.adler32) {
            std::array<std::uint8_t, 4> stored{};
            StoreU32Le(stored.data(), value);
            file.Seek(static_cast<std::int64_t>(entry.recordOffset + kUopEntryAdlerOffset));
            file.Write(stored.data(), stored.size());
            // The in-memory copy is updated so that a later flush compares against the value now
            // stored.
            entry.adler32 = value;
        }
        // Each entry is cleared as soon as it is done, so a failure later in the loop leaves only
        // the remaining entries marked. The reset prefix (valid, end 0) lets the next
        // front-to-back writes build a fresh one.
        written[index] = false;
        prefix = ChecksumPrefix{};
    }
}

void MapStore::Close() {
    if (!file.IsOpen()) {
        return;
    }
    try {
        // If Flush fails, the file is still released and the failure is rethrown.
        Flush();
    } catch (...) {
        Release();
        throw;
    }
    file.Close();
}

// Used on failure paths only, where a second error from closing would hide the first.
void MapStore::Release() noexcept {
    try {
        file.Close();
    } catch (...) {
        // The failure being reported matters more than this one.
    }
}

}  // namespace kestrel
