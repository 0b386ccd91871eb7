/*
 * Builds the option tables of the commands and parses their command lines. The *Row functions make
 * OptionRow entries whose label, help and refusal text serve both parsing and help. Placeholders
 * such as {name}, {text} and {source-columns} in that text are filled in later. For each row,
 * OptionParser keeps the raw text, a parsed integer and a parsed size, all stored at the row's
 * index in syntax.options. Parse walks the arguments once: it answers help or version at once,
 * collects positionals and hands option values to Take. Settings fields are checked only later, by
 * StoreSettings, against ranges that may come from the maps the command names. RunCommandLine runs
 * the command only when Parse returned no status.
 */
#include "cli/option_parser.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "cli/program.h"
#include "formats/file_detection.h"
#include "io/file_error.h"
#include "operations/version.h"

namespace kestrel {

namespace {

// The help's left column: options' names and values, then their help.
constexpr std::size_t kHelpColumn = 26;

// The search resumes after the inserted text, so a replacement that contains the placeholder is
// not replaced again. This matters when "\n" is replaced by "\n" plus an indent.
void Replace(std::string& text, std::string_view placeholder, const std::string& with) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + with.size())) {
        text.replace(at, placeholder.size(), with);
    }
}

template <typename Number>
std::optional<Number> ParseWhole(std::string_view text) {
    Number value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// "W x H" of a picture, each side within sides.
std::optional<MapGeometry> ParsePictureSize(std::string_view text, IntegerRange sides) {
    // "640x480" gives 640 by 480. "640", "640x", "640X480" and either side outside sides are all
    // refused.
    const std::size_t cross = text.find('x');
    const std::optional<int> width = ParseWhole<int>(text.substr(0, cross));
    const std::optional<int> height =
        cross == std::string_view::npos ? std::nullopt : ParseWhole<int>(text.substr(cross + 1));
    if (!width || !height || *width < sides.minimum || *height < sides.minimum ||
        *width > sides.maximum || *height > sides.maximum) {
        return std::nullopt;
    }
    return MapGeometry{*width, *height};
}

// With a known map, width 6144 gives "0 to 6143". Without one, the range is shown in words for the
// help.
std::string RangeText(const std::optional<MapGeometry>& map, bool columns) {
    if (map) {
        return "0 to " + std::to_string((columns ? map->width : map->height) - 1);
    }
    return std::string("0 to ") + (columns ? "width" : "height") + " - 1";
}

// Text returns a reference, so an unknown name needs an empty optional that outlives the call.
const std::optional<std::string> kNothing;

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kShortHelpOption = "-h";
constexpr std::string_view kVersionOption = "--version";

}  // namespace

// A row of the kind given, listed as "name valueName".
OptionRow ValueRow(ValueKind kind, std::string name, std::string valueName, std::string help,
                   std::string refusal) {
    // The label is the help's left column. A row with no value name is listed by its name alone.
    OptionRow row;
    row.kind = kind;
    row.label = valueName.empty() ? name : name + " " + valueName;
    row.name = std::move(name);
    row.help = std::move(help);
    row.refusal = std::move(refusal);
    return row;
}

OptionRow FlagRow(std::string name, std::string help) {
    return ValueRow(ValueKind::Flag, std::move(name), "", std::move(help), "");
}

// An empty emptyRefusal lets an empty value through; otherwise Take refuses "" with that text.
OptionRow TextRow(std::string name, std::string valueName, std::string help,
                  std::string emptyRefusal) {
    return ValueRow(ValueKind::Text, std::move(name), std::move(valueName), std::move(help),
                    std::move(emptyRefusal));
}

// CheckRange uses outOfRange when it is set, and falls back to refusal otherwise.
OptionRow IntegerRow(std::string name, std::string valueName, std::string help,
                     IntegerSyntax syntax, std::int64_t minimum, std::int64_t maximum,
                     std::string refusal, std::string outOfRange) {
    OptionRow row = ValueRow(ValueKind::Integer, std::move(name), std::move(valueName),
                             std::move(help), std::move(refusal));
    row.syntax = syntax;
    row.minimum = minimum;
    row.maximum = maximum;
    row.outOfRange = std::move(outOfRange);
    return row;
}

// With sides, the value is any picture size within them; without, it must pass ParseMapSize.
OptionRow SizeRow(std::string name, std::string valueName, std::string help, std::string refusal,
                  std::optional<IntegerRange> sides) {
    OptionRow row = ValueRow(ValueKind::Size, std::move(name), std::move(valueName),
                             std::move(help), std::move(refusal));
    row.sides = sides;
    return row;
}

OptionRow ChoiceRow(std::string name, std::string valueName, std::string help,
                    std::vector<std::string> choices, std::string refusal) {
    OptionRow row = ValueRow(ValueKind::Choice, std::move(name), std::move(valueName),
                             std::move(help), std::move(refusal));
    row.choices = std::move(choices);
    return row;
}

// The highest map number among kFacets, or 0 if none is higher.
int LastMapNumber() {
    int last = 0;
    for (const Facet& facet : kFacets) {
        last = std::max(last, facet.mapNumber);
    }
    return last;
}

// The choices are exactly "0" to the last number, so forms like "02" or "+1" are refused. {last}
// is filled in now, while {name} and {text} wait for Take.
OptionRow MapNumberRow(std::string name, std::string valueName, std::string help) {
    const std::string last = std::to_string(LastMapNumber());
    std::vector<std::string> numbers;
    for (int number = 0; number <= LastMapNumber(); ++number) {
        numbers.push_back(std::to_string(number));
    }
    Replace(help, "{last}", last);
    return ChoiceRow(std::move(name), std::move(valueName), std::move(help), std::move(numbers),
                     "{name}: '{text}' is not a map number from 0 to " + last);
}

OptionRow MapSizeRow(std::string name, std::string help) {
    return SizeRow(std::move(name), "WxH", std::move(help),
                   "{name}: '{text}' is not WIDTHxHEIGHT in multiples of 8 up to 16384");
}

// Numeric fields get Field syntax, so Take stores only their text and StoreSettings checks it
// later. Coordinate fields carry placeholders that PrintHelp fills from the map sizes; other
// fields state their fixed range.
OptionRow FieldRow(SettingsField field, bool withDefault) {
    const FieldDescription& description = DescriptionOf(field);
    const bool number = description.number != nullptr;
    OptionRow row =
        ValueRow(number ? ValueKind::Integer : ValueKind::Text, std::string(description.option),
                 "VALUE", std::string(description.help), "");
    row.field = field;
    if (number) {
        row.syntax = IntegerSyntax::Field;
        switch (field) {
            case SettingsField::MinX:
            case SettingsField::MaxX:
                row.help += ", {source-columns}";
                break;
            case SettingsField::MinY:
            case SettingsField::MaxY:
                row.help += ", {source-rows}";
                break;
            case SettingsField::OffX:
                row.help += ", {dest-columns}";
                break;
            case SettingsField::OffY:
                row.help += ", {dest-rows}";
                break;
            default:
                row.help += ", " + std::to_string(description.range.minimum) + " to " +
                            std::to_string(description.range.maximum);
                break;
        }
    }
    if (withDefault) {
        // The default shown is the field's text in a default-constructed CopySettings.
        row.help += " (default: " + FieldText(CopySettings{}, field) + ")";
    }
    return row;
}

// The row writes to CopySettings through the member pointer. Its value is parsed and range-checked
// only in the second loop of StoreSettings.
OptionRow SettingRow(std::string name, std::string help, int CopySettings::*setting,
                     IntegerRange range) {
    OptionRow row = ValueRow(ValueKind::Integer, std::move(name), "VALUE",
                             std::move(help) + ", " + std::to_string(range.minimum) + " to " +
                                 std::to_string(range.maximum) +
                                 " (default: " + std::to_string(CopySettings{}.*setting) + ")",
                             "");
    row.syntax = IntegerSyntax::Field;
    row.setting = setting;
    row.minimum = range.minimum;
    row.maximum = range.maximum;
    return row;
}

OptionRow HelpRow() {
    return FlagRow(std::string(kHelpOption), "show this help");
}

OptionRow VersionRow() {
    return FlagRow(std::string(kVersionOption), "show the version");
}

OptionRow PatchesRow() {
    return FlagRow("--patches",
                   "read the source as older clients show it: with the\n"
                   "patches beside its files (mapdiflN.mul, mapdifN.mul,\n"
                   "stadiflN.mul, stadifiN.mul, stadifN.mul; N its map\n"
                   "number) laid in; the source is not written");
}

// The three vectors hold one slot per row, matching IndexOf. They are sized from the member
// syntax, not from the parameter it was moved from.
OptionParser::OptionParser(CommandSyntax syntax, std::ostream& out, std::ostream& err)
    : syntax(std::move(syntax)),
      out(out),
      err(err),
      texts(this->syntax.options.size()),
      numbers(this->syntax.options.size()),
      sizes(this->syntax.options.size()) {}

// A linear search that returns the first row with that exact name, or null.
const OptionRow* OptionParser::Find(std::string_view name) const {
    for (const OptionRow& row : syntax.options) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Only valid for a row held in syntax.options. The result is its position in that vector, counted
// by pointer difference.
std::size_t OptionParser::IndexOf(const OptionRow& row) const {
    return static_cast<std::size_t>(&row - syntax.options.data());
}

// arguments[0] is the command's name and is skipped. A returned status means the caller must stop
// with it, while nullopt means the command may run.
std::optional<int> OptionParser::Parse(const std::vector<std::string>& arguments) {
    bool optionsEnded = false;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (!optionsEnded) {
            // Help or version is answered as soon as it appears, before "--". Any bad argument
            // earlier has already been refused, and later arguments are never looked at.
            // "--help=x" does not match.
            if (AnswersItself(argument)) {
                if (argument == kVersionOption) {
                    PrintVersion(out);
                } else {
                    PrintHelp(out);
                }
                return kExitSuccess;
            }
            // After "--", every argument, even one starting with '-', is a positional.
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
        }
        // A lone "-" is not an option and is taken as a positional.
        const bool isOption = !optionsEnded && argument.starts_with("-") && argument != "-";
        // A command that takes no positionals sends non-option arguments on to the refusal below.
        if (!isOption && syntax.positionals != 0) {
            // For example, with positionals 1, "make-sample a b" refuses 'b' as "make-sample takes
            // one directory, not 'b' as well".
            if (syntax.positionals > 0 &&
                positionals.size() >= static_cast<std::size_t>(syntax.positionals)) {
                return Refuse(syntax.name + " takes one " + syntax.positionalName + ", not '" +
                              argument + "' as well");
            }
            positionals.push_back(argument);
            continue;
        }
        // "--seed=5" splits at the first '='. Without '=', the value is taken from the next
        // argument.
        const std::size_t equals = isOption ? argument.find('=') : std::string::npos;
        const OptionRow* row =
            isOption ? Find(std::string_view(argument).substr(0, equals)) : nullptr;
        // Refused cases are an unknown name, a stray non-option, or a flag given a value with '='.
        // A command's strayProblem replaces the default message.
        if (row == nullptr || (row->kind == ValueKind::Flag && equals != std::string::npos)) {
            if (!syntax.strayProblem.empty()) {
                std::string problem = syntax.strayProblem;
                Replace(problem, "{text}", argument);
                return Refuse(problem);
            }
            return Refuse("unknown option '" + argument + "'" +
                          (syntax.problemPrefix.empty() ? " for " + syntax.name : ""));
        }
        if (row->kind == ValueKind::Flag) {
            // Flags are recorded as an empty string, so Given and Flag see them. Repeating a flag
            // changes nothing.
            texts[IndexOf(*row)] = std::string();
            continue;
        }
        // The next argument is taken even if it starts with '-'. For example, "--seed --force"
        // makes "--force" the seed, which Take then refuses.
        const std::optional<std::string> value = TakeOptionValue(arguments, at, equals);
        if (!value) {
            return Refuse("option " + row->name + " needs a value");
        }
        if (const std::optional<int> status = Take(*row, *value)) {
            return status;
        }
    }
    return std::nullopt;
}

// A repeated option overwrites its earlier value, so the last one wins. The raw text is stored
// only once the value is accepted.
std::optional<int> OptionParser::Take(const OptionRow& row, const std::string& value) {
    const std::size_t index = IndexOf(row);
    bool accepted = true;
    switch (row.kind) {
        case ValueKind::Flag:
            break;
        case ValueKind::Text:
            // An empty value is accepted only when the row has no refusal text.
            accepted = !value.empty() || row.refusal.empty();
            break;
        case ValueKind::Integer:
            if (row.syntax == IntegerSyntax::Int32) {
                const std::optional<int> number = ParseWhole<int>(value);
                accepted = number.has_value();
                numbers[index] = number;
            } else if (row.syntax == IntegerSyntax::UInt32) {
                const std::optional<std::uint32_t> number = ParseWhole<std::uint32_t>(value);
                accepted = number.has_value();
                numbers[index] = number;
            }
            // Field syntax is checked by StoreSettings, in exchange order.
            break;
        case ValueKind::Size:
            sizes[index] = row.sides ? ParsePictureSize(value, *row.sides) : ParseMapSize(value);
            accepted = sizes[index].has_value();
            break;
        case ValueKind::Choice:
            accepted =
                std::find(row.choices.begin(), row.choices.end(), value) != row.choices.end();
            break;
    }
    if (!accepted) {
        std::string problem = row.refusal;
        Replace(problem, "{name}", row.name);
        Replace(problem, "{text}", value);
        return RefuseValue(row, problem);
    }
    texts[index] = value;
    // Rows marked rangeLater skip this check at parse time.
    if (row.kind == ValueKind::Integer && row.syntax != IntegerSyntax::Field && !row.rangeLater) {
        return CheckRange(row.name, *numbers[index], row.minimum, row.maximum);
    }
    return std::nullopt;
}

// name must belong to a row, because Find's result is dereferenced. {text} shows the typed text
// when there is one, and the number otherwise.
std::optional<int> OptionParser::CheckRange(std::string_view name, std::int64_t value,
                                            std::int64_t minimum, std::int64_t maximum) const {
    if (value >= minimum && value <= maximum) {
        return std::nullopt;
    }
    const OptionRow& row = *Find(name);
    std::string problem = row.outOfRange.empty() ? row.refusal : row.outOfRange;
    Replace(problem, "{name}", row.name);
    Replace(problem, "{text}", Text(name).value_or(std::to_string(value)));
    Replace(problem, "{value}", std::to_string(value));
    Replace(problem, "{max}", std::to_string(maximum));
    return RefuseValue(row, problem);
}

// The Alone style prints just the problem, with no usage or help after it.
int OptionParser::RefuseValue(const OptionRow& row, const std::string& problem) const {
    if (row.refusalStyle == Refusal::Alone) {
        err << kProgram << ": " << syntax.problemPrefix << problem << '\n';
        return kExitUsage;
    }
    return Refuse(problem);
}

// Prints the problem, then the short usage if the command has one, otherwise the full help. It
// always returns exit status 2.
int OptionParser::Refuse(const std::string& problem) const {
    err << kProgram << ": " << syntax.problemPrefix << problem << '\n';
    if (syntax.shortUsage) {
        err << *syntax.shortUsage;
    } else {
        PrintHelp(err);
    }
    return kExitUsage;
}

// A command without map sizes gets the classic ranges. If a named map cannot be read, the ranges
// go unchecked rather than refusing the command line.
FieldRanges OptionParser::Ranges() const {
    if (!syntax.mapSizes) {
        return ClassicFieldRanges();
    }
    try {
        const MapSizes maps = syntax.mapSizes(*this);
        return FieldRangesFor(maps.source, maps.dest);
    } catch (const FileError&) {
        // A damaged map: the command names the damage when it opens it.
        return UncheckedFieldRanges();
    }
}

// For each field, the loop finds the last row bound to it. On the first rejection it returns exit
// status 2, but fields stored before that remain in settings. Setting rows are handled next, in
// table order, against their own minimum and maximum.
std::optional<int> OptionParser::StoreSettings(CopySettings& settings, bool required) const {
    const FieldRanges ranges = Ranges();
    for (const SettingsField field : kExchangeOrder) {
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : syntax.options) {
            if (candidate.field == field) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            continue;
        }
        const std::optional<std::string>& text = texts[IndexOf(*row)];
        if (!text) {
            if (required) {
                return Refuse(syntax.name + " needs " + row->name);
            }
            continue;
        }
        if (const std::optional<std::string> rejection =
                StoreField(settings, field, *text, ranges)) {
            err << kProgram << ": " << syntax.problemPrefix << row->name << ": " << *rejection
                << '\n';
            return kExitUsage;
        }
    }
    for (const OptionRow& row : syntax.options) {
        const std::optional<std::string>& text = texts[IndexOf(row)];
        if (row.setting == nullptr || !text) {
            continue;
        }
        const std::optional<std::int32_t> value = ParseInteger(*text);
        std::string rejection;
        if (!value) {
            rejection = kIntegerSyntaxMessage;
        } else if (*value < row.minimum || *value > row.maximum) {
            rejection =
                IntegerRangeMessage({static_cast<int>(row.minimum), static_cast<int>(row.maximum)});
        }
        if (!rejection.empty()) {
            err << kProgram << ": " << syntax.problemPrefix << row.name << ": " << rejection
                << '\n';
            return kExitUsage;
        }
        settings.*row.setting = *value;
    }
    return std::nullopt;
}

bool OptionParser::AnswersItself(std::string_view argument) {
    return argument == kHelpOption || argument == kShortHelpOption || argument == kVersionOption;
}

// This is true for any given row, not only flags, since it only asks whether text was recorded.
bool OptionParser::Flag(std::string_view name) const {
    return Given(name);
}

bool OptionParser::Given(std::string_view name) const {
    return Text(name).has_value();
}

const std::optional<std::string>& OptionParser::Text(std::string_view name) const {
    const OptionRow* row = Find(name);
    return row == nullptr ? kNothing : texts[IndexOf(*row)];
}

// Holds a value only for Int32 or UInt32 rows that parsed; Field rows always give nullopt here.
std::optional<std::int64_t> OptionParser::Number(std::string_view name) const {
    const OptionRow* row = Find(name);
    return row == nullptr ? std::nullopt : numbers[IndexOf(*row)];
}

std::optional<MapGeometry> OptionParser::Size(std::string_view name) const {
    const OptionRow* row = Find(name);
    return row == nullptr ? std::nullopt : sizes[IndexOf(*row)];
}

// Map sizes come only from options parsed before --help, since Parse answers help at once. A map
// that cannot be read leaves the classic wording.
void OptionParser::PrintHelp(std::ostream& stream) const {
    MapSizes maps;
    try {
        if (syntax.mapSizes) {
            maps = syntax.mapSizes(*this);
        }
    } catch (const FileError&) {
        // A damaged map tells no size: the help gives the classic ranges.
    }
    stream << syntax.preamble;
    const std::string indent(kHelpColumn, ' ');
    for (const OptionRow& row : syntax.options) {
        if (row.label.empty()) {
            continue;
        }
        // A label shorter than 26 columns is padded to that width. A longer label puts the help on
        // the next line, indented to the same column.
        std::string line = "  " + row.label;
        if (line.size() >= kHelpColumn) {
            line += '\n' + indent;
        } else {
            line.resize(kHelpColumn, ' ');
        }
        std::string help = row.help;
        Replace(help, "{source-columns}", RangeText(maps.source, true));
        Replace(help, "{source-rows}", RangeText(maps.source, false));
        Replace(help, "{dest-columns}", RangeText(maps.dest, true));
        Replace(help, "{dest-rows}", RangeText(maps.dest, false));
        // Continuation lines of the help are indented under the first one.
        Replace(help, "\n", '\n' + indent);
        stream << line << help << '\n';
    }
    stream << syntax.trailer;
}

// "--name=" gives an empty value. at is advanced only when the value is the next argument, so
// Parse skips it.
std::optional<std::string> TakeOptionValue(const std::vector<std::string>& arguments,
                                           std::size_t& at, std::size_t equals) {
    if (equals != std::string::npos) {
        return arguments[at].substr(equals + 1);
    }
    if (at + 1 < arguments.size()) {
        return arguments[++at];
    }
    return std::nullopt;
}

int RunCommandLine(CommandSyntax syntax, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err,
                   const std::function<int(const OptionParser&)>& command) {
    OptionParser parser(std::move(syntax), out, err);
    if (const std::optional<int> status = parser.Parse(arguments)) {
        return *status;
    }
    return command(parser);
}

// Gives the classic map's ranges as a worked example, built from kClassicGeometry's width and
// height minus one.
std::string MapRangesNote() {
    const std::string width = std::to_string(kClassicGeometry.width);
    const std::string height = std::to_string(kClassicGeometry.height);
    return "\nColumns run from 0 to the map's width - 1 and rows from 0 to its height - 1,\n"
           "as the maps named tell: 0 to " +
           std::to_string(kClassicGeometry.width - 1) + " and 0 to " +
           std::to_string(kClassicGeometry.height - 1) + " on a " + width + " x " + height +
           " map. Name the\nmaps before --help to see their own ranges above.\n";
}

void PrintVersion(std::ostream& out) {
    out << kProgram << ' ' << version::kVersion << '\n';
}

}  // namespace kestrel
