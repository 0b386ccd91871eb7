#pragma once

// The client files that go with the generated sample world: a tiledata.mul
// with an entry for every land tile and item graphic, and an artidx.mul /
// art.mul with art for exactly the tiles the generator lays (SampleLandTiles,
// SampleItemGraphics), so that checking and remapping can be tried without
// the game's files.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "formats/tile_data.h"

namespace kestrel {

struct SampleClientOptions {
    // The tiledata layout: newer (64-bit flags, 65,536 items) or older
    // (32-bit flags, 16,384 items).
    TileDataLayout layout = TileDataLayout::Newer;
    // Leave the tiles of SampleArtGapLand and SampleArtGapItems without art.
    bool artGaps = false;
};

// The tiles the sample world uses that a client with art gaps lacks: two
// grass tiles, a tree crown and a rock, all common in every sample world of
// more than a few blocks.
std::vector<std::uint16_t> SampleArtGapLand();
std::vector<std::uint16_t> SampleArtGapItems();

// The bytes of the three files.
std::vector<std::uint8_t> SampleTileDataBytes(TileDataLayout layout);
struct SampleArtBytes {
    std::vector<std::uint8_t> index;  // artidx.mul
    std::vector<std::uint8_t> data;   // art.mul
};
SampleArtBytes SampleArt(const SampleClientOptions& options);

// Writes bytes as the file at path, replacing one of that name. Throws
// SampleWorldError when it cannot be created, FileException when a write
// fails.
void WriteSampleFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Writes tiledata.mul, artidx.mul and art.mul into directory, which must
// exist, replacing files of those names. Throws SampleWorldError when a file
// cannot be created, FileException when a write fails.
void WriteSampleClient(const std::filesystem::path& directory, const SampleClientOptions& options);

}  // namespace kestrel
