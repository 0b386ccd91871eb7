#pragma once

// The altitude shift of land cells and statics: altitudes are signed bytes,
// and a shift wraps around in 8 bits.

#include <cstdint>

namespace kestrel {

// The byte that shifts an altitude by offZ when added to it modulo 256: only
// the low 8 bits of offZ count, so a shift of 256 or -256 changes nothing.
inline constexpr std::uint8_t AltitudeShiftByte(int offZ) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(offZ) & 0xFFu);
}

// altitude + offZ in 8 bits with wrap-around (see AltitudeShiftByte).
inline constexpr std::int8_t ShiftAltitude(std::int8_t altitude, int offZ) {
    return static_cast<std::int8_t>(
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(altitude) + AltitudeShiftByte(offZ)));
}

}  // namespace kestrel
