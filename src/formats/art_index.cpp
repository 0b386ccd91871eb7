/*
 * Builds ArtIndex presence tables, either from artidx.mul checked against the length of art.mul or
 * from the table of an artLegacyMUL.uop, and counts the land tiles and items that have art.
 */
#include "formats/art_index.h"

#include <cstdio>

#include "formats/lookup3.h"
#include "formats/uop_file.h"
#include "io/byte_order.h"
#include "io/byte_source.h"
#include "io/file_bytes.h"
#include "io/file_exception.h"

namespace kestrel {

std::string UopArtEntryName(std::uint32_t entry) {
    char name[48];
    // %08u pads the number with zeros to 8 digits: entry 16384 becomes
    // "build/artlegacymul/00016384.tga".
    std::snprintf(name, sizeof name, "build/artlegacymul/%08u.tga", entry);
    return name;
}

ArtIndex ArtIndex::ReadMul(const std::string& indexPath, const std::string& dataPath) {
    const std::vector<std::uint8_t> index = ReadFileBytes(indexPath);
    ReadOnlyFileSource data(dataPath);
    if (!data.IsOpen()) {
        // Read it the usual way for the message that names the cause.
        ReadFileBytes(dataPath);
    }
    // Only the length of art.mul is needed; its bytes are never read.
    const std::uint64_t dataLength = data.Length();
    ArtIndex art;
    // A partial entry at the end is ignored: an index of 30 bytes gives 2 entries.
    art.present.resize(index.size() / kArtIndexEntryBytes);
    for (std::size_t n = 0; n < art.present.size(); ++n) {
        const std::uint8_t* entry = index.data() + n * kArtIndexEntryBytes;
        const std::int32_t offset = LoadI32Le(entry);
        const std::int32_t length = LoadI32Le(entry + 4);
        // The sum is taken in 64 bits so that it cannot overflow. With offset 100, length 50 and
        // an art.mul of 120 bytes, 150 exceeds 120, so the entry has no art.
        art.present[n] = offset >= 0 && length > 0 &&
                         std::uint64_t(offset) + std::uint64_t(length) <= dataLength;
    }
    return art;
}

ArtIndex ArtIndex::ReadUop(const std::string& path, std::uint32_t entries) {
    ReadOnlyFileSource source(path);
    if (!source.IsOpen()) {
        ReadFileBytes(path);  // throws, naming the cause
    }
    const UopTable table = UopTable::Read(source, path);
    ArtIndex art;
    art.present.resize(entries);
    // Each entry name is hashed and looked up in the table; an entry present with 0 stored bytes
    // counts as having no art.
    for (std::uint32_t n = 0; n < entries; ++n) {
        const UopEntry* entry = table.Find(UopNameHash(UopArtEntryName(n)));
        art.present[n] = entry != nullptr && entry->compressedSize > 0;
    }
    return art;
}

std::uint32_t ArtIndex::LandWithArt(std::uint32_t count) const {
    std::uint32_t with = 0;
    // A count above kArtItemBase adds nothing for ids at or beyond it, since LandHas rejects them.
    for (std::uint32_t id = 0; id < count; ++id) {
        with += LandHas(id) ? 1u : 0u;
    }
    return with;
}

std::uint32_t ArtIndex::ItemsWithArt(std::uint32_t count) const {
    std::uint32_t with = 0;
    for (std::uint32_t id = 0; id < count; ++id) {
        with += ItemHas(id) ? 1u : 0u;
    }
    return with;
}

}  // namespace kestrel
