#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli apply-patches --world DIR --facet N [--base M] --to DIR2
// [--size WxH] [--dry-run]: writes the base map M (default N) of DIR with the
// patches of facet N applied, as mapN.mul, staidxN.mul and staticsN.mul of
// DIR2, or in place through the journal when DIR2 is DIR and M is N.
// arguments[0] is the command's name. Returns the exit status: 0 when done, 1
// when the patches cannot be applied (nothing written), 2 for a bad command
// line.
int RunApplyPatches(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err);

}  // namespace kestrel
