/*
 * Writes static items as a text decoration file and reads such files back. The writer prints the
 * comment as '# ' lines and sorts the items by tile and hue. Each pair then gets one 'Static 0xID'
 * header, with '(Hue=N)' when the hue is not 0, then an 'x y z' line per item and a closing blank
 * line. The parser walks the text line by line, keeping the last header's tile and hue in a
 * current item that each coordinate line copies.
 */
#include "operations/export/decoration_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>

namespace kestrel {

namespace {

// Lines are written with CRLF; Trim drops a trailing carriage return, so the parser reads either
// ending.
constexpr std::string_view kLineEnd = "\r\n";
// Buffered output goes to the file in writes of at least 1 MiB each, except the last.
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal or 0x hex integer filling text.
bool ParseNumber(std::string_view text, long long& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = negative ? -value : value;
    return true;
}

// The next word of text (up to a space or tab), removed from it.
std::string_view NextWord(std::string_view& text) {
    text = Trim(text);
    std::size_t end = 0;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') {
        ++end;
    }
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

}  // namespace

std::string DescribeDecorationSource(const CopySettings& settings) {
    std::ostringstream text;
    text << "Static items exported by Kestrel from " << settings.staticsDataPath << "\n"
         << "cells " << settings.minX << "," << settings.minY << " to " << settings.maxX << ","
         << settings.maxY << ", moved to " << settings.offX << "," << settings.offY
         << ", altitude shifted by " << settings.offZ;
    return text.str();
}

void WriteDecorationFile(BinaryFile& file, const std::string& comment,
                         std::vector<DecorationItem> items) {
    // Stable, so items that share tile and hue keep the order they were given in.
    std::stable_sort(items.begin(), items.end(),
                     [](const DecorationItem& a, const DecorationItem& b) {
                         return a.tileId != b.tileId ? a.tileId < b.tileId : a.hue < b.hue;
                     });
    std::string out;
    out.reserve(kWriteBytes + 256);
    const auto flush = [&](bool always) {
        if (always || out.size() >= kWriteBytes) {
            file.Write(out.data(), out.size());
            out.clear();
        }
    };
    // Each line of the comment, split at '\n', gets its own '# ' prefix; an empty comment writes
    // none.
    std::istringstream lines(comment);
    for (std::string line; std::getline(lines, line);) {
        out += "# ";
        out += line;
        out += kLineEnd;
    }
    // Large enough for the longest lines: 'Static 0xFFFF (Hue=65535)' is 25 characters, and three
    // 11-character integers with two spaces make 35.
    char text[64];
    for (std::size_t k = 0; k < items.size(); ++k) {
        const DecorationItem& item = items[k];
        // The items are sorted, so each tile and hue pair opens exactly one group; every header
        // but the first follows the blank line that ends the group before it.
        if (k == 0 || item.tileId != items[k - 1].tileId || item.hue != items[k - 1].hue) {
            if (k != 0) {
                out += kLineEnd;
            }
            // %04X pads to four hex digits, so tile 0xE3D is written as 'Static 0x0E3D'.
            const int length =
                item.hue == 0
                    ? std::snprintf(text, sizeof text, "Static 0x%04X", unsigned{item.tileId})
                    : std::snprintf(text, sizeof text, "Static 0x%04X (Hue=%u)",
                                    unsigned{item.tileId}, unsigned{item.hue});
            out.append(text, static_cast<std::size_t>(length));
            out += kLineEnd;
        }
        const int length = std::snprintf(text, sizeof text, "%d %d %d", item.x, item.y, item.z);
        out.append(text, static_cast<std::size_t>(length));
        out += kLineEnd;
        flush(false);
    }
    if (!items.empty()) {
        out += kLineEnd;
    }
    flush(true);
}

// With staticAltitudes, z must fit a signed byte; without it, any 32-bit value but the lowest is
// taken.
std::vector<DecorationItem> ParseDecorationFile(std::string_view text,
                                                const std::string& fileName,
                                                bool staticAltitudes) {
    std::vector<DecorationItem> items;
    bool inGroup = false;
    DecorationItem group;
    std::size_t lineNumber = 0;
    // Line numbers count every line from 1, blank and comment lines included, so errors point at
    // the file's own lines.
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto fail = [&](const std::string& problem) {
            throw DecorationFileError(fileName + ", line " + std::to_string(lineNumber) + ": " +
                                      problem);
        };
        const char first = line.front();
        if ((first >= '0' && first <= '9') || first == '-' || first == '+') {
            if (!inGroup) {
                fail("an item comes before any header line such as 'Static 0x0E3D'");
            }
            long long values[3] = {};
            for (long long& value : values) {
                // Each of the three words must be a whole number from -2147483647 to 2147483647; a
                // missing word is empty and fails.
                if (!ParseNumber(NextWord(line), value) || value < -2147483647LL ||
                    value > 2147483647LL) {
                    fail("an item line must be three numbers: x y z");
                }
            }
            group.x = static_cast<int>(values[0]);
            group.y = static_cast<int>(values[1]);
            if (staticAltitudes && (values[2] < std::numeric_limits<std::int8_t>::min() ||
                                    values[2] > std::numeric_limits<std::int8_t>::max())) {
                fail("the altitude " + std::to_string(values[2]) +
                     " lies outside a static's altitudes, -128 to 127");
            }
            group.z = static_cast<int>(values[2]);
            items.push_back(group);
            continue;
        }
        // A header: NAME ID [(Setting=Value; ...)]
        NextWord(line);
        long long id = 0;
        if (!ParseNumber(NextWord(line), id) || id < 0 || id > 0xFFFF) {
            fail("a header line must name a graphic from 0 to 0xFFFF, as in 'Static 0x0E3D'");
        }
        // Each header starts a fresh item, so a hue set by an earlier header does not carry over.
        group = DecorationItem{};
        group.tileId = static_cast<std::uint16_t>(id);
        line = Trim(line);
        if (!line.empty() && line.front() == '(') {
            // The settings run to the first ')'. With none, find gives npos and the rest of the
            // line is taken. '(Hue=5; Foo=1)' yields one setting that is used and one that is
            // ignored.
            std::string_view settings = line.substr(1, line.find(')') - 1);
            while (!settings.empty()) {
                const std::size_t semicolon = settings.find(';');
                const std::string_view setting = Trim(settings.substr(0, semicolon));
                settings.remove_prefix(semicolon == std::string_view::npos ? settings.size()
                                                                           : semicolon + 1);
                const std::size_t equals = setting.find('=');
                if (equals == std::string_view::npos) {
                    continue;
                }
                std::string key(Trim(setting.substr(0, equals)));
                std::transform(key.begin(), key.end(), key.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                long long hue = 0;
                // Keys compare without regard to case, and only hue is used; a later Hue in the
                // same header overrides an earlier one.
                if (key == "hue") {
                    if (!ParseNumber(Trim(setting.substr(equals + 1)), hue) || hue < 0 ||
                        hue > 0xFFFF) {
                        fail("the hue must be a number from 0 to 65535");
                    }
                    group.hue = static_cast<std::uint16_t>(hue);
                }
            }
        }
        // Set only after a valid header, so an item line before any header fails.
        inGroup = true;
    }
    return items;
}

}  // namespace kestrel
