#pragma once

// The options that check and remap the tiles a command writes against a
// destination client: --client DIR, --missing refuse|keep|remap, --remap FILE.
// Shared by copy-map, copy-statics and transplant; check and clean-statics
// take --client alone.

#include <optional>
#include <string>
#include <vector>

#include "cli/option_parser.h"
#include "formats/cell_rectangle.h"
#include "formats/client_tiles.h"
#include "operations/tiles/tile_check.h"
#include "operations/tiles/tile_remap.h"

namespace kestrel {

// The option rows of --client, --missing and --remap.
std::vector<OptionRow> TileOptionRows();

// The rows of --min-x, --max-x, --min-y and --max-y of a rectangle that
// defaults to the whole map, each 0 to the map's width or height - 1 (the
// ranges follow the source map of the command's mapSizes).
std::vector<OptionRow> TileAreaRows();

// The rectangle the TileAreaRows give over a map of geometry: an option left
// out keeps the map's edge. Returns nothing after refusing a value (status in
// status), else the rectangle.
std::optional<CellRectangle> TileAreaOf(const OptionParser& parser, const MapGeometry& geometry,
                                        int& status);

// The client and remap table the options name, loaded, and the policy that
// points into them (so the object stays where it was made).
class LoadedTiles {
public:
    LoadedTiles() = default;
    LoadedTiles(const LoadedTiles&) = delete;
    LoadedTiles& operator=(const LoadedTiles&) = delete;

    // Reads the client folder and the remap table the parser was given;
    // returns nothing when that worked (or no option was given), else the
    // exit status 2 after refusing a bad combination (--remap or --missing
    // without --client, --missing remap without --remap). A client folder or
    // remap table that cannot be used throws (ClientFileError, FileException,
    // TileRemapError: the message names the file and the reason).
    std::optional<int> Load(const OptionParser& parser);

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
