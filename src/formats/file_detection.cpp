/*
 * Tells the dimensions of a map file or statics index from its byte length. Where two facets'
 * files are equally long, the map number from the file name, or from a .uop's entry names, chooses
 * between them. DetectMap measures a .uop by its map entries and a .mul by its length, then passes
 * the count to MatchMulMapSize. DetectStaticsIndex passes the index length to
 * MatchStaticsIndexSize. Both end in MatchSize over the table of known sizes. ParseMapSize,
 * FormatMapSize and FacetName turn sizes into text and back, and CountStaticItems walks a statics
 * index against its data length.
 */
#include "formats/file_detection.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "formats/client_files.h"
#include "formats/map_file.h"
#include "formats/statics_file.h"
#include "formats/uop_file.h"

namespace kestrel {

namespace {

constexpr int kLargestMapSide = 16384;

// Every map size a file can be told by: the facets of current clients and
// the Felucca and Trammel of older ones.
struct KnownSize {
    MapGeometry geometry;
    int firstMap;  // the map numbers of that size
    int lastMap;
};

// Every entry is tried, so order decides nothing. 6144 x 4096 and 7168 x 4096 both cover maps 0
// and 1. 2560 x 2048 and 1280 x 4096 both have 81,920 blocks, so their maps and indexes are
// equally long, and only map number 3 or 5 tells them apart.
constexpr std::array<KnownSize, 6> kKnownSizes = {{
    {kClassicGeometry, 0, 1},
    {{7168, 4096}, 0, 1},
    {{2304, 1600}, 2, 2},
    {{2560, 2048}, 3, 3},
    {{1448, 1448}, 4, 4},
    {{1280, 4096}, 5, 5},
}};

// Only the whole text counts, as a positive decimal up to kLargestMapSide and a multiple of the
// block side. "4096" passes, while "4100", "+8", " 8" and "8a" fail, because from_chars must stop
// exactly at end.
std::optional<int> ParseSide(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value <= 0 ||
        value > kLargestMapSide || value % kCellsPerBlockSide != 0) {
        return std::nullopt;
    }
    return value;
}

// Matches bytes against every known size, where bytesOf gives a size's
// length and extra an additional length that is accepted too.
template <typename BytesOf>
FileDetection MatchSize(std::uint64_t bytes, std::optional<int> mapNumber, BytesOf bytesOf,
                        std::uint64_t extra) {
    FileDetection detection;
    detection.bytes = bytes;
    detection.mapNumber = mapNumber;
    std::vector<const KnownSize*> matches;
    for (const KnownSize& size : kKnownSizes) {
        const std::uint64_t expected = bytesOf(size.geometry);
        // For .mul maps extra is 196, so a 7168 x 4096 map matches at 89,915,392 bytes and also at
        // 89,915,588. A statics index passes 0, so only exact lengths match.
        if (bytes == expected || (extra != 0 && bytes == expected + extra)) {
            matches.push_back(&size);
        }
    }
    if (matches.empty()) {
        detection.match = SizeMatch::Unknown;
        return detection;
    }
    // Example: 16,056,320 bytes matches both 2560 x 2048 and 1280 x 4096. Map number 3 leaves only
    // the first. Number 0, or no number, leaves both, so the result stays Ambiguous with both as
    // candidates.
    if (matches.size() > 1 && mapNumber) {
        // The map number in the name decides between the facets of one length.
        std::vector<const KnownSize*> named = matches;
        std::erase_if(named, [&](const KnownSize* size) {
            return *mapNumber < size->firstMap || *mapNumber > size->lastMap;
        });
        if (named.size() == 1) {
            matches = named;
        }
    }
    if (matches.size() == 1) {
        detection.match = SizeMatch::Known;
        detection.geometry = matches.front()->geometry;
    } else {
        detection.match = SizeMatch::Ambiguous;
        for (const KnownSize* size : matches) {
            detection.candidates.push_back(size->geometry);
        }
    }
    return detection;
}

// True only when status reports not_found. Any other failure, such as denied permission, counts
// the file as present, so callers report Unknown rather than Missing.
bool IsMissing(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

// Only the last component, lower-cased, is read, with up to three digits right after the prefix.
// "Map12.mul" gives 12, "statics2x.mul" gives 2, and "mapdifl0.mul" gives nothing because a letter
// follows "map".
std::optional<int> MapNumberFromFileName(std::string_view path) {
    const std::string name = LowerAscii(std::filesystem::path(path).filename().string());
    for (std::string_view prefix : {"map", "staidx", "statics"}) {
        if (!name.starts_with(prefix)) {
            continue;
        }
        std::size_t end = prefix.size();
        while (end < name.size() && end < prefix.size() + 3 &&
               std::isdigit(static_cast<unsigned char>(name[end]))) {
            ++end;
        }
        if (end == prefix.size()) {
            return std::nullopt;
        }
        int number = 0;
        std::from_chars(name.data() + prefix.size(), name.data() + end, number);
        return number;
    }
    return std::nullopt;
}

// Splits at the first separator found, trying "x", then "X", then the multiplication sign. Once
// one is found, either both sides parse or the result is nullopt; the others are not tried.
// "7168x4096" gives 7168 by 4096.
std::optional<MapGeometry> ParseMapSize(std::string_view text) {
    for (std::string_view separator : {"x", "X", "\u00D7"}) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::optional<int> width = ParseSide(text.substr(0, at));
        // separator.size() skips the whole separator, which for the multiplication sign is more
        // than one byte when literals are UTF-8.
        const std::optional<int> height = ParseSide(text.substr(at + separator.size()));
        if (width && height) {
            return MapGeometry{*width, *height};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string FormatMapSize(const MapGeometry& geometry) {
    return std::to_string(geometry.width) + "x" + std::to_string(geometry.height);
}

// A facet of this geometry whose number matches returns its name at once. Other facets of that
// geometry are joined with " or ". So 7168 x 4096 gives "Trammel" with number 1 and "Felucca or
// Trammel" with no number.
std::string FacetName(const MapGeometry& geometry, std::optional<int> mapNumber) {
    std::string names;
    for (const Facet& facet : kFacets) {
        if (facet.geometry != geometry) {
            continue;
        }
        if (mapNumber == facet.mapNumber) {
            return std::string(facet.name);
        }
        names += (names.empty() ? "" : " or ") + std::string(facet.name);
    }
    // kClassicGeometry belongs to no current facet, so it has its own wording. kFacets is indexed
    // by the number only for 0 and 1, its first two entries.
    if (names.empty() && geometry == kClassicGeometry) {
        if (mapNumber == 0 || mapNumber == 1) {
            return std::string(kFacets[*mapNumber].name) + " (older clients)";
        }
        return "Felucca or Trammel (older clients)";
    }
    return names;
}

std::uint64_t MulMapBytes(const MapGeometry& geometry) {
    return static_cast<std::uint64_t>(geometry.BlockCount()) * kMapBlockBytes;
}

std::uint64_t StaticsIndexBytes(const MapGeometry& geometry) {
    return static_cast<std::uint64_t>(geometry.BlockCount()) * kStaticIndexEntryBytes;
}

FileDetection MatchMulMapSize(std::uint64_t bytes, std::optional<int> mapNumber) {
    return MatchSize(bytes, mapNumber, MulMapBytes, kMapBlockBytes);
}

FileDetection MatchStaticsIndexSize(std::uint64_t bytes, std::optional<int> mapNumber) {
    return MatchSize(bytes, mapNumber, StaticsIndexBytes, 0);
}

// A .uop is measured by the bytes of its map entries, not the file length. The map number
// FindUopMapEntries reports replaces the name's. The compressed count covers every entry of the
// table, not only the map's.
FileDetection DetectMap(ByteSource& source, const std::string& path) {
    const std::optional<int> named = MapNumberFromFileName(path);
    if (!HasUopMagic(source)) {
        return MatchMulMapSize(source.Length(), named);
    }
    const UopTable table = UopTable::Read(source, path);
    const UopMapEntries map = FindUopMapEntries(table, named, path);
    FileDetection detection = MatchMulMapSize(map.bytes, map.mapNumber);
    detection.container = MapContainer::Uop;
    detection.uopEntries = table.Entries().size();
    detection.uopMapEntries = map.entries.size();
    detection.uopCompressedEntries = static_cast<std::size_t>(
        std::count_if(table.Entries().begin(), table.Entries().end(),
                      [](const UopEntry& entry) { return entry.flag != kUopStored; }));
    return detection;
}

FileDetection DetectMap(const std::string& path) {
    // Only a regular file is read: opening a pipe to read would wait for a
    // writer, and a device tells no size.
    std::error_code notRegular;
    if (!std::filesystem::is_regular_file(path, notRegular)) {
        FileDetection detection;
        detection.match = IsMissing(path) ? SizeMatch::Missing : SizeMatch::Unknown;
        detection.mapNumber = MapNumberFromFileName(path);
        return detection;
    }
    ReadOnlyFileSource source(path);
    // A source that failed to open, or a file gone between the check and the open, ends here as
    // Missing or Unknown instead of being read.
    if (!source.IsOpen() || IsMissing(path)) {
        FileDetection detection;
        detection.match = IsMissing(path) ? SizeMatch::Missing : SizeMatch::Unknown;
        detection.mapNumber = MapNumberFromFileName(path);
        return detection;
    }
    return DetectMap(source, path);
}

// Only the length is used, so the index is never opened. file_size fails for a missing file and
// for one that is not regular, giving Missing or Unknown.
FileDetection DetectStaticsIndex(const std::string& path) {
    const std::optional<int> named = MapNumberFromFileName(path);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        FileDetection detection;
        detection.match = IsMissing(path) ? SizeMatch::Missing : SizeMatch::Unknown;
        detection.mapNumber = named;
        return detection;
    }
    return MatchStaticsIndexSize(size, named);
}

// Reads the index in chunks of 4096 entries through one reused buffer, so memory stays fixed; a
// 6144 x 4096 map takes 96 reads. A short read ends the walk after its whole entries are decoded,
// and a trailing partial entry is skipped.
StaticItemCount CountStaticItems(ByteSource& index, const MapGeometry& geometry,
                                 std::uint64_t dataBytes) {
    constexpr std::size_t kEntriesPerRead = 4096;
    std::vector<std::uint8_t> entries(kEntriesPerRead * kStaticIndexEntryBytes);
    StaticItemCount count;
    const auto total = static_cast<std::uint64_t>(geometry.BlockCount());
    for (std::uint64_t first = 0; first < total; first += kEntriesPerRead) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kEntriesPerRead, total - first)) *
            kStaticIndexEntryBytes;
        const std::size_t got =
            index.ReadAt(first * kStaticIndexEntryBytes, entries.data(), wanted);
        for (std::size_t at = 0; at + kStaticIndexEntryBytes <= got; at += kStaticIndexEntryBytes) {
            const StaticIndexEntry entry = DecodeStaticIndexEntry(&entries[at]);
            if (entry.lookup == kNoStatics || entry.length == 0) {
                continue;
            }
            const std::uint64_t records = StaticRecordCount(entry.length);
            // An entry is bad when its lookup is negative or its whole records end past dataBytes.
            // The sum is taken in 64 bits, so it cannot wrap.
            if (entry.lookup < 0 ||
                static_cast<std::uint64_t>(entry.lookup) + records * kStaticRecordBytes >
                    dataBytes) {
                ++count.badEntries;
                continue;
            }
            count.items += records;
            ++count.blocksWithItems;
        }
        if (got < wanted) {
            break;
        }
    }
    return count;
}

}  // namespace kestrel
