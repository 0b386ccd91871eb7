/*
 * Generates a world from a seed and writes it as a map file, a statics index file and a statics
 * data file. Every random choice comes from Hash, which mixes the seed, a Stream and a cell's
 * absolute coordinates, so a cell's content does not depend on which strip or map size it was
 * computed for. WriteSampleWorld walks the map one block column at a time. For each column,
 * LandStrip builds ground and altitude from layered StripField noise, AppendBlockStatics places
 * buildings, trees and rocks in each block, and SampleMapWriter streams the map bytes. In .uop
 * mode the writer fills in the header and table in Finish, after every column has been appended.
 */
#include "sample/sample_world.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "io/binary_file.h"
#include "io/byte_order.h"
#include "io/checksums.h"
#include "formats/lookup3.h"
#include "formats/map_file.h"
#include "formats/statics_file.h"
#include "formats/uop_file.h"

namespace kestrel {

namespace {

// Everything below is integer arithmetic, so a seed gives the same world on
// every machine and with every compiler.

// Each property of the world draws from its own stream of random numbers.
enum class Stream : std::uint32_t {
    // Distinct stream numbers make Hash give different values for the same cell, so for example
    // whether a tree stands is drawn apart from which tree it is.
    Elevation = 1,
    Moisture,
    Roughness,
    TileVariant,
    Tree,
    TreeKind,
    Rock,
    RockKind,
    Building,
};

// Scrambles all 32 bits with xor-shifts and multiplications by odd constants. Each step is
// invertible, so two different inputs never give the same output.
constexpr std::uint32_t Mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

// Folds in seed, stream, x and y one at a time and runs Mix after each, so a change to any of them
// changes the result. x and y are absolute cell or lattice coordinates, which makes results
// independent of the strip being built.
std::uint32_t Hash(std::uint32_t seed, Stream stream, int x, int y) {
    std::uint32_t hash = Mix(seed ^ (static_cast<std::uint32_t>(stream) * 0x9E3779B9u));
    hash = Mix(hash ^ (static_cast<std::uint32_t>(x) * 0x85EBCA77u));
    return Mix(hash ^ (static_cast<std::uint32_t>(y) * 0xC2B2AE3Du));
}

// A chance out of 65536.
bool Chance(std::uint32_t hash, std::uint32_t outOf65536) {
    // Compares the top 16 bits of hash, a value in 0..65535. So 0 never passes, 65536 always
    // passes, and 15000 passes for about 23% of hashes.
    return (hash >> 16) < outOf65536;
}

constexpr std::int64_t kOne = 1 << 16;  // fixed-point 1.0 of the interpolation weights

// 6t^5 - 15t^4 + 10t^3 for t in [0, 1): flat at both lattice points, so the
// noise has no creases along the lattice lines.
std::int64_t Fade(std::int64_t t) {
    // t and the result are in units of kOne. t = 32768 (0.5) gives inner = 262144 (4.0) and t^3 =
    // 8192 (0.125), so the result is 32768 and the midpoint is unchanged; t = 0 gives 0.
    const std::int64_t inner = (((6 * t - 15 * kOne) * t) >> 16) + 10 * kOne;
    return ((((t * t) >> 16) * t >> 16) * inner) >> 16;
}

std::int64_t Lerp(std::int64_t a, std::int64_t b, std::int64_t weight) {
    // Moves from a towards b by weight/65536 of the way: weight 0 gives a, and weights below kOne
    // stay short of b.
    return a + (((b - a) * weight) >> 16);
}

// One property over the cells of a strip of the map: columns x0 ..
// x0 + width - 1 and rows 0 .. height - 1. Noise lattices are anchored at cell
// (0, 0), so a cell's value does not depend on which strip it is computed in.
class StripField {
public:
    // Holds one int per cell, row by row, all starting at 0 so that AddNoise can accumulate
    // octaves.
    StripField(int x0, int width, int height)
        : x0(x0),
          width(width),
          height(height),
          values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    // column is relative to x0 and row is absolute; both must lie inside the strip.
    int At(int column, int row) const { return values[Index(column, row)]; }

    // Adds weight times value noise in -32768..32767 whose lattice points lie
    // 2^shift cells apart.
    void AddNoise(std::uint32_t seed, Stream stream, int shift, int weight) {
        const int spacing = 1 << shift;
        const int firstI = x0 >> shift;
        // Counts lattice columns from the one at or left of the first cell through one past the
        // one at or left of the last cell, so every cell has a lattice point on each side. For
        // example, x0 = 8, width 9 and shift 3 cover cells 8..16 and lattice columns 1..3, three
        // in all.
        const int columns = ((x0 + width - 1) >> shift) - firstI + 2;
        // Rows always start at 0, so this runs from lattice row 0 to one past the lattice row of
        // the last cell.
        const int rows = ((height - 1) >> shift) + 2;
        std::vector<std::int64_t> lattice(static_cast<std::size_t>(columns * rows));
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                // Takes the top 16 bits of the hash of the absolute lattice point, recentred to
                // -32768..32767, so neighbouring strips see the same lattice values.
                lattice[static_cast<std::size_t>(j * columns + i)] =
                    std::int64_t{Hash(seed, stream, firstI + i, j) >> 16} - 32768;
            }
        }
        std::vector<std::int64_t> fadeX(static_cast<std::size_t>(width));
        for (int column = 0; column < width; ++column) {
            // The cell's offset within its lattice cell as a fixed-point fraction, then faded. For
            // example, spacing 8 and x 13 give 5 * 65536 / 8 = 40960.
            fadeX[static_cast<std::size_t>(column)] =
                Fade(((x0 + column) & (spacing - 1)) * kOne / spacing);
        }
        // The rows between two lattice rows share their blends along x: each
        // band works them out once, and its rows blend only along y.
        std::vector<std::int64_t> upper(static_cast<std::size_t>(width));
        std::vector<std::int64_t> lower(static_cast<std::size_t>(width));
        // Makes one band per lattice row; bandEnd cuts the last band short at height.
        for (int j = 0; j * spacing < height; ++j) {
            const std::int64_t* top = &lattice[static_cast<std::size_t>(j * columns)];
            const std::int64_t* bottom = top + columns;
            for (int column = 0; column < width; ++column) {
                // Index of the lattice column left of the cell within this strip's lattice. top[i
                // + 1] exists because of the extra column counted above.
                const auto i = static_cast<std::size_t>(((x0 + column) >> shift) - firstI);
                const std::int64_t weightX = fadeX[static_cast<std::size_t>(column)];
                upper[static_cast<std::size_t>(column)] = Lerp(top[i], top[i + 1], weightX);
                lower[static_cast<std::size_t>(column)] = Lerp(bottom[i], bottom[i + 1], weightX);
            }
            const int bandEnd = std::min(height, (j + 1) * spacing);
            for (int row = j * spacing; row < bandEnd; ++row) {
                const std::int64_t fadeY = Fade((row & (spacing - 1)) * kOne / spacing);
                int* out = &values[Index(0, row)];
                for (int column = 0; column < width; ++column) {
                    const auto c = static_cast<std::size_t>(column);
                    // The blended value stays within -32768..32767, so weight times it stays well
                    // inside int for the weights used here (at most 64 per octave, 151 summed).
                    out[c] += weight * static_cast<int>(Lerp(upper[c], lower[c], fadeY));
                }
            }
        }
    }

    // Sums of several octaves back into -32768..32767.
    void DivideBy(int total) {
        // Integer division truncates towards zero. With total the sum of the octaves' weights, the
        // result is a weighted average back in the single-octave range.
        for (int& value : values) {
            value /= total;
        }
    }

private:
    // Row-major, with width cells per row; column is relative to x0.
    std::size_t Index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(column);
    }

    // Absolute map column of the strip's first cell. The lattice and fades use it so that values
    // match across strips.
    int x0;
    int width;
    int height;
    std::vector<int> values;
};

struct Octave {
    // Lattice points lie 2^shift cells apart; weight is the octave's share of the sum.
    int shift;
    int weight;
};

// Continents and seas, then hills, then the small bumps of the land.
constexpr std::array<Octave, 7> kElevationOctaves = {
    {{9, 64}, {8, 40}, {7, 24}, {6, 12}, {5, 6}, {4, 3}, {3, 2}}};
// Moisture varies only over large areas, with lattice points 64 to 256 cells apart.
constexpr std::array<Octave, 3> kMoistureOctaves = {{{8, 4}, {7, 2}, {6, 1}}};
// Fine grain, with lattice points 4 and 8 cells apart; LandStrip adds it to altitude.
constexpr std::array<Octave, 2> kRoughnessOctaves = {{{3, 2}, {2, 1}}};

// Adds each octave with its weight, then divides by the total weight, keeping the result in
// -32768..32767; the elevation octaves, for example, add up to 151.
template <std::size_t count>
StripField FractalNoise(std::uint32_t seed, Stream stream, const std::array<Octave, count>& octaves,
                        int x0, int width, int height) {
    StripField field(x0, width, height);
    int total = 0;
    for (const Octave& octave : octaves) {
        field.AddNoise(seed, stream, octave.shift, octave.weight);
        total += octave.weight;
    }
    field.DivideBy(total);
    return field;
}

constexpr int kSeaLevel = -5000;  // elevation below which a cell is water
// Land less than this far above the sea is beach sand, and the curve below gives it altitude 0.
constexpr int kBeachHeight = 700;

// Land altitude by height above the sea: a narrow beach, wide flats, then
// hills and mountains that climb ever faster.
struct AltitudePoint {
    int height;
    int altitude;
};
// Heights must increase along the curve, since LandAltitude interpolates between neighbouring
// points and divides by their difference.
constexpr std::array<AltitudePoint, 9> kAltitudeCurve = {{{0, 0},
                                                          {kBeachHeight, 1},
                                                          {4000, 3},
                                                          {8000, 8},
                                                          {13000, 20},
                                                          {17500, 40},
                                                          {22000, 70},
                                                          {26500, 100},
                                                          {31000, 125}}};

// Interpolates linearly, truncating, between the two curve points around heightAboveSea. For
// example, 6000 lies between (4000, 3) and (8000, 8) and gives 3 + 2000 * 5 / 4000 = 5. Elevation
// can reach 37767 above the sea; anything from 31000 up gives 125.
int LandAltitude(int heightAboveSea) {
    if (heightAboveSea >= kAltitudeCurve.back().height) {
        return kAltitudeCurve.back().altitude;
    }
    for (std::size_t at = 1; at < kAltitudeCurve.size(); ++at) {
        const AltitudePoint low = kAltitudeCurve[at - 1];
        const AltitudePoint high = kAltitudeCurve[at];
        if (heightAboveSea < high.height) {
            return low.altitude + (heightAboveSea - low.height) * (high.altitude - low.altitude) /
                                      (high.height - low.height);
        }
    }
    return kAltitudeCurve.back().altitude;
}

// Forest lays the same tiles as Grass and differs only in its tree chance.
enum class Ground { Water, Sand, Grass, Forest, Dirt, Rock, Snow };

constexpr int kDryMoisture = -9000;  // drier land is bare dirt
constexpr int kWetMoisture = 1500;   // wetter grassland is forest
constexpr int kRockAltitude = 50;    // higher land is bare mountain rock
constexpr int kSteepSlope = 9;       // steeper land is bare rock too
// Land at least this high is snow; LandStrip tests this before rock.
constexpr int kSnowAltitude = 95;

// Returns the first of four interchangeable tiles, and callers add a variant 0..3. The return
// after the switch serves only values outside the enum.
std::uint16_t FirstTileOf(Ground ground) {
    switch (ground) {
        case Ground::Water:
            return 0x00A8;
        case Ground::Sand:
            return 0x0016;
        case Ground::Grass:
        case Ground::Forest:
            return 0x0003;
        case Ground::Dirt:
            return 0x0071;
        case Ground::Rock:
            return 0x00DC;
        case Ground::Snow:
            return 0x011A;
    }
    return 0x0003;
}

// Trees as trunk and crown, two items on one cell.
struct TreeKind {
    std::uint16_t trunk;
    std::uint16_t leaves;
};
// Each entry is a trunk and a crown graphic laid on one cell; a hash modulo the array size picks
// the kind.
constexpr std::array<TreeKind, 8> kTrees = {{{0x0CCD, 0x0CCE},
                                             {0x0CD0, 0x0CD1},
                                             {0x0CD3, 0x0CD4},
                                             {0x0CD6, 0x0CD7},
                                             {0x0CD8, 0x0CD9},
                                             {0x0CDA, 0x0CDB},
                                             {0x0CDD, 0x0CDE},
                                             {0x0CE0, 0x0CE1}}};
constexpr std::uint16_t kFirstRock = 0x1363;  // 0x1363-0x136D
// Rock graphics are kFirstRock + 0..10.
constexpr std::uint32_t kRockKinds = 11;

// Wall pieces: the corner post, a wall along a row, a wall along a column.
struct WallStyle {
    std::uint16_t corner;
    std::uint16_t alongRow;
    std::uint16_t alongColumn;
};
constexpr std::array<WallStyle, 2> kWallStyles = {
    {{0x001A, 0x001C, 0x001B}, {0x0006, 0x0008, 0x0007}}};
constexpr std::uint16_t kFirstFloor = 0x04A9;  // wooden boards 0x04A9-0x04AC

// Per cell, out of 65536.
std::uint32_t TreeChance(Ground ground) {
    // Water, Sand, Rock and Snow get 0, so Chance never passes and they grow no trees.
    switch (ground) {
        case Ground::Forest:
            return 15000;
        case Ground::Grass:
            return 2200;
        case Ground::Dirt:
            return 500;
        default:
            return 0;
    }
}

std::uint32_t RockChance(Ground ground) {
    // Only tested on cells without a tree. Water gets 0, so no item ever stands on water.
    switch (ground) {
        case Ground::Rock:
            return 6000;
        case Ground::Snow:
            return 1500;
        case Ground::Dirt:
            return 900;
        case Ground::Sand:
            return 500;
        case Ground::Grass:
            return 250;
        default:
            return 0;
    }
}

constexpr std::uint32_t kBuildingChance = 1800;  // per suitable block, out of 65536

struct Cell {
    // altitude is signed: water cells hold kSampleWaterAltitude and land cells hold 0..127.
    Ground ground = Ground::Water;
    std::int8_t altitude = 0;
};

// The land of one block column, 8 cells wide and the map's height.
class LandStrip {
public:
    // Builds every cell of block column bx, mapHeight rows tall, stored row by row with 8 cells
    // per row.
    LandStrip(std::uint32_t seed, int bx, int mapHeight)
        : cells(std::size_t{kCellsPerBlockSide} * static_cast<std::size_t>(mapHeight)) {
        const int x0 = bx * kCellsPerBlockSide;
        // One more column and row than the strip, for the slope towards the
        // east and south neighbours.
        const int width = kCellsPerBlockSide + 1;
        const int height = mapHeight + 1;
        const StripField elevation =
            FractalNoise(seed, Stream::Elevation, kElevationOctaves, x0, width, height);
        // Moisture is read only for the strip's own cells, so it needs no extra column or row.
        const StripField moisture = FractalNoise(seed, Stream::Moisture, kMoistureOctaves, x0,
                                                 kCellsPerBlockSide, mapHeight);
        const StripField roughness =
            FractalNoise(seed, Stream::Roughness, kRoughnessOctaves, x0, width, height);

        std::vector<int> altitudes(static_cast<std::size_t>(width * height));
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const int aboveSea = elevation.At(column, row) - kSeaLevel;
                // Water keeps kSampleWaterAltitude, and the slope test below relies on it to
                // recognise water neighbours.
                int altitude = kSampleWaterAltitude;
                if (aboveSea >= 0) {
                    altitude = LandAltitude(aboveSea);
                    // Rough ground on hills and mountains, smooth flats.
                    altitude += roughness.At(column, row) * std::min(altitude, 60) / (60 * 8192);
                    // Roughness adds at most min(altitude, 60)/60 of -4..3: at altitude 60 and up
                    // r / 8192 gives -4..3, at 30 it gives -2..1, and at altitude 0 it adds
                    // nothing. The clamp keeps the value within the int8 of Cell.
                    altitude = std::clamp(altitude, 0, 127);
                }
                altitudes[static_cast<std::size_t>(row * width + column)] = altitude;
            }
        }
        const auto altitudeAt = [&](int column, int row) {
            return altitudes[static_cast<std::size_t>(row * width + column)];
        };

        for (int row = 0; row < mapHeight; ++row) {
            for (int column = 0; column < kCellsPerBlockSide; ++column) {
                Cell& cell = cells[Index(column, row)];
                const int altitude = altitudeAt(column, row);
                cell.altitude = static_cast<std::int8_t>(altitude);
                const int aboveSea = elevation.At(column, row) - kSeaLevel;
                if (aboveSea < 0) {
                    cell.ground = Ground::Water;
                    continue;
                }
                int slope = 0;
                // Slope is the largest altitude step to the east, south and south-east neighbours,
                // skipping water. For example, altitude 20 next to 31 gives 11, which makes rock.
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
                    const int neighbour = altitudeAt(column + dx, row + dy);
                    if (neighbour != kSampleWaterAltitude) {
                        slope = std::max(slope, std::abs(neighbour - altitude));
                    }
                }
                const int wetness = moisture.At(column, row);
                // The order of the tests settles overlaps: beach, then snow, then high or steep
                // rock, then dry dirt, then wet forest, else grass. A steep cell at altitude 96 is
                // therefore snow, not rock.
                if (aboveSea < kBeachHeight) {
                    cell.ground = Ground::Sand;
                } else if (altitude >= kSnowAltitude) {
                    cell.ground = Ground::Snow;
                } else if (altitude >= kRockAltitude || slope >= kSteepSlope) {
                    cell.ground = Ground::Rock;
                } else if (wetness < kDryMoisture) {
                    cell.ground = Ground::Dirt;
                } else if (wetness > kWetMoisture) {
                    cell.ground = Ground::Forest;
                } else {
                    cell.ground = Ground::Grass;
                }
            }
        }
    }

    const Cell& At(int column, int row) const { return cells[Index(column, row)]; }

private:
    // column is 0..7 within the strip; row is absolute.
    static std::size_t Index(int column, int row) {
        return static_cast<std::size_t>(row) * kCellsPerBlockSide +
               static_cast<std::size_t>(column);
    }

    std::vector<Cell> cells;
};

// Lays out one record: the tile id little-endian, then x and y within the block, then z; the
// remaining bytes stay zero.
void AppendRecord(std::vector<std::uint8_t>& data, std::uint16_t tileId, int x, int y,
                  std::int8_t z) {
    std::array<std::uint8_t, kStaticRecordBytes> bytes{};
    StoreU16Le(bytes.data(), tileId);
    bytes[2] = static_cast<std::uint8_t>(x);
    bytes[3] = static_cast<std::uint8_t>(y);
    bytes[4] = static_cast<std::uint8_t>(z);
    // Hue 0, the item's own colours.
    data.insert(data.end(), bytes.begin(), bytes.end());
}

// The statics of block (bx, by): perhaps a small building on flat open land,
// then trees and rocks on the cells around it. Returns the number of items.
std::uint32_t AppendBlockStatics(std::uint32_t seed, const LandStrip& land, int bx, int by,
                                 std::vector<std::uint8_t>& data) {
    // land holds the whole column, so this block's cells are rows baseY .. baseY + 7.
    const int baseY = by * kCellsPerBlockSide;
    std::uint32_t items = 0;

    // A building needs open land whose altitude varies by 2 at most.
    bool open = true;
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    // The outer loop stops after the first row that holds a cell other than grass or dirt. lowest
    // and highest then cover only the rows scanned, which matters only while open is still true.
    for (int y = 0; y < kCellsPerBlockSide && open; ++y) {
        for (int x = 0; x < kCellsPerBlockSide; ++x) {
            const Cell& cell = land.At(x, baseY + y);
            open = open && (cell.ground == Ground::Grass || cell.ground == Ground::Dirt);
            lowest = std::min(lowest, int{cell.altitude});
            highest = std::max(highest, int{cell.altitude});
        }
    }
    std::array<bool, kCellsPerBlockSide * kCellsPerBlockSide> built{};
    const std::uint32_t buildingHash = Hash(seed, Stream::Building, bx, by);
    // The ground and flatness tests come first, so the hash decides only among qualifying blocks,
    // passing 1800 in 65536 of them.
    if (open && highest - lowest <= 2 && Chance(buildingHash, kBuildingChance)) {
        // One hash supplies everything: bits 0-1 give width, bits 2-3 depth, bits from 4 up left,
        // bits from 8 up top, and bit 12 the style. left ranges over 0 .. 8 - width so the
        // building fits in the block; width 7 allows left 0 or 1.
        const int width = 4 + static_cast<int>(buildingHash % 4);         // 4..7
        const int depth = 4 + static_cast<int>((buildingHash >> 2) % 4);  // 4..7
        const int left = static_cast<int>((buildingHash >> 4) % std::uint32_t(9 - width));
        const int top = static_cast<int>((buildingHash >> 8) % std::uint32_t(9 - depth));
        const WallStyle& style = kWallStyles[(buildingHash >> 12) % kWallStyles.size()];
        // The door is a gap in the bottom wall at the middle column; left 1 and width 6, for
        // example, give x 4. Since width is at least 4 it never falls on a corner, and the door
        // cell falls through to a floor board.
        const int door = left + width / 2;
        for (int y = top; y < top + depth; ++y) {
            for (int x = left; x < left + width; ++x) {
                // Marks every footprint cell, the door included, so no tree or rock is placed
                // there later.
                built[static_cast<std::size_t>(y * kCellsPerBlockSide + x)] = true;
                // Each piece stands at its own cell's altitude, which differs by at most 2 within
                // a building block.
                const std::int8_t z = land.At(x, baseY + y).altitude;
                const bool edgeRow = y == top || y == top + depth - 1;
                const bool edgeColumn = x == left || x == left + width - 1;
                if (edgeRow && edgeColumn) {
                    AppendRecord(data, style.corner, x, y, z);
                    ++items;
                } else if (edgeRow && !(y == top + depth - 1 && x == door)) {
                    AppendRecord(data, style.alongRow, x, y, z);
                    ++items;
                } else if (edgeColumn) {
                    AppendRecord(data, style.alongColumn, x, y, z);
                    ++items;
                } else {
                    // Floor boards cycle diagonally through the four variants.
                    const auto variant = static_cast<std::uint16_t>((x + y) % 4);
                    AppendRecord(data, static_cast<std::uint16_t>(kFirstFloor + variant), x, y, z);
                    ++items;
                }
            }
        }
    }

    for (int y = 0; y < kCellsPerBlockSide; ++y) {
        for (int x = 0; x < kCellsPerBlockSide; ++x) {
            if (built[static_cast<std::size_t>(y * kCellsPerBlockSide + x)]) {
                continue;
            }
            const Cell& cell = land.At(x, baseY + y);
            const int cellX = bx * kCellsPerBlockSide + x;
            const int cellY = baseY + y;
            // Trees are tested before rocks, so a cell gets one tree, one rock or nothing. The
            // hashes use map coordinates, so the outcome does not depend on which column is being
            // built.
            if (Chance(Hash(seed, Stream::Tree, cellX, cellY), TreeChance(cell.ground))) {
                const TreeKind& tree =
                    kTrees[Hash(seed, Stream::TreeKind, cellX, cellY) % kTrees.size()];
                AppendRecord(data, tree.trunk, x, y, cell.altitude);
                AppendRecord(data, tree.leaves, x, y, cell.altitude);
                // Trunk and crown are two records on the same cell, counted as two items.
                items += 2;
            } else if (Chance(Hash(seed, Stream::Rock, cellX, cellY), RockChance(cell.ground))) {
                const auto kind = Hash(seed, Stream::RockKind, cellX, cellY) % kRockKinds;
                AppendRecord(data, static_cast<std::uint16_t>(kFirstRock + kind), x, y,
                             cell.altitude);
                ++items;
            }
        }
    }
    return items;
}

void OpenForWriting(BinaryFile& file, const std::filesystem::path& path) {
    // CreateTruncate replaces an existing file of that name. The error carries the path and reason
    // separately as well as in its message.
    if (!file.Open(path.string(), BinaryFile::Mode::CreateTruncate)) {
        // The open's own error: errno may have been changed since.
        const std::string reason = ReasonFromErrno(file.OpenError());
        throw SampleWorldError("cannot create " + path.string() + ": " + reason, path.string(),
                               reason);
    }
}

// A .uop as current clients ship the maps: the header padded to 512 bytes,
// then all table blocks, then the entries' bytes in entry order. Table blocks
// hold up to 100 entries, as in the clients' files.
constexpr std::uint32_t kSampleUopVersion = 5;
constexpr std::uint32_t kSampleUopSignature = 0xFD23EC43u;
constexpr std::uint64_t kSampleUopHeaderBytes = 512;
constexpr std::uint32_t kSampleUopTableCapacity = 100;
// Each table block is its header plus room for 100 entries, reserved whether or not all are used.
constexpr std::uint64_t kSampleUopTableBlockBytes =
    kUopBlockHeaderBytes + std::uint64_t{kSampleUopTableCapacity} * kUopEntryBytes;
// The bytes of one .uop entry, a whole number of map blocks; the last entry may hold fewer.
constexpr std::uint64_t kMapEntryBytes =
    static_cast<std::uint64_t>(kUopMapBlocksPerEntry) * kMapBlockBytes;

// Writes the low 32 bits first, giving the little-endian layout of a 64-bit value.
void StoreU64Le(std::uint8_t* bytes, std::uint64_t value) {
    StoreU32Le(bytes, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    StoreU32Le(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

// Takes the map's bytes in order and stores them as mapN.mul or as the
// entries of mapNLegacyMUL.uop.
class SampleMapWriter {
public:
    // In .uop mode reserves room for the header and all table blocks before any map byte is
    // written. mapBytes must equal the total later passed to Append, since the entry count and
    // sizes derive from it; 250 entries, for example, need 3 table blocks.
    SampleMapWriter(BinaryFile& file, bool uop, int mapNumber, std::uint64_t mapBytes)
        : file(file), uop(uop), mapNumber(mapNumber), mapBytes(mapBytes) {
        if (!uop) {
            return;
        }
        const std::uint64_t entries = (mapBytes + kMapEntryBytes - 1) / kMapEntryBytes;
        tableBlocks = (entries + kSampleUopTableCapacity - 1) / kSampleUopTableCapacity;
        dataStart = kSampleUopHeaderBytes + tableBlocks * kSampleUopTableBlockBytes;
        // One running Adler-32 per entry, each starting from kAdler32Start.
        checksums.assign(static_cast<std::size_t>(entries), kAdler32Start);
        // The header and table are written last, when the checksums are known.
        file.Seek(static_cast<std::int64_t>(dataStart));
    }

    // Writes at the file's current position, which in .uop mode starts at dataStart. The loop
    // splits the bytes at entry boundaries so each checksum covers only its own entry: with
    // position 10 bytes short of an entry's end and count 25, 10 bytes go to that entry and 15 to
    // the next.
    void Append(const std::uint8_t* bytes, std::size_t count) {
        file.Write(bytes, count);
        if (!uop) {
            return;
        }
        while (count > 0) {
            const auto entry = static_cast<std::size_t>(position / kMapEntryBytes);
            const std::size_t part = static_cast<std::size_t>(
                std::min<std::uint64_t>(count, kMapEntryBytes - position % kMapEntryBytes));
            checksums[entry] = Adler32(checksums[entry], bytes, part);
            bytes += part;
            count -= part;
            position += part;
        }
    }

    // Must run after the last Append. Builds the header and tables in one zeroed buffer of
    // dataStart bytes and writes it over the reserved space at offset 0; unused slots of the last
    // table block stay zero.
    void Finish() {
        if (!uop) {
            return;
        }
        std::vector<std::uint8_t> head(static_cast<std::size_t>(dataStart), std::uint8_t{0});
        StoreU32Le(&head[kUopMagicOffset], kUopMagic);
        StoreU32Le(&head[kUopVersionOffset], kSampleUopVersion);
        StoreU32Le(&head[kUopSignatureOffset], kSampleUopSignature);
        // The first table block follows the 512-byte header directly.
        StoreU64Le(&head[kUopFirstTableOffset], kSampleUopHeaderBytes);
        StoreU32Le(&head[kUopTableCapacityOffset], kSampleUopTableCapacity);
        StoreU32Le(&head[kUopFileCountOffset], static_cast<std::uint32_t>(checksums.size()));
        for (std::uint64_t block = 0; block < tableBlocks; ++block) {
            const std::uint64_t blockStart =
                kSampleUopHeaderBytes + block * kSampleUopTableBlockBytes;
            const std::uint64_t first = block * kSampleUopTableCapacity;
            const std::uint64_t count =
                std::min<std::uint64_t>(kSampleUopTableCapacity, checksums.size() - first);
            std::uint8_t* blockBytes = &head[static_cast<std::size_t>(blockStart)];
            StoreU32Le(blockBytes + kUopBlockCountOffset, static_cast<std::uint32_t>(count));
            StoreU64Le(blockBytes + kUopBlockNextOffset,
                       block + 1 < tableBlocks ? blockStart + kSampleUopTableBlockBytes : 0);
            for (std::uint64_t at = 0; at < count; ++at) {
                const std::uint64_t entry = first + at;
                const std::uint64_t offset = entry * kMapEntryBytes;
                // Every entry is full size except possibly the last, which holds what remains of
                // mapBytes.
                const auto size =
                    static_cast<std::uint32_t>(std::min(kMapEntryBytes, mapBytes - offset));
                std::uint8_t* record = blockBytes + kUopBlockHeaderBytes +
                                       static_cast<std::size_t>(at) * kUopEntryBytes;
                StoreU64Le(record + kUopEntryDataOffset, dataStart + offset);
                StoreU32Le(record + kUopEntryHeaderLengthOffset, 0);
                // The data is stored uncompressed, so both sizes are equal and no entry header
                // precedes the data.
                StoreU32Le(record + kUopEntryCompressedSizeOffset, size);
                StoreU32Le(record + kUopEntryDecompressedSizeOffset, size);
                StoreU64Le(
                    record + kUopEntryHashOffset,
                    UopNameHash(UopMapEntryName(mapNumber, static_cast<std::uint32_t>(entry))));
                StoreU32Le(record + kUopEntryAdlerOffset,
                           static_cast<std::uint32_t>(checksums[static_cast<std::size_t>(entry)]));
                StoreU16Le(record + kUopEntryFlagOffset, kUopStored);
            }
        }
        file.Seek(0);
        file.Write(head.data(), head.size());
    }

private:
    // Borrowed; the caller keeps the file open until after Finish.
    BinaryFile& file;
    bool uop;
    int mapNumber;
    std::uint64_t mapBytes;
    // tableBlocks, dataStart and position are used only in .uop mode.
    std::uint64_t tableBlocks = 0;
    std::uint64_t dataStart = 0;
    // Map bytes appended so far; tells Append which entry the next byte belongs to.
    std::uint64_t position = 0;
    std::vector<std::uint32_t> checksums;
};

// For example, stem map, number 0 and ending .mul give map0.mul.
std::string Numbered(const char* stem, int mapNumber, const char* ending) {
    return stem + std::to_string(mapNumber) + ending;
}

}  // namespace

SampleWorldFileNames SampleFileNames(const SampleWorldOptions& options) {
    // All three names share options.mapNumber; only the map name changes with uop.
    return {Numbered("map", options.mapNumber, options.uop ? "LegacyMUL.uop" : ".mul"),
            Numbered("staidx", options.mapNumber, ".mul"),
            Numbered("statics", options.mapNumber, ".mul")};
}

SampleWorldSummary WriteSampleWorld(const std::filesystem::path& directory,
                                    const SampleWorldOptions& options,
                                    const std::function<void(int done, int total)>& progress) {
    const MapGeometry& geometry = options.geometry;
    // Each side must be a whole number of 8-cell blocks, from 8 to kLargestSampleSide.
    if (geometry.width <= 0 || geometry.height <= 0 || geometry.width > kLargestSampleSide ||
        geometry.height > kLargestSampleSide || geometry.width % kCellsPerBlockSide != 0 ||
        geometry.height % kCellsPerBlockSide != 0) {
        throw std::invalid_argument("the map size must be multiples of 8 from 8 to 16384");
    }
    if (options.mapNumber < 0 || options.mapNumber > kUopMaxMapNumber) {
        throw std::invalid_argument("the map number must lie in 0..31");
    }
    // A partial write covers the leftmost blockColumns columns. Every value comes from absolute
    // coordinates, so these match the same columns of the full world.
    const int blockColumns = options.blockColumns.value_or(geometry.BlockColumns());
    if (blockColumns < 1 || blockColumns > geometry.BlockColumns()) {
        throw std::invalid_argument("block columns must lie in 1.." +
                                    std::to_string(geometry.BlockColumns()));
    }
    const int blockRows = geometry.BlockRows();
    const SampleWorldFileNames names = SampleFileNames(options);
    BinaryFile map;
    BinaryFile index;
    BinaryFile data;
    // All three files are created before any generation work, so a file that cannot be created
    // fails first.
    OpenForWriting(map, directory / names.map);
    OpenForWriting(index, directory / names.staticsIndex);
    OpenForWriting(data, directory / names.staticsData);

    SampleWorldSummary summary;
    // One block column of the map is blockRows blocks. Columns are written in turn, so the file
    // lists blocks column by column, top to bottom within each.
    const std::size_t mapColumnBytes = static_cast<std::size_t>(blockRows) * kMapBlockBytes;
    SampleMapWriter mapWriter(
        map, options.uop, options.mapNumber,
        std::uint64_t{mapColumnBytes} * static_cast<std::uint64_t>(blockColumns));
    std::vector<std::uint8_t> mapColumn(mapColumnBytes);
    std::vector<std::uint8_t> indexColumn(static_cast<std::size_t>(blockRows) *
                                          kStaticIndexEntryBytes);
    std::vector<std::uint8_t> dataColumn;
    // Absolute offset in the statics data file where the current column's records start.
    std::uint64_t dataPosition = 0;

    for (int bx = 0; bx < blockColumns; ++bx) {
        // The column's land is built once and shared by the map bytes and the statics of all its
        // blocks.
        const LandStrip land(options.seed, bx, geometry.height);
        dataColumn.clear();
        // Zeroing the buffer for every column leaves each block's header bytes zero.
        std::fill(mapColumn.begin(), mapColumn.end(), std::uint8_t{0});
        for (int by = 0; by < blockRows; ++by) {
            std::uint8_t* block = &mapColumn[static_cast<std::size_t>(by * kMapBlockBytes)];
            for (int y = 0; y < kCellsPerBlockSide; ++y) {
                for (int x = 0; x < kCellsPerBlockSide; ++x) {
                    const Cell& cell = land.At(x, by * kCellsPerBlockSide + y);
                    const int cellX = bx * kCellsPerBlockSide + x;
                    const int cellY = by * kCellsPerBlockSide + y;
                    // Each cell picks one of its ground's four tiles by the low two bits of its
                    // own hash.
                    const auto variant = static_cast<std::uint16_t>(
                        Hash(options.seed, Stream::TileVariant, cellX, cellY) & 3u);
                    std::uint8_t* bytes =
                        block + kMapBlockHeaderBytes + (x + y * kCellsPerBlockSide) * kMapCellBytes;
                    StoreU16Le(bytes,
                               static_cast<std::uint16_t>(FirstTileOf(cell.ground) + variant));
                    bytes[2] = static_cast<std::uint8_t>(cell.altitude);
                    if (cell.ground == Ground::Water) {
                        ++summary.waterCells;
                    }
                }
            }

            // before is where this block's records begin in the column buffer; adding dataPosition
            // turns it into an absolute file offset.
            const std::size_t before = dataColumn.size();
            const std::uint32_t items = AppendBlockStatics(options.seed, land, bx, by, dataColumn);
            summary.staticItems += items;
            std::uint8_t* entry =
                &indexColumn[static_cast<std::size_t>(by * kStaticIndexEntryBytes)];
            // Blocks without items get the kNoStatics lookup and length 0.
            if (items == 0) {
                StoreU32Le(entry, static_cast<std::uint32_t>(kNoStatics));
                StoreU32Le(entry + 4, 0);
            } else {
                StoreU32Le(entry, static_cast<std::uint32_t>(dataPosition + before));
                // The length is in bytes; a tree and a rock, for example, make 3 records.
                StoreU32Le(entry + 4, items * kStaticRecordBytes);
            }
            StoreU32Le(entry + 8, 0);
        }
        mapWriter.Append(mapColumn.data(), mapColumn.size());
        // Index entries follow the same block order as the map, so entry n describes map block n.
        index.Write(indexColumn.data(), indexColumn.size());
        data.Write(dataColumn.data(), dataColumn.size());
        dataPosition += dataColumn.size();
        // Called only after the column's bytes are written, with the columns done so far and the
        // total.
        if (progress) {
            progress(bx + 1, blockColumns);
        }
    }
    // Must run before map is closed, so the .uop header and tables get written.
    mapWriter.Finish();
    map.Close();
    index.Close();
    data.Close();
    return summary;
}

std::vector<std::uint16_t> SampleLandTiles() {
    std::vector<std::uint16_t> tiles;
    // Forest is left out because it lays Grass tiles, so the result is six runs of four, 24 tiles.
    for (const Ground ground : {Ground::Grass, Ground::Sand, Ground::Dirt, Ground::Water,
                                Ground::Rock, Ground::Snow}) {
        for (std::uint16_t variant = 0; variant < 4; ++variant) {
            tiles.push_back(static_cast<std::uint16_t>(FirstTileOf(ground) + variant));
        }
    }
    std::sort(tiles.begin(), tiles.end());
    return tiles;
}

std::vector<std::uint16_t> SampleItemGraphics() {
    std::vector<std::uint16_t> items;
    // Collects trunks and crowns, rocks, wall pieces and floor boards: 16 + 11 + 6 + 4 = 37
    // graphics, then sorted.
    for (const TreeKind& tree : kTrees) {
        items.push_back(tree.trunk);
        items.push_back(tree.leaves);
    }
    for (std::uint32_t kind = 0; kind < kRockKinds; ++kind) {
        items.push_back(static_cast<std::uint16_t>(kFirstRock + kind));
    }
    for (const WallStyle& style : kWallStyles) {
        items.insert(items.end(), {style.corner, style.alongRow, style.alongColumn});
    }
    for (std::uint16_t variant = 0; variant < 4; ++variant) {
        items.push_back(static_cast<std::uint16_t>(kFirstFloor + variant));
    }
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace kestrel
