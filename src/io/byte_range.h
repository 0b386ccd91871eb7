#pragma once

#include <cstdint>

namespace kestrel {

// A range of a file's bytes: offset bytes from its start, length bytes long.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace kestrel
