/*
 * Applies one facet's map patches to a world's base map and statics, either writing three new
 * files into another folder or changing the world's own files under a journal transaction.
 * ApplyPatches finds the base and patch files, opens the base for writing only when it patches in
 * place, rolls back interrupted journal changes, reads the patches and the whole statics index,
 * and builds the patched index and the bytes to append with PatchStatics. Land is laid in through
 * PatchLand or LayLandPatches for new files; in place, BlockRuns groups the land blocks so the
 * same runs set both the protected ranges and the writes. A dry run returns once the counts are
 * known.
 */
#include "operations/patches/apply_patches.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>
#include <system_error>

#include "formats/file_detection.h"
#include "formats/map_file.h"
#include "formats/map_store.h"
#include "formats/statics_file.h"
#include "io/binary_file.h"
#include "io/byte_order.h"
#include "io/client_file_error.h"
#include "io/file_bytes.h"
#include "io/file_exception.h"
#include "journal/journal_store.h"
#include "journal/transaction.h"
#include "io/file_copy.h"
#include "operations/transplant/statics_transplant.h"
#include "operations/transplant/transplant.h"

namespace kestrel {

namespace {

// The piece in which a .mul base map is read and written: whole blocks.
constexpr std::size_t kMapPieceBytes = std::size_t{kMapBlockBytes} * 40960;  // 7.7 MiB

// EWOULDBLOCK from an open is reported as the file being held by another program; any other error
// gets the system's message for it.
std::string OpenFailureReason(int error) {
    if (error == EWOULDBLOCK) {
        return "it is open in another program";
    }
    return std::generic_category().message(error);
}

void OpenOrThrow(BinaryFile& file, const std::filesystem::path& path, BinaryFile::Mode mode) {
    if (!file.Open(path.string(), mode)) {
        throw ApplyPatchesError("Cannot open " + path.filename().string() + " (" + path.string() +
                                "): " + OpenFailureReason(file.OpenError()) + ".");
    }
}

// Tried in order: the geometry given, then one the map's size identifies, then one the statics
// index's size identifies, else kClassicGeometry.
MapGeometry BaseGeometry(const WorldFiles& files, const std::optional<MapGeometry>& given) {
    if (given) {
        return *given;
    }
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

// The error_code overload returns false instead of throwing, so a path that is missing or cannot
// be compared counts as a different folder.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// Writes bytes as the whole of a new file at path, made durable.
void WriteNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Synced before closing, so the contents are on disk before the file is counted as written.
    BinaryFile file;
    if (!file.Open(path.string(), BinaryFile::Mode::CreateTruncate)) {
        throw ApplyPatchesError("Cannot create " + path.string() + ": " +
                                OpenFailureReason(file.OpenError()) + ".");
    }
    file.Write(bytes.data(), bytes.size());
    file.Sync();
    file.Close();
}

// The patched land blocks as runs of consecutive block numbers: first block
// and count.
std::vector<std::pair<std::int64_t, std::int64_t>> BlockRuns(const std::vector<std::int64_t>& blocks) {
    // Consecutive numbers extend the last run: 5, 6, 7, 10 gives (5, 3) and (10, 1). Only
    // ascending input merges; an unsorted or repeated list yields more runs of one.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (const std::int64_t block : blocks) {
        if (!runs.empty() && runs.back().first + runs.back().second == block) {
            ++runs.back().second;
        } else {
            runs.emplace_back(block, 1);
        }
    }
    return runs;
}

}  // namespace

// Block k of landBytes, at k * kMapBlockBytes, goes to landBlocks[k] * kMapBlockBytes in map.
// Nothing is bounds-checked here, so every listed block has to lie inside map.
void PatchLand(std::span<std::uint8_t> map, const MapPatches& patches) {
    for (std::size_t k = 0; k < patches.landBlocks.size(); ++k) {
        std::memcpy(map.data() + std::size_t(patches.landBlocks[k]) * kMapBlockBytes,
                    patches.landBytes.data() + k * kMapBlockBytes, kMapBlockBytes);
    }
}

// Old statics records are never removed: patched blocks point at records appended after
// baseDataLength, and every other entry keeps the base index's bytes.
PatchedStatics PatchStatics(std::span<const std::uint8_t> baseIndex, std::uint64_t baseDataLength,
                            const MapPatches& patches) {
    const auto blocks = static_cast<std::size_t>(patches.geometry.BlockCount());
    PatchedStatics result;
    result.appendAt = baseDataLength;
    // The index never shrinks: with 100 blocks in the geometry and a base index of 90 entries,
    // entries 90 to 99 are added as empty; a longer base index keeps its extra entries.
    result.index.resize(std::max(baseIndex.size(), blocks * kStaticIndexEntryBytes));
    std::copy(baseIndex.begin(), baseIndex.end(), result.index.begin());
    for (std::size_t at = baseIndex.size(); at < result.index.size(); at += kStaticIndexEntryBytes) {
        // Entries the base index lacks: blocks without statics.
        StoreU32Le(result.index.data() + at, static_cast<std::uint32_t>(kNoStatics));
        StoreU32Le(result.index.data() + at + 4, 0);
        StoreU32Le(result.index.data() + at + 8, 0);
    }
    // Entries hold 32-bit offsets; checking the end of all appended data also covers each stored
    // offset baseDataLength + staticsStarts[k] whose start lies within staticsBytes.
    if (baseDataLength + patches.staticsBytes.size() >
        std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        throw ApplyPatchesError(
            "The patched statics would pass the 2 GiB a statics index can point into.");
    }
    result.appended.assign(patches.staticsBytes.begin(), patches.staticsBytes.end());
    for (std::size_t k = 0; k < patches.staticsBlocks.size(); ++k) {
        std::uint8_t* entry =
            result.index.data() + std::size_t(patches.staticsBlocks[k]) * kStaticIndexEntryBytes;
        const std::uint64_t bytes = PatchRecordBytes(patches, k);
        // A patch with no statics marks its block empty; the entry's third field stays as the base
        // index had it.
        if (bytes == 0) {
            StoreU32Le(entry, static_cast<std::uint32_t>(kNoStatics));
            StoreU32Le(entry + 4, 0);
        } else {
            // E.g. a base data file of 1000 bytes and a record starting at 24 in staticsBytes
            // gives an entry offset of 1024.
            StoreU32Le(entry, static_cast<std::uint32_t>(baseDataLength + patches.staticsStarts[k]));
            StoreU32Le(entry + 4, static_cast<std::uint32_t>(bytes));
        }
    }
    return result;
}

MapPatchFiles FindPatchesOf(const std::filesystem::path& world, int facet) {
    const MapPatchFiles files = FindMapPatchFiles(world, facet);
    // Fails only when both lists are missing; a folder with just one of them passes.
    if (!files.landList && !files.staticsList) {
        const std::vector<std::string> names = MapPatchFileNames(facet);
        throw ApplyPatchesError("The folder " + world.string() + " has no patches of map " +
                                std::to_string(facet) + " (neither " + names[0] + " nor " +
                                names[2] + ").");
    }
    return files;
}

ApplyPatchesSummary ApplyPatches(const ApplyPatchesRequest& request) {
    // The base map number defaults to the patched facet; when base is given, one facet's patches
    // are laid onto another facet's files.
    const int base = request.base.value_or(request.facet);
    WorldFiles baseFiles;
    try {
        baseFiles = FindWorldFiles(request.world, base, "world");
    } catch (const TransplantError& failure) {
        throw ApplyPatchesError(failure.what());
    }
    const MapPatchFiles patchFiles = FindPatchesOf(request.world, request.facet);

    ApplyPatchesSummary summary;
    // In place only when the base is the patched facet's own files and --to names the world's own
    // folder; anything else writes new files.
    summary.inPlace = base == request.facet && SameFolder(request.to, request.world);
    const std::string n = std::to_string(request.facet);
    if (summary.inPlace) {
        summary.written = {baseFiles.map, baseFiles.staticsIndex, baseFiles.staticsData};
    } else {
        std::error_code error;
        if (!std::filesystem::is_directory(request.to, error)) {
            throw ApplyPatchesError("The folder " + request.to.string() +
                                    " to write to is not a folder.");
        }
        summary.written = {request.to / ("map" + n + ".mul"), request.to / ("staidx" + n + ".mul"),
                           request.to / ("statics" + n + ".mul")};
        for (const std::filesystem::path& path : summary.written) {
            // symlink_status makes a dangling link count as existing, so nothing is written
            // through a link; a path whose status cannot be read counts as absent.
            if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
                throw ApplyPatchesError(
                    path.string() + " already exists; apply-patches writes new files only (to "
                    "patch a world's own files, give --to its own folder).");
            }
        }
    }

    // A dry run, or a run writing elsewhere, keeps every base file read-only and shared.
    const bool write = summary.inPlace && !request.dryRun;
    const JournalStore store(request.journalDirectory);
    MapStore map;
    BinaryFile index;
    BinaryFile data;
    MapPatches patches;
    LargeVector<std::uint8_t> oldIndex;
    std::uint64_t oldDataLength = 0;
    try {
        summary.geometry = BaseGeometry(baseFiles, request.geometry);
        MapStoreOptions options;
        options.geometry = summary.geometry;
        options.readOnly = !write;
        if (!map.Open(baseFiles.map.string(), options)) {
            throw ApplyPatchesError("Cannot open " + baseFiles.map.filename().string() + " (" +
                                    baseFiles.map.string() +
                                    "): " + OpenFailureReason(map.File().OpenError()) + ".");
        }
        const BinaryFile::Mode mode =
            write ? BinaryFile::Mode::ReadWriteExisting : BinaryFile::Mode::ReadOnlyShared;
        OpenOrThrow(index, baseFiles.staticsIndex, mode);
        OpenOrThrow(data, baseFiles.staticsData, mode);
        // Each base file's interrupted journal changes are rolled back before anything is read, so
        // the patch is computed on consistent bytes; any outcome other than a rollback stops the
        // run.
        if (write) {
            for (BinaryFile* file : {&map.File(), &index, &data}) {
                for (const RecoveryOutcome& outcome : store.RecoverFile(*file)) {
                    if (outcome.result != RecoveryOutcome::Result::RolledBack) {
                        throw ApplyPatchesError("An interrupted change of " + file->FullPath() +
                                                " cannot be rolled back (" + outcome.journalPath +
                                                "): " + outcome.reason);
                    }
                }
            }
        }
        // A shorter base would let patched blocks fall past its end, so this is checked before the
        // patches are read.
        if (map.Length() < MulMapBytes(summary.geometry)) {
            throw ApplyPatchesError("The base " + baseFiles.map.filename().string() + " holds " +
                                    std::to_string(map.Length()) + " bytes, less than a " +
                                    FormatMapSize(summary.geometry) + " map; nothing was written.");
        }
        patches = ReadMapPatches(patchFiles, summary.geometry);
        oldIndex = ReadWhole(index);
        oldDataLength = data.Length();
    } catch (const ClientFileError& failure) {
        throw ApplyPatchesError(std::string(failure.what()) + " Nothing was written.");
    } catch (const FileException& failure) {
        throw ApplyPatchesError(std::string(failure.what()) + " Nothing was written.");
    } catch (const JournalError& failure) {
        throw ApplyPatchesError(std::string(failure.what()) + " Nothing was written.");
    }
    summary.landBlocksPatched = patches.landBlocks.size();
    summary.staticsBlocksReplaced = patches.staticsBlocks.size();
    summary.blocksOutside = patches.landOutside + patches.staticsOutside;
    summary.landListed = patches.landListed;
    summary.staticsListed = patches.staticsListed;
    // Built even for a dry run, so its 2 GiB check can refuse a patch before the dry run reports
    // it as possible.
    const PatchedStatics statics = PatchStatics(oldIndex, oldDataLength, patches);
    const auto runs = BlockRuns(patches.landBlocks);
    if (request.dryRun) {
        return summary;
    }

    if (!summary.inPlace) {
        std::size_t created = 0;
        try {
            const std::string mapPath = summary.written[0].string();
            if (map.Container() == MapContainer::Mul) {
                // The base read in large pieces, the patched blocks laid into
                // each before it is written: a few dozen calls to the system
                // where writing each scattered block over a copy takes two
                // per block.
                ++created;
                // created already counts this path, so the catch below removes it even when
                // creating it failed part way.
                BinaryFile land;
                if (!land.Open(mapPath, BinaryFile::Mode::CreateTruncate)) {
                    throw ApplyPatchesError("Cannot create " + mapPath + ": " +
                                            OpenFailureReason(land.OpenError()) + ".");
                }
                LargeVector<std::uint8_t> piece(kMapPieceBytes);
                // kMapPieceBytes is a whole number of blocks, so every piece but perhaps the last
                // holds whole blocks; at tells LayLandPatches which part of the map the piece
                // holds.
                for (std::uint64_t at = 0; at < map.Length();) {
                    const auto wanted = static_cast<std::size_t>(
                        std::min<std::uint64_t>(piece.size(), map.Length() - at));
                    // A short read is reported as the map ending early.
                    if (map.ReadStored(at, piece.data(), wanted) != wanted) {
                        throw FileException(FileErrorCause::EndOfFile, map.FullPath());
                    }
                    LayLandPatches(patches, at, piece.data(), wanted);
                    land.Write(piece.data(), wanted);
                    at += wanted;
                }
                // The base map is closed once read, before the new file is synced and closed.
                map.Close();
                land.Sync();
                land.Close();
            } else {
                // A .uop holds the map in entries: its logical bytes are read.
                LargeVector<std::uint8_t> land(static_cast<std::size_t>(map.Length()));
                std::size_t done = 0;
                while (done < land.size()) {
                    const std::size_t got = map.Read(done, land.data() + done, land.size() - done);
                    // A zero-byte read before Length is reached is reported as the file ending
                    // early; without it this loop would never end.
                    if (got == 0) {
                        throw FileException(FileErrorCause::EndOfFile, map.FullPath());
                    }
                    done += got;
                }
                map.Close();
                PatchLand(land, patches);
                // Counted before writing, so a failed write still removes the partial file.
                ++created;
                WriteNewFile(summary.written[0], land);
            }
            ++created;
            WriteNewFile(summary.written[1], statics.index);
            // The base data file is closed before its bytes are copied to the new one.
            data.Close();
            ++created;
            CopyFileContents(baseFiles.staticsData.string(), summary.written[2].string());
            BinaryFile newData;
            OpenOrThrow(newData, summary.written[2], BinaryFile::Mode::ReadWriteExisting);
            // The copy holds all the base bytes, so appendAt, the base length read earlier, is its
            // end and the patched records land past every copied byte.
            newData.Seek(static_cast<std::int64_t>(statics.appendAt));
            newData.Write(statics.appended.data(), statics.appended.size());
            newData.Sync();
            newData.Close();
            // Syncing the folder makes the new names durable, not just their contents.
            SyncDirectory(request.to.string());
        } catch (const std::exception& failure) {
            std::error_code ignored;
            // Only the first created paths, in written order (map, index, data), are removed; a
            // file never begun is left alone, and removal errors are ignored.
            for (std::size_t k = 0; k < created; ++k) {
                std::filesystem::remove(summary.written[k], ignored);
            }
            throw ApplyPatchesError("Applying the patches failed: " + std::string(failure.what()) +
                                    " The files begun were removed.");
        }
        return summary;
    }

    ChangeDescription description;
    description.operation = "apply-patches";
    description.summary = "apply patches " + n + " to " + baseFiles.map.filename().string();
    // Only the span of index bytes that differ is protected and written, not the whole index.
    const ByteRange indexChange = ChangedBytes(oldIndex, statics.index);
    try {
        // Failures here or in starting the transaction come before any base file is touched, hence
        // the note that nothing was changed.
        store.EnsureDirectory();
        Transaction change(store, description);
        try {
            BinaryFile& mapFile = map.File();
            change.AddFile(mapFile);
            for (const auto& [first, count] : runs) {
                // A run may map to several physical ranges in the map's file, and each is
                // protected.
                for (const ByteRange& part :
                     map.PhysicalRanges(std::uint64_t(first) * kMapBlockBytes,
                                        std::uint64_t(count) * kMapBlockBytes)) {
                    change.Protect(mapFile, part.offset, part.length);
                }
            }
            change.AddFile(index);
            change.Protect(index, indexChange.offset, indexChange.length);
            change.AddFile(data);  // only appended to: a rollback cuts it back
            // Sealed after every Protect and before the first write, so the journal holds the old
            // bytes before any are overwritten.
            change.Seal();
            std::size_t k = 0;
            // landBytes holds the blocks in landBlocks order, so k advances by each run's count:
            // runs (5, 3) and (10, 1) write landBytes blocks 0 to 2, then block 3.
            for (const auto& [first, count] : runs) {
                map.Write(std::uint64_t(first) * kMapBlockBytes,
                          patches.landBytes.data() + k * kMapBlockBytes,
                          std::size_t(count) * kMapBlockBytes);
                k += std::size_t(count);
            }
            // The map's writes are flushed before the statics files change.
            map.Flush();
            index.Seek(static_cast<std::int64_t>(indexChange.offset));
            index.Write(statics.index.data() + indexChange.offset,
                        static_cast<std::size_t>(indexChange.length));
            // The appended records start at the old data length, after every byte the base index
            // can point to.
            data.Seek(static_cast<std::int64_t>(statics.appendAt));
            data.Write(statics.appended.data(), statics.appended.size());
            change.Commit();
        } catch (const std::exception& failure) {
            // Any failure after the files were added, writes included, rolls the transaction back;
            // RollBackAfterFailure's message is what the user sees.
            throw ApplyPatchesError(RollBackAfterFailure(change, "Applying the patches failed",
                                                         failure.what(),
                                                         "Every file was left as it was.")
                                        .message);
        }
    } catch (const FileException& failure) {
        throw ApplyPatchesError(std::string(failure.what()) + " Nothing was changed.");
    } catch (const JournalError& failure) {
        throw ApplyPatchesError(std::string(failure.what()) + " Nothing was changed.");
    }
    return summary;
}

std::string FormatApplyPatchesSummary(const ApplyPatchesSummary& summary, bool dryRun) {
    std::ostringstream text;
    text << (dryRun ? "Dry run, nothing written: applying the patches would replace\n"
                    : (summary.inPlace ? "Patched the world's own files in place:\n"
                                       : "Wrote the patched files:\n"));
    const auto line = [&](std::string label, std::uint64_t count) {
        // Labels are padded to 36 characters so the counts line up; a longer label would be cut.
        label.resize(36, ' ');
        text << "  " << label << count << '\n';
    };
    line("land blocks patched:", summary.landBlocksPatched);
    line("statics blocks replaced:", summary.staticsBlocksReplaced);
    line("blocks listed but out of the map:", summary.blocksOutside);
    for (const std::filesystem::path& path : summary.written) {
        text << "  " << (dryRun ? "would write " : "wrote ") << path.string() << '\n';
    }
    return text.str();
}

}  // namespace kestrel
