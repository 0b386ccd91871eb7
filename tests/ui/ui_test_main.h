/*
 * Declares two command-line flag strings and eight UI test-suite runners, each taking argc and
 * argv and returning an int.
 */
#pragma once

namespace kestrel::test {

// The flags are inline constexpr, so each name has one shared definition across every file that
// includes this header.
inline constexpr const char* kPrintMessageCaption = "--print-message-caption";
inline constexpr const char* kCopyStaticsInto = "--copy-statics-into";

int RunLayoutTests(int argc, char** argv);
int RunBehaviourTests(int argc, char** argv);
int RunOperationsTests(int argc, char** argv);
int RunTransplantPanelTests(int argc, char** argv);
int RunMapViewsTests(int argc, char** argv);
int RunFieldHelpersTests(int argc, char** argv);
int RunRoughEdgesTests(int argc, char** argv);
int RunLiveDialogTests(int argc, char** argv);

}  // namespace kestrel::test
