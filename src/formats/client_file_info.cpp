/*
 * Identifies a client data file for the info command. DescribeClientFile checks the radar colours
 * name, then the .uop magic, then the mapN, staidxN and staticsN names, then the file's length. It
 * fills a ClientFileDescription with the size detection and, for a statics index, item counts
 * checked against the statics data beside it. FormatClientFileDescription turns that description
 * into one line of text. A file that cannot be classified ends in a ClientFileError raised through
 * CannotTell.
 */
#include "formats/client_file_info.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "io/byte_source.h"
#include "io/client_file_error.h"
#include "formats/client_files.h"
#include "formats/map_file.h"
#include "formats/radar_colors.h"
#include "formats/statics_file.h"
#include "formats/uop_file.h"

namespace kestrel {

namespace {

std::string LowerName(const std::string& path) {
    // Only the file name counts, in lower case, so "MAP0.MUL" and "map0.mul" are treated alike.
    return LowerAscii(std::filesystem::path(path).filename().string());
}

std::string SizeText(const MapGeometry& geometry) {
    return std::to_string(geometry.width) + " x " + std::to_string(geometry.height);
}

// The statics data beside an index: its name with "staidx" turned into
// "statics" in the same case.
std::optional<std::uint64_t> DataBesideIndex(const std::string& path) {
    const std::filesystem::path index(path);
    const std::string name = index.filename().string();
    const bool upper = !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
    // substr(6) drops the first six characters, and the case follows the first letter:
    // "Staidx2.mul" gives "STATICS2.mul".
    const std::filesystem::path data =
        index.parent_path() / ((upper ? "STATICS" : "statics") + name.substr(6));
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(data, error);
    // A missing or unreadable data file gives nothing, which leaves checkedAgainstData false.
    if (error) {
        return std::nullopt;
    }
    return size;
}

[[noreturn]] void CannotTell(const std::string& path, const std::string& why) {
    throw ClientFileError(path, why);
}

// A map or index of no known facet's size is told by its blocks, when it
// holds whole ones: make-sample writes worlds of any size in multiples of 8.
void RequireWholeBlocks(ClientFileDescription& description, const char* what,
                        std::uint64_t blockBytes) {
    if (description.detection.match != SizeMatch::Unknown) {
        return;
    }
    const std::uint64_t bytes = description.detection.bytes;
    // Rejects an empty file and a partial block. The limit keeps the blocks times
    // kCellsPerBlockSide within int, since describeIndex builds a MapGeometry height from that
    // product.
    if (bytes == 0 || bytes % blockBytes != 0 ||
        bytes / blockBytes > std::uint64_t{std::numeric_limits<int>::max() / kCellsPerBlockSide}) {
        CannotTell(description.path, std::string("a ") + what + " of " +
                                         std::to_string(description.fileBytes) +
                                         " bytes, the size of no known map.");
    }
    description.unknownSizeBlocks = bytes / blockBytes;
}

}  // namespace

ClientFileDescription DescribeClientFile(const std::string& path) {
    std::error_code error;
    // The error_code form does not throw. not_found is tested first so that a missing file gets
    // its own message even though error is set.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        CannotTell(path, "no such file.");
    }
    if (error || !std::filesystem::is_regular_file(status)) {
        CannotTell(path, "not a regular file.");
    }
    // Opened once and shared by the lambdas below, so the detection and the item counting read the
    // same source.
    ReadOnlyFileSource source(path);
    if (!source.IsOpen()) {
        CannotTell(path, "cannot be read.");
    }

    ClientFileDescription description;
    description.path = path;
    description.fileBytes = source.Length();
    const std::string name = LowerName(path);
    // May be empty; the size matchers use it to choose between sizes that fit more than one map.
    const std::optional<int> named = MapNumberFromFileName(path);

    const auto describeMap = [&] {
        description.kind = ClientFileKind::Map;
        description.detection = DetectMap(source, path);
        description.container = description.detection.container;
        RequireWholeBlocks(description, "map", kMapBlockBytes);
    };
    const auto describeIndex = [&] {
        description.kind = ClientFileKind::StaticsIndex;
        description.detection = MatchStaticsIndexSize(description.fileBytes, named);
        RequireWholeBlocks(description, "statics index", kStaticIndexEntryBytes);
        const std::optional<std::uint64_t> dataBytes = DataBesideIndex(path);
        description.checkedAgainstData = dataBytes.has_value();
        // An index of no known size is counted as one column of its blocks.
        const MapGeometry counted =
            description.unknownSizeBlocks == 0
                ? description.detection.geometry
                : MapGeometry{kCellsPerBlockSide,
                              static_cast<int>(description.unknownSizeBlocks) * kCellsPerBlockSide};
        const StaticItemCount count =
            CountStaticItems(source, counted,
                             dataBytes.value_or(std::numeric_limits<std::uint64_t>::max()));
        description.staticItems = count.items;
        description.staticBlocks = count.blocksWithItems;
        description.badStaticEntries = count.badEntries;
    };

    // Checked before the .uop magic and the other names, and returned early, so a radar colours
    // file gets no detection or facet.
    if (name == kRadarColorsName) {
        // The colours of land tiles and items, two bytes each.
        description.kind = ClientFileKind::RadarColors;
        description.trailingBytes = description.fileBytes % kRadarColorBytes;
        return description;
    }
    // The magic comes before the name test, so a .uop of any name is described as a map.
    if (HasUopMagic(source) || name.starts_with("map")) {
        describeMap();
    } else if (name.starts_with("staidx")) {
        describeIndex();
    } else if (name.starts_with("statics")) {
        description.kind = ClientFileKind::StaticsData;
        description.detection.mapNumber = named;
        description.staticItems = description.fileBytes / kStaticRecordBytes;
        description.trailingBytes = description.fileBytes % kStaticRecordBytes;
    } else if (MatchMulMapSize(description.fileBytes, named).match != SizeMatch::Unknown) {
        describeMap();
    } else if (MatchStaticsIndexSize(description.fileBytes, named).match != SizeMatch::Unknown) {
        describeIndex();
    } else {
        CannotTell(path,
                   "cannot tell what this file is: its name is not mapN, staidxN or "
                   "staticsN, and its " +
                       std::to_string(description.fileBytes) +
                       " bytes are the size of no known map or statics index.");
    }
    // A facet is named only for a single known size; for an Ambiguous size the candidates are
    // named when the line is formatted.
    if (description.kind != ClientFileKind::StaticsData &&
        description.detection.match == SizeMatch::Known) {
        description.facet =
            FacetName(description.detection.geometry, description.detection.mapNumber);
    }
    return description;
}

std::string FormatClientFileDescription(const ClientFileDescription& description) {
    std::string line = description.path + ": ";
    const FileDetection& detection = description.detection;
    // Radar colours have no container or size, so their line is finished here.
    if (description.kind == ClientFileKind::RadarColors) {
        line += "radar colours, " +
                std::to_string(description.fileBytes / kRadarColorBytes) + " colours";
        if (description.trailingBytes != 0) {
            line += " and " + std::to_string(description.trailingBytes) + " byte left over";
        }
        return line;
    }
    switch (description.kind) {
        case ClientFileKind::RadarColors:
            break;  // described whole above
        case ClientFileKind::Map:
            line += "map";
            break;
        case ClientFileKind::StaticsIndex:
            line += "statics index";
            break;
        case ClientFileKind::StaticsData:
            line += "statics data";
            break;
    }
    if (description.container == MapContainer::Uop) {
        line += ", .uop with " + std::to_string(detection.uopEntries) + " entries (" +
                std::to_string(detection.uopMapEntries) + " of map " +
                std::to_string(detection.mapNumber.value_or(0)) + ", " +
                (detection.uopCompressedEntries == 0
                     ? std::string("none compressed")
                     : std::to_string(detection.uopCompressedEntries) + " compressed") +
                ")";
    } else {
        line += ", .mul";
    }
    // Statics data has no size of its own, so no size part is written for it.
    if (description.kind != ClientFileKind::StaticsData) {
        if (description.unknownSizeBlocks != 0) {
            line += ", " + std::to_string(description.unknownSizeBlocks) +
                    " blocks, the size of no known facet";
        } else if (detection.match == SizeMatch::Ambiguous) {
            line += ", ";
            // Produces text such as "A x B (facet) or C x D", naming a facet only where FacetName
            // knows the size.
            for (std::size_t at = 0; at < detection.candidates.size(); ++at) {
                line += at == 0 ? "" : " or ";
                const MapGeometry& candidate = detection.candidates[at];
                line += SizeText(candidate);
                const std::string facet = FacetName(candidate, std::nullopt);
                if (!facet.empty()) {
                    line += " (" + facet + ")";
                }
            }
            line += ": the name does not tell which";
        } else {
            line += ", " + SizeText(detection.geometry);
            if (!description.facet.empty()) {
                line += ", " + description.facet;
            }
        }
    }
    if (description.kind == ClientFileKind::StaticsIndex) {
        line += ", " + std::to_string(description.staticItems) + " items in " +
                std::to_string(description.staticBlocks) + " blocks";
        // Bad entries are mentioned only when some were found.
        if (description.badStaticEntries != 0) {
            line += ", " + std::to_string(description.badStaticEntries) +
                    " entries past the end of the statics data";
        }
    } else if (description.kind == ClientFileKind::StaticsData) {
        line += ", " + std::to_string(description.staticItems) + " items";
        if (description.trailingBytes != 0) {
            line += " and " + std::to_string(description.trailingBytes) + " bytes left over";
        }
    }
    return line;
}

}  // namespace kestrel
