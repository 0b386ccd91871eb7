/*
 * Builds the expected state of a map and its statics once patch lists are laid over them. Land
 * entries overwrite whole 196-byte blocks of the map bytes. Statics entries replace a block's
 * records, a later entry for the same block clearing the earlier one. Blocks that no entry names
 * keep the base statics from DecodeStatics. Entries naming a block outside the map are only
 * counted.
 */
#include "support/patch_model.h"

#include <map>

namespace kestrel::test {

namespace {

// Little-endian 32-bit read, reinterpreted as signed so the -1 marker comes out as -1.
std::int32_t Int(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                     std::uint32_t(bytes[at + 2]) << 16 |
                                     std::uint32_t(bytes[at + 3]) << 24);
}

}  // namespace

PatchedModel ModelPatchedWorld(MapGeometry geometry, const Bytes& map, const Bytes& index,
                               const Bytes& data, const PatchFileBytes& patches) {
    PatchedModel model;
    model.land = map;
    // Blocks counted as (width / 8) x (height / 8); valid block numbers run from 0 to one below
    // that.
    const std::int64_t blocks = std::int64_t(geometry.width / 8) * (geometry.height / 8);
    for (std::size_t k = 0; k * 4 < patches.landList.size(); ++k) {
        const std::int32_t block = Int(patches.landList, k * 4);
        if (block < 0 || block >= blocks) {
            ++model.outside;
            continue;
        }
        for (std::size_t b = 0; b < 196; ++b) {
            // The k-th list entry owns the k-th 196 bytes of the data; blocks sit back to back in
            // the land bytes, block n at n x 196.
            model.land[std::size_t(block) * 196 + b] = patches.landData[k * 196 + b];
        }
    }

    // Each block's records, the base's first, then each entry in turn.
    std::map<std::int64_t, std::vector<ModelStatic>> replaced;
    // cellsOf[block][k] is the cell of replaced[block][k]; the two vectors grow together.
    std::map<std::int64_t, std::vector<std::pair<int, int>>> cellsOf;
    for (std::size_t k = 0; k * 4 < patches.staticsList.size(); ++k) {
        const std::int32_t block = Int(patches.staticsList, k * 4);
        if (block < 0 || block >= blocks) {
            ++model.outside;
            continue;
        }
        // Index entries are 12 bytes, the k-th matching the k-th list entry; only the lookup and
        // length are read.
        const std::int32_t lookup = Int(patches.staticsIndex, k * 12);
        const std::int32_t length = Int(patches.staticsIndex, k * 12 + 4);
        std::vector<ModelStatic>& statics = replaced[block];
        std::vector<std::pair<int, int>>& cells = cellsOf[block];
        // Clearing makes a later entry for the same block replace, not extend, the earlier one. An
        // emptied block still counts as replaced, so its base statics vanish.
        statics.clear();
        cells.clear();
        if (lookup == -1 || length <= 0) {
            continue;
        }
        // Block numbers run down a column first: with height 4096 (512 blocks a column), block
        // 1025 is column 2, row 1, so its cells start at (16, 8).
        const int bx = int(block / (geometry.height / 8));
        const int by = int(block % (geometry.height / 8));
        // Only whole 7-byte records are read: a length of 20 gives two records and ignores the
        // last 6 bytes.
        for (std::int32_t at = lookup; at + 7 <= lookup + length; at += 7) {
            const auto u = [&](std::int32_t i) { return patches.staticsData[std::size_t(i)]; };
            // Record bytes: graphic (little-endian 16 bits), x and y within the block, signed
            // altitude, hue (little-endian 16 bits).
            statics.push_back({u(at) | u(at + 1) << 8, static_cast<std::int8_t>(u(at + 4)),
                               u(at + 5) | u(at + 6) << 8});
            cells.emplace_back(bx * 8 + u(at + 2), by * 8 + u(at + 3));
        }
    }
    const CellStatics base = DecodeStatics(index, data, geometry);
    for (const auto& [cell, statics] : base) {
        // A record may stand past its block's own cells; its block is the
        // one it was stored in, which DecodeStatics does not keep, so the
        // base is laid out with records inside their blocks.
        const std::int64_t block = std::int64_t(cell.first / 8) * (geometry.height / 8) + cell.second / 8;
        if (!replaced.contains(block)) {
            model.statics[cell] = statics;
        }
    }
    // Replaced statics are appended per cell in record order. They go after any base statics kept
    // for a cell that a record reaches into from another block.
    for (const auto& [block, statics] : replaced) {
        const std::vector<std::pair<int, int>>& cells = cellsOf[block];
        for (std::size_t k = 0; k < statics.size(); ++k) {
            model.statics[cells[k]].push_back(statics[k]);
        }
    }
    return model;
}

}  // namespace kestrel::test
