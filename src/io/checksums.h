#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {

// The checksums of the file formats, over any number of bytes, computed with
// the vector instructions of the machine where it has them: they are taken
// over whole maps and journals, where zlib's plain loops were a tenth of the
// time of a copy.

// The CRC-32 of the zip and gzip formats (zlib's crc32): crc of the bytes
// before, continued over count bytes at bytes. The CRC-32 of no bytes is 0.
std::uint32_t Crc32(std::uint32_t crc, const void* bytes, std::size_t count) noexcept;

// The CRC-32 of a || b given crcA of a, crcB of b and b's length in bytes.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) noexcept;

// The Adler-32 of the zlib format: adler of the bytes before, continued over
// count bytes. The Adler-32 of no bytes is kAdler32Start.
inline constexpr std::uint32_t kAdler32Start = 1;
std::uint32_t Adler32(std::uint32_t adler, const void* bytes, std::size_t count) noexcept;

}  // namespace kestrel
