#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/terminal_progress.h"
#include "operations/user_interface.h"

namespace kestrel {

// The operations' messages on a terminal: on standard error, prefixed with the
// program's name and followed by their details in parentheses. Long work
// shows its progress there when it is a terminal; the busy indicator has
// nothing else to show.
class TerminalUserInterface : public UserInterface {
public:
    explicit TerminalUserInterface(std::ostream& err, const char* work = "copying")
        : err(err), progress(err, work) {}

    void BeginBusy() override {}
    void EndBusy() override { progress.Finish(); }
    void Progress(std::uint64_t done, std::uint64_t total) override {
        progress.Update(done, total);
    }
    void ShowMessage(const std::string& text, const std::string& details) override;

private:
    std::ostream& err;
    TerminalProgress progress;
};

}  // namespace kestrel
