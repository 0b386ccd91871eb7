#pragma once

// A client's tiledata.mul: what it knows of every land tile and item graphic.
// Two layouts exist; both hold 512 groups of a u32 header and 32 land
// entries, then groups of a u32 header and 32 item entries to the end of the
// file. All values little-endian.
//
//   older:  land entry 26 bytes: u32 flags, u16 texture, 20-byte name
//           item entry 37 bytes: u32 flags, u8 weight, u8 quality, u16 misc,
//           u8, u8 quantity, u16 animation, u8, u8 hue, u8 stacking offset,
//           u8 value, u8 height, 20-byte name
//   newer:  the same with u64 flags (30 and 41 bytes)
//
// A file of kNewerTileDataMinimumBytes or more is of the newer layout (it
// holds at least 65,536 items); a shorter one of the older.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr int kTileDataGroupEntries = 32;
inline constexpr int kTileDataLandGroups = 512;
inline constexpr int kTileDataLandEntries = kTileDataLandGroups * kTileDataGroupEntries;  // 0x4000
inline constexpr std::uint32_t kTileDataGroupHeaderBytes = 4;
inline constexpr std::uint32_t kTileDataNameBytes = 20;
inline constexpr std::uint32_t kOlderLandEntryBytes = 26;
inline constexpr std::uint32_t kOlderItemEntryBytes = 37;
inline constexpr std::uint32_t kNewerLandEntryBytes = 30;
inline constexpr std::uint32_t kNewerItemEntryBytes = 41;
// The offset of an item's height within its entry, after the flags.
inline constexpr std::uint32_t kItemHeightAfterFlags = 12;
inline constexpr std::uint64_t kNewerTileDataMinimumBytes = 3188736;

enum class TileDataLayout {
    Older,  // 32-bit flags, 26- and 37-byte entries
    Newer,  // 64-bit flags, 30- and 41-byte entries
};

struct LandTileInfo {
    std::uint64_t flags = 0;
    std::uint16_t texture = 0;
    std::string name;
};

struct ItemTileInfo {
    std::uint64_t flags = 0;
    std::uint8_t height = 0;
    std::string name;
};

// The bytes each layout takes for its land part and for one group of items.
std::uint64_t TileDataLandBytes(TileDataLayout layout);
std::uint64_t TileDataItemGroupBytes(TileDataLayout layout);

class TileData {
public:
    // Reads tiledata.mul from bytes; fileName names it in messages. Throws
    // ClientFileError naming the file when its length fits neither layout
    // (the land part missing, or items not in whole groups of 32).
    static TileData Parse(const std::vector<std::uint8_t>& bytes, const std::string& fileName);
    // Reads the file at path. Throws ClientFileError as Parse does and
    // FileException when it cannot be read.
    static TileData Read(const std::string& path);

    TileDataLayout Layout() const { return layout; }
    // Land tiles 0 .. LandCount() - 1 and items 0 .. ItemCount() - 1 have an
    // entry.
    int LandCount() const { return static_cast<int>(land.size()); }
    int ItemCount() const { return static_cast<int>(items.size()); }
    const LandTileInfo& Land(int id) const { return land[static_cast<std::size_t>(id)]; }
    const ItemTileInfo& Item(int id) const { return items[static_cast<std::size_t>(id)]; }

private:
    TileDataLayout layout = TileDataLayout::Newer;
    std::vector<LandTileInfo> land;
    std::vector<ItemTileInfo> items;
};

// "older" or "newer".
const char* TileDataLayoutName(TileDataLayout layout);

}  // namespace kestrel
