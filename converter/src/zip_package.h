#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "common.h"
#include "read_limits.h"

namespace x2t {

// Read access to a ZIP archive. Entry names are matched without regard to letter case, as the
// package format asks.
//
// The sizes in a ZIP's headers are claims of whoever wrote it: a part is inflated in bounded
// chunks and refused once it passes `limit` or the archive's total passes kMaxPackageBytes,
// whatever its header says, so a ZIP bomb costs no more than the bounds.
class ZipReader {
public:
    static Result<ZipReader> open(const std::filesystem::path& path);
    // Reads an archive held in memory; `bytes` must outlive the reader.
    static Result<ZipReader> open_bytes(std::string_view bytes);

    bool contains(std::string_view name) const;
    Result<std::string> read(std::string_view name, std::uint64_t limit = kMaxPartBytes) const;
    // Entry names by archive index; an entry whose name cannot be read is an empty name.
    std::vector<std::string> names() const;

private:
    friend class ZipWriter;
    struct Discard {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    explicit ZipReader(zip_t* archive) : m_zip(archive) {}
    std::unique_ptr<zip_t, Discard> m_zip;
    mutable std::uint64_t m_inflated = 0;
};

// True for a part name that stays inside the package when unpacked: relative, no "." or ".."
// segment, no backslash, no empty segment and no control character.
bool is_safe_part_name(std::string_view name);

enum class Compression { Deflate, Store };

// Builds an archive in memory; entries are written in the order they were added.
class ZipWriter {
public:
    void add(std::string name, std::string data, Compression compression = Compression::Deflate);
    // Adds entry `index` of `from` exactly as stored there (same compressed bytes and method), under
    // `name`. `from` must outlive finish().
    void copy(const ZipReader& from, std::int64_t index, std::string name);
    // Adds bytes owned elsewhere (large pictures are not copied); they must outlive finish().
    void add_view(std::string name, std::string_view data, Compression compression = Compression::Deflate);
    Result<std::string> finish() const;

private:
    struct Entry {
        std::string name;
        std::string data;
        Compression compression;
        const ZipReader* from = nullptr;  // copied as stored from this archive
        std::int64_t index = -1;
        std::string_view view;  // data owned elsewhere, when set
    };
    std::vector<Entry> m_entries;
};

bool looks_like_zip(std::string_view head);

}  // namespace x2t
