/*
 * Freezes the items of an item file into a world's statics files: FreezeStatics reads the items,
 * finds the statics pair, settles the map size and rectangle, keeps the items inside both, and
 * EncodeItems turns them into an in-memory statics pair with file order kept per block.
 * TransplantStatics merges that pair into the whole old statics bytes, collecting new data through
 * a callback; a dry run stops there with its counts. A real run protects the old bytes in one
 * sealed Transaction, writes through StaticsRewrite and commits, rolling back on failure. Failures
 * leave as FreezeError, and FormatFreezeSummary prints the counters.
 */
#include "operations/freeze/freeze_statics.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <system_error>

#include "io/file_bytes.h"
#include "formats/file_detection.h"
#include "formats/statics_file.h"
#include "io/binary_file.h"
#include "io/byte_order.h"
#include "io/file_exception.h"
#include "formats/client_files.h"
#include "io/large_buffer.h"
#include "journal/journal_store.h"
#include "journal/transaction.h"
#include "operations/freeze/item_file_reader.h"
#include "operations/statics_rewrite.h"

namespace kestrel {

namespace {

// EWOULDBLOCK is read as the file being locked by another program; any other errno gets the
// system's generic text.
std::string OpenFailureReason(int error) {
    if (error == EWOULDBLOCK) {
        return "it is open in another program";
    }
    return std::generic_category().message(error);
}

// The folder is checked first so a missing or unreadable folder gets its own message rather than a
// missing-file one.
std::filesystem::path RequireFile(const std::filesystem::path& world, const std::string& name) {
    std::error_code error;
    if (!std::filesystem::is_directory(world, error)) {
        throw FreezeError("The folder " + world.string() + " is not a folder that can be read.");
    }
    const std::optional<std::filesystem::path> found = FindClientFile(world, name);
    if (!found) {
        throw FreezeError("The folder " + world.string() + " has no " + name + ".");
    }
    return *found;
}

// Precedence: the size given, then the size told by the index's length, then by the mapN.mul of
// the same number when one is found, then the classic size.
MapGeometry StaticsGeometryOf(const std::filesystem::path& world, int mapNumber,
                              const std::filesystem::path& index,
                              const std::optional<MapGeometry>& given) {
    if (given) {
        return *given;
    }
    const FileDetection detected = DetectStaticsIndex(index.string());
    if (detected.match == SizeMatch::Known) {
        return detected.geometry;
    }
    if (const auto map = FindClientFile(world, "map" + std::to_string(mapNumber) + ".mul")) {
        const FileDetection fromMap = DetectMap(map->string());
        if (fromMap.match == SizeMatch::Known) {
            return fromMap.geometry;
        }
    }
    return kClassicGeometry;
}

// The kept items as a statics pair of geometry: each block's records in the
// items' order.
struct ItemsPair {
    LargeVector<std::uint8_t> index;
    LargeVector<std::uint8_t> data;
};

// A counting sort by block: counts has one extra slot so that counting fills counts[b+1] for block
// b, and the prefix sum turns counts[b] into block b's first record. E.g. three blocks holding 2,
// 0 and 1 items go from [0,2,0,1] to [0,2,2,3]. blockOf is called only on kept items, which are
// all inside the map, so it stays within the blocks.
ItemsPair EncodeItems(const LargeVector<DecorationItem>& items, const std::vector<bool>& kept,
                      const MapGeometry& geometry) {
    const auto blocks = static_cast<std::size_t>(geometry.BlockCount());
    std::vector<std::uint32_t> counts(blocks + 1, 0);
    const auto blockOf = [&](const DecorationItem& item) {
        return static_cast<std::size_t>(geometry.BlockNumber(item.x / kCellsPerBlockSide,
                                                             item.y / kCellsPerBlockSide));
    };
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (kept[k]) {
            ++counts[blockOf(items[k]) + 1];
            ++total;
        }
    }
    // The byte total must fit a signed 32-bit offset before the 32-bit counts are multiplied into
    // lookups below, so no entry can overflow.
    if (total * kStaticRecordBytes > std::uint64_t(INT32_MAX)) {
        throw FreezeError("The items are too many for one statics file (over 2 GiB).");
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        counts[b + 1] += counts[b];  // counts[b]: the first record of block b
    }
    ItemsPair pair;
    // The index covers every block of the map, not only the rectangle.
    pair.index.resize(blocks * kStaticIndexEntryBytes);
    pair.data.resize(static_cast<std::size_t>(total) * kStaticRecordBytes);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint8_t* entry = pair.index.data() + b * kStaticIndexEntryBytes;
        const std::uint32_t count = counts[b + 1] - counts[b];
        // Each entry holds the first record's byte offset, the byte length and a zero third field;
        // in the example above block 1 gets kNoStatics with length 0, and block 2 a lookup of two
        // records' bytes.
        StoreU32Le(entry, count == 0 ? static_cast<std::uint32_t>(kNoStatics)
                                     : counts[b] * std::uint32_t(kStaticRecordBytes));
        StoreU32Le(entry + 4, count * std::uint32_t(kStaticRecordBytes));
        StoreU32Le(entry + 8, 0);
    }
    // next starts at each block's first record and is post-incremented per item, so items keep
    // their file order inside a block.
    std::vector<std::uint32_t> next(counts.begin(), counts.end() - 1);
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (!kept[k]) {
            continue;
        }
        const DecorationItem& item = items[k];
        std::uint8_t* record =
            pair.data.data() + std::size_t(next[blockOf(item)]++) * kStaticRecordBytes;
        StoreU16Le(record, item.tileId);
        // The cell position is stored relative to its block; the altitude passes through int8 so a
        // negative z keeps its two's-complement byte.
        record[2] = static_cast<std::uint8_t>(item.x % kCellsPerBlockSide);
        record[3] = static_cast<std::uint8_t>(item.y % kCellsPerBlockSide);
        record[4] = static_cast<std::uint8_t>(static_cast<std::int8_t>(item.z));
        StoreU16Le(record + 5, item.hue);
    }
    return pair;
}

}  // namespace

FreezeSummary FreezeStatics(const FreezeRequest& request) {
    FreezeSummary summary;
    ItemFile file;
    try {
        file = ReadItemFile(request.items, request.format);
    } catch (const ItemFileError& failure) {
        std::string message = failure.what();
        if (!message.ends_with('.')) {
            message += '.';
        }
        throw FreezeError(message + " Nothing was written.");
    }
    // read counts the container items alongside the ones placed in items.
    summary.read = file.items.size() + file.inContainers;
    summary.inContainers = file.inContainers;

    const std::string n = std::to_string(request.mapNumber);
    // Both files must be found before anything else; the index's path also feeds the size
    // detection.
    const std::filesystem::path indexPath = RequireFile(request.world, "staidx" + n + ".mul");
    const std::filesystem::path dataPath = RequireFile(request.world, "statics" + n + ".mul");
    summary.geometry =
        StaticsGeometryOf(request.world, request.mapNumber, indexPath, request.geometry);
    const MapGeometry& geometry = summary.geometry;

    // The rectangle: each side given, else the items' bounding box.
    std::optional<CellRectangle> box;
    // Only items inside the map widen the box, so an item off the map cannot stretch it.
    for (const DecorationItem& item : file.items) {
        if (!geometry.Contains(item.x, item.y)) {
            continue;
        }
        if (!box) {
            box = CellRectangle{item.x, item.x, item.y, item.y};
        }
        box->minX = std::min(box->minX, item.x);
        box->maxX = std::max(box->maxX, item.x);
        box->minY = std::min(box->minY, item.y);
        box->maxY = std::max(box->maxY, item.y);
    }
    // A rectangle exists when some item is in the map or any side is given; each missing side
    // comes from the box, or from the whole map without one. E.g. no item in the map and only minX
    // 100 gives 100..width-1 by 0..height-1, which Replace mode then clears.
    if (box || request.minX || request.maxX || request.minY || request.maxY) {
        const CellRectangle base = box.value_or(CellRectangle{0, geometry.width - 1, 0, geometry.height - 1});
        summary.rectangle = CellRectangle{request.minX.value_or(base.minX), request.maxX.value_or(base.maxX),
                                       request.minY.value_or(base.minY), request.maxY.value_or(base.maxY)};
    }
    std::vector<bool> kept(file.items.size(), false);
    for (std::size_t k = 0; k < file.items.size(); ++k) {
        const DecorationItem& item = file.items[k];
        // summary.rectangle is dereferenced only for an item inside the map, and such an item made
        // the box, so the rectangle is set there.
        if (!geometry.Contains(item.x, item.y)) {
            ++summary.outsideMap;
        } else if (item.x < summary.rectangle->minX || item.x > summary.rectangle->maxX ||
                   item.y < summary.rectangle->minY || item.y > summary.rectangle->maxY) {
            ++summary.outsideRectangle;
        } else {
            kept[k] = true;
        }
    }
    // Reached only with no item in the map and no side given.
    if (!summary.rectangle) {
        return summary;  // nothing inside the map, and no rectangle to clear
    }
    const ItemsPair items = EncodeItems(file.items, kept, geometry);
    // The parsed items are freed once encoded, before both statics files are read whole.
    file.items = {};

    const bool write = !request.dryRun;
    const JournalStore store(request.journalDirectory);
    BinaryFile index;
    BinaryFile data;
    LargeVector<std::uint8_t> oldIndex;
    LargeVector<std::uint8_t> oldData;
    LargeVector<std::uint8_t> newData;
    StaticsTransplantResult result;
    try {
        // A dry run opens the files read-only shared and recovers nothing; only a real run rolls
        // back interrupted changes before reading.
        const BinaryFile::Mode mode =
            write ? BinaryFile::Mode::ReadWriteExisting : BinaryFile::Mode::ReadOnlyShared;
        for (auto [file, path] : {std::pair{&index, &indexPath}, std::pair{&data, &dataPath}}) {
            if (!file->Open(path->string(), mode)) {
                throw FreezeError("Cannot open " + path->filename().string() + " (" +
                                  path->string() + "): " + OpenFailureReason(file->OpenError()) +
                                  ".");
            }
            if (write) {
                for (const RecoveryOutcome& outcome : store.RecoverFile(*file)) {
                    if (outcome.result != RecoveryOutcome::Result::RolledBack) {
                        throw FreezeError("An interrupted change of " + file->FullPath() +
                                          " cannot be rolled back (" + outcome.journalPath +
                                          "): " + outcome.reason);
                    }
                }
            }
        }
        // The old bytes feed the transplant and later the journal's protection.
        oldIndex = ReadWhole(index);
        oldData = ReadWhole(data);
        const CellRectangle& r = *summary.rectangle;
        const TransplantPlacement placement{r.minX, r.maxX, r.minY, r.maxY, r.minX, r.minY, 0};
        // The encoded pair carries the item file's name for the transplant's messages, the old
        // pair the statics files' names.
        StaticsPairBytes source{items.index, items.data, geometry, request.items.filename().string(),
                                request.items.filename().string()};
        StaticsPairBytes destination{oldIndex, oldData, geometry, indexPath.filename().string(),
                                     dataPath.filename().string()};
        // newData is reserved for old plus new records; the callback ignores the offset and
        // appends each chunk in the order delivered.
        newData.reserve(oldData.size() + items.data.size());
        result = TransplantStatics(source, destination, placement, request.mode,
                                   [&](std::uint64_t, std::span<const std::uint8_t> bytes) {
                                       newData.insert(newData.end(), bytes.begin(), bytes.end());
                                   });
    } catch (const StaticsTransplantError& failure) {
        throw FreezeError(std::string(failure.what()) + " Nothing was written.");
    } catch (const FileException& failure) {
        throw FreezeError(std::string(failure.what()) + " Nothing was written.");
    } catch (const JournalError& failure) {
        throw FreezeError(std::string(failure.what()) + " Nothing was written.");
    }
    summary.written = result.summary.moved;
    summary.removed = result.summary.removed;
    summary.duplicatesSkipped = result.summary.duplicatesSkipped;
    // A dry run returns the transplant's counts without writing.
    if (!write) {
        return summary;
    }

    ChangeDescription description;
    description.operation = "freeze";
    description.summary = "freeze " + request.items.filename().string() + " into " +
                          dataPath.filename().string();
    description.area = *summary.rectangle;
    // The order keeps the files recoverable: old bytes are protected and the journal sealed before
    // Write changes anything, and Commit comes only after the write finished.
    StaticsRewrite rewrite(index, data, oldIndex, oldData, result.index, newData);
    try {
        store.EnsureDirectory();
        Transaction change(store, description);
        try {
            rewrite.Protect(change);
            change.Seal();
            rewrite.Write();
            change.Commit();
        } catch (const std::exception& failure) {
            throw FreezeError(RollBackAfterFailure(change, "Freezing failed", failure.what(),
                                                   "The statics were left as they were.")
                                  .message);
        }
    } catch (const FileException& failure) {
        throw FreezeError(std::string(failure.what()) + " Nothing was changed.");
    } catch (const JournalError& failure) {
        throw FreezeError(std::string(failure.what()) + " Nothing was changed.");
    }
    return summary;
}

std::string FormatFreezeSummary(const FreezeSummary& summary, const FreezeRequest& request) {
    std::ostringstream text;
    text << (request.dryRun ? "Dry run, nothing written: freezing would put\n" : "Froze:\n");
    // resize pads each label to 36 columns, or cuts a longer one, so the counts line up; the
    // rectangle line is padded by hand to the same column.
    const auto line = [&](std::string label, std::uint64_t count) {
        label.resize(36, ' ');
        text << "  " << label << count << '\n';
    };
    line("items read:", summary.read);
    line("items in containers, skipped:", summary.inContainers);
    line("items outside the map, left out:", summary.outsideMap);
    line("outside the rectangle, left out:", summary.outsideRectangle);
    line("statics written:", summary.written);
    line("statics removed first:", summary.removed);
    line("duplicates skipped:", summary.duplicatesSkipped);
    if (summary.rectangle) {
        text << "  rectangle:                          " << summary.rectangle->minX << ","
             << summary.rectangle->minY << " to " << summary.rectangle->maxX << ","
             << summary.rectangle->maxY << '\n';
    }
    return text.str();
}

}  // namespace kestrel
