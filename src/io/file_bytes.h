#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/binary_file.h"
#include "io/large_buffer.h"

namespace kestrel {

// Reads the whole file at path, opened for reading only and without a lock, so
// that a file the game or another program holds open can still be drawn.
// Throws FileException (with the cause the system gave, naming path) when the
// file cannot be opened or read, and std::bad_alloc when it does not fit in
// memory.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// ReadFileBytes into memory of large pages (see LargeBufferAllocator), for
// whole map and statics files: reading 100 MB costs a tenth of the time.
LargeVector<std::uint8_t> ReadLargeFileBytes(const std::string& path);

// The whole of an opened file, read from its start into large pages. Throws
// FileException when a read fails or the file ends before its length.
LargeVector<std::uint8_t> ReadWhole(BinaryFile& file);

}  // namespace kestrel
