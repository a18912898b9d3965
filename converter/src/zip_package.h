#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "common.h"

namespace x2t {

// Read access to a ZIP archive. Entry names are matched without regard to letter case, as the
// package format asks.
class ZipReader {
public:
    static Result<ZipReader> open(const std::filesystem::path& path);

    bool contains(std::string_view name) const;
    Result<std::string> read(std::string_view name, std::uint64_t limit = kMaxInputBytes) const;
    std::vector<std::string> names() const;

private:
    struct Discard {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    explicit ZipReader(zip_t* archive) : m_zip(archive) {}
    std::unique_ptr<zip_t, Discard> m_zip;
};

enum class Compression { Deflate, Store };

// Builds an archive in memory; entries are written in the order they were added.
class ZipWriter {
public:
    void add(std::string name, std::string data, Compression compression = Compression::Deflate);
    Result<std::string> finish() const;

private:
    struct Entry {
        std::string name;
        std::string data;
        Compression compression;
    };
    std::vector<Entry> m_entries;
};

bool looks_like_zip(std::string_view head);

}  // namespace x2t
