/*
 * Moves a rectangle of land cells and/or statics from one world's client files into another world,
 * or within one world, and reports what it moved. Transplant and PlanTransplant both start the
 * same way. RecoverFilesRead first rolls back interrupted changes of the files that will only be
 * read, and OpenWorlds then opens each file once; a file that is both source and destination is
 * opened once, as the destination. WorkOut then counts the land and builds the destination's new
 * statics in memory, writing nothing. PlanTransplant stops there, with the destinations open
 * read-only. Unless it is a dry run, Transplant goes on: it journals the old bytes of every range
 * it will change in a sealed Transaction, then writes, then commits, and rolls back on any
 * failure.
 */
#include "operations/transplant/transplant.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <span>
#include <sstream>
#include <system_error>
#include <vector>

#include "io/file_bytes.h"
#include "io/binary_file.h"
#include "io/client_file_error.h"
#include "formats/client_files.h"
#include "formats/file_detection.h"
#include "io/file_exception.h"
#include "journal/client_file_opener.h"
#include "journal/journal_store.h"
#include "io/large_buffer.h"
#include "formats/map_file.h"
#include "formats/map_store.h"
#include "journal/transaction.h"
#include "operations/copy_settings.h"
#include "operations/copy/map_region_copy.h"
#include "operations/copy/map_span_copy.h"
#include "operations/patches/patched_source.h"
#include "operations/tiles/tile_remap.h"

namespace kestrel {

namespace {

// Turns the errno-style code of a failed open into the reason text that ends every "Cannot open"
// message here.
std::string OpenFailureReason(int error) {
    return ReasonFromErrno(error);
}

// One file of the transplant, opened once even when it is source and
// destination at once.
struct OpenedFile {
    std::string name;  // for messages: "destination staidx0.mul"
    BinaryFile file;
};

// Opens through ClientFileOpener in the given mode. On failure it throws a message naming the
// role, the file name and the full path, plus the reason from the file's OpenError, e.g. "Cannot
// open the source staidx0.mul (<path>): <reason>."
void OpenOrThrow(BinaryFile& file, const std::filesystem::path& path, BinaryFile::Mode mode,
                 const std::string& role) {
    if (!ClientFileOpener::Open(file, path.string(), mode)) {
        throw TransplantError("Cannot open the " + role + " " + path.filename().string() + " (" +
                              path.string() + "): " + OpenFailureReason(file.OpenError()) + ".");
    }
}

// Uses the error_code overload, so a path that cannot be compared, such as one that does not
// exist, yields false instead of throwing; the two paths are then treated as different files and
// opened separately.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// Rolls back every interrupted change the journal store holds for the file. Any outcome other than
// RolledBack stops the transplant, naming the journal and the reason, so a half-changed file is
// never read or written.
void RecoverOrThrow(const JournalStore& store, BinaryFile& file) {
    for (const RecoveryOutcome& outcome : store.RecoverFile(file)) {
        if (outcome.result != RecoveryOutcome::Result::RolledBack) {
            throw TransplantError("An interrupted change of " + file.FullPath() +
                                  " cannot be rolled back (" + outcome.journalPath +
                                  "): " + outcome.reason);
        }
    }
}

// The geometry of a world's statics: the one given, else the map's when it
// has a known size, else the statics index's, else the classic one.
MapGeometry WorldGeometry(const WorldFiles& files, const std::optional<MapGeometry>& given) {
    // A geometry given in the request wins, whatever the file sizes say.
    if (given) {
        return *given;
    }
    // Only a size match of Known is trusted; any other match falls through to the statics index,
    // then to kClassicGeometry.
    const FileDetection map = DetectMap(files.map.string());
    if (map.match == SizeMatch::Known) {
        return map.geometry;
    }
    const FileDetection index = DetectStaticsIndex(files.staticsIndex.string());
    if (index.match == SizeMatch::Known) {
        return index.geometry;
    }
    return kClassicGeometry;
}

// Counts the land's cells copied, clipped and wrapped, reading the source's
// block columns of the rectangle.
LandTransplantSummary SurveyLand(MapStore& source, const MapGeometry& destGeometry,
                                 const CopySettings& settings) {
    // A rectangle with min above max gives a summary of all zeros: nothing copied, clipped or
    // wrapped.
    LandTransplantSummary summary;
    if (settings.minX > settings.maxX || settings.minY > settings.maxY) {
        return summary;
    }
    // Cells in the whole source rectangle, counted in 64 bits so that large rectangles cannot
    // overflow; e.g. x 10..19 and y 0..4 give 10 * 5 = 50.
    const std::uint64_t all = std::uint64_t(settings.maxX - settings.minX + 1) *
                              std::uint64_t(settings.maxY - settings.minY + 1);
    // ClipMapCopy keeps the source cells that still fall inside the destination after the offsets;
    // when none do, every cell counts as clipped.
    const CellRectangle range = ClipMapCopy(settings, destGeometry);
    if (range.IsEmpty()) {
        summary.cellsClipped = all;
        return summary;
    }
    // Copied is the clipped rectangle's area and clipped is the rest; e.g. 50 cells of which 6 x 5
    // land inside gives 30 copied and 20 clipped.
    summary.cellsCopied = std::uint64_t(range.maxX - range.minX + 1) *
                          std::uint64_t(range.maxY - range.minY + 1);
    summary.cellsClipped = all - summary.cellsCopied;
    // An altitude wraps when it lies outside these before the shift; a shift
    // by a multiple of 256 wraps none and needs no look at the cells.
    const int lowest = -128 - settings.offZ;
    const int highest = 127 - settings.offZ;
    if (lowest <= -128 && highest >= 127) {
        return summary;
    }
    // The map is stored column by column: each block column holds BlockRows blocks back to back,
    // so block (column, row) starts at column * columnBytes + row * kMapBlockBytes.
    const std::uint64_t columnBytes =
        std::uint64_t(source.Geometry().BlockRows()) * std::uint64_t(kMapBlockBytes);
    // Only the block rows that cover the clipped range are read, one span per column in a single
    // Read.
    const int firstRow = range.minY / kCellsPerBlockSide;
    const int lastRow = range.maxY / kCellsPerBlockSide;
    const std::size_t spanBytes = std::size_t(lastRow - firstRow + 1) * kMapBlockBytes;
    std::vector<std::uint8_t> span(spanBytes);
    for (int column = range.minX / kCellsPerBlockSide; column <= range.maxX / kCellsPerBlockSide;
         ++column) {
        const std::uint64_t offset =
            std::uint64_t(column) * columnBytes + std::uint64_t(firstRow) * kMapBlockBytes;
        // Read may return fewer bytes near the end of the file; the rest is zeroed, so cells past
        // the end count as altitude 0.
        const std::size_t got = source.Read(offset, span.data(), spanBytes);
        std::fill(span.begin() + static_cast<std::ptrdiff_t>(got), span.end(), std::uint8_t{0});
        // The cells of the range inside this block column, as local x. The first column starts at
        // range.minX modulo the block side, the last ends at range.maxX modulo the side, and any
        // column between them runs over the whole block.
        const int fromX = std::max(range.minX, column * kCellsPerBlockSide) % kCellsPerBlockSide;
        const int toX = std::min(range.maxX, column * kCellsPerBlockSide + kCellsPerBlockSide - 1) %
                        kCellsPerBlockSide;
        for (int y = range.minY; y <= range.maxY; ++y) {
            // Steps to the block holding y within the span, skips the block header, then skips (y
            // modulo side) rows of side cells each.
            const std::uint8_t* row =
                span.data() + std::size_t(y / kCellsPerBlockSide - firstRow) * kMapBlockBytes +
                kMapBlockHeaderBytes +
                std::size_t(y % kCellsPerBlockSide) * kCellsPerBlockSide * kMapCellBytes;
            for (int x = fromX; x <= toX; ++x) {
                // Byte 2 of a cell is its altitude, read as signed. The comparison adds 0 or 1, so
                // only altitudes outside lowest..highest are counted.
                const int z = static_cast<std::int8_t>(row[std::size_t(x) * kMapCellBytes + 2]);
                summary.altitudeWraps += static_cast<std::uint64_t>(z < lowest || z > highest);
            }
        }
    }
    return summary;
}

// Filled by WorkOut and used by Transplant or PlanTransplant. oldIndex and oldData hold the
// destination's whole statics before the change and are kept for comparison and for the journal.
// result carries the new index and the statics summary, and newData is the new data file built
// from the pieces TransplantStatics emits.
struct StaticsPlan {
    MapGeometry geometry;  // the destination's, as its statics are laid out
    LargeVector<std::uint8_t> oldIndex;
    LargeVector<std::uint8_t> oldData;
    StaticsTransplantResult result;
    LargeVector<std::uint8_t> newData;
};

// Seeks to offset and writes count bytes there; count is narrowed to size_t for Write.
void WriteAt(BinaryFile& file, std::uint64_t offset, const std::uint8_t* bytes,
             std::uint64_t count) {
    file.Seek(static_cast<std::int64_t>(offset));
    file.Write(bytes, static_cast<std::size_t>(count));
}

// The files of a transplant, open. A file that is source and destination at
// once (a move within one world) is open once, as the destination.
struct OpenedWorlds {
    // Each destination member is open only when the request needs it. A source member stays closed
    // when its same flag is set, and reads go through the destination counterpart instead.
    MapStore destMap;
    BinaryFile destIndex;
    BinaryFile destData;
    MapStore sourceMap;
    BinaryFile sourceIndex;
    BinaryFile sourceData;
    bool sameMap = false;
    bool sameIndex = false;
    bool sameData = false;

    // Returns the destination map when the land is moved within one map file, so source and
    // destination share one open store.
    MapStore& LandSource() { return sameMap ? destMap : sourceMap; }
};

// Transplant opens with Write, even for a dry run; PlanTransplant opens with ReadOnly.
enum class DestinationAccess {
    Write,     // exclusively, for reading and writing
    ReadOnly,  // for reading only, under the shared lock
};

// Opens the files request needs: the destinations first in access, each
// brought back from an interrupted change through recoverWith (when given)
// before it is read; then the sources read-only, unless they are the
// destination's very files. Throws TransplantError.
void OpenWorlds(const TransplantRequest& request, DestinationAccess access,
                const JournalStore* recoverWith, OpenedWorlds& worlds) {
    const bool withStatics = request.statics.has_value();
    const bool readOnly = access == DestinationAccess::ReadOnly;
    // Destination statics are opened read-write only when they already exist, or shared read-only
    // for a plan.
    const BinaryFile::Mode destMode =
        readOnly ? BinaryFile::Mode::ReadOnlyShared : BinaryFile::Mode::ReadWriteExisting;
    try {
        if (request.land) {
            MapStoreOptions options;
            options.geometry = request.destinationGeometry;
            options.readOnly = readOnly;
            if (!worlds.destMap.Open(request.destination.map.string(), options)) {
                throw TransplantError(
                    "Cannot open the destination " + request.destination.map.filename().string() +
                    " (" + request.destination.map.string() +
                    "): " + OpenFailureReason(worlds.destMap.File().OpenError()) + ".");
            }
        }
        if (withStatics) {
            OpenOrThrow(worlds.destIndex, request.destination.staticsIndex, destMode,
                        "destination");
            OpenOrThrow(worlds.destData, request.destination.staticsData, destMode, "destination");
        }
        // Recovery runs after the destinations are opened and before anything reads them.
        // Transplant passes no store on a dry run, and PlanTransplant never passes one; those
        // paths rely on RecoverFilesRead having covered the destinations.
        if (recoverWith != nullptr) {
            if (worlds.destMap.IsOpen()) {
                RecoverOrThrow(*recoverWith, worlds.destMap.File());
            }
            if (withStatics) {
                RecoverOrThrow(*recoverWith, worlds.destIndex);
                RecoverOrThrow(*recoverWith, worlds.destData);
            }
        }
    } catch (const ClientFileError& failure) {
        // Both file error kinds become TransplantError, so callers catch a single type and its
        // message is kept unchanged.
        throw TransplantError(failure.what());
    } catch (const FileException& failure) {
        throw TransplantError(failure.what());
    }

    // The same-file checks run after the destinations are open. Each check is false when that part
    // of the world is not moved.
    worlds.sameMap = request.land && SameFile(request.source.map, request.destination.map);
    worlds.sameIndex =
        withStatics && SameFile(request.source.staticsIndex, request.destination.staticsIndex);
    worlds.sameData =
        withStatics && SameFile(request.source.staticsData, request.destination.staticsData);
    try {
        // A source is opened, read-only and shared, only when it is a file apart from the
        // destination's, so each file is open just once.
        if (request.land && !worlds.sameMap) {
            MapStoreOptions options;
            options.geometry = request.sourceGeometry;
            options.readOnly = true;
            if (!worlds.sourceMap.Open(request.source.map.string(), options)) {
                throw TransplantError(
                    "Cannot open the source " + request.source.map.filename().string() + " (" +
                    request.source.map.string() +
                    "): " + OpenFailureReason(worlds.sourceMap.File().OpenError()) + ".");
            }
        }
        if (withStatics && !worlds.sameIndex) {
            OpenOrThrow(worlds.sourceIndex, request.source.staticsIndex,
                        BinaryFile::Mode::ReadOnlyShared, "source");
        }
        if (withStatics && !worlds.sameData) {
            OpenOrThrow(worlds.sourceData, request.source.staticsData,
                        BinaryFile::Mode::ReadOnlyShared, "source");
        }
    } catch (const ClientFileError& failure) {
        throw TransplantError(failure.what());
    } catch (const FileException& failure) {
        throw TransplantError(failure.what());
    }
}

// Works out everything the transplant of request changes, writing nothing:
// checks the maps and counts the land into summary.land, and lays out the
// destination's new statics into statics. Throws TransplantError (the
// message ending in "Nothing was changed.").
void WorkOut(const TransplantRequest& request, OpenedWorlds& worlds, TransplantSummary& summary,
             StaticsPlan& statics) {
    // Collects the tile ids that the moved land and statics use, after the remap. It is checked
    // against the client only at the end, once both parts are added.
    TileSurvey tiles(request.tiles.remap);
    MapStore& destMap = worlds.destMap;
    MapStore& landSource = worlds.LandSource();
    // Counts as one world when any one of the three file pairs is the same file.
    summary.sameWorld = worlds.sameMap || worlds.sameIndex || worlds.sameData;
    const CopySettings landSettings = LandSettings(request.placement);
    try {
        if (request.land) {
            // Both maps are checked for a known problem before any of their cells is read.
            for (MapStore* map : {&landSource, &destMap}) {
                if (const std::optional<std::string> problem = MapFileProblem(*map)) {
                    throw TransplantError(*problem);
                }
            }
            const CellRectangle range = ClipMapCopy(landSettings, destMap.Geometry());
            // The source must reach the last cell of the clipped range: the offset of cell (maxX,
            // maxY) plus one cell's bytes. A shorter file is refused before anything is counted.
            if (!range.IsEmpty() &&
                landSource.Length() <
                    std::uint64_t(CellOffset(landSource.Geometry(), range.maxX, range.maxY)) +
                        kMapCellBytes) {
                throw TransplantError("The source " + request.source.map.filename().string() +
                                      " is too short for the rectangle.");
            }
            // The patches are set on the source store itself, so every later read through
            // landSource, the survey and the tile survey included, sees patched cells.
            if (request.readPatches) {
                landSource.ReadThroughPatches(
                    ReadSourcePatches(request.source.map, landSource.Geometry()));
            }
            summary.land = SurveyLand(landSource, destMap.Geometry(), landSettings);
            if (request.tiles.client != nullptr && !range.IsEmpty()) {
                tiles.AddLand(landSource, range);
            }
        }

        if (request.statics) {
            // Each world's statics geometry is found on its own through WorldGeometry. The statics
            // can therefore be laid out by the index size even when the map's size is unknown.
            const MapGeometry sourceGeometry =
                WorldGeometry(request.source, request.sourceGeometry);
            const MapGeometry destGeometry =
                WorldGeometry(request.destination, request.destinationGeometry);
            statics.geometry = destGeometry;
            statics.oldIndex = ReadWhole(worlds.destIndex);
            statics.oldData = ReadWhole(worlds.destData);
            LargeVector<std::uint8_t> sourceIndexBytes;
            LargeVector<std::uint8_t> sourceDataBytes;
            // A source file that is the destination's own is not read twice. Its span points at
            // the destination's old bytes, so a move within one world reads the statics as they
            // were before the change.
            if (!worlds.sameIndex) {
                sourceIndexBytes = ReadWhole(worlds.sourceIndex);
            }
            if (!worlds.sameData) {
                sourceDataBytes = ReadWhole(worlds.sourceData);
            }
            std::span<const std::uint8_t> sourceIndex =
                worlds.sameIndex ? statics.oldIndex : sourceIndexBytes;
            std::span<const std::uint8_t> sourceData =
                worlds.sameData ? statics.oldData : sourceDataBytes;
            PatchedStaticsBytes patched;
            // The patched bytes live in patched, declared in this scope, so the spans that now
            // point into them stay valid while the statics are transplanted.
            if (request.readPatches) {
                patched = PatchStaticsBytes(
                    sourceIndex, sourceData,
                    *ReadSourcePatches(request.source.staticsIndex, sourceGeometry));
                sourceIndex = patched.index;
                sourceData = patched.data;
            }
            StaticsPairBytes source{
                sourceIndex, sourceData, sourceGeometry,
                "source " + request.source.staticsIndex.filename().string(),
                "source " + request.source.staticsData.filename().string()};
            StaticsPairBytes destination{
                statics.oldIndex, statics.oldData, destGeometry,
                "destination " + request.destination.staticsIndex.filename().string(),
                "destination " + request.destination.staticsData.filename().string()};
            // The new data holds at most every old static and every source one.
            statics.newData.reserve(statics.oldData.size() + source.data.size());
            // The callback ignores the offset and appends each piece in the order it arrives, so
            // newData is the pieces joined in call order.
            statics.result =
                TransplantStatics(source, destination, request.placement, *request.statics,
                                  [&](std::uint64_t, std::span<const std::uint8_t> bytes) {
                                      statics.newData.insert(statics.newData.end(),
                                                             bytes.begin(), bytes.end());
                                  },
                                  kStaticsPieceBytes,
                                  request.tiles.remap != nullptr ? request.tiles.remap->ItemIds()
                                                                 : nullptr);
            summary.statics = statics.result.summary;
            if (request.tiles.client != nullptr) {
                const TransplantPlacement& place = request.placement;
                // The tiles are taken from the source statics as actually read, patched when
                // patches were read, within the source rectangle.
                tiles.AddStatics(source.index, source.data, sourceGeometry,
                                 place.source);
            }
        }
        // Without a client, summary.tiles is left unset, and Transplant then skips the
        // missing-tile refusal.
        if (request.tiles.client != nullptr) {
            summary.tiles = tiles.Against(*request.tiles.client);
        }
    } catch (const StaticsTransplantError& failure) {
        throw TransplantError(std::string(failure.what()) + " Nothing was changed.");
    } catch (const ApplyPatchesError& failure) {
        throw TransplantError(failure.what());
    } catch (const ClientFileError& failure) {
        throw TransplantError(std::string(failure.what()) + " Nothing was changed.");
    } catch (const FileException& failure) {
        throw TransplantError(std::string(failure.what()) + " Nothing was changed.");
    }
}

}  // namespace

// Copies the source rectangle and the three offsets of the placement; every other field of
// CopySettings keeps its default.
CopySettings LandSettings(const TransplantPlacement& placement) {
    CopySettings settings;
    settings.minX = placement.source.minX;
    settings.maxX = placement.source.maxX;
    settings.minY = placement.source.minY;
    settings.maxY = placement.source.maxY;
    settings.offX = placement.offX;
    settings.offY = placement.offY;
    settings.offZ = placement.offZ;
    return settings;
}

// Fails when the folder is not a readable directory, and when any of the three files is missing.
// The message names the missing file, e.g. for map 2 "map2.mul or map2LegacyMUL.uop".
WorldFiles FindWorldFiles(const std::filesystem::path& directory, int mapNumber,
                          const std::string& role) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        throw TransplantError("The " + role + " folder " + directory.string() +
                              " is not a folder that can be read.");
    }
    const std::string number = std::to_string(mapNumber);
    const auto require = [&](const std::string& name,
                             const std::optional<std::filesystem::path>& found) {
        if (!found) {
            throw TransplantError("The " + role + " folder " + directory.string() + " has no " +
                                  name + ".");
        }
        return *found;
    };
    const ClientFiles found = FindClientFiles(directory, mapNumber);
    WorldFiles files;
    files.map = require("map" + number + ".mul or map" + number + "LegacyMUL.uop", found.map);
    files.staticsIndex = require("staidx" + number + ".mul", found.staticsIndex);
    files.staticsData = require("statics" + number + ".mul", found.staticsData);
    return files;
}

// Rolls back an interrupted change of the files that request only reads (the
// sources, and with onlyRead the destinations too), so that none is read
// half-changed. Throws TransplantError.
void RecoverFilesRead(const TransplantRequest& request, bool onlyRead) {
    const bool withStatics = request.statics.has_value();
    // A part the request does not move is given as an empty string instead of its path; the
    // destinations are given that way too unless onlyRead is set.
    const auto statics = [&](const std::filesystem::path& path) {
        return withStatics ? path.string() : std::string();
    };
    const auto map = [&](const std::filesystem::path& path) {
        return request.land ? path.string() : std::string();
    };
    const WorldFiles none;
    const WorldFiles& dest = onlyRead ? request.destination : none;
    ClientFileOpener opener(request.journalDirectory.string());
    // ReadyToRead gives back a problem text when a file cannot be brought to a readable state, and
    // that text becomes the error.
    if (std::optional<std::string> problem = opener.ReadyToRead(
            {map(request.source.map), statics(request.source.staticsIndex),
             statics(request.source.staticsData), map(dest.map), statics(dest.staticsIndex),
             statics(dest.staticsData)})) {
        throw TransplantError(*problem);
    }
}

TransplantSummary Transplant(const TransplantRequest& request) {
    TransplantSummary summary;
    // In a dry run the destinations are only read, so they are recovered here with the sources.
    // Otherwise they are recovered in OpenWorlds, through store, while held for writing.
    RecoverFilesRead(request, request.dryRun);
    const JournalStore store(request.journalDirectory);
    const bool withStatics = request.statics.has_value();
    OpenedWorlds worlds;
    OpenWorlds(request, DestinationAccess::Write, request.dryRun ? nullptr : &store, worlds);
    MapStore& destMap = worlds.destMap;
    BinaryFile& destIndex = worlds.destIndex;
    BinaryFile& destData = worlds.destData;
    MapStore& landSource = worlds.LandSource();
    const CopySettings landSettings = LandSettings(request.placement);
    StaticsPlan statics;
    WorkOut(request, worlds, summary, statics);
    // A dry run returns right after WorkOut: it skips the missing-tile refusal, and no journal is
    // created or written.
    if (request.dryRun) {
        return summary;
    }
    // The request's missing-tile setting decides whether tiles the client lacks stop the
    // transplant; the check runs before any journal work.
    if (summary.tiles) {
        if (std::optional<std::string> refusal =
                MissingTilesRefusal(*summary.tiles, request.tiles.missing)) {
            throw TransplantError(*refusal);
        }
    }
    // Reported before the journal is touched, so a cancel heard here leaves nothing to roll back.
    ReportProgress(request.ui, 0, 1);

    // Everything is worked out: protect what changes, then write it.
    ChangeDescription description;
    description.operation = "transplant";
    description.summary = "transplant from " + request.source.map.parent_path().string();
    // The same clipped range that WorkOut surveyed, rebuilt from the same settings.
    const CellRectangle range =
        request.land ? ClipMapCopy(landSettings, destMap.Geometry()) : CellRectangle{};
    if (request.land && !range.IsEmpty()) {
        // The history entry's area is built from the placement offsets and the clipped range's
        // width and height.
        description.area = CellRectangle::FromCorner(landSettings.offX, landSettings.offY,
                                                     range.Width(), range.Height());
    }
    // A transplant that changes no byte (an empty or wholly clipped rectangle
    // without statics to move) leaves no entry in the undo history: an entry
    // of no change would only stand in the way of undoing an older one.
    const bool landChanges = request.land && !range.IsEmpty();
    // Compares both contents and lengths, so statics that only grow or shrink still count as a
    // change.
    const auto same = [](const auto& a, const auto& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    const bool staticsChange = withStatics && (!same(statics.result.index, statics.oldIndex) ||
                                               !same(statics.newData, statics.oldData));
    if (!landChanges && !staticsChange) {
        return summary;
    }
    try {
        // The journal folder must exist before the Transaction opens; failures up to the inner try
        // leave every file untouched.
        store.EnsureDirectory();
        Transaction change(store, description);
        try {
            if (request.land && !range.IsEmpty()) {
                BinaryFile& map = destMap.File();
                change.AddFile(map);
                // Block columns and rows of the destination that the clipped range covers, after
                // the offsets.
                const int firstColumn =
                    DestinationColumn(landSettings, range.minX) / kCellsPerBlockSide;
                const int lastColumn =
                    DestinationColumn(landSettings, range.maxX) / kCellsPerBlockSide;
                const int firstRow = DestinationRow(landSettings, range.minY) / kCellsPerBlockSide;
                const int lastRow = DestinationRow(landSettings, range.maxY) / kCellsPerBlockSide;
                // One range per block column, joined where they touch (a
                // rectangle of full height is one range): the journal then
                // holds fewer, larger records, which every later look at it
                // reads faster. A .uop holds them in its entries.
                const std::uint64_t columnBytes =
                    std::uint64_t(destMap.Geometry().BlockRows()) * std::uint64_t(kMapBlockBytes);
                const std::uint64_t spanBytes =
                    std::uint64_t(lastRow - firstRow + 1) * kMapBlockBytes;
                // Kept a few MiB at a time, so that a cancel is heard while
                // the old bytes go to the journal, before anything is written.
                constexpr std::uint64_t kProtectStepBytes = std::uint64_t{8} << 20;
                // PhysicalRanges maps an offset of the map's cells to ranges of the file; a .uop
                // can split one logical range across several entries. Each physical range is
                // journaled in steps of at most 8 MiB, with a progress report before each step.
                const auto protect = [&](std::uint64_t offset, std::uint64_t length) {
                    for (const ByteRange& part : destMap.PhysicalRanges(offset, length)) {
                        for (std::uint64_t at = 0; at < part.length; at += kProtectStepBytes) {
                            ReportProgress(request.ui, 0, 1);
                            change.Protect(map, part.offset + at,
                                           std::min(kProtectStepBytes, part.length - at));
                        }
                    }
                };
                // Columns are joined when one's span ends where the next begins. E.g. with
                // firstRow 0 and a span of full height, column 4 starts exactly at the end of
                // column 3, giving one range over both. With firstRow 2 there is a gap between
                // them, so column 3's range is journaled before column 4 starts a new one.
                std::uint64_t start = 0;
                std::uint64_t end = 0;
                for (int column = firstColumn; column <= lastColumn; ++column) {
                    const std::uint64_t at = std::uint64_t(column) * columnBytes +
                                             std::uint64_t(firstRow) * kMapBlockBytes;
                    if (end != at) {
                        if (end > start) {
                            protect(start, end - start);
                        }
                        start = at;
                    }
                    end = at + spanBytes;
                }
                // Journals the last open range; the range is not empty here, so at least one
                // column was visited and end is past start.
                protect(start, end - start);
            }
            ByteRange indexRange;
            ByteRange dataRange;
            std::uint64_t cutFrom = 0;
            if (withStatics) {
                change.AddFile(destIndex);
                change.AddFile(destData);
                // ChangedBytes gives one range that covers where the old and new bytes differ, so
                // only that range is journaled and rewritten.
                indexRange = ChangedBytes(statics.oldIndex, statics.result.index);
                dataRange = ChangedBytes(statics.oldData, statics.newData);
                // The old statics were read whole to work the new ones out:
                // the journal takes them from there.
                const auto old = [](const auto& bytes, std::uint64_t offset, std::uint64_t length) {
                    const std::uint64_t end =
                        std::min<std::uint64_t>(offset + length, bytes.size());
                    return std::span<const std::uint8_t>(
                        bytes.data() + std::min<std::uint64_t>(offset, end), bytes.data() + end);
                };
                change.Protect(destIndex, indexRange.offset,
                               old(statics.oldIndex, indexRange.offset, indexRange.length));
                change.Protect(destData, dataRange.offset,
                               old(statics.oldData, dataRange.offset, dataRange.length));
                // When the new data is shorter than the old, everything from cutFrom on is
                // journaled and later truncated.
                cutFrom = statics.newData.size();
                if (cutFrom < statics.oldData.size()) {
                    // The cut bytes are kept too, so a rollback brings them back.
                    change.Protect(destData, cutFrom,
                                   old(statics.oldData, cutFrom, statics.oldData.size() - cutFrom));
                }
            }
            // Every old byte is in the journal before this point; only after sealing is any
            // destination byte written.
            change.Seal();
            if (request.land && !range.IsEmpty()) {
                // Land is copied from the same store that was surveyed, with the land-id remap
                // when the request has one, and flushed before the statics are written.
                CopyMapStoreSpans(landSource, destMap, landSettings, request.ui,
                                  request.tiles.remap != nullptr ? request.tiles.remap->LandIds()
                                                                 : nullptr);
                destMap.Flush();
            }
            if (withStatics) {
                // Only the changed ranges are written; the bytes outside them are already equal to
                // the old ones.
                WriteAt(destIndex, indexRange.offset,
                        statics.result.index.data() + indexRange.offset, indexRange.length);
                WriteAt(destData, dataRange.offset, statics.newData.data() + dataRange.offset,
                        dataRange.length);
                if (cutFrom < statics.oldData.size()) {
                    destData.Truncate(cutFrom);
                }
            }
            ReportProgress(request.ui, 1, 1);
            // Committed only after every write, the truncation included, has been done.
            change.Commit();
        } catch (const std::exception& failure) {
            // Any failure, a cancel included, rolls the journaled files back. A cancel that was
            // rolled back is rethrown as a cancel; every other case, including a failed rollback,
            // becomes a TransplantError carrying the report's message.
            const bool cancelled = dynamic_cast<const OperationCancelled*>(&failure) != nullptr;
            const RollbackReport report =
                RollBackAfterFailure(change, "The transplant failed", failure.what(),
                                     "Every destination file was left as it was.");
            if (report.rolledBack && cancelled) {
                throw OperationCancelled();
            }
            throw TransplantError(report.message);
        }
    } catch (const FileException& failure) {
        throw TransplantError(std::string(failure.what()) + " Nothing was changed.");
    } catch (const JournalError& failure) {
        throw TransplantError(std::string(failure.what()) + " Nothing was changed.");
    }
    return summary;
}

TransplantPlan PlanTransplant(const TransplantRequest& request) {
    TransplantPlan plan;
    // A plan reads the destinations too, so both sources and destinations are recovered, and the
    // destinations are opened read-only with no journal store.
    RecoverFilesRead(request, true);
    OpenedWorlds worlds;
    OpenWorlds(request, DestinationAccess::ReadOnly, nullptr, worlds);
    StaticsPlan statics;
    WorkOut(request, worlds, plan.summary, statics);
    if (request.statics) {
        // The new index is moved out of the result; the data is copied into a std::vector for the
        // plan.
        const std::span<const std::uint8_t> data = statics.newData;
        plan.statics = TransplantedStatics{statics.geometry, std::move(statics.result.index),
                                           std::vector<std::uint8_t>(data.begin(), data.end())};
    }
    return plan;
}

std::string FormatTransplantSummary(const TransplantSummary& summary,
                                    const TransplantRequest& request) {
    std::ostringstream text;
    // The heading tells a dry run apart, since its counts are what would move, not what did.
    text << (request.dryRun ? "Dry run, nothing written: the transplant would move\n"
                            : "Transplanted:\n");
    // Pads each label to 32 characters so that the counts line up in one column under the heading.
    const auto line = [&](std::string label, std::uint64_t count) {
        label.resize(32, ' ');
        text << "  " << label << count << '\n';
    };
    if (request.land) {
        line("land cells copied:", summary.land.cellsCopied);
        line("land cells clipped:", summary.land.cellsClipped);
        line("altitude wraps:", summary.land.altitudeWraps);
    }
    if (request.statics) {
        line("statics moved:", summary.statics.moved);
        line("statics removed:", summary.statics.removed);
        line("statics left out at the edges:", summary.statics.leftOut);
        line("duplicates skipped:", summary.statics.duplicatesSkipped);
    }
    // The tile report is added only when a client was given, and so when tiles were surveyed.
    if (summary.tiles) {
        text << FormatTileReport(*summary.tiles);
    }
    return text.str();
}

}  // namespace kestrel
