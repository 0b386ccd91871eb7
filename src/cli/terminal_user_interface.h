#pragma once

#include <ostream>
#include <string>

#include "operations/user_interface.h"

namespace kestrel {

// The operations' messages on a terminal: on standard error, prefixed with the
// program's name and followed by their details in parentheses. The busy
// indicator has nothing to show there.
class TerminalUserInterface : public UserInterface {
public:
    explicit TerminalUserInterface(std::ostream& err) : err(err) {}

    void BeginBusy() override {}
    void EndBusy() override {}
    void ShowMessage(const std::string& text, const std::string& details) override;

private:
    std::ostream& err;
};

}  // namespace kestrel
