#pragma once

// A table that replaces land tiles and item graphics as they are copied, read
// from a plain text file, one rule a line:
//
//   land 0x1234 -> 0x0003          # one land tile
//   item 0x4000 -> 0x0001          # one item graphic
//   item 0x4000-0x40FF -> 0x0001   # a range of them
//
// Numbers are hexadecimal with 0x, or decimal, 0 to 0xFFFF; '#' starts a
// comment; blank lines are ignored. Every id is replaced at most once: the
// target of a rule is not looked up again.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrel {

class ClientTiles;

// A remap table that cannot be used; what() names the file, the line and the
// reason ("remap.txt:3: ...").
class TileRemapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kTileIdCount = 0x10000;

class TileRemap {
public:
    // The rules of text, read as the file fileName (for messages). With
    // client, a rule whose target the client lacks (TileLack other than None)
    // is refused. Throws TileRemapError for a malformed line, an unknown word
    // (anything but land and item), a number out of range, a range whose end
    // comes before its start, an id given a rule twice, a cycle of rules
    // (an id led back to itself, a rule to itself included) and a target the
    // client lacks.
    static TileRemap Parse(std::string_view text, const std::string& fileName,
                           const ClientTiles* client);
    // The file at path, read whole. Throws TileRemapError also when it cannot
    // be read.
    static TileRemap Read(const std::string& path, const ClientTiles* client);

    // The replacement of every land tile / item graphic (itself when no rule
    // names it): tables of kTileIdCount entries.
    const std::uint16_t* LandIds() const { return land->data(); }
    const std::uint16_t* ItemIds() const { return items->data(); }
    std::uint16_t Land(std::uint16_t id) const { return (*land)[id]; }
    std::uint16_t Item(std::uint16_t id) const { return (*items)[id]; }
    int Rules() const { return rules; }

    // The same table keeping only the rules for ids the client lacks.
    TileRemap OnlyWhereLacking(const ClientTiles& client) const;

private:
    using Table = std::array<std::uint16_t, kTileIdCount>;
    TileRemap();
    std::shared_ptr<Table> land;
    std::shared_ptr<Table> items;
    int rules = 0;
};

}  // namespace kestrel
