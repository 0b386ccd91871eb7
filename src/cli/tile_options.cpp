#include "cli/tile_options.h"

#include "cli/cli_app.h"
#include "io/client_file_error.h"
#include "io/file_exception.h"
#include "operations/settings_exchange.h"

namespace kestrel {

namespace {

constexpr std::string_view kProgram = "kestrel-cli";

}  // namespace

bool IsTileOption(std::string_view name) {
    return name == "--client" || name == "--missing" || name == "--remap";
}

void StoreTileOption(std::string_view name, std::string value, TileOptionTexts& texts) {
    (name == "--client" ? texts.client : name == "--missing" ? texts.missing : texts.remap) =
        std::move(value);
}

const char* TileOptionsHelp() {
    return "  --client DIR            the destination client's folder (tiledata.mul and\n"
           "                          artidx.mul/art.mul or artLegacyMUL.uop): tiles it\n"
           "                          lacks refuse the copy; --dry-run lists them\n"
           "  --missing refuse|keep|remap\n"
           "                          with --client: refuse when a tile is missing\n"
           "                          (default), keep writes them as they are, remap\n"
           "                          replaces only missing tiles through --remap\n"
           "  --remap FILE            replace tiles as they are written, by the rules of\n"
           "                          FILE ('land 0x1234 -> 0x0003', 'item 0x4000-0x40FF\n"
           "                          -> 0x0001'); needs --client\n";
}

std::optional<int> ParseTileArea(const std::array<std::optional<std::string>, 4>& texts,
                                 const MapGeometry& geometry, TileArea& area, std::ostream& err) {
    area = TileArea{0, geometry.width - 1, 0, geometry.height - 1};
    int TileArea::*const fields[] = {&TileArea::minX, &TileArea::maxX, &TileArea::minY,
                                     &TileArea::maxY};
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (!texts[k]) {
            continue;
        }
        const int last = (k < 2 ? geometry.width : geometry.height) - 1;
        const std::optional<std::int32_t> number = ParseInteger(*texts[k]);
        if (!number) {
            err << kProgram << ": " << kTileAreaOptions[k] << ": " << kIntegerSyntaxMessage << '\n';
            return kExitUsage;
        }
        if (*number < 0 || *number > last) {
            err << kProgram << ": " << kTileAreaOptions[k] << ": " << IntegerRangeMessage({0, last})
                << '\n';
            return kExitUsage;
        }
        area.*fields[k] = *number;
    }
    return std::nullopt;
}

std::optional<int> LoadedTiles::Load(const TileOptionTexts& texts, std::ostream& err) {
    if (!texts.client) {
        if (texts.missing || texts.remap) {
            err << kProgram << ": " << (texts.remap ? "--remap" : "--missing")
                << " needs --client, the destination client's folder\n";
            return kExitUsage;
        }
        return std::nullopt;
    }
    MissingTiles missing = texts.remap ? MissingTiles::Remap : MissingTiles::Refuse;
    if (texts.missing) {
        if (*texts.missing == "refuse") {
            missing = MissingTiles::Refuse;
        } else if (*texts.missing == "keep") {
            missing = MissingTiles::Keep;
        } else if (*texts.missing == "remap") {
            if (!texts.remap) {
                err << kProgram << ": --missing remap needs --remap FILE, the table to remap by\n";
                return kExitUsage;
            }
            missing = MissingTiles::Remap;
        } else {
            err << kProgram << ": --missing: '" << *texts.missing
                << "' is not refuse, keep or remap\n";
            return kExitUsage;
        }
    }
    try {
        client.emplace(ClientTiles::Open(*texts.client));
        if (texts.remap) {
            remap.emplace(TileRemap::Read(*texts.remap, &*client));
            if (texts.missing && *texts.missing == "remap") {
                remap.emplace(remap->OnlyWhereLacking(*client));
            }
        }
    } catch (const ClientFileError& failure) {
        err << kProgram << ": " << failure.what() << '\n';
        return kExitOperationFailed;
    } catch (const FileException& failure) {
        err << kProgram << ": " << failure.what() << '\n';
        return kExitOperationFailed;
    } catch (const TileRemapError& failure) {
        err << kProgram << ": " << failure.what() << '\n';
        return kExitOperationFailed;
    }
    policy.client = &*client;
    policy.remap = remap ? &*remap : nullptr;
    policy.missing = missing;
    policy.report = &report;
    return std::nullopt;
}

}  // namespace kestrel
