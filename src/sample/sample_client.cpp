/*
 * Builds the client files for the sample world in memory and writes them. SampleTileDataBytes lays
 * out every land and item entry group by group, naming and sizing only the tiles the generator
 * uses. SampleArt starts with an index in which no entry has art, then appends one image per
 * sample tile to the data and points that tile's entry at it, skipping the gap tiles when asked.
 * Each image's colour is the tile's entry in SampleRadarColorBytes. WriteSampleClient writes
 * tiledata, then the art index, then the art data; a failure on a later file leaves the earlier
 * ones written.
 */
#include "sample/sample_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "formats/art_index.h"
#include "formats/client_tiles.h"
#include "io/binary_file.h"
#include "io/byte_order.h"
#include "sample/sample_radar_colors.h"
#include "sample/sample_world.h"

namespace kestrel {

namespace {

// Items of each layout: the newer one holds 65,536 so its size tells it.
constexpr int kNewerItems = 0x10000;
constexpr int kOlderItems = 0x4000;

// Land art is a 44 x 44 diamond of 16-bit pixels: rows of 2, 4, ... 44, then
// 44, ... 2 pixels.
constexpr std::size_t kLandArtBytes = 2 * 2 * (22 * 23);
// Set on every pixel colour taken from the radar table.
constexpr std::uint32_t kOpaque = 0x8000;

// ids must be sorted ascending; binary_search can miss an id of an unsorted list.
bool Contains(const std::vector<std::uint16_t>& ids, std::uint16_t id) {
    return std::binary_search(ids.begin(), ids.end(), id);
}

// Copies at most kTileDataNameBytes bytes and writes no terminator; the rest of the field keeps
// its zeros from the vector. An empty name writes nothing.
void PutName(std::uint8_t* at, const std::string& name) {
    std::memcpy(at, name.data(), std::min<std::size_t>(name.size(), kTileDataNameBytes));
}

}  // namespace

void WriteSampleFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    BinaryFile file;
    // Cleared so that a stale errno from earlier code is not reported as the open's reason; the
    // reason is added only when the open set errno.
    errno = 0;
    if (!file.Open(path.string(), BinaryFile::Mode::CreateTruncate)) {
        const int error = errno;
        std::string text = "cannot create " + path.string();
        if (error != 0) {
            text += ": " + std::generic_category().message(error);
        }
        throw SampleWorldError(text);
    }
    file.Write(bytes.data(), bytes.size());
    file.Close();
}

std::vector<std::uint16_t> SampleArtGapLand() {
    return {0x0004, 0x0006};
}

std::vector<std::uint16_t> SampleArtGapItems() {
    return {0x0CCE, 0x1364};
}

std::vector<std::uint8_t> SampleTileDataBytes(TileDataLayout layout) {
    const bool newer = layout == TileDataLayout::Newer;
    const int itemCount = newer ? kNewerItems : kOlderItems;
    const std::uint32_t flagBytes = newer ? 8 : 4;
    const std::uint32_t landEntry = newer ? kNewerLandEntryBytes : kOlderLandEntryBytes;
    const std::uint32_t itemEntry = newer ? kNewerItemEntryBytes : kOlderItemEntryBytes;
    // Zero-filled, so every group header, flag field and unnamed entry stays zero. The item groups
    // are itemCount / kTileDataGroupEntries.
    std::vector<std::uint8_t> bytes(
        TileDataLandBytes(layout) +
        TileDataItemGroupBytes(layout) * std::uint64_t(itemCount / kTileDataGroupEntries));
    const std::vector<std::uint16_t> land = SampleLandTiles();
    const std::vector<std::uint16_t> items = SampleItemGraphics();
    std::uint8_t* at = bytes.data();
    for (int id = 0; id < kTileDataLandEntries; ++id) {
        // Every kTileDataGroupEntries entries begin a new group, whose header is skipped and left
        // zero, before its first entry.
        if (id % kTileDataGroupEntries == 0) {
            at += kTileDataGroupHeaderBytes;
        }
        const auto tile = static_cast<std::uint16_t>(id);
        // The texture field follows the flags, whose width (8 or 4 bytes) depends on the layout.
        StoreU16Le(at + flagBytes, tile);  // texture: the tile itself
        PutName(at + flagBytes + 2, Contains(land, tile) ? "sample land" : "");
        at += landEntry;
    }
    for (int id = 0; id < itemCount; ++id) {
        if (id % kTileDataGroupEntries == 0) {
            at += kTileDataGroupHeaderBytes;
        }
        const bool used = Contains(items, static_cast<std::uint16_t>(id));
        // Only the graphics the generator places get a height (10) and a name; all others stay
        // zero.
        at[flagBytes + kItemHeightAfterFlags] = used ? 10 : 0;
        PutName(at + flagBytes + kItemHeightAfterFlags + 1, used ? "sample item" : "");
        at += itemEntry;
    }
    return bytes;
}

SampleArtBytes SampleArt(const SampleClientOptions& options) {
    const int itemCount = options.layout == TileDataLayout::Newer ? kNewerItems : kOlderItems;
    // One index entry per land tile below kArtItemBase, then one per item of the layout.
    const std::uint32_t entries = kArtItemBase + static_cast<std::uint32_t>(itemCount);
    SampleArtBytes art;
    art.index.resize(std::size_t{entries} * kArtIndexEntryBytes);
    for (std::uint32_t n = 0; n < entries; ++n) {
        // Only the first word (the offset) is set; the length stays 0. Entries that place never
        // reaches, the gap tiles among them, keep this.
        StoreU32Le(art.index.data() + std::size_t{n} * kArtIndexEntryBytes, 0xFFFFFFFFu);
    }
    const std::vector<std::uint8_t> radar = SampleRadarColorBytes();
    const auto colorOf = [&](std::uint32_t entry) {
        // Radar entries are two bytes each, so entry n is read at offset 2 * n.
        return static_cast<std::uint16_t>(LoadU16Le(radar.data() + 2 * entry) | kOpaque);
    };
    const auto place = [&](std::uint32_t entry, const std::vector<std::uint8_t>& bytes) {
        std::uint8_t* at = art.index.data() + std::size_t{entry} * kArtIndexEntryBytes;
        // The image goes at the current end of the data, so offsets rise in placing order; the
        // offset and length are stored as 32-bit values.
        StoreU32Le(at, static_cast<std::uint32_t>(art.data.size()));
        StoreU32Le(at + 4, static_cast<std::uint32_t>(bytes.size()));
        art.data.insert(art.data.end(), bytes.begin(), bytes.end());
    };
    const std::vector<std::uint16_t> gapLand =
        options.artGaps ? SampleArtGapLand() : std::vector<std::uint16_t>{};
    const std::vector<std::uint16_t> gapItems =
        options.artGaps ? SampleArtGapItems() : std::vector<std::uint16_t>{};
    for (const std::uint16_t id : SampleLandTiles()) {
        if (std::find(gapLand.begin(), gapLand.end(), id) != gapLand.end()) {
            continue;
        }
        // A diamond of one colour.
        std::vector<std::uint8_t> bytes(kLandArtBytes);
        for (std::size_t pixel = 0; pixel < kLandArtBytes; pixel += 2) {
            StoreU16Le(bytes.data() + pixel, colorOf(id));
        }
        place(id, bytes);
    }
    for (const std::uint16_t id : SampleItemGraphics()) {
        if (std::find(gapItems.begin(), gapItems.end(), id) != gapItems.end()) {
            continue;
        }
        // A run-length image of one pixel: u32 flag, u16 width, u16 height,
        // the u16 start of each row's runs, then the runs (u16 x offset, u16
        // length, the pixels) each row ended by a run of length 0.
        std::vector<std::uint8_t> bytes(20, 0);
        // Bytes 16 to 19 stay zero from construction: the run of length 0 that ends the single
        // row.
        StoreU32Le(bytes.data(), 1);
        StoreU16Le(bytes.data() + 4, 1);
        StoreU16Le(bytes.data() + 6, 1);
        StoreU16Le(bytes.data() + 8, 0);
        StoreU16Le(bytes.data() + 10, 0);
        StoreU16Le(bytes.data() + 12, 1);
        // Item art takes its colour from radar entry kArtItemBase + id.
        StoreU16Le(bytes.data() + 14, colorOf(kArtItemBase + id));
        place(kArtItemBase + id, bytes);
    }
    return art;
}

void WriteSampleClient(const std::filesystem::path& directory, const SampleClientOptions& options) {
    // The directory must exist; nothing here creates it.
    WriteSampleFile(directory / kTileDataName, SampleTileDataBytes(options.layout));
    const SampleArtBytes art = SampleArt(options);
    WriteSampleFile(directory / kArtIndexName, art.index);
    WriteSampleFile(directory / kArtDataName, art.data);
}

}  // namespace kestrel
