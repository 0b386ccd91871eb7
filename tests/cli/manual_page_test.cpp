/*
 * Checks the roff manual page against what the program reports. Help output from RunCli is parsed
 * for command names and option names, and each must appear in the manual text. The manual's header
 * must name the version from --version. Each settings field from kSettingsFields must have an
 * entry showing its range and its default as taken from a default-built CopySettings. The numeric
 * fields must also be named in the manual in the same order as kExchangeOrder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/cli_app.h"
#include "operations/settings_fields.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

// The manual page as it reads, with roff's escaped hyphens ("\-") plain.
std::string ManualText() {
    // The path comes from the KESTREL_MANUAL_FILE macro, so the manual is read from wherever the
    // build points.
    std::string text = test::ReadText(KESTREL_MANUAL_FILE);
    // Only the backslash is erased, which turns "\-" into "-"; the next search starts at the same
    // position because the erase shifts the text left.
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.erase(at, 1);
    }
    return text;
}

// Checks the exit status without stopping the test and returns only standard output, so a failed
// run adds a failure but still gives text to search.
std::string HelpOf(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(arguments, out, err), 0) << err.str();
    return out.str();
}

TEST(ManualPageTest, DocumentsEveryCommandAndEveryOptionThatTheHelpLists) {
    const std::string manual = ManualText();
    const std::string usage = HelpOf({"--help"});
    // Matches a help line that starts with two spaces, then a lowercase name of at least two
    // characters, then two more spaces; each such name is taken as a command.
    const std::regex commandLine("\n  ([a-z][a-z-]+)  ");
    std::set<std::string> commands;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), commandLine);
         it != std::sregex_iterator(); ++it) {
        commands.insert((*it)[1]);
    }
    // Guards against the pattern matching nothing, which would let the loop below pass while
    // checking nothing.
    ASSERT_GE(commands.size(), 3u) << usage;

    // Any token like --name in a command's help counts as an option that the manual must mention
    // somewhere.
    const std::regex option("--[a-z][a-z-]*");
    for (const std::string& command : commands) {
        EXPECT_NE(manual.find(".B " + command), std::string::npos) << command;
        const std::string help = HelpOf({command, "--help"});
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
             it != std::sregex_iterator(); ++it) {
            EXPECT_NE(manual.find(it->str()), std::string::npos)
                << command << " " << it->str() << " is not in the manual page";
        }
    }
    EXPECT_NE(manual.find(".SH EXIT STATUS"), std::string::npos);
}

TEST(ManualPageTest, NamesTheVersionThatTheProgramReports) {
    const std::string manual = ManualText();
    const std::string version = HelpOf({"--version"});  // "kestrel-cli VERSION\n"
    // The prefix "kestrel-cli " is 12 characters and the newline is 1 more, so size minus 13 is
    // the length of the version number that starts after the first space.
    const std::string number = version.substr(version.find(' ') + 1, version.size() - 13);
    // The manual's .TH header must be the first line and carry a month name and a four-digit year
    // in quotes.
    EXPECT_TRUE(std::regex_search(
        manual, std::regex("^\\.TH KESTREL-CLI 1 \"(January|February|March|April|May|June|July|"
                           "August|September|October|November|December) [0-9]{4}\" ")))
        << manual.substr(0, manual.find('\n'));
    EXPECT_NE(manual.find("\"Kestrel " + number + "\""), std::string::npos) << number;
}

// Every field of the settings has its entry under OPTIONS, with the value it
// takes, its range and its default, and the numbers are listed in the order
// in which they are checked.
TEST(ManualPageTest, DescribesEverySettingsFieldWithItsRangeAndDefault) {
    const std::string manual = ManualText();
    // A default-built CopySettings supplies the default value each entry must show.
    const CopySettings defaults;
    for (const FieldDescription& field : kSettingsFields) {
        SCOPED_TRACE(std::string(field.option));
        const bool number = field.number != nullptr;
        // Numeric fields are expected with an " N" argument and all others with " PATH", in
        // bold-italic alternating form.
        const std::string heading =
            ".BI " + std::string(field.option) + (number ? " \" N\"" : " \" PATH\"");
        const std::size_t start = manual.find(heading);
        ASSERT_NE(start, std::string::npos) << "no entry " << heading;
        // An entry ends at the next .TP or .PP; when neither follows, min gives npos and substr
        // takes the rest of the manual.
        const std::size_t end = std::min(manual.find("\n.TP", start), manual.find("\n.PP", start));
        const std::string entry = manual.substr(start, end - start);
        if (number) {
            EXPECT_NE(entry.find(std::to_string(field.range.minimum) + " to " +
                                 std::to_string(field.range.maximum)),
                      std::string::npos)
                << entry;
        }
        std::string shownDefault = FieldText(defaults, field.field);
        // roff shows a backslash as \(rs; moving past the four inserted characters stops the
        // backslash of \(rs from being replaced again.
        for (std::size_t at = shownDefault.find('\\'); at != std::string::npos;
             at = shownDefault.find('\\', at)) {
            shownDefault.replace(at, 1, "\\(rs");
            at += 4;
        }
        // The default is expected right after an opening bracket inside the entry.
        EXPECT_NE(entry.find("[" + shownDefault), std::string::npos) << entry;
    }

    const std::size_t order = manual.find("The values are checked in the order");
    ASSERT_NE(order, std::string::npos);
    // The sentence runs to the first full stop found at least 40 characters after its start.
    const std::string sentence = manual.substr(order, manual.find('.', order + 40) - order);
    std::size_t previous = 0;
    // Fields without a number are skipped; the rest must appear in the sentence without their
    // leading "--", each strictly after the one before.
    for (const SettingsField field : kExchangeOrder) {
        const FieldDescription& description = DescriptionOf(field);
        if (description.number == nullptr) {
            continue;
        }
        const std::size_t at = sentence.find(std::string(description.option.substr(2)));
        ASSERT_NE(at, std::string::npos) << description.option << " in: " << sentence;
        EXPECT_GT(at, previous) << description.option << " out of order in: " << sentence;
        previous = at;
    }
}

}  // namespace
}  // namespace kestrel
