#include "operations/freeze/item_file_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "io/file_bytes.h"
#include "io/file_exception.h"

namespace kestrel {

namespace {

constexpr std::string_view kWorldItemSection = "SECTION WORLDITEM";
constexpr int kLowestAltitude = -128;
constexpr int kHighestAltitude = 127;
constexpr long long kLargestField = 0xFFFF;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseValue(std::string_view text, long long& value) {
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

bool KeyIs(std::string_view key, std::string_view wanted) {
    return key.size() == wanted.size() &&
           std::equal(key.begin(), key.end(), wanted.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

ItemFile ParseWorldItemScript(std::string_view text, const std::string& fileName) {
    ItemFile file;
    std::size_t lineNumber = 0;
    std::size_t sectionLine = 0;  // the SECTION line of the item being read, 0 outside one
    bool inWorldItem = false;
    bool inOther = false;
    bool hasId = false, hasX = false, hasY = false, hasZ = false;
    long long id = 0, x = 0, y = 0, z = 0, color = 0, container = -1;
    const auto fail = [&](std::size_t line, const std::string& problem) {
        throw ItemFileError(fileName + ", line " + std::to_string(line) + ": " + problem);
    };
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line == "{") {
            continue;
        }
        if (line.starts_with("SECTION")) {
            if (inWorldItem) {
                fail(sectionLine, "the item's section has no closing '}'");
            }
            inWorldItem = line.starts_with(kWorldItemSection);
            inOther = !inWorldItem;
            sectionLine = lineNumber;
            hasId = hasX = hasY = hasZ = false;
            color = 0;
            container = -1;
            continue;
        }
        if (line == "}") {
            if (inWorldItem) {
                const char* missing = !hasId ? "ID" : !hasX ? "X" : !hasY ? "Y" : !hasZ ? "Z" : nullptr;
                if (missing != nullptr) {
                    fail(sectionLine, std::string("the item has no ") + missing);
                }
                if (container != -1) {
                    ++file.inContainers;
                } else {
                    file.items.push_back({static_cast<int>(x), static_cast<int>(y),
                                          static_cast<int>(z), static_cast<std::uint16_t>(id),
                                          static_cast<std::uint16_t>(color)});
                }
            }
            inWorldItem = inOther = false;
            continue;
        }
        if (!inWorldItem) {
            continue;
        }
        const std::size_t space = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, space);
        const std::string_view valueText =
            space == std::string_view::npos ? std::string_view() : Trim(line.substr(space + 1));
        long long* target = KeyIs(key, "ID")      ? &id
                            : KeyIs(key, "X")     ? &x
                            : KeyIs(key, "Y")     ? &y
                            : KeyIs(key, "Z")     ? &z
                            : KeyIs(key, "COLOR") ? &color
                            : KeyIs(key, "CONT")  ? &container
                                                  : nullptr;
        if (target == nullptr) {
            continue;
        }
        long long value = 0;
        if (!ParseValue(valueText, value) || value < -2147483648LL || value > 4294967295LL) {
            fail(lineNumber, std::string(key) + " '" + std::string(valueText) + "' is not a number");
        }
        if ((target == &id || target == &color) && (value < 0 || value > kLargestField)) {
            fail(lineNumber, std::string(key) + " " + std::string(valueText) +
                                 " lies outside 0 to 0xFFFF");
        }
        if (target == &z && (value < kLowestAltitude || value > kHighestAltitude)) {
            fail(lineNumber, "Z " + std::string(valueText) +
                                 " lies outside a static's altitudes, -128 to 127");
        }
        if (target == &x || target == &y) {
            if (value < -2147483648LL || value > 2147483647LL) {
                fail(lineNumber, std::string(key) + " " + std::string(valueText) + " is too large");
            }
        }
        *target = value;
        hasId = hasId || target == &id;
        hasX = hasX || target == &x;
        hasY = hasY || target == &y;
        hasZ = hasZ || target == &z;
    }
    if (inWorldItem) {
        fail(sectionLine, "the item's section has no closing '}'");
    }
    return file;
}

ItemsFormat ItemFileFormat(const std::filesystem::path& path,
                           const std::optional<ItemsFormat>& format) {
    if (format) {
        return *format;
    }
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".cfg" ? ItemsFormat::Decoration : ItemsFormat::WorldItemScript;
}

ItemFile ReadItemFile(const std::filesystem::path& path, const std::optional<ItemsFormat>& format) {
    LargeVector<std::uint8_t> bytes;
    try {
        bytes = ReadLargeFileBytes(path.string());
    } catch (const FileException& failure) {
        throw ItemFileError(failure.what());
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string name = path.filename().string();
    if (ItemFileFormat(path, format) == ItemsFormat::WorldItemScript) {
        return ParseWorldItemScript(text, name);
    }
    ItemFile file;
    try {
        file.items = ParseDecorationFile(text, name);
    } catch (const DecorationFileError& failure) {
        throw ItemFileError(failure.what());
    }
    for (const DecorationItem& item : file.items) {
        if (item.z < kLowestAltitude || item.z > kHighestAltitude) {
            // Decoration items carry no line of their own once read; find it.
            throw ItemFileError(name + ": the item at " + std::to_string(item.x) + "," +
                                std::to_string(item.y) + " has the altitude " +
                                std::to_string(item.z) +
                                ", outside a static's altitudes, -128 to 127");
        }
    }
    return file;
}

}  // namespace kestrel
