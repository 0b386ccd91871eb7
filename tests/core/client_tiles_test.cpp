#include "formats/client_tiles.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace kestrel
