#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vz::tools {

struct PackedEntry {
    std::string key;
    std::uint64_t offset;
    std::uint64_t compressed_size;
    std::uint64_t size;
};

struct PackedAssets {
    std::vector<unsigned char> blob;
    std::vector<PackedEntry> index; // sorted by key
};

// Compresses every file below root with Brotli, keyed by "/" + its path relative to root.
PackedAssets pack_folder(std::filesystem::path const& root);

// Writes the blob, a C++ source with the sorted index and an assembler file that links the blob in.
void write_packed(PackedAssets const& packed, std::filesystem::path const& out_dir);

} // namespace vz::tools
