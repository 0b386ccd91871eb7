#pragma once

#include <optional>
#include <string>

#include "formats/cell_rectangle.h"

namespace kestrel {

// What a change to files was, as kept with its journal and shown in the undo
// history: the operation's short name ("copy-map"), one line of text for people
// and, for a change of map cells, the rectangle of destination cells it
// changed.
struct ChangeDescription {
    std::string operation;
    std::string summary;
    std::optional<CellRectangle> area;

    friend bool operator==(const ChangeDescription&, const ChangeDescription&) = default;
};

}  // namespace kestrel
