/*
 * Writes each message on its own line, after first clearing any progress line that would otherwise
 * run into it.
 */
#include "cli/terminal_user_interface.h"

#include "cli/program.h"

namespace kestrel {

void TerminalUserInterface::ShowMessage(const std::string& text, const std::string& details) {
    progress.Finish();
    err << kProgram << ": " << text;
    if (!details.empty()) {
        err << " (" << details << ')';
    }
    err << '\n';
}

}  // namespace kestrel
