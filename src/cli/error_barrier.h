#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrel {

// A failure a command has already put in words: its text is the message.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one place where kestrel-cli turns a failure that escapes a command into
// a message: runs body and returns its status; anything that escapes it is
// written to err as "kestrel-cli: PREFIXtext" ("Out of memory." for a failed
// allocation, the exception's own text for any other std::exception, a plain
// sentence for anything else) and ends with status 1.
int GuardCommand(std::ostream& err, std::string_view prefix, const std::function<int()>& body);

// Runs body; a file that cannot be opened, read or written there (a
// FileException or ClientFileError) fails as CommandFailure(context + its
// text), so that the message says what the command was doing ("cannot read
// the map: "). Anything else passes unchanged.
void WhileDoing(std::string_view context, const std::function<void()>& body);

}  // namespace kestrel
