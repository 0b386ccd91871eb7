/*
 * Thin wrappers over library checksum routines: CRC-32 and Adler-32 run through ISA-L, and
 * combining two CRCs runs through zlib. Each function takes the running value and returns it
 * carried on.
 */
#include "io/checksums.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

namespace kestrel {

std::uint32_t Crc32(std::uint32_t crc, const void* bytes, std::size_t count) noexcept {
    return ::crc32_gzip_refl(crc, static_cast<const unsigned char*>(bytes), count);
}

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) noexcept {
    return static_cast<std::uint32_t>(::crc32_combine(crcA, crcB, static_cast<z_off_t>(lengthB)));
}

std::uint32_t Adler32(std::uint32_t adler, const void* bytes, std::size_t count) noexcept {
    return ::isal_adler32(adler, static_cast<const unsigned char*>(bytes), count);
}

}  // namespace kestrel
