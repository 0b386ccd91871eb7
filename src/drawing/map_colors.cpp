/*
 * Builds the colour tables behind MapColors and colours rows of map cells. The default constructor
 * classifies all 65536 land tile ids, fills a class-by-altitude colour table, colours items by
 * graphic range and precomputes one shade table per altitude step. The RadarColors constructor
 * runs it first and then overrides land and item colours with the radar's. LandRow writes a row's
 * land colours, and ShadeRow then lightens or darkens those same pixels in place by the altitude
 * step to the row below. ShadeRow works four pixels at a time when SSE2 is available. ColorsForMap
 * picks the radar file beside a map, or else the built-in palette.
 */
#include "drawing/map_colors.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/file_bytes.h"

namespace kestrel {

namespace {

// One entry for every 16-bit tile or graphic id.
constexpr std::size_t kGraphicCount = 65536;
// Counts the classes up to Snow, so Snow must stay the last enumerator. With Unknown as 0 that
// makes 9 classes, so builtinLand holds 9 x 256 = 2304 colours.
constexpr std::size_t kLandClassCount = static_cast<std::size_t>(LandClass::Snow) + 1;

// Bounds are inclusive at both ends.
struct TileRange {
    std::uint16_t first;
    std::uint16_t last;
    LandClass landClass;
};

// Later ranges win where they overlap, so water inside the forest run stays
// water.
constexpr TileRange kLandRanges[] = {
    {0x0003, 0x0015, LandClass::Grass}, {0x0016, 0x003E, LandClass::Shore},
    {0x0071, 0x0078, LandClass::Dirt},  {0x00AC, 0x00DB, LandClass::Forest},
    {0x00A8, 0x00AB, LandClass::Water}, {0x0136, 0x0137, LandClass::Water},
    {0x00DC, 0x00E7, LandClass::Rock},  {0x021F, 0x0243, LandClass::Rock},
    {0x011A, 0x012D, LandClass::Snow},  {0x0001, 0x0002, LandClass::Void},
    {0x0244, 0x0244, LandClass::Void},
};

constexpr Argb kWater = 0xFF1F4E8Cu;
constexpr Argb kShore = 0xFFD6C690u;
constexpr Argb kGrass = 0xFF4E8C36u;
constexpr Argb kForest = 0xFF2F5E27u;
constexpr Argb kDirt = 0xFF8C6D47u;
constexpr Argb kRock = 0xFF7D766Eu;
constexpr Argb kSnow = 0xFFEEF1F5u;
constexpr Argb kVoid = 0xFF000000u;
constexpr Argb kPlant = 0xFF24502Au;
constexpr Argb kStone = 0xFF9A9A96u;
constexpr Argb kStructure = 0xFF8A7A66u;

// Thresholds in altitude units, for example -3 gives water, -2 shore, 35 grass and 36 forest.
Argb ByAltitude(int altitude) {
    if (altitude < -2) {
        return kWater;
    }
    if (altitude <= 1) {
        return kShore;
    }
    if (altitude <= 35) {
        return kGrass;
    }
    if (altitude <= 60) {
        return kForest;
    }
    if (altitude <= 90) {
        return kRock;
    }
    return kSnow;
}

// Every known class has a fixed colour. Only Unknown falls through to the altitude bands.
Argb ClassColor(LandClass landClass, int altitude) {
    switch (landClass) {
        case LandClass::Void:
            return kVoid;
        case LandClass::Water:
            return kWater;
        case LandClass::Shore:
            return kShore;
        case LandClass::Grass:
            return kGrass;
        case LandClass::Forest:
            return kForest;
        case LandClass::Dirt:
            return kDirt;
        case LandClass::Rock:
            return kRock;
        case LandClass::Snow:
            return kSnow;
        case LandClass::Unknown:
            break;
    }
    return ByAltitude(altitude);
}

}  // namespace

// Scans every range without stopping early, so the last range containing the id decides. An id in
// no range, such as 0x0000, stays Unknown.
LandClass ClassifyLandTile(std::uint16_t tileId) {
    LandClass found = LandClass::Unknown;
    for (const TileRange& range : kLandRanges) {
        if (tileId >= range.first && tileId <= range.last) {
            found = range.landClass;
        }
    }
    return found;
}

MapColors::MapColors() : landClass(kGraphicCount), builtinLand(kLandClassCount * 256),
                          itemByGraphic(kGraphicCount) {
    // Classifying each id once here makes Land a table lookup instead of a range scan.
    for (std::size_t tile = 0; tile < kGraphicCount; ++tile) {
        landClass[tile] = ClassifyLandTile(static_cast<std::uint16_t>(tile));
    }
    for (std::size_t classIndex = 0; classIndex < kLandClassCount; ++classIndex) {
        for (int altitudeByte = 0; altitudeByte < 256; ++altitudeByte) {
            // The byte index is read back as a signed altitude, matching Land's cast of altitude
            // to uint8_t. Index 255 holds altitude -1, and index 128 holds -128.
            const int altitude = static_cast<std::int8_t>(static_cast<std::uint8_t>(altitudeByte));
            builtinLand[classIndex * 256 + static_cast<std::size_t>(altitudeByte)] =
                ClassColor(static_cast<LandClass>(classIndex), altitude);
        }
    }
    // Items outside the plant and stone ranges all take the structure colour.
    for (std::size_t item = 0; item < kGraphicCount; ++item) {
        Argb color = kStructure;
        if (item >= 0x0C84 && item <= 0x0DA8) {
            color = kPlant;
        } else if (item >= 0x1363 && item <= 0x1371) {
            color = kStone;
        }
        itemByGraphic[item] = color;
    }
    // One table per step from -8 to 8, stored at step + 8. For example, channel 100 becomes 100 +
    // 155*2*3/64 = 114 at step 2, and 100 - 100*2*3/64 = 91 at step -2. Results stay within
    // 0..255, and step 0 is the identity.
    for (int step = -kMaxShadeStep; step <= kMaxShadeStep; ++step) {
        auto& table = shadeTable[static_cast<std::size_t>(step + kMaxShadeStep)];
        for (int c = 0; c < 256; ++c) {
            const int shaded = step >= 0 ? c + (255 - c) * step * 3 / 64 : c - c * -step * 3 / 64;
            table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(shaded);
        }
    }
}

// Delegating builds the built-in tables too, but Land stops consulting them once fromRadar is set.
// landByTile is sized only here.
MapColors::MapColors(const RadarColors& radar) : MapColors() {
    fromRadar = true;
    landByTile.resize(kGraphicCount);
    for (std::size_t tile = 0; tile < kGraphicCount; ++tile) {
        // A land tile takes its radar colour whatever its altitude.
        landByTile[tile] = radar.Land(static_cast<std::uint16_t>(tile));
        itemByGraphic[tile] = radar.Item(static_cast<std::uint16_t>(tile));
    }
}

// out is declared apart from the tables, so that the loops keep them in
// registers rather than loading them again after every store.
void MapColors::LandRow(const MapCell* cells, std::size_t count, Argb* __restrict out) const {
    for (std::size_t at = 0; at < count; ++at) {
        out[at] = Land(cells[at].tileId, cells[at].altitude);
    }
}

void MapColors::ShadeRow(const MapCell* cells, const MapCell* below, std::size_t count,
                         Argb* __restrict out) const {
    if (below == nullptr) {
        return;
    }
    std::size_t at = 0;
#if defined(__SSE2__)
    // Four pixels at a time, by the rule the table holds: with m = 3 *
    // min(|step|, 8), a channel c moves by ((255 - c) * m) >> 6 up for a
    // positive step and by (c * m) >> 6 down for a negative one (both
    // products fit 16 bits); alpha stays.
    static_assert(sizeof(MapCell) == 4 && offsetof(MapCell, altitude) == 2);
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(kMaxShadeStep);
    // Each pixel's four 16-bit lanes hold blue, green, red and alpha in that order. Zeroing the
    // alpha lane's multiplier leaves alpha's delta at 0.
    const __m128i channels = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i full = _mm_set1_epi16(255);
    // Each pixel's lanes from four 16-bit values, for pixels 0 and 1 (low)
    // or 2 and 3.
    const auto spread = [](__m128i values, bool low) {
        const __m128i pairs = _mm_unpacklo_epi16(values, values);
        return low ? _mm_unpacklo_epi32(pairs, pairs) : _mm_unpackhi_epi32(pairs, pairs);
    };
    const auto shade = [&](__m128i color, __m128i times, __m128i up) {
        // base is 255 - c in lanes shaded upward and c elsewhere.
        const __m128i base = _mm_or_si128(_mm_and_si128(up, _mm_sub_epi16(full, color)),
                                          _mm_andnot_si128(up, color));
        // times is at most 24 and base at most 255, so the product (at most 6120) fits 16 bits.
        // The shift by 6 matches the table's division by 64 for these non-negative values.
        const __m128i delta = _mm_srli_epi16(_mm_mullo_epi16(base, times), 6);
        // delta for up, -delta otherwise.
        const __m128i down = _mm_andnot_si128(up, _mm_set1_epi16(-1));
        // XOR with all ones and then subtracting -1 negates delta in the downward lanes. In upward
        // lanes down is 0, so delta passes through unchanged.
        return _mm_add_epi16(color, _mm_sub_epi16(_mm_xor_si128(delta, down), down));
    };
    for (; at + 4 <= count; at += 4) {
        const auto altitudes = [](const MapCell* four) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
            // Shifting each 32-bit cell left by 8 moves the altitude byte (offset 2) to the top.
            // The arithmetic shift right by 24 then sign-extends it as an int8.
            return _mm_srai_epi32(_mm_slli_epi32(raw, 8), 24);
        };
        const __m128i steps32 = _mm_sub_epi32(altitudes(cells + at), altitudes(below + at));
        // Steps lie within -255..255, so packing to 16 bits does not saturate. The four steps
        // occupy lanes 0-3.
        const __m128i steps = _mm_packs_epi32(steps32, steps32);
        const __m128i clamped = _mm_max_epi16(_mm_min_epi16(steps, limit), _mm_sub_epi16(zero, limit));
        const __m128i magnitude = _mm_max_epi16(clamped, _mm_sub_epi16(zero, clamped));
        const __m128i times = _mm_add_epi16(magnitude, _mm_add_epi16(magnitude, magnitude));
        // A step of 0 gives up false and times 0, so the pixel is unchanged.
        const __m128i up = _mm_cmpgt_epi16(clamped, zero);
        // Reads the four colours LandRow already wrote, 16 bytes in all.
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + at));
        const __m128i low = shade(_mm_unpacklo_epi8(pixels, zero),
                                  _mm_and_si128(spread(times, true), channels), spread(up, true));
        const __m128i high = shade(_mm_unpackhi_epi8(pixels, zero),
                                   _mm_and_si128(spread(times, false), channels),
                                   spread(up, false));
        // Results lie within 0..255, so the unsigned saturating pack only narrows them back to
        // bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(low, high));
    }
#endif
    // Finishes the one to three pixels the vector loop leaves over, or the whole row without SSE2.
    for (; at < count; ++at) {
        out[at] = Shade(out[at], cells[at].altitude - below[at].altitude);
    }
}

// The path of the radar file found is both read and reported as the colours' source.
MapColorsFound ColorsForMap(const std::filesystem::path& mapPath) {
    if (const std::optional<std::filesystem::path> beside = FindRadarColorsBeside(mapPath)) {
        return {MapColors(RadarColors(ReadFileBytes(beside->string()))), beside->string()};
    }
    return {MapColors(), "the built-in palette"};
}

}  // namespace kestrel
