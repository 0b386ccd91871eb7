/*
 * Decodes tiledata.mul from its bytes into tables of land and item info. Parse picks the layout
 * from the file size alone. It uses TileDataLandBytes and TileDataItemGroupBytes to check that the
 * length splits into the land part plus whole item groups. It then walks one pointer through the
 * land groups and then the item groups, skipping each group header unread.
 */
#include "formats/tile_data.h"

#include <cstring>

#include "io/byte_order.h"
#include "io/client_file_error.h"
#include "io/file_bytes.h"

namespace kestrel {

namespace {

std::uint64_t LoadU64Le(const std::uint8_t* bytes) {
    return std::uint64_t{LoadU32Le(bytes)} | (std::uint64_t{LoadU32Le(bytes + 4)} << 32);
}

// The name ends at its first NUL, or after 20 bytes when it has none.
std::string EntryName(const std::uint8_t* bytes) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, kTileDataNameBytes));
}

}  // namespace

// Older: 512 * (4 + 32 * 26) = 428032 bytes; newer: 512 * (4 + 32 * 30) = 493568.
std::uint64_t TileDataLandBytes(TileDataLayout layout) {
    const std::uint32_t entry =
        layout == TileDataLayout::Newer ? kNewerLandEntryBytes : kOlderLandEntryBytes;
    return std::uint64_t{kTileDataLandGroups} *
           (kTileDataGroupHeaderBytes + std::uint64_t{kTileDataGroupEntries} * entry);
}

// Older: 4 + 32 * 37 = 1188 bytes; newer: 4 + 32 * 41 = 1316.
std::uint64_t TileDataItemGroupBytes(TileDataLayout layout) {
    const std::uint32_t entry =
        layout == TileDataLayout::Newer ? kNewerItemEntryBytes : kOlderItemEntryBytes;
    return kTileDataGroupHeaderBytes + std::uint64_t{kTileDataGroupEntries} * entry;
}

const char* TileDataLayoutName(TileDataLayout layout) {
    return layout == TileDataLayout::Newer ? "newer" : "older";
}

TileData TileData::Parse(const std::vector<std::uint8_t>& bytes, const std::string& fileName) {
    TileData data;
    const std::uint64_t size = bytes.size();
    // The threshold is 493568 + 2048 * 1316, the newer land part plus 65536 items; a shorter file
    // is read as older whatever its contents.
    data.layout = size >= kNewerTileDataMinimumBytes ? TileDataLayout::Newer : TileDataLayout::Older;
    const bool newer = data.layout == TileDataLayout::Newer;
    const std::uint64_t landBytes = TileDataLandBytes(data.layout);
    const std::uint64_t groupBytes = TileDataItemGroupBytes(data.layout);
    // An older file of 428032 + 1188 * 3 bytes passes with 3 item groups; one byte more fails.
    if (size < landBytes || (size - landBytes) % groupBytes != 0) {
        throw ClientFileError(fileName, "its length of " + std::to_string(size) +
                              " bytes fits neither tiledata layout (land in 512 groups of 32, "
                              "then items in whole groups of 32).");
    }
    const std::uint32_t flagBytes = newer ? 8 : 4;
    const std::uint8_t* at = bytes.data();
    data.land.resize(kTileDataLandEntries);
    for (int group = 0; group < kTileDataLandGroups; ++group) {
        at += kTileDataGroupHeaderBytes;
        for (int k = 0; k < kTileDataGroupEntries; ++k) {
            LandTileInfo& tile =
                data.land[static_cast<std::size_t>(group * kTileDataGroupEntries + k)];
            tile.flags = newer ? LoadU64Le(at) : LoadU32Le(at);
            tile.texture = LoadU16Le(at + flagBytes);
            tile.name = EntryName(at + flagBytes + 2);
            at += newer ? kNewerLandEntryBytes : kOlderLandEntryBytes;
        }
    }
    const auto groups = static_cast<std::size_t>((size - landBytes) / groupBytes);
    data.items.resize(groups * kTileDataGroupEntries);
    for (std::size_t group = 0; group < groups; ++group) {
        at += kTileDataGroupHeaderBytes;
        for (int k = 0; k < kTileDataGroupEntries; ++k) {
            ItemTileInfo& item = data.items[group * kTileDataGroupEntries + std::size_t(k)];
            item.flags = newer ? LoadU64Le(at) : LoadU32Le(at);
            // The height sits 12 bytes after the flags, and the name comes right after it: for
            // older entries, 4 + 12 + 1 + 20 = 37 bytes, the whole entry.
            item.height = at[flagBytes + kItemHeightAfterFlags];
            item.name = EntryName(at + flagBytes + kItemHeightAfterFlags + 1);
            at += newer ? kNewerItemEntryBytes : kOlderItemEntryBytes;
        }
    }
    return data;
}

TileData TileData::Read(const std::string& path) {
    return Parse(ReadFileBytes(path), path);
}

}  // namespace kestrel
