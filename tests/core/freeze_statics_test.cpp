/*
 * Checks that freezing an items file back into a world's statics files restores, adds or refuses
 * as it should. Each test builds a FreezeWorld, a temporary 64 x 48 world whose random statics are
 * encoded into staidx0.mul and statics0.mul, may export part of it to an items file with
 * ExportStatics, then runs FreezeStatics on a FreezeRequest and decodes the files again to compare
 * cell by cell. A refused items file must leave the data file unchanged byte for byte and create
 * no journal directory. The last test drives ReadItemFile alone over a script of about 21 MB,
 * checking that reading it in pieces keeps file order and true line numbers.
 */
#include "operations/freeze/freeze_statics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "operations/export/statics_export.h"
#include "operations/freeze/item_file_reader.h"
#include "support/recording_ui.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;
using test::CellStatics;

constexpr MapGeometry kFrozenWorld{64, 48};

// A world of kFrozenWorld whose statics other tools laid out (shuffled blocks, gaps).
struct FreezeWorld {
    test::TempDir dir;
    CellStatics cells;

    // The seed fixes both the random statics and how EncodeStatics lays out their blocks, so a
    // given seed gives the same world on every run.
    explicit FreezeWorld(std::uint32_t seed) : cells(test::RandomStatics(kFrozenWorld, seed, 0.4)) {
        const test::ModelPair pair = test::EncodeStatics(cells, kFrozenWorld, seed);
        std::filesystem::create_directories(dir.Path() / "world");
        test::WriteBytes(dir.File("world/staidx0.mul"), pair.index);
        test::WriteBytes(dir.File("world/statics0.mul"), pair.data);
    }

    // Decodes the files as they are on disk now, for comparison with cells after a freeze.
    CellStatics Statics() const {
        return test::DecodeStatics(test::ReadBytes(dir.File("world/staidx0.mul")),
                                   test::ReadBytes(dir.File("world/statics0.mul")), kFrozenWorld);
    }

    // The offsets equal the rectangle's minimum corner, and the first test's round trip needs the
    // exported items to come back on the cells they left. A failed export is recorded by
    // ASSERT_EQ, which returns from this helper only.
    void Export(const std::string& items, int minX, int maxX, int minY, int maxY) const {
        CopySettings settings;
        settings.staticsIndexPath = dir.File("world/staidx0.mul");
        settings.staticsDataPath = dir.File("world/statics0.mul");
        settings.itemsPath = dir.File(items);
        settings.sourceSize = kFrozenWorld;
        settings.minX = settings.offX = minX;
        settings.maxX = maxX;
        settings.minY = settings.offY = minY;
        settings.maxY = maxY;
        test::RecordingUi ui;
        ASSERT_EQ(ExportStatics(settings, ui).status, OperationStatus::Done);
    }

    // Mode and rectangle stay at their defaults for the tests to set; the journal directory lies
    // beside world, not in it, so its absence can be checked.
    FreezeRequest Request(const std::string& items) const {
        FreezeRequest request;
        request.items = dir.File(items);
        request.world = dir.Path() / "world";
        request.geometry = kFrozenWorld;
        request.journalDirectory = dir.Path() / "journal";
        return request;
    }
};

TEST(FreezeStaticsTest, AnExportedRectangleFrozenBackLeavesEveryCellRecordForRecord) {
    struct Rect {
        int minX, maxX, minY, maxY;
    };
    // The whole map, an inner block and a one-column strip at x = 17; freezing each export over
    // the same rectangle must restore every cell in order, write as many statics as it removes,
    // and leave a pair that StaticsPairProblem accepts.
    for (const Rect r : {Rect{0, 63, 0, 47}, Rect{3, 42, 5, 29}, Rect{17, 17, 9, 40}}) {
        SCOPED_TRACE(r.minX);
        FreezeWorld world(21);
        world.Export("items.wsc", r.minX, r.maxX, r.minY, r.maxY);
        FreezeRequest request = world.Request("items.wsc");
        request.minX = r.minX;
        request.maxX = r.maxX;
        request.minY = r.minY;
        request.maxY = r.maxY;
        const FreezeSummary summary = FreezeStatics(request);
        EXPECT_EQ(world.Statics(), world.cells);  // cells and the order within each
        EXPECT_EQ(summary.written, summary.removed);
        EXPECT_GT(summary.written, 0u);
        const Bytes index = test::ReadBytes(world.dir.File("world/staidx0.mul"));
        const Bytes data = test::ReadBytes(world.dir.File("world/statics0.mul"));
        EXPECT_EQ(test::StaticsPairProblem(index, data, kFrozenWorld), std::nullopt);
    }
}

TEST(FreezeStaticsTest, ADecorationFileFrozenBackGivesEveryCellItsStatics) {
    FreezeWorld world(22);
    world.Export("deco.cfg", 8, 55, 0, 39);
    FreezeStatics(world.Request("deco.cfg"));  // the items' bounding box
    // Grouping by graphic reorders a cell's statics; the statics stay.
    CellStatics after = world.Statics();
    CellStatics before = world.cells;
    // Both sides are sorted per cell, since only the set of statics in each cell is compared, not
    // their order.
    for (CellStatics* cells : {&after, &before}) {
        for (auto& [cell, statics] : *cells) {
            std::sort(statics.begin(), statics.end());
        }
    }
    EXPECT_EQ(after, before);
}

TEST(FreezeStaticsTest, AddKeepsTheCellsAndSkipsIdenticalItemsAsTheTransplantDoes) {
    FreezeWorld world(23);
    // Items: some equal to statics already there, some new, one in a
    // container, two outside the map, one outside the rectangle given.
    const auto first = world.cells.begin();
    const test::ModelStatic existing = first->second.front();
    std::string script;
    int index = 0;
    // Appends one WORLDITEM section in CRLF lines, numbering sections in call order and writing
    // the ID in upper-case hex; extra goes before COLOR, as for a contained item's CONT line.
    const auto section = [&](int id, int x, int y, int z, int hue, const char* extra = "") {
        script += "SECTION WORLDITEM " + std::to_string(index++) + "\r\n{\r\nNAME thing\r\n" +
                  extra + "COLOR " + std::to_string(hue) + "\r\nZ " + std::to_string(z) +
                  "\r\nID 0x" + [&] {
                      char hex[8];
                      std::snprintf(hex, sizeof hex, "%X", id);
                      return std::string(hex);
                  }() + "\r\nX " + std::to_string(x) + "\r\nY " + std::to_string(y) + "\r\n}\r\n";
    };
    // An exact copy of the first cell's first static, so the add must skip it as already there.
    section(existing.tileId, first->first.first, first->first.second, existing.z, existing.hue);
    section(0x1234, 10, 10, 5, 0);
    section(0x1234, 10, 10, 5, 0);  // the same item twice: both go in (only old ones count)
    section(0x1235, 11, 12, -3, 7, "CONT 0x40000001\r\n");
    // x = 64 and x = -1 lie just outside the 64-wide map; (40, 40) is inside the map but outside
    // the 0 to 30 square.
    section(0x1236, 64, 3, 0, 0);
    section(0x1237, -1, 3, 0, 0);
    section(0x1238, 40, 40, 0, 0);
    test::WriteText(world.dir.File("add.wsc"), script);

    FreezeRequest request = world.Request("add.wsc");
    // Add keeps what the cells already hold, so nothing may be removed.
    request.mode = StaticsMode::Add;
    request.minX = 0;
    request.maxX = 30;
    request.minY = 0;
    request.maxY = 30;
    const FreezeSummary summary = FreezeStatics(request);

    // The model: the transplant's add rule for a source holding the kept items.
    CellStatics source;
    // With the counts asserted below, seven read less one contained, two off the map and one off
    // the rectangle leaves three: this copy and the two at (10, 10).
    source[first->first].push_back(existing);
    source[{10, 10}] = {{0x1234, 5, 0}, {0x1234, 5, 0}};
    test::ModelCounts counts;
    const CellStatics expected = test::ExpectedTransplant(
        source, kFrozenWorld, world.cells, kFrozenWorld, {0, 30, 0, 30, 0, 0, 0, true}, counts);
    EXPECT_EQ(world.Statics(), expected);
    EXPECT_EQ(summary.read, 7u);
    EXPECT_EQ(summary.inContainers, 1u);
    EXPECT_EQ(summary.outsideMap, 2u);
    EXPECT_EQ(summary.outsideRectangle, 1u);
    EXPECT_EQ(summary.duplicatesSkipped, counts.duplicates);
    EXPECT_EQ(summary.written, counts.moved);
    EXPECT_EQ(summary.removed, 0u);
}

TEST(FreezeStaticsTest, AnUnreadableItemStopsWithItsLineAndNothingWritten) {
    struct Case {
        const char* file;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a.wsc", "SECTION WORLDITEM 0\n{\nID 5\nX 1\nY 2\nZ 0\n}\nSECTION WORLDITEM 1\n{\nID 5\nY 2\nZ 0\n}\n",
         "a.wsc, line 8: the item has no X"},
        {"b.wsc", "SECTION WORLDITEM 0\r\n{\r\nID 0x10000\r\nX 1\r\nY 2\r\nZ 0\r\n}\r\n",
         "b.wsc, line 3: ID 0x10000 lies outside 0 to 0xFFFF"},
        {"c.wsc", "SECTION WORLDITEM 0\n{\nID 5\nX 1\nY two\nZ 0\n}\n", "c.wsc, line 5: Y 'two'"},
        {"d.wsc", "SECTION WORLDITEM 0\n{\nID 5\nX 1\nY 2\nZ 300\n}\n", "d.wsc, line 6: Z 300"},
        {"e.wsc", "SECTION WORLDITEM 0\n{\nID 5\nX 1\n", "e.wsc, line 1: the item's section"},
        {"f.cfg", "Static 0x0E3D\n1 2\n", "f.cfg, line 2: an item line must be three numbers"},
        {"g.wsc", "SECTION WORLDITEM 0\n{\nID 5\nX 1\nY 2\nZ -129\n}\n", "g.wsc, line 6: Z -129"},
        // Altitudes one past either end, after good items: the line of the bad one.
        {"h.cfg", "# top\nStatic 0x0E3D\n1 2 127\n3 4 -128\n\nStatic 0x10 (Hue=3)\n5 6 128\n",
         "h.cfg, line 7: the altitude 128 lies outside a static's altitudes, -128 to 127"},
        {"i.cfg", "Static 0x0E3D\n1 2 0\n1 2 -129\n", "i.cfg, line 3: the altitude -129"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh world per case, so no case sees files an earlier one touched.
        FreezeWorld world(24);
        const Bytes before = test::ReadBytes(world.dir.File("world/statics0.mul"));
        test::WriteText(world.dir.File(c.file), c.text);
        try {
            FreezeStatics(world.Request(c.file));
            ADD_FAILURE() << "accepted";
        } catch (const FreezeError& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos)
                << failure.what();
        }
        EXPECT_EQ(test::ReadBytes(world.dir.File("world/statics0.mul")), before);
        EXPECT_FALSE(std::filesystem::exists(world.dir.Path() / "journal"));
    }
}

// A script of megabytes is read in pieces of 8 MiB, each cut in two at a
// SECTION line and the halves read at once: the items come out in file
// order, and a bad line anywhere, in an item across a piece's end too, is
// named by its line in the whole file.
TEST(FreezeStaticsTest, ALongScriptReadsAsAWholeAndNamesABadLineByItsPlaceInTheFile) {
    // 250,000 items give about 21 MB, so at least two 8 MiB piece ends fall inside the script, as
    // the ASSERT_GE below checks.
    constexpr int kItems = 250000;  // about 21 MB of text
    constexpr std::size_t kPieceBytes = std::size_t{8} << 20;
    const auto section = [](int k, const std::string& z) {
        std::string text = "SECTION WORLDITEM " + std::to_string(k) + "\n{\nNAME #\nID " +
                           std::to_string(k % 0x4000) + "\nX " + std::to_string(k % 6000) +
                           "\nY " + std::to_string(k / 6000) + "\nZ " + z + "\n";
        // Items with k % 7 == 3 lie in a container: they take 11 lines instead of 10 and are
        // counted, not returned, (250,000 + 3) / 7 = 35,714 of them.
        if (k % 7 == 3) {
            text += "CONT 0x40000001\n";
        }
        return text + "COLOR " + std::to_string(k % 3) + "\n}\n\n";
    };
    test::TempDir dir;
    const std::string path = dir.File("big.wsc");
    std::string text;
    std::string zeroText;                // the text with Z 0 throughout
    std::vector<std::size_t> zeroStarts;  // where each item's section starts in it
    std::vector<std::size_t> zLines;     // the Z line of each item, from 1
    std::vector<int> acrossPieces;       // of zeroText
    std::size_t lines = 0;
    for (int k = 0; k < kItems; ++k) {
        text += section(k, std::to_string(k % 256 - 128));
        const std::size_t start = zeroText.size();
        zeroStarts.push_back(start);
        zeroText += section(k, "0");
        // An item is across pieces when its first and last bytes fall in different 8 MiB pieces;
        // zeroText is measured because the broken files are built from it.
        if (start / kPieceBytes != (zeroText.size() - 1) / kPieceBytes) {
            acrossPieces.push_back(k);
        }
        // The Z line is the seventh of a section: SECTION, {, NAME, ID, X, Y, Z.
        zLines.push_back(lines + 7);
        lines += static_cast<std::size_t>(k % 7 == 3 ? 11 : 10);
    }
    ASSERT_GE(acrossPieces.size(), 2u);
    test::WriteText(path, text);
    const ItemFile file = ReadItemFile(path, std::nullopt);
    // The rest must come back in file order with every field intact; k % 256 - 128 runs the
    // altitudes through all of -128 to 127.
    ASSERT_EQ(file.items.size(), std::size_t(kItems - (kItems + 3) / 7));
    EXPECT_EQ(file.inContainers, std::uint64_t((kItems + 3) / 7));
    std::size_t at = 0;
    for (int k = 0; k < kItems; ++k) {
        if (k % 7 == 3) {
            continue;
        }
        const DecorationItem& item = file.items[at++];
        ASSERT_EQ(item.x, k % 6000) << k;
        ASSERT_EQ(item.y, k / 6000) << k;
        ASSERT_EQ(item.z, k % 256 - 128) << k;
        ASSERT_EQ(item.tileId, k % 0x4000) << k;
        ASSERT_EQ(item.hue, k % 3) << k;
    }
    // A bad altitude, and an item left open before the next one: early, in
    // the items across the pieces' ends, past their middles, and last.
    std::vector<int> places = {10, kItems / 2 + 17, kItems * 3 / 4, kItems - 1};
    places.insert(places.end(), acrossPieces.begin(), acrossPieces.end());
    for (const int bad : places) {
        for (const bool open : {false, true}) {
            SCOPED_TRACE(std::to_string(bad) + (open ? " open" : " Z"));
            // zeroText with the one item changed.
            std::string one = section(bad, open ? "0" : "300");
            if (open) {
                one.resize(one.rfind("}\n"));
            }
            const std::size_t start = zeroStarts[std::size_t(bad)];
            std::string broken = zeroText.substr(0, start) + one +
                                 zeroText.substr(start + section(bad, "0").size());
            test::WriteText(path, broken);
            // An open section is named by its SECTION line, six above its Z line.
            const std::string expected =
                open ? "big.wsc, line " + std::to_string(zLines[std::size_t(bad)] - 6) +
                           ": the item's section has no closing '}'"
                     : "big.wsc, line " + std::to_string(zLines[std::size_t(bad)]) +
                           ": Z 300 lies outside a static's altitudes, -128 to 127";
            try {
                ReadItemFile(path, std::nullopt);
                ADD_FAILURE() << "accepted";
            } catch (const ItemFileError& failure) {
                EXPECT_EQ(std::string(failure.what()), expected);
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
