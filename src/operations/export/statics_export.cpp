/*
 * Checks a statics index and data pair against a copy rectangle, settles the map size and output
 * format, and drives the export of those statics to an items script or decoration file.
 * ExportStatics keeps a fixed order: geometry, journal recovery of both statics files, opening
 * them, optional reading through patches, CheckStaticsFiles, an optional tile survey, and only
 * then the items file, so any refusal before that leaves an existing script untouched. When the
 * run can be cancelled, the old script bytes are protected in a Transaction before truncation, and
 * a cancel either rolls them back or removes a script that did not exist.
 */
#include "operations/export/statics_export.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "formats/file_detection.h"
#include "formats/static_index_bands.h"
#include "formats/statics_file.h"
#include "io/file_exception.h"
#include "journal/client_file_opener.h"
#include "journal/journal_store.h"
#include "journal/transaction.h"
#include "operations/operation_run.h"
#include "operations/export/statics_block_export.h"
#include "operations/patches/patched_source.h"
#include "operations/tiles/tile_remap.h"

namespace kestrel {

std::string BadStaticsEntryMessage(int bx, int by) {
    return "Error: source staidx0.mul has a bad entry for block " + std::to_string(bx) + "," +
           std::to_string(by) + "!";
}

// Integer division maps each cell bound to the block holding it; with S as kCellsPerBlockSide,
// cells S+1 to 3S-1 give block columns 1 to 2.
CellRectangle VisitedBlocks(const CopySettings& settings) {
    return {settings.minX / kCellsPerBlockSide, settings.maxX / kCellsPerBlockSide,
            settings.minY / kCellsPerBlockSide, settings.maxY / kCellsPerBlockSide};
}

std::optional<std::string> CheckStaticsFiles(ByteSource& index, ByteSource& data,
                                             const CopySettings& settings,
                                             const MapGeometry& geometry) {
    const CellRectangle blocks = VisitedBlocks(settings);
    // An empty block rectangle has no entries to check and passes.
    if (blocks.IsEmpty()) {
        return std::nullopt;
    }
    // The index must hold the whole entry of block (maxX, maxY): with E bytes per entry and that
    // block numbered 100, it needs 101·E bytes. The product is taken in 64 bits so a large block
    // number cannot overflow.
    const auto indexNeeded =
        static_cast<std::uint64_t>(geometry.BlockNumber(blocks.maxX, blocks.maxY)) *
            kStaticIndexEntryBytes +
        kStaticIndexEntryBytes;
    if (index.Length() < indexNeeded) {
        return std::string(kStaticsIndexTooShort);
    }
    const std::uint64_t dataLength = data.Length();
    StaticIndexBands entries(index, blocks.minX, blocks.maxX, blocks.minY, blocks.maxY,
                             geometry);
    // Blocks are walked row by row, left to right, so the fault returned is the earliest block in
    // that order.
    for (int by = blocks.minY; by <= blocks.maxY; ++by) {
        for (int bx = blocks.minX; bx <= blocks.maxX; ++bx) {
            const StaticIndexEntry entry = entries.Read(bx, by);
            // A zero length marks a block without statics; its lookup is not checked at all.
            if (entry.length == 0) {
                continue;
            }
            // Only the bytes of the whole records that the length holds must lie inside the data
            // file.
            const std::uint64_t recordBytes = StaticRecordCount(entry.length) * kStaticRecordBytes;
            // A negative lookup, or records ending past the data file, is a fault; the sum is
            // unsigned 64-bit so a large lookup cannot wrap back inside. E.g. lookup 1000 with 70
            // record bytes needs a data file of at least 1070 bytes.
            if (entry.lookup < 0 || std::uint64_t(entry.lookup) + recordBytes > dataLength) {
                return BadStaticsEntryMessage(bx, by);
            }
        }
    }
    return std::nullopt;
}

MapGeometry StaticsGeometry(const CopySettings& settings) {
    if (settings.sourceSize) {
        return *settings.sourceSize;
    }
    // Detection may throw on an unreadable file; any std::exception falls through to the classic
    // size, so this function does not throw from detection.
    try {
        const FileDetection index = DetectStaticsIndex(settings.staticsIndexPath);
        if (index.match == SizeMatch::Known) {
            return index.geometry;
        }
        const FileDetection map = DetectMap(settings.sourceMapPath);
        if (map.match == SizeMatch::Known) {
            return map.geometry;
        }
    } catch (const std::exception&) {
        // A map that cannot be read tells nothing.
    }
    return kClassicGeometry;
}

ItemsFormat ItemsFormatOf(const CopySettings& settings) {
    if (settings.itemsFormat) {
        return *settings.itemsFormat;
    }
    const std::string& path = settings.itemsPath;
    // Only the path's characters are lowered, so ".CFG" and ".Cfg" match; the size guard keeps a
    // path shorter than four characters from being read before its start, and the unsigned char
    // cast keeps tolower defined for bytes above 127.
    constexpr std::string_view kDecorationExtension = ".cfg";
    if (path.size() >= kDecorationExtension.size() &&
        std::equal(kDecorationExtension.begin(), kDecorationExtension.end(),
                   path.end() - static_cast<std::ptrdiff_t>(kDecorationExtension.size()),
                   [](char a, char b) {
                       return a == std::tolower(static_cast<unsigned char>(b));
                   })) {
        return ItemsFormat::Decoration;
    }
    return ItemsFormat::WorldItemScript;
}

OperationOutcome ExportStatics(const CopySettings& settings, UserInterface& ui) {
    return ExportStatics(settings, ui, TilePolicy{}, false);
}

OperationOutcome ExportStatics(const CopySettings& settings, UserInterface& ui,
                               const std::string& journalDirectory) {
    return ExportStatics(settings, ui, TilePolicy{}, false, journalDirectory);
}

OperationOutcome ExportStatics(const CopySettings& settings, UserInterface& ui,
                               const TilePolicy& tiles, bool dryRun,
                               const std::string& journalDirectory) {
    const MapGeometry geometry = StaticsGeometry(settings);
    OperationRun run(ui);
    // An interrupted change of the statics (a transplant stopped half-way) is
    // rolled back before they are read.
    ClientFileOpener opener(journalDirectory);
    // Recovery runs before the statics are opened so an interrupted transplant is undone first; a
    // journal that cannot be rolled back refuses the export.
    if (std::optional<std::string> problem =
            opener.RecoverAll({settings.staticsIndexPath, settings.staticsDataPath})) {
        return run.Refuse(std::move(*problem));
    }
    BinaryFile* index =
        run.OpenClientFile(settings.staticsIndexPath, BinaryFile::Mode::ReadWriteExisting);
    if (index == nullptr) {
        return run.CannotOpen(kCannotOpenStaticsIndex);
    }
    BinaryFile* data =
        run.OpenClientFile(settings.staticsDataPath, BinaryFile::Mode::ReadWriteExisting);
    if (data == nullptr) {
        return run.CannotOpen(kCannotOpenStaticsData);
    }
    // Journals that exist but could not be read also refuse, checked once both files are open.
    if (opener.UnreadJournals()) {
        return run.Refuse(*opener.UnreadJournals());
    }
    // The statics as read: the files, or the files through their patches.
    BinaryFileSource indexFile(*index);
    BinaryFileSource dataFile(*data);
    // The patched view refers to indexFile and dataFile, which are declared first and so outlive
    // it.
    std::optional<PatchedStaticsSource> patched;
    if (settings.readPatches) {
        try {
            const std::shared_ptr<const MapPatches> patches =
                ReadSourcePatches(settings.staticsIndexPath, geometry);
            patched.emplace(indexFile, dataFile, *patches);
        } catch (const ApplyPatchesError& error) {
            return run.Refuse(error.what());
        }
    }
    ByteSource& indexSource = patched ? patched->Index() : indexFile;
    ByteSource& dataSource = patched ? patched->Data() : dataFile;
    // Damaged statics are refused before the items script is touched, so an
    // existing script survives them.
    if (std::optional<std::string> fault =
            CheckStaticsFiles(indexSource, dataSource, settings, geometry)) {
        return run.Refuse(std::move(*fault));
    }
    // The tile survey reads both statics files whole into memory, so its cost grows with the file
    // sizes rather than with the rectangle.
    if (tiles.client != nullptr) {
        const auto readWhole = [](ByteSource& source) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source.Length()));
            if (!bytes.empty()) {
                source.ReadAt(0, bytes.data(), bytes.size());
            }
            return bytes;
        };
        const std::vector<std::uint8_t> indexBytes = readWhole(indexSource);
        const std::vector<std::uint8_t> dataBytes = readWhole(dataSource);
        TileSurvey survey(tiles.remap);
        survey.AddStatics(indexBytes, dataBytes, geometry,
                          {settings.minX, settings.maxX, settings.minY, settings.maxY});
        const TileCheckReport report = survey.Against(*tiles.client);
        if (tiles.report != nullptr) {
            *tiles.report = report;
        }
        // A dry run fills the report but is never refused for missing tiles; it ends just below
        // without opening the items file.
        if (!dryRun) {
            if (std::optional<std::string> refusal = MissingTilesRefusal(report, tiles.missing)) {
                return run.Refuse(std::move(*refusal));
            }
        }
    }
    if (dryRun) {
        return run.Done();
    }
    // A script that is there already is emptied under a journal that keeps
    // its bytes, so that a cancelled export puts it back; a script made anew
    // is removed again. Only a cancel puts anything back: after any other
    // failure the sections written stay, and the journal goes. Keeping the
    // old bytes costs a copy of the script, paid only where a cancel can come.
    std::error_code error;
    // existed is taken before opening, since CreateTruncate would create the file; on error exists
    // reports false.
    const bool existed = std::filesystem::exists(settings.itemsPath, error);
    // Old bytes are kept only for a cancellable run over a non-empty regular file; an empty script
    // is just truncated, and a cancel then leaves it holding the sections written so far.
    const bool keepOld = ui.CanCancel() &&
                         std::filesystem::is_regular_file(settings.itemsPath, error) &&
                         std::filesystem::file_size(settings.itemsPath, error) > 0 && !error;
    // Keeping the old bytes needs the file opened without truncation, so Protect can copy them
    // before the Truncate below.
    BinaryFile* items = run.Open(settings.itemsPath, keepOld ? BinaryFile::Mode::ReadWriteExisting
                                                             : BinaryFile::Mode::CreateTruncate);
    if (items == nullptr) {
        return run.CannotOpen(kCannotOpenItems);
    }
    std::unique_ptr<JournalStore> store;
    std::unique_ptr<Transaction> oldScript;
    if (keepOld) {
        // Without a journal (a state directory that cannot be written) the
        // export goes on as ever, only a cancel cannot bring the script back.
        try {
            store = std::make_unique<JournalStore>(journalDirectory.empty()
                                                       ? JournalStore::DefaultDirectory()
                                                       : std::filesystem::path(journalDirectory));
            oldScript = std::make_unique<Transaction>(
                *store,
                ChangeDescription{"copy-statics", "the items script before Copy Statics", {}});
            // The whole current length is protected and the journal sealed before Truncate(0), so
            // the old bytes are in the journal before they leave the script.
            oldScript->Protect(*items, 0, items->Length());
            oldScript->Seal();
        } catch (const FileException&) {
            oldScript.reset();
        } catch (const JournalError&) {
            oldScript.reset();
        }
        items->Truncate(0);
        items->Seek(0);
    }
    const std::uint16_t* itemIds = tiles.remap != nullptr ? tiles.remap->ItemIds() : nullptr;
    try {
        if (ItemsFormatOf(settings) == ItemsFormat::Decoration) {
            ExportDecorationByBlock(indexSource, dataSource, *items, settings, geometry, &ui,
                                    itemIds);
        } else {
            ExportStaticsByBlock(indexSource, dataSource, *items, settings, geometry, &ui, itemIds);
        }
    } catch (const OperationCancelled&) {
        if (oldScript) {
            oldScript->Rollback();
        } else if (!existed) {
            std::filesystem::remove(settings.itemsPath, error);
        }
        throw;
    } catch (...) {
        if (oldScript) {
            try {
                oldScript->Discard();
            } catch (const FileException&) {
                // The failure that came first is the one reported.
            }
        }
        throw;
    }
    if (oldScript) {
        oldScript->Discard();
    }
    return run.Done();
}

}  // namespace kestrel
