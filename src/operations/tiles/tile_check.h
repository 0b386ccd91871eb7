#pragma once

// Checks the land tiles and item graphics of a rectangle of a world against
// what a destination client can draw (ClientTiles), through a remap table
// when one is given, and finds the defects of the statics there.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/cell_rectangle.h"
#include "formats/client_tiles.h"
#include "formats/map_geometry.h"
#include "formats/map_store.h"

namespace kestrel {

class TileRemap;

// A tile the destination lacks: how often the rectangle uses it and the first
// cell where it does, in the order the map file stores its cells (block
// column by block column, each top to bottom).
struct MissingTile {
    std::uint16_t id = 0;
    TileLack lack = TileLack::None;
    std::uint64_t count = 0;
    int firstX = 0;
    int firstY = 0;
};

// One kind of statics defect: how many records, and the cell of the first.
struct StaticsDefect {
    std::uint64_t count = 0;
    int firstX = 0;
    int firstY = 0;
};

struct TileCheckReport {
    bool landChecked = false;
    bool staticsChecked = false;
    std::uint64_t landCells = 0;  // cells of the rectangle read
    std::uint64_t statics = 0;    // statics standing in the rectangle
    std::vector<MissingTile> missingLand;   // by id
    std::vector<MissingTile> missingItems;  // by id
    // Over every record of the blocks the rectangle touches: records equal in
    // all seven bytes to an earlier one of their block, and records whose
    // in-block x or y is past 7. Over the statics of the rectangle: graphics
    // past the end of the client's item table.
    StaticsDefect duplicates;
    StaticsDefect pastSeven;
    StaticsDefect pastTable;
    // What the remap table changed.
    std::uint64_t landRemapped = 0;
    std::uint64_t staticsRemapped = 0;

    bool AnythingMissing() const { return !missingLand.empty() || !missingItems.empty(); }
};

// Gathers the tiles of a rectangle, then tells which of them a client lacks.
// The tiles counted are those written after the remap (when given), so a
// remapped tile is checked as its replacement.
class TileSurvey {
public:
    explicit TileSurvey(const TileRemap* remap = nullptr);

    // Counts the land cells of area that lie inside map's geometry, reading a
    // block column of the rectangle at a time (cells past the end of the file
    // read as tile 0). Throws FileException when a read fails.
    void AddLand(MapStore& map, const CellRectangle& area);

    // Counts the statics of the blocks area touches, of a pair in memory laid
    // out for geometry. The pair must have passed CheckSourceStatics for the
    // rectangle (every entry of those blocks inside the data).
    void AddStatics(std::span<const std::uint8_t> index, std::span<const std::uint8_t> data,
                    const MapGeometry& geometry, const CellRectangle& area);

    TileCheckReport Against(const ClientTiles& client) const;

private:
    const TileRemap* remap;
    bool landChecked = false;
    bool staticsChecked = false;
    std::uint64_t landCells = 0;
    std::uint64_t statics = 0;
    std::vector<std::uint64_t> landCount;
    std::vector<std::uint64_t> itemCount;
    // The first cell of each id, as an order key of cells (least first).
    std::vector<std::uint64_t> landFirst;
    std::vector<std::uint64_t> itemFirst;
    StaticsDefect duplicates;
    StaticsDefect pastSeven;
};

// What a copy does about tiles the destination client lacks.
enum class MissingTiles {
    Refuse,  // write nothing when a tile written is missing
    Keep,    // write them as they are
    Remap,   // the remap table replaces them; what it leaves missing refuses
};

// How a copy checks and remaps its tiles: with client, the tiles it would
// write are surveyed (through remap) before anything is written, the report
// goes to report (when set), and a missing tile refuses the copy unless
// missing is Keep. remap, also without client, replaces the tiles written.
struct TilePolicy {
    const ClientTiles* client = nullptr;
    const TileRemap* remap = nullptr;
    MissingTiles missing = MissingTiles::Refuse;
    TileCheckReport* report = nullptr;
};

// The message that refuses a copy for report under missing, or nothing when
// the copy may go on: the report's lines after a first line that says why.
std::optional<std::string> MissingTilesRefusal(const TileCheckReport& report, MissingTiles missing);

// The report as lines for people, each ending in a newline, ending with a line
// that says whether the destination lacks anything.
std::string FormatTileReport(const TileCheckReport& report);

// The areas of a report's first cells, for messages: "x,y".
std::string CellText(int x, int y);

}  // namespace kestrel
