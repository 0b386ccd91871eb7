#pragma once

// Puts the items of a world-item script or decoration file into a world's
// statics files as statics ("freezing" them), as one change kept in the
// journal so that undo takes it back.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "formats/cell_rectangle.h"
#include <stdexcept>
#include <string>

#include "formats/map_geometry.h"
#include "operations/copy_settings.h"
#include "operations/transplant/statics_transplant.h"

#include "io/file_error.h"

namespace kestrel {

// The items cannot be frozen; what() is the message for the user. Nothing
// was written (or everything written was put back).
class FreezeError : public FileError {
public:
    explicit FreezeError(const std::string& message, std::string path = std::string(),
                std::string reason = std::string())
        : FileError(message, std::move(path), std::move(reason)) {}
};

struct FreezeRequest {
    std::filesystem::path items;             // the script or decoration file
    std::optional<ItemsFormat> format;       // nothing: by the file's extension
    std::filesystem::path world;             // the folder of staidxN.mul, staticsN.mul
    int mapNumber = 0;
    StaticsMode mode = StaticsMode::Replace;
    // Each side given overrides that side of the items' bounding box.
    std::optional<int> minX, maxX, minY, maxY;
    bool dryRun = false;
    std::optional<MapGeometry> geometry;     // instead of the size told from the files
    std::filesystem::path journalDirectory;
};

struct FreezeSummary {
    std::uint64_t read = 0;               // items read from the file
    std::uint64_t inContainers = 0;       // script items inside a container, skipped
    std::uint64_t outsideMap = 0;         // standing outside the map, left out
    std::uint64_t outsideRectangle = 0;   // inside the map, outside the rectangle, left out
    std::uint64_t written = 0;            // statics added to the files
    std::uint64_t removed = 0;            // statics cleared from the rectangle first (replace)
    std::uint64_t duplicatesSkipped = 0;  // add: identical to one already in the cell
    std::optional<CellRectangle> rectangle;  // the rectangle used; nothing without items
    MapGeometry geometry;
};

// Reads request.items (ReadItemFile), keeps the items standing inside the
// map and the rectangle, and writes them into the world's statics: in
// Replace mode the statics of the rectangle's cells are removed first; in Add
// mode an item identical (graphic, altitude, hue) to a static its cell held
// before is skipped, by the transplant's rule. Items keep their file order
// within every cell, after the statics a cell keeps. The statics are
// rewritten compactly through one Transaction in the journal store at
// request.journalDirectory (interrupted changes of the files are rolled back
// first). Returns the summary (also for a dry run, which writes nothing).
// Throws FreezeError for an unreadable item file (naming file and line),
// missing or damaged statics, and failures while writing; std::bad_alloc.
FreezeSummary FreezeStatics(const FreezeRequest& request);

// The summary as lines for people, each ending in a newline.
std::string FormatFreezeSummary(const FreezeSummary& summary, const FreezeRequest& request);

}  // namespace kestrel
