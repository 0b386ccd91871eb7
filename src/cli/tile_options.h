#pragma once

// The options that check and remap the tiles a command writes against a
// destination client: --client DIR, --missing refuse|keep|remap, --remap FILE.
// Shared by copy-map, copy-statics and transplant; check takes --client.

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "formats/client_tiles.h"
#include "operations/tiles/tile_check.h"
#include "operations/tiles/tile_remap.h"

namespace kestrel {

struct TileOptionTexts {
    std::optional<std::string> client;
    std::optional<std::string> missing;
    std::optional<std::string> remap;
};

// Whether name is one of the three options.
bool IsTileOption(std::string_view name);
// Keeps value for the option name (one of IsTileOption's).
void StoreTileOption(std::string_view name, std::string value, TileOptionTexts& texts);

// The help lines of the three options, each ending in a newline.
const char* TileOptionsHelp();

// The client and remap table the options name, loaded, and the policy that
// points into them (so the object stays where it was made).
// The rectangle of --min-x, --max-x, --min-y, --max-y (texts in that order;
// one left out keeps the whole map's edge), each 0 to the map's width or
// height - 1. Returns nothing when all are good, else kExitUsage after
// writing the message to err.
std::optional<int> ParseTileArea(const std::array<std::optional<std::string>, 4>& texts,
                                 const MapGeometry& geometry, TileArea& area, std::ostream& err);
inline constexpr std::array<std::string_view, 4> kTileAreaOptions = {"--min-x", "--max-x",
                                                                     "--min-y", "--max-y"};

class LoadedTiles {
public:
    LoadedTiles() = default;
    LoadedTiles(const LoadedTiles&) = delete;
    LoadedTiles& operator=(const LoadedTiles&) = delete;

    // Reads the client folder and the remap table of texts; returns nothing
    // when that worked (or no option was given), else the exit status after
    // writing the message to err: 2 for a bad combination or value (--remap
    // or --missing without --client, --missing remap without --remap, a word
    // other than refuse, keep, remap), 1 for a client folder or remap table
    // that cannot be used (the message names the file and the reason).
    std::optional<int> Load(const TileOptionTexts& texts, std::ostream& err);

    bool HasClient() const { return client.has_value(); }
    // The policy for the core; its report is written into Report().
    TilePolicy& Policy() { return policy; }
    const TileCheckReport& Report() const { return report; }

private:
    std::optional<ClientTiles> client;
    std::optional<TileRemap> remap;
    TilePolicy policy;
    TileCheckReport report;
};

}  // namespace kestrel
