#pragma once

// Which graphics of a client have art: artidx.mul with art.mul, or
// artLegacyMUL.uop. The index has an entry for every graphic: land tile n at
// entry n, item graphic n at entry kArtItemBase + n.
//
//   artidx.mul entry, 12 bytes: i32 offset into art.mul, i32 length, u32 extra
//   (offset -1 or length 0 or -1: no art)
//   artLegacyMUL.uop: entry "build/artlegacymul/%08u.tga" for index entry n

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr std::uint32_t kArtIndexEntryBytes = 12;
inline constexpr std::uint32_t kArtItemBase = 0x4000;
// The item graphics an artLegacyMUL.uop is looked at for when no tiledata
// tells how many there are.
inline constexpr std::uint32_t kArtUopItems = 0x10000;

class ArtIndex {
public:
    // Reads artidx.mul at indexPath and checks each entry against the length
    // of art.mul at dataPath: an entry whose bytes do not lie inside it has no
    // art. Throws FileException when a file cannot be read.
    static ArtIndex ReadMul(const std::string& indexPath, const std::string& dataPath);
    // Reads the table of artLegacyMUL.uop at path: entry n has art when the
    // file has an entry of its name with stored bytes. Throws ClientFileError
    // for a damaged table, FileException when the file cannot be read.
    static ArtIndex ReadUop(const std::string& path, std::uint32_t entries);

    // The index entries the file holds.
    std::uint32_t Entries() const { return static_cast<std::uint32_t>(present.size()); }
    // Whether index entry n has art (false past the end).
    bool Has(std::uint32_t entry) const { return entry < present.size() && present[entry]; }
    bool LandHas(std::uint32_t id) const { return id < kArtItemBase && Has(id); }
    bool ItemHas(std::uint32_t id) const { return Has(kArtItemBase + id); }

    // The ones among the first count land tiles / items that have art.
    std::uint32_t LandWithArt(std::uint32_t count) const;
    std::uint32_t ItemsWithArt(std::uint32_t count) const;

private:
    std::vector<bool> present;
};

// The name of the .uop entry of art index entry n.
std::string UopArtEntryName(std::uint32_t entry);

}  // namespace kestrel
