/*
 * Builds a ClientTiles from a client folder and writes one-line descriptions of single tile files.
 * Open finds tiledata.mul first, since its item count sets how many art entries are needed. It
 * then uses the artidx.mul and art.mul pair when both are present, and falls back to
 * artLegacyMUL.uop otherwise. DescribeTileFile matches one path's lower-cased file name against
 * the same names. It reads just enough to describe that file, looking beside it for the partner
 * file where one is needed. Both report problems by throwing ClientFileError.
 */
#include "formats/client_tiles.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "formats/client_files.h"
#include "io/client_file_error.h"

namespace kestrel {

// None breaks out to the final return, so None, and any value outside the three named, yields "".
const char* TileLackName(TileLack lack) {
    switch (lack) {
        case TileLack::NoEntry:
            return "no tiledata entry";
        case TileLack::NoArt:
            return "no art";
        case TileLack::None:
            break;
    }
    return "";
}

std::optional<std::string> DescribeTileFile(const std::filesystem::path& path) {
    // name is lower-cased only for matching the known names; shown keeps the file name as given,
    // for the returned text.
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string shown = path.filename().string();
    if (name == kTileDataName) {
        const TileData tiles = TileData::Read(path.string());
        return shown + ": tile data, " + TileDataLayoutName(tiles.Layout()) + " layout (" +
               (tiles.Layout() == TileDataLayout::Newer ? "64" : "32") + "-bit flags), " +
               std::to_string(tiles.LandCount()) + " land tiles, " +
               std::to_string(tiles.ItemCount()) + " items";
    }
    // Art entries below kArtItemBase are land tiles and the rest are items. With kArtItemBase +
    // 100 entries, land is counted over kArtItemBase entries and items over 100. With fewer than
    // kArtItemBase entries, land is counted over all of them and items over 0.
    const auto counts = [&](const ArtIndex& art) {
        const std::uint32_t items = art.Entries() > kArtItemBase ? art.Entries() - kArtItemBase : 0;
        return std::to_string(art.LandWithArt(std::min(art.Entries(), kArtItemBase))) +
               " land tiles and " + std::to_string(art.ItemsWithArt(items)) + " items have art";
    };
    if (name == kArtIndexName) {
        // A bare file name has an empty parent path, so "." makes the partner file be looked for
        // in the working directory.
        const auto data = FindClientFile(path.parent_path().empty() ? "." : path.parent_path(),
                                          kArtDataName);
        if (!data) {
            throw ClientFileError(path.string(), std::string("there is no ") + kArtDataName +
                                  " beside it to tell which entries have art.");
        }
        const ArtIndex art = ArtIndex::ReadMul(path.string(), data->string());
        return shown + ": art index, " + std::to_string(art.Entries()) + " entries; " +
               counts(art);
    }
    if (name == kArtDataName) {
        // The art itself: which tiles it holds, its index beside it tells.
        const auto index = FindClientFile(path.parent_path().empty() ? "." : path.parent_path(),
                                          kArtIndexName);
        std::error_code error;
        // The error_code overload keeps a size failure from throwing filesystem_error; it becomes
        // a ClientFileError naming the file.
        const std::uintmax_t bytes = std::filesystem::file_size(path, error);
        if (error) {
            throw ClientFileError(path.string(), "cannot be read.");
        }
        return shown + ": art data, " + std::to_string(bytes) + " bytes; " +
               (index ? "its index " + index->filename().string() + " tells which tiles have art"
                      : std::string("there is no ") + kArtIndexName +
                            " beside it to tell which tiles it holds");
    }
    // kArtUopName has capitals, so it is lower-cased too before it is compared with the
    // lower-cased name.
    std::string uopName = kArtUopName;
    std::transform(uopName.begin(), uopName.end(), uopName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == uopName) {
        // The .uop is read for kArtItemBase land entries plus kArtUopItems items.
        const ArtIndex art = ArtIndex::ReadUop(path.string(), kArtItemBase + kArtUopItems);
        return shown + ": art, .uop; " + counts(art);
    }
    return std::nullopt;
}

ClientTiles ClientTiles::Open(const std::filesystem::path& directory) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path return false instead of throwing,
    // so both end in the same worded error.
    if (!std::filesystem::is_directory(directory, error)) {
        throw ClientFileError(ClientFileError::Worded{},
                              "The client folder " + directory.string() +
                                  " is not a folder that can be read.",
                              directory.string(), "it is not a folder that can be read");
    }
    const std::optional<std::filesystem::path> tileData = FindClientFile(directory, kTileDataName);
    if (!tileData) {
        throw ClientFileError(ClientFileError::Worded{},
                              "The client folder " + directory.string() + " has no " +
                                  kTileDataName + ".",
                              directory.string(), std::string("it has no ") + kTileDataName);
    }
    ClientTiles client;
    client.tileDataPath = *tileData;
    client.tiles = TileData::Read(tileData->string());
    // Art needs every land slot below kArtItemBase plus one entry per tiledata item: 1000 items
    // need kArtItemBase + 1000 entries.
    const std::uint32_t needed =
        kArtItemBase + static_cast<std::uint32_t>(client.tiles.ItemCount());
    const std::optional<std::filesystem::path> index = FindClientFile(directory, kArtIndexName);
    const std::optional<std::filesystem::path> data = FindClientFile(directory, kArtDataName);
    // The .mul pair is used only when both files are found; with just one of them, the .uop is
    // tried instead.
    if (index && data) {
        client.artPath = *index;
        client.art = ArtIndex::ReadMul(index->string(), data->string());
        // A shorter index would leave tiledata items with no art entry, so Open refuses it.
        if (client.art.Entries() < needed) {
            throw ClientFileError(
                index->string(), "it holds " + std::to_string(client.art.Entries()) +
                " entries, fewer than the " + std::to_string(needed) + " that the " +
                std::to_string(client.tiles.LandCount()) + " land tiles and " +
                std::to_string(client.tiles.ItemCount()) + " items of " + kTileDataName +
                " need.");
        }
        return client;
    }
    const std::optional<std::filesystem::path> uop = FindClientFile(directory, kArtUopName);
    if (!uop) {
        // The message names art.mul alone when the index was found, otherwise both .mul names.
        throw ClientFileError(ClientFileError::Worded{}, "The client folder " + directory.string() +
                              " has no " +
                              (index ? std::string(kArtDataName)
                                     : std::string(kArtIndexName) + " and " + kArtDataName) +
                                  ", nor " + kArtUopName + ".",
                              directory.string(), "it has no art files");
    }
    client.artPath = *uop;
    // ReadUop is handed needed, the same count the .mul index is checked against.
    client.art = ArtIndex::ReadUop(uop->string(), needed);
    return client;
}

}  // namespace kestrel
