#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli clean-statics: removes exact duplicates, records whose in-block
// x or y is past 7 and (with --client) graphics past the client's table from
// a world's statics, through the journal. arguments[0] is "clean-statics".
// Returns the exit status: 0 done, 1 a file cannot be used or written, 2 a
// bad command line.
int RunCleanStatics(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err);

}  // namespace kestrel
