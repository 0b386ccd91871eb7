#pragma once

// Reads the items of a world-item script (items.wsc) or of a decoration file
// as statics to be placed: graphic, cell, altitude and hue.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/large_buffer.h"
#include "operations/copy_settings.h"
#include "operations/export/decoration_file.h"

namespace kestrel {

// A file of items that cannot be read. what() names the file and the line.
class ItemFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ItemFile {
    LargeVector<DecorationItem> items;  // in file order
    std::uint64_t inContainers = 0;     // world items with a CONT other than -1, skipped
};

// Reads the world-item script text: every SECTION WORLDITEM block's ID, X, Y,
// Z and COLOR, keys in any order, values decimal or 0x hex; other keys and
// other sections are ignored; an item whose CONT is not -1 is skipped and
// counted. Throws ItemFileError naming fileName and the line for a section
// without an ID, X, Y or Z, a value that is no number, an ID or COLOR outside
// 0..0xFFFF, a Z outside -128..127, or a section that does not end.
ItemFile ParseWorldItemScript(std::string_view text, const std::string& fileName);

// The format of path: format when given, else a decoration file for a name
// ending in ".cfg" (any case), else the world-item script.
ItemsFormat ItemFileFormat(const std::filesystem::path& path,
                           const std::optional<ItemsFormat>& format);

// Reads the whole file at path in ItemFileFormat(path, format). A
// decoration file's items are checked as the script's are (Z within
// -128..127). Throws ItemFileError (also when the file cannot be read),
// std::bad_alloc.
ItemFile ReadItemFile(const std::filesystem::path& path, const std::optional<ItemsFormat>& format);

}  // namespace kestrel
