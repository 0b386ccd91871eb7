#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/program.h"

namespace kestrel {

// Runs kestrel-cli on its arguments (without the program name), writing help
// and version text to out and every message to err. Returns the exit status;
// a failure that escapes a command ends in its message and status 1.
int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kestrel
