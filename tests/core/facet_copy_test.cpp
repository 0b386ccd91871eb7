#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_source.h"
#include "formats/map_store.h"
#include "formats/uop_file.h"
#include "operations/copy/map_region_copy.h"
#include "sample/sample_world.h"
#include "support/map_fixture.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::ExpectedMapCopy;
using test::MapSize;
using test::ReadBytes;
using test::RecordingUi;
using test::TempDir;

struct FacetFile {
    int mapNumber;
    MapSize size;
};

// The current facets and the older clients' Felucca, each under its own map
// number so that the file name tells Malas from TerMur.
constexpr FacetFile kFacetFiles[] = {
    {0, {7168, 4096}}, {1, {6144, 4096}}, {2, {2304, 1600}},
    {3, {2560, 2048}}, {4, {1448, 1448}}, {5, {1280, 4096}},
};

// Reads the map's bytes as the copy sees them (a .mul's file, a .uop's
// entries) into bytes, whose memory is kept when it is large enough.
void ReadLogicalBytes(const std::string& path, Bytes& bytes) {
    MapStore store;
    EXPECT_TRUE(store.Open(path));
    bytes.resize(store.Length());
    EXPECT_EQ(store.Read(0, bytes.data(), bytes.size()), bytes.size());
}

Bytes LogicalBytes(const std::string& path) {
    Bytes bytes;
    ReadLogicalBytes(path, bytes);
    return bytes;
}

// One generated world per facet, written once for the suite as a .uop and, with
// the same map bytes, as a .mul: generating a world costs more than the copies
// checked on it.
class FacetWorlds {
public:
    const std::string& Path(const FacetFile& facet, bool uop) {
        const int key = facet.mapNumber * 2 + (uop ? 1 : 0);
        auto found = paths.find(key);
        if (found == paths.end()) {
            Generate(facet);
            found = paths.find(key);
        }
        return found->second;
    }

private:
    void Generate(const FacetFile& facet) {
        SampleWorldOptions options;
        options.seed = static_cast<std::uint32_t>(11 + facet.mapNumber);
        options.geometry = {facet.size.width, facet.size.height};
        options.mapNumber = facet.mapNumber;
        options.uop = true;
        WriteSampleWorld(dir.Path(), options);
        const std::string uopPath = dir.File(SampleFileNames(options).map);
        options.uop = false;
        const std::string mulPath = dir.File(SampleFileNames(options).map);
        test::WriteBytes(mulPath, LogicalBytes(uopPath));
        paths.emplace(facet.mapNumber * 2 + 1, uopPath);
        paths.emplace(facet.mapNumber * 2, mulPath);
    }

    TempDir dir;
    std::map<int, std::string> paths;
};

FacetWorlds& Worlds() {
    static FacetWorlds worlds;
    return worlds;
}

// Every entry of a .uop is found by the table and its stored Adler-32 matches
// its bytes.
void ExpectUopReadableEntryByEntry(const std::string& path) {
    const Bytes file = ReadBytes(path);
    MemorySource source(file.data(), file.size());
    const UopTable table = UopTable::Read(source, path);
    const UopMapEntries map = FindUopMapEntries(table, std::nullopt, path);
    ASSERT_FALSE(map.entries.empty());
    for (const UopEntry& entry : map.entries) {
        ASSERT_LE(entry.StoredOffset() + entry.compressedSize, file.size());
        ASSERT_NE(entry.adler32, 0u);
        const uLong adler = adler32(adler32(0L, Z_NULL, 0), &file[entry.StoredOffset()],
                                    static_cast<uInt>(entry.compressedSize));
        EXPECT_EQ(entry.adler32, static_cast<std::uint32_t>(adler))
            << path << " entry at " << entry.dataOffset;
    }
}

using test::Rectangle;

// Copies settings from source to a copy of dest and checks the result against
// the cell-by-cell expectation; returns the destination's path.
std::string CopyAndCheck(const TempDir& scratch, const std::string& source, MapSize sourceSize,
                         const std::string& dest, MapSize destSize, CopySettings settings) {
    const std::string destCopy =
        scratch.File(std::filesystem::path(dest).filename().string());
    std::filesystem::copy_file(dest, destCopy, std::filesystem::copy_options::overwrite_existing);
    settings.sourceMapPath = source;
    settings.destMapPath = destCopy;
    // The same three buffers serve every copy checked: fresh ones of up to
    // 90 MB for each took longer than the copies.
    static Bytes sourceBefore;
    static Bytes expected;
    static Bytes after;
    ReadLogicalBytes(source, sourceBefore);
    ReadLogicalBytes(destCopy, expected);
    RecordingUi ui;
    EXPECT_EQ(CopyMapRegion(settings, ui).status, OperationStatus::Done);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"begin", "end"}));
    expected = ExpectedMapCopy(sourceBefore, sourceSize, std::move(expected), destSize, settings);
    ReadLogicalBytes(destCopy, after);
    EXPECT_EQ(after, expected);
    return destCopy;
}

// Every pair of sizes, each container pairing in turn: a rectangle from the
// source's bottom-right corner, across many block columns (and .uop entries),
// clipped at the destination's right and bottom edges.
TEST(FacetCopyTest, CopiesBetweenEveryPairOfSizesAndContainersGiveTheExpectedCells) {
    int pairing = 0;
    for (const FacetFile& from : kFacetFiles) {
        for (const FacetFile& to : kFacetFiles) {
            const bool sourceUop = (pairing & 1) != 0;
            const bool destUop = (pairing & 2) != 0;
            ++pairing;
            SCOPED_TRACE("map" + std::to_string(from.mapNumber) + (sourceUop ? ".uop" : ".mul") +
                         " into map" + std::to_string(to.mapNumber) +
                         (destUop ? ".uop" : ".mul"));
            const std::string& source = Worlds().Path(from, sourceUop);
            const std::string& dest = Worlds().Path(to, destUop);
            TempDir scratch;
            const MapSize s = from.size;
            const MapSize d = to.size;
            const std::string result =
                CopyAndCheck(scratch, source, s, dest, d,
                             Rectangle(s.width - 301, s.width - 1, s.height - 203, s.height - 1,
                                       d.width - 250, d.height - 149, -7));
            if (destUop) {
                ExpectUopReadableEntryByEntry(result);
            }
        }
    }
}

TEST(FacetCopyTest, IlshenarIntoTheStripOfAWideFeluccaUopWithANegativeShift) {
    const FacetFile ilshenar{2, {2304, 1600}};
    const FacetFile felucca{0, {7168, 4096}};
    TempDir scratch;
    const std::string result =
        CopyAndCheck(scratch, Worlds().Path(ilshenar, false), ilshenar.size,
                     Worlds().Path(felucca, true), felucca.size,
                     Rectangle(100, 1123, 200, 711, 6144, 3000, -20));
    EXPECT_EQ(std::filesystem::path(result).filename(), "map0LegacyMUL.uop");
    ExpectUopReadableEntryByEntry(result);
    // The strip beyond X 6143 holds the Ilshenar cells now.
    const Bytes source = LogicalBytes(Worlds().Path(ilshenar, false));
    const Bytes dest = LogicalBytes(result);
    const auto from = test::MapCellPosition(ilshenar.size, 100, 200);
    const auto to = test::MapCellPosition(felucca.size, 6144, 3000);
    EXPECT_EQ(dest[to], source[from]);
    EXPECT_EQ(static_cast<std::uint8_t>(dest[to + 2]),
              static_cast<std::uint8_t>(source[from + 2] - 20));
}

}  // namespace
}  // namespace kestrel
