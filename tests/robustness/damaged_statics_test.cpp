// Statics files damaged in every way the index and data can be: each gives
// the export's defined result or its message, never garbage sections, and a
// refused export leaves the old script alone.

#include <gtest/gtest.h>

#include <climits>

#include "io/byte_order.h"
#include "formats/statics_file.h"
#include "operations/export/statics_export.h"
#include "support/recording_ui.h"
#include "support/statics_fixture.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::AppendStaticRecord;
using test::Bytes;
using test::ReadBytes;
using test::ReadText;
using test::RecordingUi;
using test::TempDir;
using test::WorldItemSection;
using test::WriteBytes;
using test::WriteText;
using Events = std::vector<std::string>;

// One static record as AppendStaticRecord lays it out; kData below shows that three of them take
// 21 bytes.
Bytes Record(std::uint16_t tileId, std::uint8_t x, std::uint8_t y) {
    Bytes record;
    AppendStaticRecord(record, tileId, x, y);
    return record;
}

// Concatenation, so data can be written as a sum of records.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Entry {
    int bx, by;
    std::int32_t lookup;
    std::uint32_t length;
};

// An index of blocks entries, all without statics but those given.
Bytes Index(std::size_t blocks, const std::vector<Entry>& entries) {
    // Filling with 0xFF gives every other entry lookup -1 and length 0xFFFFFFFF, which the cases
    // treat as no statics.
    Bytes index(blocks * kStaticIndexEntryBytes, 0xFF);
    for (const Entry& entry : entries) {
        const auto at =
            static_cast<std::size_t>(StaticIndexOffset(kClassicGeometry, entry.bx, entry.by));
        StoreU32Le(index.data() + at, static_cast<std::uint32_t>(entry.lookup));
        StoreU32Le(index.data() + at + 4, entry.length);
        // The third field of each 12-byte entry is written as 0.
        StoreU32Le(index.data() + at + 8, 0);
    }
    return index;
}

struct Item {
    int tileId, x, y;  // x and y as written: no offsets are set
};

std::string Script(const std::vector<Item>& items) {
    std::string script;
    for (std::size_t number = 0; number < items.size(); ++number) {
        script += WorldItemSection(static_cast<int>(number), items[number].tileId, items[number].x,
                                   items[number].y, 0, 0);
    }
    return script;
}

const Bytes kData = Record(600, 1, 1) + Record(601, 2, 2) + Record(602, 3, 3);  // 21 bytes
// Index entries for three block columns, enough for every block kThreeByTwo touches.
constexpr std::size_t kThreeColumns = 3 * kClassicGeometry.BlockRows();
// Entries for every block of the classic map; lastIndex needs one for its last block.
constexpr std::size_t kWholeMap =
    std::size_t{kClassicGeometry.BlockColumns()} * kClassicGeometry.BlockRows();

// A rectangle of cells: minX, maxX, minY, maxY.
struct Rectangle {
    int minX, maxX, minY, maxY;
};
// One block; kThreeByTwo's cells 0..23 x 0..15 span blocks 0..2 by 0..1.
constexpr Rectangle kBlock00 = {0, 7, 0, 7};
constexpr Rectangle kThreeByTwo = {0, 23, 0, 15};

// What the export does: refuse with message, or (message empty) write the
// sections.
struct Expected {
    std::string message;
    std::vector<Item> sections;
};
// A refusal with this message, after which the old script must remain.
Expected Refused(std::string message) {
    return {std::move(message), {}};
}
Expected Writes(std::vector<Item> sections) {
    return {"", std::move(sections)};
}

struct DamageCase {
    const char* what;
    Rectangle rectangle;
    Bytes index;
    Bytes data;
    Expected expected;
};

// An index of three block columns whose block (0, 0) has the given entry.
Bytes First(std::int32_t lookup, std::uint32_t length) {
    return Index(kThreeColumns, {{0, 0, lookup, length}});
}

std::vector<DamageCase> Cases() {
    const Expected tooShort = Refused(kStaticsIndexTooShort);
    const Expected bad = Refused(BadStaticsEntryMessage(0, 0));
    const Expected none = Writes({});
    // Cut 11 bytes into block (2, 1)'s 12-byte entry, the last one kThreeByTwo needs: too short.
    // Cut at 12 bytes the entry is whole, and its record 600 at (1, 1) lands at cell (17, 9).
    Bytes endsInsideEntry = Index(kThreeColumns, {{2, 1, 0, 7}});
    endsInsideEntry.resize(static_cast<std::size_t>(StaticIndexOffset(kClassicGeometry, 2, 1)) +
                           11);
    Bytes endsAfterEntry = Index(kThreeColumns, {{2, 1, 0, 7}});
    endsAfterEntry.resize(static_cast<std::size_t>(StaticIndexOffset(kClassicGeometry, 2, 1)) + 12);
    // Records whose x or y of 255 reach far beyond their 8-cell block.
    const Bytes far = Record(700, 255, 255) + Record(701, 255, 0) + Record(702, 7, 7);
    // Block (0, 1) asks for 15 bytes from 7, which rounds up to three records ending at 28, past
    // the 21-byte data. The export refuses at that block even though the earlier ones were good.
    const Bytes goodThenBad = Index(kThreeColumns, {{0, 0, 0, 21}, {1, 0, 0, 7}, {0, 1, 7, 15}});
    const Bytes farIndex = Index(32 * kClassicGeometry.BlockRows(), {{0, 0, 0, 21}});
    // Block (767, 511) is the last of the 6144 x 4096 map. Of its records only the one at (7, 7)
    // stays on the map, at cell (6143, 4095), and it is written at (7, 7) relative to the
    // rectangle.
    const Bytes lastIndex = Index(kWholeMap, {{767, 511, 0, 21}});
    const Rectangle twoByTwo = {0, 15, 0, 15};
    // The rectangle stops at y 254, so record 700 at (255, 255) lies outside it while 701 at (255,
    // 0) lies inside.
    const Rectangle far255 = {0, 255, 0, 254};
    const Rectangle lastBlock = {6136, 6143, 4088, 4095};
    const Expected third = Writes({{602, 3, 3}});
    const Expected lastTwo = Writes({{601, 2, 2}, {602, 3, 3}});
    const Expected badSecondRow = Refused(BadStaticsEntryMessage(0, 1));
    const Item last = {702, 7, 7};
    // Lengths round up to whole 7-byte records: length 1 from 14 reads record 602, length 10 from
    // 7 reads 601 and 602, and length 10 from 14 would need 14 bytes where 7 remain. Length 0
    // means no statics wherever the lookup points, and lookup -1 means none whatever the length.
    return {
        {"index ends inside the last entry needed", kThreeByTwo, endsInsideEntry, kData, tooShort},
        {"index ends right after it", kThreeByTwo, endsAfterEntry, kData, Writes({{600, 17, 9}})},
        {"index shorter than one entry", kBlock00, Bytes{0, 0, 0, 0, 7}, kData, tooShort},
        {"lookup -2, length 0", kBlock00, First(-2, 0), kData, none},
        {"the lowest lookup, length 7", kBlock00, First(INT_MIN, 7), kData, bad},
        {"lookup at the end of the data, length 0", kBlock00, First(21, 0), kData, none},
        {"lookup far past the end, length 0", kBlock00, First(1000000, 0), kData, none},
        {"lookup -1 with the largest length", kBlock00, First(-1, UINT_MAX), kData, none},
        {"length 1, a whole record follows", kBlock00, First(14, 1), kData, third},
        {"length 1, one byte left", kBlock00, First(20, 1), kData, bad},
        {"length 7, ending with the data", kBlock00, First(14, 7), kData, third},
        {"length 10, both records whole", kBlock00, First(7, 10), kData, lastTwo},
        {"length 10, second record past the end", kBlock00, First(14, 10), kData, bad},
        {"largest length after largest lookup", kBlock00, First(INT_MAX, UINT_MAX), kData, bad},
        {"a length that rounds up past 2^32", kBlock00, First(0, UINT_MAX - 5), kData, bad},
        {"bad entry after good ones", twoByTwo, goodThenBad, kData, badSecondRow},
        {"x, y of 255 reach outside", far255, farIndex, far, Writes({{701, 255, 0}, last})},
        {"x, y of 255 in the last block: off the map", lastBlock, lastIndex, far, Writes({last})},
        {"empty data, index without statics", kThreeByTwo, Index(kThreeColumns, {}), {}, none},
        {"index and data swapped, small rectangle", kBlock00, kData, First(0, 21), bad},
        {"index and data swapped, larger rectangle", kThreeByTwo, kData, First(0, 21), tooShort},
    };
}

// For each row the three files are rewritten and the export runs on the row's rectangle. A success
// must report only begin and end and write exactly the expected sections. A refusal must add its
// message and leave "old script" in place. Neither input file is ever changed.
TEST(DamagedStaticsTest, EachDamageGivesItsDefinedResultOrItsMessage) {
    TempDir dir;
    CopySettings settings;
    settings.staticsIndexPath = dir.File("staidx0.mul");
    settings.staticsDataPath = dir.File("statics0.mul");
    settings.itemsPath = dir.File("items.wsc");
    for (const DamageCase& row : Cases()) {
        SCOPED_TRACE(row.what);
        settings.minX = row.rectangle.minX;
        settings.maxX = row.rectangle.maxX;
        settings.minY = row.rectangle.minY;
        settings.maxY = row.rectangle.maxY;
        WriteBytes(settings.staticsIndexPath, row.index);
        WriteBytes(settings.staticsDataPath, row.data);
        // Stale content, so a refused export that still wrote the script would show.
        WriteText(settings.itemsPath, "old script");
        RecordingUi ui;
        ExportStatics(settings, ui);
        if (row.expected.message.empty()) {
            EXPECT_EQ(ui.events, (Events{"begin", "end"}));
            EXPECT_EQ(ReadText(settings.itemsPath), Script(row.expected.sections));
        } else {
            EXPECT_EQ(ui.events, (Events{"begin", "end", "message: " + row.expected.message}));
            EXPECT_EQ(ReadText(settings.itemsPath), "old script");
        }
        EXPECT_EQ(ReadBytes(settings.staticsIndexPath), row.index);
        EXPECT_EQ(ReadBytes(settings.staticsDataPath), row.data);
    }
}

}  // namespace
}  // namespace kestrel
