/*
 * Cleans one map's statics pair in memory and writes the result back through the journal.
 * CleanStatics finds staidxN.mul and staticsN.mul, takes the layout from CleanStaticsGeometry, and
 * rolls back interrupted changes (unless dry run). It reads both files whole and checks them with
 * CheckDestinationStatics. It then rebuilds the data block by block into a new buffer while
 * patching a copy of the index. Only when something was removed does it protect, seal, write,
 * truncate and commit one Transaction. FormatStaticsCleanSummary turns the counts into text.
 */
#include "operations/tiles/statics_clean.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "formats/client_tiles.h"
#include "formats/file_detection.h"
#include "formats/client_files.h"
#include "formats/static_record_key.h"
#include "formats/statics_file.h"
#include "io/binary_file.h"
#include "io/byte_order.h"
#include "io/file_exception.h"
#include "journal/journal_store.h"
#include "journal/transaction.h"
#include "operations/transplant/statics_transplant.h"

namespace kestrel {

namespace {

// Byte offset of the length field inside a static index entry, used when rewriting an entry in
// place.
constexpr std::size_t kEntryLengthOffset = 4;  // after the i32 lookup

// Sizes the buffer from Length() and reads from offset 0, so the result is the whole file. An
// empty file gives an empty vector without calling Read.
std::vector<std::uint8_t> ReadWhole(BinaryFile& file) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Length()));
    file.Seek(0);
    if (!bytes.empty()) {
        file.Read(bytes.data(), bytes.size());
    }
    return bytes;
}

// A dry run opens the files read-only and shared, so it writes nothing. Otherwise the file must
// already exist. The open error is turned into a FileException only to reuse its message text
// inside a StaticsCleanError.
void OpenOrThrow(BinaryFile& file, const std::filesystem::path& path, bool readOnly) {
    if (!file.Open(path.string(), readOnly ? BinaryFile::Mode::ReadOnlyShared
                                           : BinaryFile::Mode::ReadWriteExisting)) {
        throw StaticsCleanError("Cannot open " + path.string() + ": " +
                                FileException(FileException::CauseFromErrno(file.OpenError()),
                                              path.string())
                                    .what());
    }
}

// Every journal found for the file must roll back. Any other outcome stops the cleaning before the
// file is read, since its bytes could be half-changed. No outcomes at all means there was nothing
// to recover.
void RecoverOrThrow(const JournalStore& store, BinaryFile& file) {
    for (const RecoveryOutcome& outcome : store.RecoverFile(file)) {
        if (outcome.result != RecoveryOutcome::Result::RolledBack) {
            throw StaticsCleanError("An interrupted change of " + file.FullPath() +
                                    " cannot be rolled back (" + outcome.journalPath +
                                    "): " + outcome.reason);
        }
    }
}

}  // namespace

// Tries, in order, the request's own geometry, mapN.mul, mapNLegacyMUL.uop, then staidxN.mul. The
// first file whose size gives a Known match wins. Files that are absent, unreadable or of an
// unknown size fall through, and kClassicGeometry is the last resort, so no exception leaves.
MapGeometry CleanStaticsGeometry(const StaticsCleanRequest& request) {
    if (request.geometry) {
        return *request.geometry;
    }
    const std::string number = std::to_string(request.mapNumber);
    for (const std::string& name : {"map" + number + ".mul", "map" + number + "LegacyMUL.uop"}) {
        if (const auto map = FindClientFile(request.world, name)) {
            try {
                const FileDetection detection = DetectMap(map->string());
                if (detection.match == SizeMatch::Known) {
                    return detection.geometry;
                }
            } catch (const std::exception&) {
                // A map that cannot be read tells nothing.
            }
        }
    }
    const auto index = FindClientFile(request.world, "staidx" + number + ".mul");
    if (!index) {
        return kClassicGeometry;
    }
    try {
        const FileDetection detection = DetectStaticsIndex(index->string());
        return detection.match == SizeMatch::Known ? detection.geometry : kClassicGeometry;
    } catch (const std::exception&) {
        return kClassicGeometry;  // a file that cannot be read tells nothing
    }
}

// Both files are found before anything is opened, so a missing file throws with nothing touched.
StaticsCleanSummary CleanStatics(const StaticsCleanRequest& request) {
    std::error_code error;
    if (!std::filesystem::is_directory(request.world, error)) {
        throw StaticsCleanError("The world folder " + request.world.string() +
                                " is not a folder that can be read.");
    }
    const std::string number = std::to_string(request.mapNumber);
    const auto find = [&](const std::string& name) {
        const auto found = FindClientFile(request.world, name);
        if (!found) {
            throw StaticsCleanError("The world folder " + request.world.string() + " has no " +
                                    name + ".");
        }
        return *found;
    };
    const std::filesystem::path indexPath = find("staidx" + number + ".mul");
    const std::filesystem::path dataPath = find("statics" + number + ".mul");
    // The geometry decides which index entry belongs to which block, so a wrong one would move
    // records between blocks.
    const MapGeometry geometry = CleanStaticsGeometry(request);

    const JournalStore store(request.journalDirectory);
    BinaryFile indexFile;
    BinaryFile dataFile;
    std::vector<std::uint8_t> oldIndex;
    std::vector<std::uint8_t> oldData;
    // Opening, recovering and reading happen before any change. A FileException here means no byte
    // was written.
    try {
        OpenOrThrow(indexFile, indexPath, request.dryRun);
        OpenOrThrow(dataFile, dataPath, request.dryRun);
        if (!request.dryRun) {
            // Recovery writes to the files, so it runs only outside a dry run, when they are open
            // for writing.
            RecoverOrThrow(store, indexFile);
            RecoverOrThrow(store, dataFile);
        }
        oldIndex = ReadWhole(indexFile);
        oldData = ReadWhole(dataFile);
    } catch (const FileException& failure) {
        throw StaticsCleanError(std::string(failure.what()) + " Nothing was changed.");
    }
    const StaticsPairBytes pair{oldIndex, oldData, geometry, indexPath.filename().string(),
                                dataPath.filename().string()};
    // The loop below reads each entry's records straight out of oldData with no bounds check. This
    // check, which rejects entries past the data, is what keeps those reads inside the buffer.
    if (const std::optional<std::string> fault = CheckDestinationStatics(pair)) {
        throw StaticsCleanError(*fault + " Nothing was changed.");
    }

    // The blocks looked at.
    int firstBx = 0;
    int lastBx = geometry.BlockColumns() - 1;
    int firstBy = 0;
    int lastBy = geometry.BlockRows() - 1;
    // Clamps the rectangle to the map, then turns cells into block numbers. For example, minX -5
    // and maxX 20 give block columns 0 to 2 (with 8 cells a block side).
    if (request.area) {
        firstBx = std::max(request.area->minX, 0) / kCellsPerBlockSide;
        lastBx = std::min(request.area->maxX, geometry.width - 1) / kCellsPerBlockSide;
        firstBy = std::max(request.area->minY, 0) / kCellsPerBlockSide;
        lastBy = std::min(request.area->maxY, geometry.height - 1) / kCellsPerBlockSide;
    }
    // Without a client the limit is 0x10000. A 16-bit graphic never reaches it, so pastTable stays
    // 0.
    const auto itemCount =
        request.client != nullptr ? static_cast<std::uint32_t>(request.client->Tiles().ItemCount())
                                  : std::uint32_t{0x10000};

    StaticsCleanSummary summary;
    std::vector<std::uint8_t> newIndex = oldIndex;
    std::vector<std::uint8_t> newData;
    newData.reserve(oldData.size());
    std::vector<std::uint64_t> keys;
    // Every block of the map is copied, not only the ones looked at, because the data is rebuilt
    // compactly and every block's lookup moves. Blocks outside the area are copied record for
    // record.
    for (int bx = 0; bx < geometry.BlockColumns(); ++bx) {
        for (int by = 0; by < geometry.BlockRows(); ++by) {
            const auto at =
                static_cast<std::size_t>(geometry.BlockNumber(bx, by)) * kStaticIndexEntryBytes;
            std::uint8_t* entry = newIndex.data() + at;
            const StaticIndexEntry old = DecodeStaticIndexEntry(oldIndex.data() + at);
            const std::size_t start = newData.size();
            // A negative lookup marks an empty block. Its length is ignored and records points at
            // offset 0 but is never read.
            const std::uint64_t count = old.lookup < 0 ? 0 : old.length / kStaticRecordBytes;
            const std::uint8_t* records = oldData.data() + (old.lookup < 0 ? 0 : old.lookup);
            const bool looked = bx >= firstBx && bx <= lastBx && by >= firstBy && by <= lastBy;
            keys.clear();
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint8_t* record = records + k * kStaticRecordBytes;
                if (looked) {
                    // The checks run in this order and each removed record is counted once. A
                    // record past 7 is never tested against the table, and duplicates are only
                    // compared with records already kept. For example, two equal records with x 9
                    // count twice in pastSeven and never as duplicates.
                    if (record[2] >= kCellsPerBlockSide || record[3] >= kCellsPerBlockSide) {
                        ++summary.pastSeven;
                        continue;
                    }
                    if (LoadU16Le(record) >= itemCount) {
                        ++summary.pastTable;
                        continue;
                    }
                    const std::uint64_t key = StaticRecordKey(record);
                    // A linear search over this block's kept keys, so the first of equal records
                    // stays and the later ones go.
                    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                        ++summary.duplicates;
                        continue;
                    }
                    keys.push_back(key);
                    ++summary.kept;
                }
                newData.insert(newData.end(), record, record + kStaticRecordBytes);
            }
            // Example: an old entry with lookup 700 and length 21 holds 3 records. If one is a
            // duplicate and newData held 140 bytes before this block, the entry becomes lookup 140
            // and length 14. The third field is never touched.
            const std::size_t length = newData.size() - start;
            if (length > 0) {
                StoreU32Le(entry, static_cast<std::uint32_t>(start));
                StoreU32Le(entry + kEntryLengthOffset, static_cast<std::uint32_t>(length));
            } else if (LoadI32Le(entry) != kNoStatics) {
                StoreU32Le(entry, static_cast<std::uint32_t>(kNoStatics));
                StoreU32Le(entry + kEntryLengthOffset, 0);
            }
        }
    }
    // Returning here means no journal, no Transaction and no write. A dry run only counts.
    if (request.dryRun || summary.Removed() == 0) {
        return summary;
    }

    ChangeDescription description;
    description.operation = "clean-statics";
    description.summary = "clean statics of " + indexPath.string();
    try {
        store.EnsureDirectory();
        Transaction change(store, description);
        try {
            change.AddFile(indexFile);
            change.AddFile(dataFile);
            // Only the changed ranges are protected and written, which keeps the journal small.
            const ByteRange indexRange = ChangedBytes(oldIndex, newIndex);
            const ByteRange dataRange = ChangedBytes(oldData, newData);
            change.Protect(indexFile, indexRange.offset, indexRange.length);
            change.Protect(dataFile, dataRange.offset, dataRange.length);
            // When the new data is shorter, the tail from cutFrom on is protected too. A rollback
            // can then put back bytes that the Truncate removes.
            const std::uint64_t cutFrom = newData.size();
            if (cutFrom < oldData.size()) {
                change.Protect(dataFile, cutFrom, oldData.size() - cutFrom);
            }
            // Sealing comes before the first write, so an interruption during the writes can be
            // rolled back on the next run through RecoverOrThrow.
            change.Seal();
            indexFile.Seek(static_cast<std::int64_t>(indexRange.offset));
            indexFile.Write(newIndex.data() + indexRange.offset,
                            static_cast<std::size_t>(indexRange.length));
            dataFile.Seek(static_cast<std::int64_t>(dataRange.offset));
            dataFile.Write(newData.data() + dataRange.offset,
                           static_cast<std::size_t>(dataRange.length));
            if (cutFrom < oldData.size()) {
                dataFile.Truncate(cutFrom);
            }
            change.Commit();
        } catch (const std::exception& failure) {
            // Any failure after the Transaction exists is rolled back. The StaticsCleanError
            // raised here is not a FileException or JournalError, so the outer handlers don't
            // catch it.
            throw StaticsCleanError(RollBackAfterFailure(change, "Cleaning the statics failed",
                                                         failure.what(),
                                                         "Both files were left as they were.")
                                        .message);
        }
    } catch (const FileException& failure) {
        // These come from EnsureDirectory or from creating the Transaction, before anything is
        // written.
        throw StaticsCleanError(std::string(failure.what()) + " Nothing was changed.");
    } catch (const JournalError& failure) {
        throw StaticsCleanError(std::string(failure.what()) + " Nothing was changed.");
    }
    return summary;
}

// Labels are padded to 36 characters so the counts line up. The past-table line appears only with
// a client, since without one that count is always 0.
std::string FormatStaticsCleanSummary(const StaticsCleanSummary& summary, bool dryRun,
                                      bool withClient) {
    std::ostringstream text;
    text << (dryRun ? "Dry run, nothing written: cleaning would remove\n" : "Removed:\n");
    const auto line = [&](std::string label, std::uint64_t count) {
        label.resize(36, ' ');
        text << "  " << label << count << '\n';
    };
    line("exact duplicates:", summary.duplicates);
    line("in-block x or y past 7:", summary.pastSeven);
    if (withClient) {
        line("graphics past the client's table:", summary.pastTable);
    }
    line("statics kept:", summary.kept);
    return text.str();
}

}  // namespace kestrel
