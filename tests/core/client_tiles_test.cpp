#include "formats/client_tiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/lookup3.h"
#include "io/client_file_error.h"
#include "sample/sample_client.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Bytes;

void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int k = 0; k < width; ++k) {
        bytes[at + std::size_t(k)] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

// Both layouts, written by hand from their description: a land entry and an
// item entry with every field the reader keeps set, the rest zero.
TEST(TileDataTest, BothLayoutsAreReadEntryByEntry) {
    const struct {
        TileDataLayout layout;
        std::size_t landEntry, itemEntry, flagBytes, itemGroups;
    } layouts[] = {{TileDataLayout::Older, 26, 37, 4, 3},
                   {TileDataLayout::Newer, 30, 41, 8, 2048}};
    for (const auto& layout : layouts) {
        const std::size_t landBytes = 512 * (4 + 32 * layout.landEntry);
        Bytes bytes(landBytes + layout.itemGroups * (4 + 32 * layout.itemEntry), 0);
        // Land 37: group 1, entry 5.
        const std::size_t land = (4 + 32 * layout.landEntry) + 4 + 5 * layout.landEntry;
        const std::uint64_t flags =
            layout.flagBytes == 8 ? 0x8877665544332211ull : 0x44332211ull;
        Put(bytes, land, flags, int(layout.flagBytes));
        Put(bytes, land + layout.flagBytes, 0x0203, 2);
        std::memcpy(&bytes[land + layout.flagBytes + 2], "grass", 5);
        // Item 40: group 1, entry 8; its height follows 12 bytes of fields.
        const std::size_t item =
            landBytes + (4 + 32 * layout.itemEntry) + 4 + 8 * layout.itemEntry;
        Put(bytes, item, flags, int(layout.flagBytes));
        bytes[item + layout.flagBytes + 12] = 17;
        std::memcpy(&bytes[item + layout.flagBytes + 13], "a very long name of20", 21);

        const TileData tiles = TileData::Parse(bytes, "tiledata.mul");
        EXPECT_EQ(tiles.Layout(), layout.layout);
        EXPECT_EQ(tiles.LandCount(), 0x4000);
        EXPECT_EQ(tiles.ItemCount(), int(layout.itemGroups * 32));
        EXPECT_EQ(tiles.Land(37).flags, flags);
        EXPECT_EQ(tiles.Land(37).texture, 0x0203);
        EXPECT_EQ(tiles.Land(37).name, "grass");
        EXPECT_EQ(tiles.Land(36).name, "");
        EXPECT_EQ(tiles.Item(40).flags, flags);
        EXPECT_EQ(tiles.Item(40).height, 17);
        EXPECT_EQ(tiles.Item(40).name, "a very long name of2") << "names stop at 20 bytes";
        EXPECT_EQ(tiles.Item(41).height, 0);
    }
}

TEST(TileDataTest, ALengthNeitherLayoutFitsIsRefusedNamingTheFile) {
    const std::size_t olderLand = 512 * (4 + 32 * 26);
    const std::size_t newerLand = 512 * (4 + 32 * 30);
    for (const std::size_t size :
         {std::size_t{0}, olderLand - 1, olderLand + 1187, olderLand + 1188 + 1,
          newerLand + 2048 * 1316 + 5}) {
        try {
            TileData::Parse(Bytes(size), "client/tiledata.mul");
            ADD_FAILURE() << size << " bytes were taken";
        } catch (const ClientFileError& failure) {
            EXPECT_NE(std::string(failure.what())
                          .find("client/tiledata.mul: its length of " + std::to_string(size)),
                      std::string::npos)
                << failure.what();
        }
    }
    // The smallest of each layout: no items.
    EXPECT_EQ(TileData::Parse(Bytes(olderLand), "t").ItemCount(), 0);
}

// The sample client with the older layout and art gaps, read back: what it
// lacks is what the gaps and the table's end say.
TEST(ClientTilesTest, TheSampleClientLacksItsArtGapsAndWhatLiesPastItsTable) {
    test::TempDir dir;
    WriteSampleClient(dir.Path(), {TileDataLayout::Older, true});
    const ClientTiles client = ClientTiles::Open(dir.Path());
    EXPECT_EQ(client.Tiles().Layout(), TileDataLayout::Older);
    EXPECT_EQ(client.Tiles().ItemCount(), 0x4000);
    EXPECT_EQ(client.Land(0x0003), TileLack::None);
    EXPECT_EQ(client.Land(0x0004), TileLack::NoArt);
    EXPECT_EQ(client.Land(0x0100), TileLack::NoArt) << "a tile the sample never lays";
    EXPECT_EQ(client.Land(0x4000), TileLack::NoEntry);
    EXPECT_EQ(client.Item(0x0CCD), TileLack::None);
    EXPECT_EQ(client.Item(0x0CCE), TileLack::NoArt);
    EXPECT_EQ(client.Item(0x4000), TileLack::NoEntry);
    EXPECT_EQ(client.Art().LandWithArt(0x4000), 22u);
    EXPECT_EQ(DescribeTileFile(dir.Path() / "tiledata.mul"),
              "tiledata.mul: tile data, older layout (32-bit flags), 16384 land tiles, 16384 items");
    EXPECT_EQ(DescribeTileFile(dir.Path() / "map0.mul"), std::nullopt);
}

// An artLegacyMUL.uop laid out as the UOP description says, written here
// rather than by the code under test: a header padded to 40 bytes, one table
// block listing every entry, then the entries' stored bytes (no data header,
// not compressed).
Bytes ArtUop(const std::vector<std::pair<std::string, Bytes>>& entries) {
    constexpr std::size_t kHeaderBytes = 40;
    constexpr std::size_t kRecordBytes = 34;
    constexpr std::size_t kBlockHeaderBytes = 12;
    Bytes bytes(kHeaderBytes + kBlockHeaderBytes + entries.size() * kRecordBytes, 0);
    Put(bytes, 0, 0x0050594D, 4);  // "MYP\0"
    Put(bytes, 4, 5, 4);
    Put(bytes, 12, kHeaderBytes, 8);
    Put(bytes, 20, entries.size(), 4);
    Put(bytes, 24, entries.size(), 4);
    Put(bytes, kHeaderBytes, entries.size(), 4);  // the block's count; next block 0
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t record = kHeaderBytes + kBlockHeaderBytes + k * kRecordBytes;
        const Bytes& stored = entries[k].second;
        Put(bytes, record, bytes.size(), 8);              // data offset
        Put(bytes, record + 12, stored.size(), 4);        // compressed size
        Put(bytes, record + 16, stored.size(), 4);        // decompressed size
        Put(bytes, record + 20, UopNameHash(entries[k].first), 8);
        bytes.insert(bytes.end(), stored.begin(), stored.end());
    }
    return bytes;
}

// The sample client's art moved into an artLegacyMUL.uop: every index entry
// of artidx.mul with bytes in art.mul becomes a .uop entry of its number
// holding them, plus an entry with no stored bytes (no art) and one that is
// not art at all. Read through the client, every land tile and item has art
// exactly when it has in the artidx.mul / art.mul pair.
TEST(ClientTilesTest, ArtFromTheUopMatchesTheSameArtFromTheMulPair) {
    test::TempDir dir;
    const SampleClientOptions options{TileDataLayout::Older, true};
    const std::filesystem::path mulClient = dir.Path() / "mul";
    const std::filesystem::path uopClient = dir.Path() / "uop";
    std::filesystem::create_directories(mulClient);
    std::filesystem::create_directories(uopClient);
    WriteSampleClient(mulClient, options);
    std::filesystem::copy_file(mulClient / "tiledata.mul", uopClient / "tiledata.mul");

    const SampleArtBytes art = SampleArt(options);
    std::vector<std::pair<std::string, Bytes>> entries;
    for (std::uint32_t n = 0; n * 12 < art.index.size(); ++n) {
        const std::uint8_t* entry = art.index.data() + n * 12;
        const auto offset = static_cast<std::int32_t>(entry[0] | entry[1] << 8 | entry[2] << 16 |
                                                      std::uint32_t(entry[3]) << 24);
        const auto length = static_cast<std::int32_t>(entry[4] | entry[5] << 8 | entry[6] << 16 |
                                                      std::uint32_t(entry[7]) << 24);
        if (offset >= 0 && length > 0) {
            entries.emplace_back(UopArtEntryName(n),
                                 Bytes(art.data.begin() + offset, art.data.begin() + offset + length));
        }
    }
    ASSERT_GT(entries.size(), 10u);
    // Item 0x0CCE, an art gap, gets an entry that stores nothing.
    entries.emplace_back(UopArtEntryName(0x4000 + 0x0CCE), Bytes{});
    entries.emplace_back("build/gumpartlegacymul/00000001.tga", Bytes(8, 1));
    test::WriteBytes((uopClient / "artLegacyMUL.uop").string(), ArtUop(entries));

    const ClientTiles fromMul = ClientTiles::Open(mulClient);
    const ClientTiles fromUop = ClientTiles::Open(uopClient);
    EXPECT_EQ(fromUop.ArtPath().filename(), "artLegacyMUL.uop");
    for (std::uint32_t id = 0; id < 0x4000; ++id) {
        ASSERT_EQ(fromUop.Land(id), fromMul.Land(id)) << "land " << id;
        ASSERT_EQ(fromUop.Item(id), fromMul.Item(id)) << "item " << id;
    }
    EXPECT_EQ(fromUop.Land(0x0003), TileLack::None);
    EXPECT_EQ(fromUop.Land(0x0004), TileLack::NoArt);
    EXPECT_EQ(fromUop.Item(0x0CCD), TileLack::None);
    EXPECT_EQ(fromUop.Item(0x0CCE), TileLack::NoArt);
    EXPECT_EQ(fromUop.Item(0x4000), TileLack::NoEntry);
    EXPECT_EQ(DescribeTileFile(uopClient / "artLegacyMUL.uop"),
              "artLegacyMUL.uop: art, .uop; " +
                  std::to_string(fromMul.Art().LandWithArt(0x4000)) + " land tiles and " +
                  std::to_string(fromMul.Art().ItemsWithArt(0x4000)) + " items have art");

    // Damaged: cut inside its table, or without its magic. The client is
    // refused with a message naming the .uop.
    const Bytes whole = ArtUop(entries);
    const struct {
        const char* what;
        Bytes bytes;
        const char* reason;
    } damaged[] = {
        {"cut in its table", Bytes(whole.begin(), whole.begin() + 40 + 12 + 34 * 3 + 5),
         "the UOP table is cut short"},
        {"no magic", Bytes(whole.size(), 0), "not a UOP file"},
    };
    for (const auto& file : damaged) {
        test::WriteBytes((uopClient / "artLegacyMUL.uop").string(), file.bytes);
        try {
            ClientTiles::Open(uopClient);
            ADD_FAILURE() << file.what << ": the client was opened";
        } catch (const ClientFileError& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find((uopClient / "artLegacyMUL.uop").string() + ": " + file.reason),
                      std::string::npos)
                << file.what << ": " << message;
        }
    }
}

}  // namespace
}  // namespace kestrel
