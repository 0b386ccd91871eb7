#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_parser.h"
#include "formats/map_geometry.h"

namespace kestrel {

// kestrel-cli transplant --from DIR --to DIR [--from-map N] [--to-map N]
// --min-x .. --off-z [--land yes|no] [--statics replace|add|none] [--dry-run]
// [--verbose] [--preview FILE.png]: moves a rectangle's land and statics from
// one world folder's files into another's (or within one world) as one
// change; with --preview only draws the destination as it would be after
// (RunTransplantPreview). arguments[0] is the command's name. Returns the
// exit status: 0 when done, 1 when the transplant failed or was refused
// (nothing changed), 2 for a bad command line or a rejected value.
int RunTransplant(const std::vector<std::string>& arguments, std::ostream& out,
                  std::ostream& err);

// The size of the map of one world that the options of parser name: the size
// given with option size, else the one the files of the folder of option
// folder (map number option number, default 0) tell; nothing when the world
// cannot be found or its size not told. role ("source", "destination") is
// the world's part. Throws FileError when the world's map is there but
// damaged.
std::optional<MapGeometry> WorldMapSize(const OptionParser& parser, const std::string& role,
                                        std::string_view folder, std::string_view number,
                                        std::string_view size);

}  // namespace kestrel
