/*
 * Checks that the HTML user guide holds the anchors the help key opens and the text of every
 * message the program can show. Messages with numbers come from the program's own formatting
 * functions, with sample numbers swapped for the placeholders the guide prints.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/file_exception.h"
#include "operations/copy/map_region_copy.h"
#include "operations/settings_fields.h"
#include "operations/export/statics_export.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

// The guide's text with every run of white space folded into one blank, so
// that a message broken across source lines is still found.
std::string GuideText() {
    // Read from the source tree through the KESTREL_SOURCE_DIR macro.
    const std::string html = test::ReadText(KESTREL_SOURCE_DIR "/docs/help_index.html");
    std::string text;
    for (const char c : html) {
        // Leading blanks are dropped and each run of blanks becomes one space, so "disk\n    full"
        // is found as "disk full".
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!blank) {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    return text;
}

// Replaces only the first occurrence; if from is absent, find gives npos and std::string::replace
// throws std::out_of_range.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(UserGuideTest, HasTheAnchorsThatF1Opens) {
    const std::string guide = GuideText();
    EXPECT_NE(guide.find("id=\"main-dialog\""), std::string::npos);
    EXPECT_NE(guide.find("id=\"about-box\""), std::string::npos);
}

TEST(UserGuideTest, ExplainsEveryMessageTheProgramCanShow) {
    // Sample numbers 11111 and 22222 are replaced by the placeholders the guide shows in their
    // place.
    std::vector<std::string> messages = {
        kCannotOpenSourceMap,
        kCannotOpenDestMap,
        kSourceMapTooShort,
        kCannotOpenStaticsIndex,
        kCannotOpenStaticsData,
        kCannotOpenItems,
        kStaticsIndexTooShort,
        Replace(Replace(BadStaticsEntryMessage(11111, 22222), "11111", "BX"), "22222", "BY"),
        kIntegerSyntaxMessage,
        Replace(Replace(IntegerRangeMessage({11111, 22222}), "11111", "%1"), "22222", "%2"),
        "Out of memory.",
        "Failed to launch help.",
    };
    // Each integer settings field adds its own range message with real bounds.
    for (const SettingsField field : kExchangeOrder) {
        if (IsIntegerField(field)) {
            messages.push_back(IntegerRangeMessage(RangeOf(field)));
        }
    }
    // Every cause whose value lies from Generic through EndOfFile, with %1 for the path.
    for (int cause = int(FileErrorCause::Generic); cause <= int(FileErrorCause::EndOfFile);
         ++cause) {
        messages.push_back(FileErrorText(FileErrorCause(cause), "%1"));
    }
    const std::string guide = GuideText();
    for (const std::string& message : messages) {
        EXPECT_NE(guide.find(message), std::string::npos) << "not in the guide: " << message;
    }
}

}  // namespace
}  // namespace kestrel
