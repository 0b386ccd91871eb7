#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

inline constexpr std::string_view kCopyMapSummary =
    "copy a rectangle of land cells from one map file into another";
inline constexpr std::string_view kCopyStaticsSummary =
    "export the static items of a rectangle as a world-item script";

// kestrel-cli copy-map [OPTION VALUE]...: copies the rectangle of the settings
// fields from the source map into the destination map (CopyMapRegion); with
// --dry-run or --verbose says what the copy would do or did, with --preview
// only draws the destination as the copy would leave it (RunCopyPreview).
// arguments[0] is the command's name. Returns the exit status: 0 when done,
// 1 when the operation reported an error, 2 for a bad command line or a
// rejected value.
int RunCopyMap(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// kestrel-cli copy-statics [OPTION VALUE]...: writes the static items of the
// rectangle as a world-item script (ExportStatics). Statuses as copy-map's.
int RunCopyStatics(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kestrel
