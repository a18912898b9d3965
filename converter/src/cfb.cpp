/*
 * Reads the directory of an OLE compound file and returns its entry names. The header gives the
 * sector size and the allocation table's sector numbers; compound_file_entries gathers those,
 * builds the table of next-sector links, and follows the directory's chain through it. Sector
 * lookups are bounded by the file's size and both chain walks by a hop limit or a visited set, so
 * damaged input yields an error text.
 */
#include "cfb.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace x2t {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Values above this are markers rather than sector numbers; kEndOfChain is one of them.
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;

// Reads a little-endian 32-bit value; past the end it returns kEndOfChain, so truncated data ends
// the chain being followed.
std::uint32_t u32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) return kEndOfChain;
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Reads a little-endian 16-bit value, or 0 past the end.
std::uint16_t u16(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::string damaged(const char* what) { return std::string("the compound file is damaged: ") + what; }

}  // namespace

bool looks_like_compound_file(std::string_view head) {
    return head.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

Result<std::vector<std::string>> compound_file_entries(std::string_view bytes) {
    if (bytes.size() < 512 || !looks_like_compound_file(bytes)) return fail(damaged("no header"));
    // The sector size is a power of two stored at 0x1E: 9 means 512-byte and 12 means 4096-byte
    // sectors; other values are rejected.
    unsigned shift = u16(bytes, 0x1E);
    if (shift != 9 && shift != 12) return fail(damaged("unknown sector size"));
    const std::size_t sector_size = std::size_t{1} << shift;
    const std::size_t sector_count = bytes.size() / sector_size;  // the header takes the first one
    auto sector = [&](std::uint32_t index) -> std::string_view {
        // Sector n starts at (n + 1) * sector_size because the header fills the first sector: with
        // 512-byte sectors, sector 0 starts at byte 512. Marker values and sectors reaching past
        // the end give an empty view.
        std::size_t at = (static_cast<std::size_t>(index) + 1) * sector_size;
        if (index > kMaxRegular || at + sector_size > bytes.size()) return {};
        return bytes.substr(at, sector_size);
    };

    // The allocation table's sectors: 109 in the header, the rest in a chain of list sectors.
    std::vector<std::uint32_t> fat_sectors;
    // The header holds 109 table-sector numbers from 0x4C; unused slots hold markers and are
    // skipped.
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
        std::uint32_t s = u32(bytes, 0x4C + 4 * i);
        if (s <= kMaxRegular) fat_sectors.push_back(s);
    }
    std::uint32_t difat = u32(bytes, 0x44);
    // The continuation list starts at the sector named at 0x44; each list sector holds sector_size
    // / 4 - 1 numbers (127 for 512-byte sectors) and its last four bytes name the next. A
    // loop-free list cannot take more hops than the file has sectors.
    for (std::size_t hops = 0; difat <= kMaxRegular; ++hops) {
        if (hops > sector_count) return fail(damaged("the sector list loops"));
        auto list = sector(difat);
        if (list.empty()) return fail(damaged("a sector list is outside the file"));
        for (std::size_t i = 0; i + 1 < sector_size / 4; ++i) {
            std::uint32_t s = u32(list, 4 * i);
            if (s <= kMaxRegular) fat_sectors.push_back(s);
        }
        difat = u32(list, sector_size - 4);
    }
    std::vector<std::uint32_t> fat;
    fat.reserve(std::min(fat_sectors.size() * sector_size / 4, sector_count + 1));
    for (std::uint32_t s : fat_sectors) {
        auto table = sector(s);
        if (table.empty()) return fail(damaged("the allocation table is outside the file"));
        for (std::size_t i = 0; i < sector_size / 4; ++i) fat.push_back(u32(table, 4 * i));
        if (fat.size() > sector_count + sector_size) break;  // more entries than the file has sectors
    }

    std::vector<std::string> names;
    std::set<std::uint32_t> seen;
    // The directory's first sector is named at 0x30; seen rejects a chain revisiting a sector, and
    // s >= fat.size() a link the table does not cover.
    for (std::uint32_t s = u32(bytes, 0x30); s != kEndOfChain;) {
        if (s > kMaxRegular || s >= fat.size() || !seen.insert(s).second)
            return fail(damaged("the directory chain is broken"));
        auto entries = sector(s);
        if (entries.empty()) return fail(damaged("the directory is outside the file"));
        // Each sector holds sector_size / 128 entries: 4 for 512-byte sectors, 32 for 4096-byte
        // ones.
        for (std::size_t at = 0; at + kDirectoryEntrySize <= entries.size(); at += kDirectoryEntrySize) {
            auto entry = entries.substr(at, kDirectoryEntrySize);
            // Byte 0x42 is the entry type, 0 marking an unused slot; 0x40 holds the name's length
            // in bytes, capped at the 64-byte name field.
            unsigned type = static_cast<unsigned char>(entry[0x42]);
            std::size_t length = std::min<std::size_t>(u16(entry, 0x40), 64);
            if (type == 0 || length < 2) continue;
            std::string name;
            for (std::size_t i = 0; i + 2 < length + 1 && i + 1 < 64; i += 2) {
                // Names are UTF-16LE code units; a zero unit ends the name early.
                std::uint16_t unit = u16(entry, i);
                if (unit == 0) break;
                // Stream names that matter here are ASCII; others only need to stay distinct.
                name += unit < 0x80 ? static_cast<char>(unit) : '?';
            }
            names.push_back(std::move(name));
        }
        // The allocation table maps each sector to the next one in its chain.
        s = fat[s];
    }
    return names;
}

}  // namespace x2t
