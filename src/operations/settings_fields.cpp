/*
 * Turns typed text into CopySettings values, driven by the one table of field descriptions. Every
 * lookup goes through DescriptionOf, and StoreField chooses path or integer handling by which
 * member pointer the row sets. Ranges travel as a FieldRanges array indexed by the enum value.
 * They are either the table's classic ones, ones narrowed to map sizes given or detected, or ones
 * left open upward when a map cannot be read.
 */
#include "operations/settings_fields.h"

#include "formats/file_detection.h"

#include <algorithm>
#include <limits>

namespace kestrel {

namespace {

// Text past this many characters is ignored. For example, "5" followed by 40 blanks and an "x"
// parses as 5, because the "x" is cut off.
constexpr std::size_t kExaminedCharacters = 31;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// A linear search of the twelve rows; ExchangeOrder's compile-time check makes every field appear
// exactly once.
const FieldDescription& DescriptionOf(SettingsField field) {
    for (const FieldDescription& row : kSettingsFields) {
        if (row.field == field) {
            return row;
        }
    }
    // Unreachable: every field has its row.
    return kSettingsFields.front();
}

bool IsIntegerField(SettingsField field) {
    return DescriptionOf(field).number != nullptr;
}

IntegerRange RangeOf(SettingsField field) {
    return DescriptionOf(field).range;
}

std::string IntegerRangeMessage(IntegerRange range) {
    return "Please enter an integer between " + std::to_string(range.minimum) + " and " +
           std::to_string(range.maximum) + ".";
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    text = text.substr(0, kExaminedCharacters);
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    const std::size_t start = at;
    bool negative = false;
    // A sign counts only when a digit follows it directly. For "-" or "- 5", at stays on the sign
    // and the digit loop reads nothing.
    if (at < text.size() && (text[at] == '+' || text[at] == '-') && at + 1 < text.size() &&
        IsDigit(text[at + 1])) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulate with saturation: at most 31 digits, clamped past 32 bits.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    while (at < text.size() && IsDigit(text[at])) {
        // Saturating at 2^31 keeps the product in int64 however many digits follow. "-2147483648"
        // stays exact, while "99999999999" saturates and is then clamped to 2147483647.
        magnitude = std::min(kLimit, magnitude * 10 + (text[at] - '0'));
        ++at;
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    // A zero result is accepted only if the text, after the blanks, starts with the digit 0. So
    // blank text, "abc", a lone sign, "-0" and "+0" all give nothing, while "0" and "00" give 0.
    if (value == 0 && (start >= text.size() || text[start] != '0')) {
        return std::nullopt;
    }
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    // Anything other than blanks after the digits rejects the text; "0abc" passes the zero test
    // but stops here.
    if (at != text.size()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Path rows keep their table range of {0, 0}, which StoreField never checks.
FieldRanges ClassicFieldRanges() {
    FieldRanges ranges{};
    for (const FieldDescription& row : kSettingsFields) {
        ranges[static_cast<std::size_t>(row.field)] = row.range;
    }
    return ranges;
}

FieldRanges FieldRangesFor(const std::optional<MapGeometry>& source,
                           const std::optional<MapGeometry>& dest) {
    FieldRanges ranges = ClassicFieldRanges();
    // Every narrowed range starts at 0 and ends at the last index. For example, a source 896
    // columns wide gives Min X and Max X the range 0..895.
    const auto set = [&](SettingsField field, int last) {
        ranges[static_cast<std::size_t>(field)] = {0, last};
    };
    if (source) {
        set(SettingsField::MinX, source->width - 1);
        set(SettingsField::MaxX, source->width - 1);
        set(SettingsField::MinY, source->height - 1);
        set(SettingsField::MaxY, source->height - 1);
    }
    if (dest) {
        set(SettingsField::OffX, dest->width - 1);
        set(SettingsField::OffY, dest->height - 1);
    }
    return ranges;
}

namespace {

// Only a size match reported as Known yields a geometry; any other outcome leaves the caller on
// the classic ranges.
std::optional<MapGeometry> KnownSize(const FileDetection& detection) {
    if (detection.match == SizeMatch::Known) {
        return detection.geometry;
    }
    return std::nullopt;
}

}  // namespace

// A size set in the settings wins without touching the file; DetectMap runs only when none is set.
std::optional<MapGeometry> DetectedSourceSize(const CopySettings& settings) {
    if (settings.sourceSize) {
        return settings.sourceSize;
    }
    return KnownSize(DetectMap(settings.sourceMapPath));
}

std::optional<MapGeometry> DetectedDestSize(const CopySettings& settings) {
    if (settings.destSize) {
        return settings.destSize;
    }
    return KnownSize(DetectMap(settings.destMapPath));
}

FieldRanges UncheckedFieldRanges() {
    FieldRanges ranges = ClassicFieldRanges();
    for (const SettingsField field : {SettingsField::MinX, SettingsField::MaxX, SettingsField::MinY,
                                      SettingsField::MaxY, SettingsField::OffX, SettingsField::OffY}) {
        // Only the upper end is opened, so negative values are still rejected with a range
        // message.
        ranges[static_cast<std::size_t>(field)].maximum = std::numeric_limits<int>::max();
    }
    return ranges;
}

std::optional<std::string> StoreField(CopySettings& settings, SettingsField field,
                                      std::string_view text) {
    return StoreField(settings, field, text, ClassicFieldRanges());
}

std::optional<std::string> StoreField(CopySettings& settings, SettingsField field,
                                      std::string_view text, const FieldRanges& ranges) {
    const FieldDescription& description = DescriptionOf(field);
    // For a path field this range is fetched but not used.
    const IntegerRange range = ranges[static_cast<std::size_t>(field)];
    if (description.path != nullptr) {
        (settings.*description.path).assign(text);
        return std::nullopt;
    }
    const std::optional<std::int32_t> value = ParseInteger(text);
    if (!value) {
        return std::string(kIntegerSyntaxMessage);
    }
    settings.*description.number = *value;
    if (*value < range.minimum || *value > range.maximum) {
        return IntegerRangeMessage(range);
    }
    return std::nullopt;
}

std::string FieldText(const CopySettings& settings, SettingsField field) {
    const FieldDescription& description = DescriptionOf(field);
    if (description.path != nullptr) {
        return settings.*description.path;
    }
    // std::to_string prints plain decimal with a leading minus, e.g. "-256" for Off Z's lower end.
    return std::to_string(settings.*description.number);
}

}  // namespace kestrel
