#pragma once

// What a client folder can draw: the land tiles and item graphics that have
// an entry in its tiledata.mul and art in its artidx.mul/art.mul (or
// artLegacyMUL.uop). A tile that lacks either draws as a black cell or not at
// all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "formats/art_index.h"
#include "formats/tile_data.h"

namespace kestrel {

inline constexpr const char* kTileDataName = "tiledata.mul";
inline constexpr const char* kArtIndexName = "artidx.mul";
inline constexpr const char* kArtDataName = "art.mul";
inline constexpr const char* kArtUopName = "artLegacyMUL.uop";

// What a tile lacks in a client.
enum class TileLack : std::uint8_t {
    None,     // it has an entry and art
    NoEntry,  // past the end of tiledata's table
    NoArt,    // an entry, but no art
};

// "no tiledata entry", "no art" ("" for None).
const char* TileLackName(TileLack lack);

class ClientTiles {
public:
    // Reads tiledata.mul and the art of the client in directory (names in any
    // case; artidx.mul with art.mul, else artLegacyMUL.uop). Throws
    // ClientFileError naming the folder or file and the reason: a folder that
    // cannot be read, a file missing, a tiledata.mul whose length fits neither
    // layout, an art index with fewer entries than the land tiles and items
    // of tiledata, a damaged .uop; FileException when a file cannot be read.
    static ClientTiles Open(const std::filesystem::path& directory);

    const TileData& Tiles() const { return tiles; }
    const ArtIndex& Art() const { return art; }
    const std::filesystem::path& TileDataPath() const { return tileDataPath; }
    const std::filesystem::path& ArtPath() const { return artPath; }  // artidx.mul or the .uop

    TileLack Land(std::uint32_t id) const {
        if (id >= static_cast<std::uint32_t>(tiles.LandCount())) {
            return TileLack::NoEntry;
        }
        return art.LandHas(id) ? TileLack::None : TileLack::NoArt;
    }
    TileLack Item(std::uint32_t id) const {
        if (id >= static_cast<std::uint32_t>(tiles.ItemCount())) {
            return TileLack::NoEntry;
        }
        return art.ItemHas(id) ? TileLack::None : TileLack::NoArt;
    }

private:
    TileData tiles;
    ArtIndex art;
    std::filesystem::path tileDataPath;
    std::filesystem::path artPath;
};

// One line (without newline) that describes a client's tile file for "info",
// or nothing when path names none (tiledata.mul, artidx.mul or
// artLegacyMUL.uop, any case): its layout and land and item counts, or its
// entries and how many land tiles and items have art (an artidx.mul checked
// against the art.mul beside it). Throws ClientFileError or FileException as
// TileData::Read and ArtIndex do.
std::optional<std::string> DescribeTileFile(const std::filesystem::path& path);

}  // namespace kestrel
