/*
 * Generates the five patch files of the sample world for one map. WriteSamplePatches walks the
 * patched square of blocks, column by column, and builds the land list and data and the statics
 * list, index and data in memory side by side, so entry n of each list goes with block n of its
 * data. Only when all five buffers are complete are they written, in the order MapPatchFileNames
 * names them; a failure writing one leaves those before it written.
 */
#include "sample/sample_patches.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "formats/map_file.h"
#include "formats/map_patches.h"
#include "formats/statics_file.h"
#include "io/binary_file.h"
#include "io/byte_order.h"
#include "sample/sample_world.h"

namespace kestrel {

namespace {

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    BinaryFile file;
    errno = 0;
    // errno is cleared first so that the message carries a reason only when the open itself set
    // one.
    if (!file.Open(path.string(), BinaryFile::Mode::CreateTruncate)) {
        const int error = errno;
        std::string text = "cannot create " + path.string();
        if (error != 0) {
            text += ": " + std::generic_category().message(error);
        }
        throw SampleWorldError(text);
    }
    file.Write(bytes.data(), bytes.size());
    file.Close();
}

void AppendI32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    std::uint8_t word[4];
    // Stored as the 32-bit little-endian two's complement of value.
    StoreU32Le(word, static_cast<std::uint32_t>(value));
    bytes.insert(bytes.end(), word, word + 4);
}

void AppendLandBlock(std::vector<std::uint8_t>& bytes, std::uint16_t tile, int variantSeed) {
    // The block header is left zero.
    bytes.insert(bytes.end(), kMapBlockHeaderBytes, std::uint8_t{0});
    for (int cell = 0; cell < kMapCellsPerBlock; ++cell) {
        std::uint8_t record[kMapCellBytes];
        // Cycles through four tiles from tile: for sand (0x0016) with variantSeed 9, cell 0 gets
        // 0x0017 and cell 3 gets 0x0016. Every cell has kSamplePatchAltitude.
        StoreU16Le(record, static_cast<std::uint16_t>(tile + (cell + variantSeed) % 4));
        record[2] = static_cast<std::uint8_t>(kSamplePatchAltitude);
        bytes.insert(bytes.end(), record, record + kMapCellBytes);
    }
}

}  // namespace

SamplePatchSummary WriteSamplePatches(const std::filesystem::path& directory,
                                      const MapGeometry& geometry, int mapNumber) {
    // Cuts the square to the map: with 12 block columns, lastBx is min(20, 12) - 1 = 11, so
    // columns 4 to 11. A map of 4 or fewer columns patches nothing, and the five files are still
    // written, empty.
    const int lastBx = std::min(kSamplePatchFirstBlock + kSamplePatchBlocks, geometry.BlockColumns()) - 1;
    const int lastBy = std::min(kSamplePatchFirstBlock + kSamplePatchBlocks, geometry.BlockRows()) - 1;
    std::vector<std::uint8_t> landList;
    std::vector<std::uint8_t> landData;
    std::vector<std::uint8_t> staticsList;
    std::vector<std::uint8_t> staticsIndex;
    std::vector<std::uint8_t> staticsData;
    SamplePatchSummary summary;
    for (int bx = kSamplePatchFirstBlock; bx <= lastBx; ++bx) {
        for (int by = kSamplePatchFirstBlock; by <= lastBy; ++by) {
            const auto block = static_cast<std::int32_t>(geometry.BlockNumber(bx, by));
            AppendI32(landList, block);
            AppendLandBlock(landData, kSamplePatchSandTile, bx + by);
            AppendI32(staticsList, block);
            // Every third block loses its statics; the others get a row of
            // crates, one more for each block down the column.
            const int crates = (bx + by) % 3 == 0 ? 0 : 1 + (by - kSamplePatchFirstBlock) % 8;
            std::uint8_t entry[kStaticIndexEntryBytes] = {};
            // An empty block gets the kNoStatics offset; otherwise the offset is where its crates
            // start, the data's current end.
            StoreU32Le(entry, static_cast<std::uint32_t>(crates == 0 ? kNoStatics
                                                                     : std::int32_t(staticsData.size())));
            StoreU32Le(entry + 4, static_cast<std::uint32_t>(crates * kStaticRecordBytes));
            staticsIndex.insert(staticsIndex.end(), entry, entry + kStaticIndexEntryBytes);
            for (int k = 0; k < crates; ++k) {
                std::uint8_t record[kStaticRecordBytes] = {};
                StoreU16Le(record, kSamplePatchCrateTile);
                // The two position bytes both get k, so the k-th crate of a block sits at (k, k);
                // the rest of the record stays zero.
                record[2] = static_cast<std::uint8_t>(k);
                record[3] = static_cast<std::uint8_t>(k);
                record[4] = static_cast<std::uint8_t>(kSamplePatchAltitude);
                staticsData.insert(staticsData.end(), record, record + kStaticRecordBytes);
            }
        }
    }
    // Only the land list gets the repeated entry; the statics list keeps one entry per block. For
    // a full 16 x 16 square, landEntries is 257 and staticsEntries 256.
    if (!landList.empty()) {
        // The first block once more, later: its dirt stands, not the sand.
        const auto first = static_cast<std::int32_t>(
            geometry.BlockNumber(kSamplePatchFirstBlock, kSamplePatchFirstBlock));
        AppendI32(landList, first);
        AppendLandBlock(landData, kSamplePatchDirtTile, 0);
    }
    summary.landEntries = landList.size() / kPatchListEntryBytes;
    summary.staticsEntries = staticsList.size() / kPatchListEntryBytes;
    const std::vector<std::string> names = MapPatchFileNames(mapNumber);
    WriteFile(directory / names[0], landList);
    WriteFile(directory / names[1], landData);
    WriteFile(directory / names[2], staticsList);
    WriteFile(directory / names[3], staticsIndex);
    WriteFile(directory / names[4], staticsData);
    return summary;
}

}  // namespace kestrel
