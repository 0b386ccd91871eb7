/*
 * Checks that exporting statics to a .CFG path writes a decoration file, and that
 * ParseDecorationFile reads such files. The export's moved items must come out grouped by graphic
 * and hue, and both the strict layout reader below and ParseDecorationFile must read them back in
 * the same order. A format set in the settings overrides the path's extension. Malformed lines
 * must be refused with the file name and line number, while other header names, extra settings, LF
 * endings and padded item lines must be accepted.
 */
#include "operations/export/decoration_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "operations/export/statics_export.h"
#include "support/recording_ui.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;

constexpr MapGeometry kDecoratedWorld{64, 48};

// Defaulted equality lets EXPECT_EQ compare whole item vectors element by element.
struct Item {
    int tileId, hue, x, y, z;
    friend bool operator==(const Item&, const Item&) = default;
};

// Lets gtest print a mismatched item as tileId/hue@x,y,z.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << item.tileId << '/' << item.hue << '@' << item.x << ',' << item.y << ','
               << item.z;
}

// The items a decoration file holds, read by its layout alone: comment lines
// only at the top, every group a header, item lines, one blank line.
std::vector<Item> ReadDecoration(const std::string& text) {
    std::vector<Item> items;
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // getline strips only the LF, so every line must still end in CR; an empty line fails
        // here.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "no CR LF: " << line;
        // The guard avoids pop_back on an empty string after the failed expectation.
        if (!line.empty()) {
            line.pop_back();
        }
        lines.push_back(line);
    }
    std::size_t at = 0;
    while (at < lines.size() && lines[at].starts_with("# ")) {
        ++at;
    }
    // The graphic must have at least four upper-case hex digits, and a hue must be decimal without
    // a leading zero, so hue 0 is written with no Hue clause.
    const std::regex header("Static 0x([0-9A-F]{4,})( \\(Hue=([1-9][0-9]*)\\))?");
    const std::regex position("(-?[0-9]+) (-?[0-9]+) (-?[0-9]+)");
    while (at < lines.size()) {
        std::smatch match;
        if (!std::regex_match(lines[at], match, header)) {
            ADD_FAILURE() << "not a header: " << lines[at];
            return items;
        }
        const int tileId = std::stoi(match[1], nullptr, 16);
        // An absent hue clause reads as hue 0.
        const int hue = match[3].matched ? std::stoi(match[3]) : 0;
        ++at;
        // A header must be followed by at least one item line.
        EXPECT_TRUE(at < lines.size() && std::regex_match(lines[at], position)) << "empty group";
        for (; at < lines.size() && std::regex_match(lines[at], match, position); ++at) {
            items.push_back({tileId, hue, std::stoi(match[1]), std::stoi(match[2]),
                             std::stoi(match[3])});
        }
        // Every group, the last included, ends with a blank line, so the file ends in CR LF CR LF.
        EXPECT_TRUE(at < lines.size() && lines[at].empty()) << "no blank line after a group";
        ++at;
    }
    return items;
}

TEST(DecorationFileTest, CopyStaticsToACfgPathGroupsTheMovedItemsByGraphicAndHue) {
    test::TempDir dir;
    const test::CellStatics cells = test::RandomStatics(kDecoratedWorld, 11, 0.4);
    const test::ModelPair pair = test::EncodeStatics(cells, kDecoratedWorld, 11);
    test::WriteBytes(dir.File("staidx0.mul"), pair.index);
    test::WriteBytes(dir.File("statics0.mul"), pair.data);
    CopySettings settings;
    settings.staticsIndexPath = dir.File("staidx0.mul");
    settings.staticsDataPath = dir.File("statics0.mul");
    settings.itemsPath = dir.File("decoration.CFG");
    settings.sourceSize = kDecoratedWorld;
    // Only cells with 5 ≤ x ≤ 50 and 3 ≤ y ≤ 40 are exported; cell (5, 3) at z 10 lands at (1000,
    // 2000) at z 3.
    settings.minX = 5;
    settings.maxX = 50;
    settings.minY = 3;
    settings.maxY = 40;
    settings.offX = 1000;
    settings.offY = 2000;
    settings.offZ = -7;
    test::RecordingUi ui;
    ASSERT_EQ(ExportStatics(settings, ui).status, OperationStatus::Done);

    // The walk: block rows, blocks, the records of a block (stored by cell,
    // column first), moved; then grouped, keeping that order in each group.
    std::vector<Item> expected;
    for (int by = 0; by < kDecoratedWorld.BlockRows(); ++by) {
        for (int bx = 0; bx < kDecoratedWorld.BlockColumns(); ++bx) {
            for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                for (int y = by * 8; y < by * 8 + 8; ++y) {
                    const auto found = cells.find({x, y});
                    // Cells without statics or outside the inclusive rectangle add nothing.
                    if (found == cells.end() || x < settings.minX || x > settings.maxX ||
                        y < settings.minY || y > settings.maxY) {
                        continue;
                    }
                    for (const test::ModelStatic& item : found->second) {
                        expected.push_back({item.tileId, item.hue, x - 5 + 1000, y - 3 + 2000,
                                            item.z - 7});
                    }
                }
            }
        }
    }
    // Makes sure the random world gives enough items for the comparison to mean something.
    ASSERT_GT(expected.size(), 100u);
    // A stable sort orders groups by graphic, then hue, while keeping the walk order inside each
    // group, as the file does.
    std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) {
        return std::pair(a.tileId, a.hue) < std::pair(b.tileId, b.hue);
    });
    const std::string text = test::ReadText(settings.itemsPath);
    EXPECT_EQ(ReadDecoration(text), expected);
    EXPECT_TRUE(text.starts_with("# ")) << text.substr(0, 80);

    // Read back by the reader freeze uses: the same items in file order.
    std::vector<Item> parsed;
    // The file name passed here is the one the parser puts in its error messages.
    for (const DecorationItem& item : ParseDecorationFile(text, "decoration.CFG")) {
        parsed.push_back({item.tileId, item.hue, item.x, item.y, item.z});
    }
    EXPECT_EQ(parsed, expected);

    // --format wsc wins over the extension.
    settings.itemsFormat = ItemsFormat::WorldItemScript;
    ASSERT_EQ(ExportStatics(settings, ui).status, OperationStatus::Done);
    EXPECT_TRUE(test::ReadText(settings.itemsPath).starts_with("SECTION WORLDITEM 0\r\n"));
    // With no format set, the format follows the extension, so .wsc gives a world item script.
    settings.itemsFormat.reset();
    settings.itemsPath = dir.File("items.wsc");
    EXPECT_EQ(ItemsFormatOf(settings), ItemsFormat::WorldItemScript);
}

TEST(DecorationFileTest, LinesThatAreNotItemsOrHeadersAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Each case pairs a file's text with a fragment that its error message must contain.
    const Case cases[] = {
        {"# top\r\nStatic 0x10\r\n1 2\r\n", "deco.cfg, line 3: an item line must be three"},
        {"Static 0x10\r\n1 2 3\r\n\r\nStatic 0x11\r\n1 2 z\r\n", "line 5: an item line"},
        {"1 2 3\n", "line 1: an item comes before any header"},
        {"Static 0x10000\n1 2 3\n", "line 1: a header line must name a graphic"},
        {"Static\n", "line 1: a header line must name a graphic"},
        {"Static 0x10 (Hue=x)\n1 2 3\n", "line 1: the hue must be a number"},
    };
    for (const Case& c : cases) {
        try {
            ParseDecorationFile(c.text, "deco.cfg");
            // Reached only if the parser accepted the text without throwing.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DecorationFileError& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos)
                << failure.what();
        }
    }
    // What servers' files hold besides: other names, settings, LF endings.
    const std::vector<DecorationItem> items =
        ParseDecorationFile("LocalizedSign 3025 (LabelNumber=1016; Hue=0x21)\n5 6 -3\n"
                            "\n# note\nStatic 0x0E3D\n  7 8 9  \n",
                            "deco.cfg");
    // Hue 0x21 is taken as hex, unlike the strict reader's decimal hue, and the spaces around "7 8
    // 9" are ignored.
    const std::vector<DecorationItem> expected = {{5, 6, -3, 3025, 0x21}, {7, 8, 9, 0x0E3D, 0}};
    EXPECT_EQ(items, expected);
}

}  // namespace
}  // namespace kestrel
