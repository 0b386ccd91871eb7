/*
 * Builds the option rows for the tile check and the copy rectangle, and turns parsed options into
 * results. TileAreaOf narrows the whole map by the area options given, checking each value against
 * the map actually read. LoadedTiles::Load checks the combination of --client, --missing and
 * --remap, opens the client and remap table, and points its policy at them.
 */
#include "cli/tile_options.h"

#include <array>

#include "operations/settings_fields.h"

namespace kestrel {

namespace {

constexpr std::array<SettingsField, 4> kAreaFields = {SettingsField::MinX, SettingsField::MaxX,
                                                      SettingsField::MinY, SettingsField::MaxY};

}  // namespace

std::vector<OptionRow> TileOptionRows() {
    return {
        TextRow("--client", "DIR",
                "the destination client's folder (tiledata.mul and\n"
                "artidx.mul/art.mul or artLegacyMUL.uop): tiles it\n"
                "lacks refuse the copy; --dry-run lists them",
                "--client: the client's folder needs a name"),
        ChoiceRow("--missing", "refuse|keep|remap",
                  "with --client: refuse when a tile is missing\n"
                  "(default), keep writes them as they are, remap\n"
                  "replaces only missing tiles through --remap",
                  {"refuse", "keep", "remap"}, "--missing: '{text}' is not refuse, keep or remap"),
        TextRow("--remap", "FILE",
                "replace tiles as they are written, by the rules of\n"
                "FILE ('land 0x1234 -> 0x0003', 'item 0x4000-0x40FF\n"
                "-> 0x0001'); needs --client",
                "--remap: the remap table needs a file name"),
    };
}

std::vector<OptionRow> TileAreaRows() {
    std::vector<OptionRow> rows;
    for (const SettingsField field : kAreaFields) {
        rows.push_back(FieldRow(field, false));
    }
    return rows;
}

std::optional<CellRectangle> TileAreaOf(const OptionParser& parser, const MapGeometry& geometry,
                                        int& status) {
    CopySettings settings;
    // StoreSettings fills settings from the options given and may refuse one; its status is passed
    // out and no rectangle is returned.
    if (const std::optional<int> refused = parser.StoreSettings(settings)) {
        status = *refused;
        return std::nullopt;
    }
    // side and setting are member pointers, so one loop can write each option's value into the
    // matching rectangle side.
    struct AreaField {
        const char* option;
        int CellRectangle::*side;
        int CopySettings::*setting;
        bool column;
    };
    constexpr std::array<AreaField, 4> fields = {{
        {"--min-x", &CellRectangle::minX, &CopySettings::minX, true},
        {"--max-x", &CellRectangle::maxX, &CopySettings::maxX, true},
        {"--min-y", &CellRectangle::minY, &CopySettings::minY, false},
        {"--max-y", &CellRectangle::maxY, &CopySettings::maxY, false},
    }};
    // Options left out keep the whole map's edge; for example, only --min-x 10 gives a rectangle
    // from column 10 to the whole map's right edge.
    CellRectangle area = CellRectangle::Whole(geometry);
    for (const AreaField& field : fields) {
        if (!parser.Given(field.option)) {
            continue;
        }
        const int value = settings.*field.setting;
        // The map read may be smaller than the one the ranges were taken from.
        const int last = (field.column ? geometry.width : geometry.height) - 1;
        // For example, on a map 64 cells wide, --max-x 64 is refused with the range 0 to 63.
        if (value < 0 || value > last) {
            status = parser.Refuse(std::string(field.option) + ": " +
                                   IntegerRangeMessage({0, last}));
            return std::nullopt;
        }
        area.*field.side = value;
    }
    return area;
}

std::optional<int> LoadedTiles::Load(const OptionParser& parser) {
    const std::optional<std::string>& clientText = parser.Text("--client");
    const std::optional<std::string>& missingText = parser.Text("--missing");
    const std::optional<std::string>& remapText = parser.Text("--remap");
    if (!clientText) {
        if (missingText || remapText) {
            return parser.Refuse(std::string(remapText ? "--remap" : "--missing") +
                                 " needs --client, the destination client's folder");
        }
        return std::nullopt;
    }
    // Without --missing, a given --remap means remapping; with neither, missing tiles refuse the
    // copy.
    MissingTiles missing = remapText ? MissingTiles::Remap : MissingTiles::Refuse;
    if (missingText) {
        if (*missingText == "refuse") {
            missing = MissingTiles::Refuse;
        } else if (*missingText == "keep") {
            missing = MissingTiles::Keep;
        } else {
            // Any remaining value is taken as remap, which cannot work without a table.
            if (!remapText) {
                return parser.Refuse("--missing remap needs --remap FILE, the table to remap by");
            }
            missing = MissingTiles::Remap;
        }
    }
    // Opening the client may throw, and in that case the policy has not been set yet.
    client.emplace(ClientTiles::Open(*clientText));
    if (remapText) {
        // The table is read against the client. With --missing remap, it is then replaced by what
        // OnlyWhereLacking derives from it and the client.
        remap.emplace(TileRemap::Read(*remapText, &*client));
        if (missingText && *missingText == "remap") {
            remap.emplace(remap->OnlyWhereLacking(*client));
        }
    }
    // The policy holds raw pointers into this object's members, which is why LoadedTiles cannot be
    // copied and must outlive any use of the policy.
    policy.client = &*client;
    policy.remap = remap ? &*remap : nullptr;
    policy.missing = missing;
    policy.report = &report;
    return std::nullopt;
}

}  // namespace kestrel
