#pragma once

// The duplicate rule for statics: two records of one block are the same
// static when all seven bytes agree (place in the block, graphic, altitude
// and hue). Used wherever statics are added to or cleaned from a block.

#include <cstddef>
#include <cstdint>

#include "formats/statics_file.h"

namespace kestrel {

// The record's seven bytes as one number: equal keys, same static.
inline std::uint64_t StaticRecordKey(const std::uint8_t* record) {
    std::uint64_t key = 0;
    for (std::size_t at = 0; at < std::size_t{kStaticRecordBytes}; ++at) {
        key = (key << 8) | record[at];
    }
    return key;
}

}  // namespace kestrel
