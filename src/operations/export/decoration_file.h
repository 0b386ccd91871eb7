#pragma once

// Decoration files, the plain text from which current servers place
// non-movable decoration: '#' comment lines, then one group per graphic (and
// hue), each a header line and one "x y z" line per item, and a blank line
// after each group:
//
//   # comment
//   Static 0x0E3D
//   1200 1400 5
//   1201 1400 5
//
//   Static 0x0E3D (Hue=33)
//   1300 1500 0
//
// Lines end with CR LF, as the world-item script's do; reading takes LF
// alone as well.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/binary_file.h"
#include "operations/copy_settings.h"

namespace kestrel {

struct DecorationItem {
    int x = 0;
    int y = 0;
    int z = 0;
    std::uint16_t tileId = 0;
    std::uint16_t hue = 0;

    friend bool operator==(const DecorationItem&, const DecorationItem&) = default;
};

// The comment the export puts at the top: where the items came from.
std::string DescribeDecorationSource(const CopySettings& settings);

// Writes comment (each of its lines prefixed with "# ") and then items as
// groups: graphics in increasing order, within a graphic hue 0 first and the
// others increasing; within a group the items in the order given. Headers are
// "Static 0xIIII" (four upper-case hex digits at least) with " (Hue=N)" for
// a hue other than 0. Writes in large pieces. Throws FileException.
void WriteDecorationFile(BinaryFile& file, const std::string& comment,
                         std::vector<DecorationItem> items);

// A line of a decoration file that cannot be read. what() names the file and
// the line.
class DecorationFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the items of a decoration file's text, in file order. Comment lines
// and blank lines are skipped; a header is a name followed by a graphic
// number (decimal or 0x hex, at most 0xFFFF) and an optional parenthesised
// list of NAME=VALUE settings separated by ';', of which Hue is used; item
// lines hold three integers (further words after them are ignored). Throws
// DecorationFileError, naming fileName and the line number, for an item line
// before any header, an item line that is not three numbers, a header
// without a graphic number or with a bad hue, and, with staticAltitudes, an
// item whose z lies outside a static's altitudes, -128..127.
std::vector<DecorationItem> ParseDecorationFile(std::string_view text,
                                                const std::string& fileName,
                                                bool staticAltitudes = false);

}  // namespace kestrel
