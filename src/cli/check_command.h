#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli check: the land tiles and item graphics of a rectangle of a
// world that a destination client lacks, and the defects of its statics.
// arguments[0] is "check". Returns the exit status: 0 when the client has
// every tile, 1 when it lacks some or a file cannot be used, 2 for a bad
// command line.
int RunCheck(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kestrel
