#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli freeze --items FILE --to DIR [--to-map N] [--statics
// replace|add] [--min-x X --max-x X --min-y Y --max-y Y] [--format
// wsc|decoration] [--size WxH] [--dry-run]: writes the items of a world-item
// script or decoration file into the world's statics through the journal.
// arguments[0] is the command's name. Returns the exit status: 0 when done,
// 1 when the items cannot be frozen (nothing written), 2 for a bad command
// line.
int RunFreeze(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kestrel
