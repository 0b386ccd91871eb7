/*
 * Runs Copy Map from its settings to an outcome. Interrupted changes of both paths are rolled
 * back, then the source is opened (through its patches when asked) and checked. The destination is
 * either that same store, when both paths reach one file, or is opened and checked in turn.
 * ClipMapCopy trims the rectangle at the destination's right and bottom edges, and the file
 * lengths are checked against the cells involved. The summary and tile check run before the
 * journaled write hands the work to CopyMapStoreSpans.
 */
#include "operations/copy/map_region_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "io/client_file_error.h"
#include "formats/file_detection.h"
#include "formats/map_file.h"
#include "journal/journaled_file_write.h"
#include "operations/copy/journaled_map_write.h"
#include "operations/copy/map_span_copy.h"
#include "operations/operation_run.h"
#include "operations/patches/patched_source.h"

namespace kestrel {

// Only the right and bottom ends shrink, so the rectangle's last column lands at most on the
// destination's last column. For a 6144-wide map with minX 100, maxX 200 and offX 6140, maxX =
// min(200, 100 + 3) = 103, so columns 100..103 land on 6140..6143. An offX at or past the width
// makes maxX fall below minX, an empty rectangle.
CellRectangle ClipMapCopy(const CopySettings& settings, const MapGeometry& destGeometry) {
    CellRectangle range;
    range.minX = settings.minX;
    range.maxX =
        std::min(settings.maxX, settings.minX + (destGeometry.width - 1 - settings.offX));
    range.minY = settings.minY;
    range.maxY =
        std::min(settings.maxY, settings.minY + (destGeometry.height - 1 - settings.offY));
    return range;
}

// A zero-length file passes both checks.
std::optional<std::string> MapFileProblem(const MapStore& map) {
    const std::uint64_t length = map.Length();
    const std::string start =
        "Error: " + map.FullPath() + " is not a map file: its length of " +
        std::to_string(length) + " bytes ";
    if (length % kMapBlockBytes != 0) {
        return start + "is not a whole number of " + std::to_string(kMapBlockBytes) +
               "-byte map blocks.";
    }
    if (length > kLargestMapBytes) {
        return start + "is more than the largest map's " + std::to_string(kLargestMapBytes) +
               " bytes.";
    }
    return std::nullopt;
}

namespace {

// Whether path names the file open in map (another path to the same file):
// asked before path is opened, as the lock refuses a second open.
bool IsSameFile(MapStore& map, const std::string& path) {
    struct stat status {};
    // A path that cannot be stat'ed, such as one that does not exist, counts as another file.
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    // One file means one device and inode, so a second spelling of the path or a link to it is
    // found here too.
    const BinaryFile::Identity identity = map.File().FileIdentity();
    return identity.device == static_cast<std::uint64_t>(status.st_dev) &&
           identity.inode == static_cast<std::uint64_t>(status.st_ino);
}

}  // namespace

OperationOutcome CopyMapRegion(const CopySettings& settings, UserInterface& ui) {
    return CopyMapRegion(settings, ui, MapCopyOptions{});
}

OperationOutcome CopyMapRegion(const CopySettings& settings, UserInterface& ui,
                               const MapCopyOptions& options) {
    OperationRun run(ui);
    // Interrupted changes of either file are rolled back before it is read.
    JournaledFileWrite journaled(options.journalDirectory);
    for (const std::string* path : {&settings.sourceMapPath, &settings.destMapPath}) {
        // Only paths equal as strings end the loop after the source's turn; two spellings of one
        // file are each passed to Recover.
        if (path == &settings.destMapPath && *path == settings.sourceMapPath) {
            break;  // one file: its journals were looked at already
        }
        // A change that cannot be rolled back refuses the copy before any map is opened.
        if (std::optional<std::string> problem = journaled.Recover(*path)) {
            return run.Refuse(std::move(*problem));
        }
    }
    MapStore* source = nullptr;
    MapStore* dest = nullptr;
    // File and patch errors while opening become a refusal carrying their message, not an
    // exception.
    try {
        source = run.OpenMap(settings.sourceMapPath, {settings.sourceSize});
        if (source == nullptr) {
            return run.CannotOpen(kCannotOpenSourceMap);
        }
        if (const std::optional<std::string> problem = MapFileProblem(*source)) {
            return run.Refuse(*problem);
        }
        if (settings.readPatches) {
            source->ReadThroughPatches(
                ReadSourcePatches(settings.sourceMapPath, source->Geometry()));
        }
        // When dest is the source store itself, it reads through the same patches, and
        // CopyMapStoreSpans sees one store and orders its block columns so that none is read after
        // being written.
        if (IsSameFile(*source, settings.destMapPath)) {
            dest = source;
        } else {
            dest = run.OpenMap(settings.destMapPath, {settings.destSize});
            if (dest == nullptr) {
                return run.CannotOpen(kCannotOpenDestMap);
            }
            if (const std::optional<std::string> problem = MapFileProblem(*dest)) {
                return run.Refuse(*problem);
            }
        }
    } catch (const ClientFileError& error) {
        return run.Refuse(std::string("Error: ") + error.what());
    } catch (const ApplyPatchesError& error) {
        return run.Refuse(error.what());
    }
    if (journaled.UnreadJournals()) {
        return run.Refuse(*journaled.UnreadJournals());
    }
    // A source that lacks cells of the rectangle would have stale values
    // written in their place; refuse before anything is written. The last
    // cell of the rectangle in file order is its bottom-right one.
    const MapGeometry& sourceGeometry = source->Geometry();
    const MapGeometry& destGeometry = dest->Geometry();
    const CellRectangle range = ClipMapCopy(settings, destGeometry);
    // Nothing lands inside the destination: the summary, which may still count clipped cells, is
    // filled in, and the run ends with no source check and no write.
    if (range.IsEmpty()) {
        if (options.summary != nullptr) {
            *options.summary = SummariseMapCopy(settings, *source, *dest);
        }
        return run.Done();
    }
    // Contains is tested first so that CellOffset only sees a cell of the source's geometry; the
    // file must then reach the end of that cell's bytes.
    if (!sourceGeometry.Contains(range.maxX, range.maxY) ||
        source->Length() <
            static_cast<std::uint64_t>(CellOffset(sourceGeometry, range.maxX, range.maxY)) +
                kMapCellBytes) {
        return run.Refuse(kSourceMapTooShort);
    }
    // A .uop cannot grow: every cell written must lie inside its entries.
    const std::uint64_t lastWritten =
        static_cast<std::uint64_t>(CellOffset(destGeometry,
                                              DestinationColumn(settings, range.maxX),
                                              DestinationRow(settings, range.maxY))) +
        kMapCellBytes;
    // A .mul destination shorter than lastWritten is not refused: the span copy grows it.
    if (dest->Container() == MapContainer::Uop && dest->Length() < lastWritten) {
        return run.Refuse("Error: " + dest->FullPath() + " holds " +
                          std::to_string(dest->Length()) + " bytes of map, too few for a " +
                          FormatMapSize(destGeometry) + " map.");
    }
    // The summary comes before the tile check and the dry-run exit, so both a dry run and a copy
    // refused for missing tiles still report it.
    if (options.summary != nullptr) {
        *options.summary = SummariseMapCopy(settings, *source, *dest);
    }
    if (options.tiles.client != nullptr) {
        TileSurvey survey(options.tiles.remap);
        survey.AddLand(*source, range);
        const TileCheckReport report = survey.Against(*options.tiles.client);
        if (options.tiles.report != nullptr) {
            *options.tiles.report = report;
        }
        // A dry run only reports missing tiles; the refusal applies to a real copy.
        if (!options.dryRun) {
            if (std::optional<std::string> refusal =
                    MissingTilesRefusal(report, options.tiles.missing)) {
                return run.Refuse(std::move(*refusal));
            }
        }
    }
    if (options.dryRun) {
        return run.Done();
    }
    // Write journals the destination ranges the copy touches and then runs the copy; a problem it
    // returns, such as a journal it cannot keep, becomes a refusal.
    if (std::optional<std::string> problem = journaled.Write(
            dest->File(), MapCopyDestinationRanges(settings, *dest),
            DescribeMapCopy(settings, destGeometry), [&] {
                // Without a remap, landIds is null and tile numbers are copied as they are.
                CopyMapStoreSpans(*source, *dest, settings, &ui,
                                  options.tiles.remap != nullptr ? options.tiles.remap->LandIds()
                                                                 : nullptr);
                // The checksums of a .uop's entries belong to the change.
                dest->Flush();
            })) {
        return run.Refuse(std::move(*problem));
    }
    return run.Done();
}

}  // namespace kestrel
