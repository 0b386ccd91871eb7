#pragma once

// The one option parser of kestrel-cli; every command reads its command line
// through it.
//
// A command declares its command line as a CommandSyntax: its name, the help
// text before and after the list of options, what it takes besides options
// (positional arguments), how a problem is followed (its short usage, else its
// whole help), the sizes of the maps its options name (which decide the
// ranges of the settings fields), and one OptionRow per option. A row has the
// option's name, its value kind (FlagRow, IntegerRow, TextRow, SizeRow,
// ChoiceRow; FieldRow for a field of kSettingsFields, SettingRow for another
// integer of CopySettings), its line in the help and the text that refuses a
// bad value. HelpRow() and VersionRow() list --help and --version.
//
// A new command, say "check", is a file check_command.cpp with its syntax and
// what it does, and a row in kCommands (cli_app.cpp):
//
//   int RunCheck(const std::vector<std::string>& arguments, std::ostream& out,
//                std::ostream& err) {
//       CommandSyntax syntax;
//       syntax.name = "check";
//       syntax.preamble = "Usage: kestrel-cli check --map FILE\nKestrel: ...\n\nOptions:\n";
//       syntax.options = {
//           TextRow("--map", "FILE", "map file to check", "option {name} needs a file name"),
//           FieldRow(SettingsField::MinX), FieldRow(SettingsField::MaxX),
//           ChoiceRow("--mode", "quick|full", "how closely to look (default: quick)",
//                     {"quick", "full"}, "{name}: '{text}' is not quick or full"),
//           FlagRow("--verbose", "say what was checked"), HelpRow(), VersionRow()};
//       syntax.trailer = "\nExit status: ...\n";
//       // The ranges of the settings fields (and {source-columns} ... in help)
//       // follow the maps the options name.
//       syntax.mapSizes = [](const OptionParser& parser) { return MapSizes{...}; };
//       return RunCommandLine(std::move(syntax), arguments, out, err,
//                             [&](const OptionParser& parser) {
//           CopySettings settings;
//           if (const std::optional<int> status = parser.StoreSettings(settings)) {
//               return *status;  // a field refused, with its message
//           }
//           const std::optional<std::string>& map = parser.Text("--map");
//           ...
//           return kExitSuccess;
//       });
//   }
//
// In a refusal, {name} stands for the option and {text} for the value given.
// A failure that escapes the command is reported by the error barrier
// (error_barrier.h): the command needs no catch of its own.
//
// Parse answers --help and -h (the command's help on out, its ranges those of
// the maps named before --help) and --version, takes "--opt=value" and
// "--opt value" (a value is taken as given, even when empty or starting with
// '-'), ends the options at "--", and refuses with the command's usage and
// status 2 an unknown option, a flag given a value, a missing value, a stray
// argument and a value its row refuses. StoreSettings then takes the
// settings fields in exchange order against the ranges of the maps named,
// and CheckRange checks a value against a range known only later (a map's
// size once it is read).

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/map_geometry.h"
#include "operations/copy_settings.h"
#include "operations/settings_fields.h"

namespace kestrel {

enum class ValueKind {
    Flag,     // no value
    Integer,  // a number with an accepted range
    Text,     // a path or name
    Size,     // WxH
    Choice,   // one of a few words
};

// How an integer's text is read.
enum class IntegerSyntax {
    Field,   // the dialog's rules (ParseInteger) and rejection messages
    Int32,   // plain decimal digits with an optional '-', within 32 bits
    UInt32,  // plain decimal digits, 0 to 4294967295
};

// How a refused value is reported: its message alone, or followed by the
// command's usage.
enum class Refusal { Alone, WithUsage };

class OptionParser;

struct OptionRow {
    std::string name;  // "--min-x"
    ValueKind kind = ValueKind::Flag;
    // The help's line: label in the left column, help beside it ('\n' starts
    // a continuation line). A row with an empty label is not listed.
    // In help, {source-columns}, {source-rows}, {dest-columns} and
    // {dest-rows} stand for the ranges that follow the maps.
    std::string label;
    std::string help;
    // Integer: the syntax, and the range Parse checks (unless rangeLater:
    // then the command checks it with CheckRange once it is known).
    IntegerSyntax syntax = IntegerSyntax::Int32;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    bool rangeLater = false;
    // Integer taken into CopySettings by StoreSettings: a settings field, or
    // another integer of the settings (checked after the fields).
    std::optional<SettingsField> field;
    int CopySettings::*setting = nullptr;
    // Choice: the words accepted.
    std::vector<std::string> choices;
    // Size: the bounds of each side of a picture size; without them, a map
    // size (ParseMapSize).
    std::optional<IntegerRange> sides;
    // The problem a bad value is refused with, after "OPTION: "; {text} stands
    // for the value as given. For a Text row, the refusal of an empty value
    // (empty: an empty text is taken).
    std::string refusal;
    // The problem a value outside the range is refused with ({value} and
    // {max} stand for the value and the range's end); empty: refusal.
    std::string outOfRange;
    Refusal refusalStyle = Refusal::WithUsage;
};

OptionRow FlagRow(std::string name, std::string help);
OptionRow TextRow(std::string name, std::string valueName, std::string help,
                  std::string emptyRefusal = {});
OptionRow IntegerRow(std::string name, std::string valueName, std::string help,
                     IntegerSyntax syntax, std::int64_t minimum, std::int64_t maximum,
                     std::string refusal, std::string outOfRange = {});
OptionRow SizeRow(std::string name, std::string valueName, std::string help, std::string refusal,
                  std::optional<IntegerRange> sides = std::nullopt);
OptionRow ChoiceRow(std::string name, std::string valueName, std::string help,
                    std::vector<std::string> choices, std::string refusal);
// The row of a settings field, as kSettingsFields describes it: a path
// (Text) or an integer taken by the dialog's rules. withDefault adds the
// field's default to its help line.
OptionRow FieldRow(SettingsField field, bool withDefault = true);
// An integer of CopySettings that is not a field, taken by the fields' rules.
OptionRow SettingRow(std::string name, std::string help, int CopySettings::*setting,
                     IntegerRange range);
// A map number, 0 to the last facet's: a Choice row refused with
// "{name}: '{text}' is not a map number from 0 to 5". "{last}" in help
// stands for the last number.
OptionRow MapNumberRow(std::string name, std::string valueName, std::string help);
// A map's size WxH, in multiples of 8 up to 16384 cells a side, refused with
// "{name}: '{text}' is not WIDTHxHEIGHT in multiples of 8 up to 16384".
OptionRow MapSizeRow(std::string name, std::string help);
// The last map number, as MapNumberRow takes it.
int LastMapNumber();
OptionRow HelpRow();
OptionRow VersionRow();
// --patches: read the source through the patch files beside it.
OptionRow PatchesRow();

// The sizes of the maps that a command's options name, where they are known:
// the source rectangle's columns and rows follow source, the corner's follow
// dest.
struct MapSizes {
    std::optional<MapGeometry> source;
    std::optional<MapGeometry> dest;
};

struct CommandSyntax {
    std::string name;      // "copy-map"
    std::string preamble;  // help text before the options
    std::string trailer;   // help text after them
    std::vector<OptionRow> options;
    // Printed after a problem instead of the whole help, when set.
    std::optional<std::string> shortUsage;
    // Put before every problem after "kestrel-cli: " ("render: "); a command
    // without one is named in its problems ("... for copy-map").
    std::string problemPrefix;
    // Positional arguments: how many (-1: any number) and what one is
    // ("directory", "file"). With none, a stray argument is refused as an
    // unknown option, or with strayProblem when set ({text}: the argument).
    int positionals = 0;
    std::string positionalName;
    std::string strayProblem;
    // The sizes of the maps the options name, for the ranges of the settings
    // fields in StoreSettings and in help; unset: the fields' own table.
    std::function<MapSizes(const OptionParser&)> mapSizes;
};

class OptionParser {
public:
    OptionParser(CommandSyntax syntax, std::ostream& out, std::ostream& err);

    // Reads arguments (arguments[0] is the command's name). Returns the exit
    // status when the command is done with (help or version shown, or a
    // problem reported), nothing when it should go on.
    std::optional<int> Parse(const std::vector<std::string>& arguments);

    // Whether Parse answers argument itself wherever an option may stand
    // (--help, -h, --version).
    static bool AnswersItself(std::string_view argument);

    bool Flag(std::string_view name) const;
    bool Given(std::string_view name) const;
    // The value given for an option, as given (the last one wins).
    const std::optional<std::string>& Text(std::string_view name) const;
    // The number of an Int32 or UInt32 integer option (a Field integer is
    // taken by StoreSettings instead), and the size of a Size option.
    std::optional<std::int64_t> Number(std::string_view name) const;
    std::optional<MapGeometry> Size(std::string_view name) const;
    const std::vector<std::string>& Positionals() const { return positionals; }

    // Takes every settings field and setting row given into settings: the
    // fields in exchange order against the ranges of the maps named (the
    // first rejection reported with its option, status 2), then the other
    // settings. With required, a field not given is refused ("NAME needs
    // OPTION"). Returns the exit status when refused, nothing when taken.
    std::optional<int> StoreSettings(CopySettings& settings, bool required = false) const;

    // Checks the value of option name, given, against minimum..maximum and
    // refuses it with the row's outOfRange. Returns the exit status when
    // refused.
    std::optional<int> CheckRange(std::string_view name, std::int64_t value, std::int64_t minimum,
                                  std::int64_t maximum) const;

    // Reports problem (after "kestrel-cli: " and the problem prefix) and the
    // command's usage on err; returns the exit status of a bad command line.
    int Refuse(const std::string& problem) const;

    // The command's whole help, its ranges those of the maps named so far.
    void PrintHelp(std::ostream& stream) const;

    const CommandSyntax& Syntax() const { return syntax; }

private:
    const OptionRow* Find(std::string_view name) const;
    std::size_t IndexOf(const OptionRow& row) const;
    std::optional<int> Take(const OptionRow& row, const std::string& value);
    int RefuseValue(const OptionRow& row, const std::string& problem) const;
    FieldRanges Ranges() const;

    CommandSyntax syntax;
    std::ostream& out;
    std::ostream& err;
    std::vector<std::optional<std::string>> texts;  // per row
    std::vector<std::optional<std::int64_t>> numbers;
    std::vector<std::optional<MapGeometry>> sizes;
    std::vector<std::string> positionals;
};

// Reads arguments by syntax and, unless the command line ends the command
// (help or version shown, or a problem reported: that status is returned),
// runs command with what it read and returns command's status.
int RunCommandLine(CommandSyntax syntax, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err,
                   const std::function<int(const OptionParser&)>& command);

// The value of the option arguments[at], whose '=' (if any) is at equals:
// what follows the '=', else the next argument, past which at then moves.
// Nothing when the option is last and has no '='.
std::optional<std::string> TakeOptionValue(const std::vector<std::string>& arguments,
                                           std::size_t& at, std::size_t equals);

// The help's note that the ranges of columns and rows follow the maps, with
// the numbers of a classic map as the example.
std::string MapRangesNote();

// "kestrel-cli VERSION" and a line end: the answer to --version, at the top
// level and after every command.
void PrintVersion(std::ostream& out);

}  // namespace kestrel
