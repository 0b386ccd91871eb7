/*
 * Parses a text of rules into two tables of 65,536 entries each, one for land and one for items,
 * that start as identity maps so an id no rule names stays itself. Parse records, for each id, the
 * line whose rule named it. That record lets duplicates and cycles be reported with the line
 * numbers involved. Read loads a file and passes its bytes to Parse. OnlyWhereLacking builds a
 * fresh identity remap and copies in a replacement only where the client reports the id lacking.
 * The tables sit behind shared_ptr, so copying a TileRemap shares them instead of copying 128 KiB
 * each.
 */
#include "operations/tiles/tile_remap.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

#include "formats/client_tiles.h"
#include "io/file_bytes.h"
#include "io/file_exception.h"

namespace kestrel {

namespace {

// Returns an empty view when the text is only blanks. Otherwise the length runs from the first to
// the last non-blank character: "  0x10 \r" gives first 2, last 5, length 4, "0x10".
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A hexadecimal prefix needs at least one digit after it, so "0x" alone stays base 10 and fails on
// the 'x'. from_chars must consume the whole text, and values from kTileIdCount up are refused:
// "0x10000" parses to 65536 and returns nullopt.
std::optional<std::uint32_t> ParseId(std::string_view text) {
    text = Trim(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end || value >= kTileIdCount) {
        return std::nullopt;
    }
    return value;
}

// An id below kTileIdCount has at most four hex digits, so "0xFFFF" and its terminator fit in the
// 8 bytes.
std::string Hex(std::uint32_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

}  // namespace

// Identity tables: entry id holds id until a rule overwrites it.
TileRemap::TileRemap() : land(std::make_shared<Table>()), items(std::make_shared<Table>()) {
    for (std::size_t id = 0; id < kTileIdCount; ++id) {
        (*land)[id] = static_cast<std::uint16_t>(id);
        (*items)[id] = static_cast<std::uint16_t>(id);
    }
}

TileRemap TileRemap::Parse(std::string_view text, const std::string& fileName,
                           const ClientTiles* client) {
    TileRemap remap;
    // The line of the rule that names each id, 0 for none.
    std::vector<int> landLine(kTileIdCount, 0);
    std::vector<int> itemLine(kTileIdCount, 0);
    int lineNumber = 0;
    // Splits on '\n'; a last line without a newline is still read, and a trailing '\r' is removed
    // by Trim.
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Everything from '#' on is a comment; the rest is trimmed, and a line left empty is
        // skipped without counting as a rule.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        const auto fail = [&](const std::string& reason) {
            return TileRemapError(fileName + ":" + std::to_string(lineNumber) + ": " + reason);
        };
        const std::size_t space = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, space);
        if (word != "land" && word != "item") {
            throw fail("unknown word '" + std::string(word) + "'; a rule starts with land or item");
        }
        const bool isLand = word == "land";
        // rest keeps the blanks after the word. A word standing alone gives "", which then fails
        // the arrow test.
        const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space);
        const std::size_t arrow = rest.find("->");
        if (arrow == std::string_view::npos) {
            throw fail("no '->'; a rule reads '" + std::string(word) + " 0x1234 -> 0x0003'");
        }
        const std::string_view from = Trim(rest.substr(0, arrow));
        // The arrow part is already cut off, so a '-' here can only separate a range; a single id
        // makes last equal to first.
        const std::size_t dash = from.find('-');
        const std::optional<std::uint32_t> first = ParseId(from.substr(0, dash));
        const std::optional<std::uint32_t> last =
            dash == std::string_view::npos ? first : ParseId(from.substr(dash + 1));
        const std::optional<std::uint32_t> target = ParseId(rest.substr(arrow + 2));
        if (!first || !last || !target) {
            throw fail("'" + std::string(line) +
                       "' is not a rule: ids are numbers from 0 to 0xFFFF, as 0x1234 or 4660, "
                       "a range as 0x4000-0x40FF");
        }
        if (*last < *first) {
            throw fail("the range " + Hex(*first) + "-" + Hex(*last) + " ends before it starts");
        }
        // Only the target is checked against the client; the ids being replaced may be ones it
        // lacks.
        if (client != nullptr) {
            const TileLack lack = isLand ? client->Land(*target) : client->Item(*target);
            if (lack != TileLack::None) {
                throw fail("the target " + std::string(word) + " " + Hex(*target) +
                           " is one the destination client lacks (" + TileLackName(lack) + ")");
            }
        }
        Table& table = isLand ? *remap.land : *remap.items;
        std::vector<int>& lines = isLand ? landLine : itemLine;
        // last is at most 0xFFFF, so the 32-bit id cannot wrap. A range stops at the first id that
        // already has a rule.
        for (std::uint32_t id = *first; id <= *last; ++id) {
            if (lines[id] != 0) {
                throw fail(std::string(word) + " " + Hex(id) + " already has a rule, on line " +
                           std::to_string(lines[id]));
            }
            lines[id] = lineNumber;
            table[id] = static_cast<std::uint16_t>(*target);
        }
        // Counts lines, not ids: a range is one rule.
        ++remap.rules;
    }
    // A cycle: following the rules from an id leads back to it. Each id has
    // at most one rule, so a walk longer than the ids named must loop.
    for (const bool isLand : {true, false}) {
        const Table& table = isLand ? *remap.land : *remap.items;
        const std::vector<int>& lines = isLand ? landLine : itemLine;
        // A walk follows table entries from start while ids have rules and are unvisited, marking
        // them 1. Reaching a named id still marked 1 means the walk met itself. With land 1->2 and
        // 2->1, starting at 1 marks 1 and 2, returns to 1, and reports the cycle. A rule 5->5
        // stops at once on 5.
        std::vector<std::uint8_t> state(kTileIdCount, 0);  // 0 new, 1 on the walk, 2 done
        for (std::uint32_t start = 0; start < kTileIdCount; ++start) {
            std::uint32_t id = start;
            while (lines[id] != 0 && state[id] == 0) {
                state[id] = 1;
                id = table[id];
            }
            if (lines[id] != 0 && state[id] == 1) {
                throw TileRemapError(fileName + ":" + std::to_string(lines[id]) +
                                     ": the rules make a cycle through " +
                                     (isLand ? "land " : "item ") + Hex(id) +
                                     "; each id may be replaced only by one that is not "
                                     "replaced back");
            }
            // Re-walks the same path and marks its ids 2, so later starts stop there and each id
            // is walked a bounded number of times.
            for (id = start; lines[id] != 0 && state[id] == 1; id = table[id]) {
                state[id] = 2;
            }
        }
    }
    return remap;
}

// File errors become TileRemapError with the same message, so callers catch a single type. bytes
// outlives the view handed to Parse.
TileRemap TileRemap::Read(const std::string& path, const ClientTiles* client) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const FileException& failure) {
        throw TileRemapError(std::string(failure.what()));
    }
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path,
                 client);
}

// kept starts as identity and takes only the entries of ids the client lacks. rules keeps the
// original count, including rules whose ids were dropped.
TileRemap TileRemap::OnlyWhereLacking(const ClientTiles& client) const {
    TileRemap kept;
    kept.rules = rules;
    for (std::uint32_t id = 0; id < kTileIdCount; ++id) {
        if (client.Land(id) != TileLack::None) {
            (*kept.land)[id] = (*land)[id];
        }
        if (client.Item(id) != TileLack::None) {
            (*kept.items)[id] = (*items)[id];
        }
    }
    return kept;
}

}  // namespace kestrel
