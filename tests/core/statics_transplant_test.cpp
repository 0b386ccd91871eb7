// The statics transplant against the cell-by-cell model of the test support
// library: the same worlds and placements must give the same statics in every
// cell, in the same order, in a sound and compact pair.

#include "operations/transplant/statics_transplant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sample/sample_world.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel::test {
namespace {

// The role prefixes the file names used in refusal messages, such as "source staidx0.mul".
StaticsPairBytes View(const ModelPair& pair, MapGeometry geometry, const std::string& role) {
    return {pair.index, pair.data, geometry, role + " staidx0.mul", role + " statics0.mul"};
}

// Copies the rectangle and offsets; the model's add flag becomes the StaticsMode instead.
TransplantPlacement Placement(const ModelTransplant& t) {
    return {t.minX, t.maxX, t.minY, t.maxY, t.offX, t.offY, t.offZ};
}

// The transplant's new pair, its pieces of data joined as a file would take
// them.
struct Transplanted {
    Bytes index;
    Bytes data;
    StaticsTransplantSummary summary;
};

Transplanted Transplant(const StaticsPairBytes& source, const StaticsPairBytes& destination,
                        const TransplantPlacement& placement, StaticsMode mode,
                        std::size_t pieceBytes) {
    Transplanted out;
    // The sink receives each piece of data and checks that each one is non-empty and starts where
    // the last ended. It then joins them as a file would receive them.
    const StaticsTransplantResult result = TransplantStatics(
        source, destination, placement, mode,
        [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
            EXPECT_EQ(offset, out.data.size());
            EXPECT_FALSE(bytes.empty());
            out.data.insert(out.data.end(), bytes.begin(), bytes.end());
        },
        pieceBytes);
    // The data length the result reports must match what was handed to the sink.
    EXPECT_EQ(result.dataLength, out.data.size());
    out.index = result.index;
    out.summary = result.summary;
    return out;
}

// Runs the transplant and checks its result against the model; returns the
// new destination pair. Small pieces of data put blocks across their ends.
ModelPair CheckTransplant(const ModelPair& source, MapGeometry sourceGeometry,
                          const ModelPair& destination, MapGeometry destinationGeometry,
                          const ModelTransplant& t, ModelCounts& counts,
                          std::size_t pieceBytes = 100) {
    const Transplanted result =
        Transplant(View(source, sourceGeometry, "source"),
                   View(destination, destinationGeometry, "destination"), Placement(t),
                   t.add ? StaticsMode::Add : StaticsMode::Replace, pieceBytes);

    const std::optional<std::string> problem =
        StaticsPairProblem(result.index, result.data, destinationGeometry);
    // gtest builds the streamed message only when the expectation fails, so *problem is read only
    // when a problem exists.
    EXPECT_FALSE(problem) << *problem;
    ModelCounts expectedCounts;
    const CellStatics expected =
        ExpectedTransplant(DecodeStatics(source.index, source.data, sourceGeometry), sourceGeometry,
                           DecodeStatics(destination.index, destination.data, destinationGeometry),
                           destinationGeometry, t, expectedCounts);
    // The check compares decoded cells, so the data's layout may differ from the model's encoding
    // as long as every cell matches.
    EXPECT_TRUE(DecodeStatics(result.index, result.data, destinationGeometry) == expected);
    EXPECT_EQ(result.summary.moved, expectedCounts.moved);
    EXPECT_EQ(result.summary.removed, expectedCounts.removed);
    EXPECT_EQ(result.summary.leftOut, expectedCounts.leftOut);
    EXPECT_EQ(result.summary.duplicatesSkipped, expectedCounts.duplicates);

    // The third field of every entry, and anything after the last entry, stay.
    EXPECT_EQ(result.index.size(), destination.index.size());
    // So does the whole entry of an empty block marked by lookup -1 that
    // stays empty.
    const auto wasAndStaysEmpty = [&](std::size_t at) {
        // Finds the start of the 12-byte entry holding byte at; byte 29, for example, belongs to
        // the entry at 24.
        const std::size_t entry = at - at % 12;
        const Bytes none{0xFF, 0xFF, 0xFF, 0xFF};
        return std::equal(none.begin(), none.end(), destination.index.begin() + long(entry)) &&
               std::equal(none.begin(), none.end(), result.index.begin() + long(entry));
    };
    // Checks the bytes that must not change: offsets 8 to 11 of each entry, everything after
    // BlockCount entries, and entries that are -1 both before and after. The loop stops at the
    // first changed byte to keep failure output short.
    for (std::size_t at = 0; at < result.index.size(); ++at) {
        const bool kept = at % 12 >= 8 ||
                          at >= std::size_t(destinationGeometry.BlockCount()) * 12 ||
                          wasAndStaysEmpty(at);
        if (kept && result.index[at] != destination.index[at]) {
            ADD_FAILURE() << "index byte " << at << " changed";
            break;
        }
    }
    // Counts add up across calls, so a test can require that each kind of outcome occurred
    // somewhere among its cases.
    counts.moved += result.summary.moved;
    counts.removed += result.summary.removed;
    counts.leftOut += result.summary.leftOut;
    counts.duplicates += result.summary.duplicatesSkipped;
    return {result.index, result.data};
}

// Random worlds in which every fourth block has no statics, so rectangles
// take in empty source blocks and fill empty destination blocks.
TEST(StaticsTransplant, MatchesTheModelForEveryKindOfPlacement) {
    // Each row's ModelTransplant gives min X, max X, min Y, max Y, the X, Y and altitude offsets,
    // then the add flag. sameWorld makes the destination the source pair itself.
    const struct {
        const char* name;
        MapGeometry from, to;
        ModelTransplant t;
        bool sameWorld = false;
    } cases[] = {
        {"aligned replace", {64, 64}, {64, 64}, {8, 31, 16, 39, 24, 8, 0}},
        {"aligned add", {64, 64}, {64, 64}, {8, 31, 16, 39, 24, 8, 0, true}},
        {"unaligned replace", {64, 64}, {64, 64}, {3, 20, 5, 26, 13, 34, 5}},
        {"unaligned add", {64, 64}, {64, 64}, {3, 20, 5, 26, 13, 34, 0, true}},
        {"one cell", {64, 64}, {64, 64}, {9, 9, 9, 9, 60, 1, 0}},
        {"beyond the right and bottom edges", {64, 64}, {48, 40}, {0, 40, 0, 30, 30, 25, -3}},
        {"altitudes wrap upwards", {64, 64}, {64, 64}, {0, 63, 0, 63, 0, 0, 100, true}},
        {"altitudes wrap downwards", {64, 64}, {64, 64}, {0, 63, 0, 63, 0, 0, -200}},
        {"a whole turn up", {64, 64}, {64, 64}, {5, 50, 5, 50, 7, 2, 256, true}},
        {"a whole turn down", {64, 64}, {64, 64}, {5, 50, 5, 50, 7, 2, -256}},
        {"wide source into a tall destination", {96, 32}, {32, 96}, {10, 95, 3, 28, 0, 60, 1}},
        {"rectangle past the source map", {64, 64}, {64, 64}, {50, 200, 50, 200, 1, 1, 0}},
        {"empty rectangle", {64, 64}, {64, 64}, {20, 19, 0, 63, 0, 0, 0}},
        {"move down and right within one world",
         {64, 64},
         {64, 64},
         {4, 40, 4, 30, 10, 7, 3},
         true},
        {"move up and left within one world", {64, 64}, {64, 64}, {10, 50, 10, 50, 3, 5, 0}, true},
        {"add within one world", {64, 64}, {64, 64}, {4, 40, 4, 30, 5, 2, 0, true}, true},
    };
    ModelCounts counts;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Source and destination use different seeds so their statics differ; every row reuses the
        // same seeds.
        const ModelPair source = EncodeStatics(RandomStatics(row.from, 1, 0.3), row.from, 11);
        const ModelPair destination =
            row.sameWorld ? source : EncodeStatics(RandomStatics(row.to, 2, 0.3), row.to, 12);
        // In "beyond the right and bottom edges", columns up to 30 + 40 = 70 pass the 48-wide
        // destination and rows up to 25 + 30 = 55 pass its 40 rows.
        CheckTransplant(source, row.from, destination, row.to, row.t, counts);
    }
    // The fixtures reach every path.
    EXPECT_GT(counts.removed, 0u);
    EXPECT_GT(counts.leftOut, 0u);
    EXPECT_GT(counts.duplicates, 0u);
}

// Each run lays the data out afresh, so it holds 7 bytes per static however
// often the region is transplanted; adding the same statics again changes
// nothing at all.
TEST(StaticsTransplant, RepeatedTransplantsKeepTheDataCompact) {
    const MapGeometry geometry{64, 64};
    const ModelPair source = EncodeStatics(RandomStatics(geometry, 3, 0.5), geometry, 13);
    ModelPair destination = EncodeStatics(RandomStatics(geometry, 4, 0.5), geometry, 14);
    ModelCounts counts;
    const ModelTransplant replace{3, 44, 6, 50, 17, 9, 4};
    std::size_t firstSize = 0;
    // Each run feeds the previous result back as the destination, so any slack left in the data
    // would show up as growth.
    for (int run = 0; run < 3; ++run) {
        destination = CheckTransplant(source, geometry, destination, geometry, replace, counts);
        if (run == 0) {
            firstSize = destination.data.size();
        }
        EXPECT_EQ(destination.data.size(), firstSize);
    }
    ModelTransplant add = replace;
    add.add = true;
    // Adding the same statics at the same place must skip each one as a duplicate and give
    // byte-identical files.
    const ModelPair added = CheckTransplant(source, geometry, destination, geometry, add, counts);
    EXPECT_EQ(added.index, destination.index);
    EXPECT_EQ(added.data, destination.data);
}

TEST(StaticsTransplant, RefusesDamagedStaticsWithAMessage) {
    // 32 cells make 4 x 4 blocks of 12-byte entries, 192 index bytes in all, so dropping one byte
    // gives the 191 in the messages.
    const MapGeometry geometry{32, 32};  // 4 x 4 blocks
    const ModelPair sound = EncodeStatics(RandomStatics(geometry, 5, 0.5), geometry, 15);
    // Writes lookup and length little-endian into the block's entry. Blocks run down columns, so
    // block 6 is column 1, row 2, as the message names it.
    const auto setEntry = [](ModelPair& pair, int block, std::uint32_t lookup,
                             std::uint32_t length) {
        for (int k = 0; k < 4; ++k) {
            pair.index[std::size_t(block * 12 + k)] = std::uint8_t(lookup >> (8 * k));
            pair.index[std::size_t(block * 12 + 4 + k)] = std::uint8_t(length >> (8 * k));
        }
    };
    const auto dataSize = static_cast<std::uint32_t>(sound.data.size());
    // The lookup 0xFFFFFFF0 is read as -16, so its 7 bytes are reported as -16 to -10.
    const struct {
        const char* name;
        bool damageSource;
        int block;  // -1: shorten the index by one byte instead
        std::uint32_t lookup, length;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"short destination index", false, -1, 0, 0,
         "Error: destination staidx0.mul is too short for a 32 x 32 map (191 bytes, 192 "
         "needed)!"},
        {"short source index", true, -1, 0, 0,
         "Error: source staidx0.mul is too short for a 32 x 32 map (191 bytes, 192 needed)!"},
        {"records past the end of the data", false, 6, dataSize - 7, 14,
         "Error: destination staidx0.mul has a bad entry for block 1,2: its records at bytes "
         "PAST lie outside destination statics0.mul (SIZE bytes)!"},
        {"length not a multiple of 7", false, 15, 0, 10,
         "Error: destination staidx0.mul has a bad entry for block 3,3: its length 10 is not a "
         "multiple of 7!"},
        {"negative lookup", false, 0, 0xFFFFFFF0u, 7,
         "Error: destination staidx0.mul has a bad entry for block 0,0: its records at bytes -16 "
         "to -10 lie outside destination statics0.mul (SIZE bytes)!"},
        {"source block inside the rectangle", true, 5, 0, 11,
         "Error: source staidx0.mul has a bad entry for block 1,1: its length 11 is not a "
         "multiple of 7!"},
        {"source block outside the rectangle", true, 15, 0, 11, nullptr},
    };
    // Fills PAST with the inclusive range of the 14 bytes starting at dataSize - 7 (93 to 106 for
    // 100 data bytes) and SIZE with the data length.
    const auto expand = [&](std::string text) {
        const std::string past =
            std::to_string(dataSize - 7) + " to " + std::to_string(dataSize + 6);
        if (const auto at = text.find("PAST"); at != std::string::npos) {
            text.replace(at, 4, past);
        }
        if (const auto at = text.find("SIZE"); at != std::string::npos) {
            text.replace(at, 4, std::to_string(dataSize));
        }
        return text;
    };
    // This rectangle reads source block columns 0 and 1, rows 0 and 1. Source block 5 (1, 1) is
    // inside and refused, while block 15 (3, 3) is outside and accepted. The destination is
    // refused for its block 15 as well.
    const TransplantPlacement placement{3, 12, 5, 14, 0, 0, 0};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ModelPair source = sound;
        ModelPair destination = sound;
        ModelPair& damaged = row.damageSource ? source : destination;
        if (row.block < 0) {
            damaged.index.pop_back();
        } else {
            setEntry(damaged, row.block, row.lookup, row.length);
        }
        // Stays false when the refusal comes before any piece of data reaches the sink.
        bool written = false;
        const auto run = [&] {
            return TransplantStatics(
                View(source, geometry, "source"), View(destination, geometry, "destination"),
                placement, StaticsMode::Replace,
                [&](std::uint64_t, std::span<const std::uint8_t>) { written = true; });
        };
        if (row.message == nullptr) {
            EXPECT_NO_THROW(run());
            continue;
        }
        try {
            run();
            ADD_FAILURE() << "not refused";
        } catch (const StaticsTransplantError& refusal) {
            EXPECT_EQ(refusal.what(), expand(row.message));
        }
        EXPECT_FALSE(written);
    }
}

// The range is a start and a length within after, running from the first to the last differing
// byte. Appended bytes count, so {1,2,3} to {1,2,3,4} gives 3, 1. Bytes dropped by shortening do
// not, so {1,2,3,4} to {1,2} gives 0, 0.
TEST(StaticsTransplant, ChangedBytesSpanFromTheFirstToTheLastDifference) {
    const struct {
        Bytes before, after;
        ByteRange range;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {0, 0}},
        {{1, 2, 3, 4}, {1, 2}, {0, 0}},
        {{1, 2, 3, 4, 5}, {1, 9, 3, 9, 5}, {1, 3}},
        {{1, 2, 3}, {1, 2, 3, 4}, {3, 1}},
        {{1, 2, 3}, {0, 2, 3, 4}, {0, 4}},
        {{1, 2, 3, 4}, {1, 9}, {1, 1}},
        {{}, {7}, {0, 1}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ChangedBytes(row.before, row.after), row.range);
    }
}

// Generated worlds of different widths, with buildings whose statics share
// cells, moved across block boundaries and past the destination's edges.
TEST(StaticsTransplant, MatchesTheModelOnSampleWorlds) {
    TempDir first;
    TempDir second;
    WriteSampleWorld(first.Path(), {1, 12});
    WriteSampleWorld(second.Path(), {2, 20});
    const MapGeometry firstGeometry{12 * 8, 4096};
    const MapGeometry secondGeometry{20 * 8, 4096};
    const ModelPair source{ReadBytes(first.File(kSampleStaticsIndexName)),
                           ReadBytes(first.File(kSampleStaticsDataName))};
    ModelPair destination{ReadBytes(second.File(kSampleStaticsIndexName)),
                          ReadBytes(second.File(kSampleStaticsDataName))};
    ModelCounts counts;
    // Rows 1000..1700 moved to 3700 end at 4400, past row 4095, and columns 13..90 moved to 100
    // end at 177, past the 160-wide destination. Both produce left-out statics.
    destination = CheckTransplant(source, firstGeometry, destination, secondGeometry,
                                  {13, 90, 1000, 1700, 100, 3700, -20}, counts);
    EXPECT_GT(counts.leftOut, 0u);
    // Adds the whole source using pieces of kStaticsPieceBytes; the next call then moves statics
    // within the destination, reading and writing one pair.
    destination = CheckTransplant(source, firstGeometry, destination, secondGeometry,
                                  {0, 95, 0, 4095, 3, 5, 0, true}, counts, kStaticsPieceBytes);
    CheckTransplant(destination, secondGeometry, destination, secondGeometry,
                    {20, 140, 500, 2500, 37, 1203, 9}, counts);
    EXPECT_GT(counts.moved, 10000u);
    EXPECT_GT(counts.removed, 1000u);
}

}  // namespace
}  // namespace kestrel::test
