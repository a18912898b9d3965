/*
 * Reads ZIP packages with bounds on how much they may inflate, and writes new ones either in
 * memory or through a temporary file. A ZipReader owns one open archive and keeps a running total
 * of the bytes it has inflated, so every read() counts against one package-wide ceiling. A
 * ZipWriter only records entries until finish(): fresh bytes, borrowed views, or entries copied as
 * stored from a ZipReader. finish() then builds the whole archive in one pass and answers its
 * bytes, so every reader and view an entry points at must still be alive when it is called.
 */
#include "zip_package.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace x2t {
namespace {

// libzip's own default is its slowest level; level 6 is as small within a few percent at a
// third of the time, which matters because every save writes a package.
constexpr zip_uint32_t kDeflateLevel = 6;
// From this much entry data on, a package is put together in a temporary file (see finish()).
constexpr std::size_t kFileBackedBytes = 8u << 20;

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
// Pairs zip_error_init with zip_error_fini, so the error's message is released on every return
// path, the early failures included.
struct ErrorFini {
    zip_error_t error;
    ErrorFini() { zip_error_init(&error); }
    ~ErrorFini() { zip_error_fini(&error); }
};

}  // namespace

// Accepts "PK" followed by 3,4 (a local file header, the usual start of a ZIP) or by 5,6 (an
// end-of-central-directory record, which is all an empty archive holds); fewer than four bytes are
// never a ZIP.
bool looks_like_zip(std::string_view head) {
    return head.size() >= 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        ErrorFini err;
        zip_error_init_with_code(&err.error, code);
        return fail(quoted(path) + " is not a readable ZIP package (" + zip_error_strerror(&err.error) + ")");
    }
    return ZipReader(archive);
}

// The buffer source is created without taking ownership of the bytes, which is why they must
// outlive the reader; if opening fails, the source still belongs to us and is freed here.
Result<ZipReader> ZipReader::open_bytes(std::string_view bytes) {
    ErrorFini err;
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err.error);
    if (!source) return fail(std::string("the kept package cannot be read: ") + zip_error_strerror(&err.error));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err.error);
    if (!archive) {
        zip_source_free(source);
        return fail(std::string("the kept package is not a readable ZIP: ") + zip_error_strerror(&err.error));
    }
    return ZipReader(archive);
}

// Matching ignores case, so "Word/Document.xml" finds "word/document.xml"; with two names that
// differ only in case, which one is found is up to libzip.
bool ZipReader::contains(std::string_view name) const {
    std::string key(name);
    return zip_name_locate(m_zip.get(), key.c_str(), ZIP_FL_NOCASE) >= 0;
}

// The part is located without regard to case, then checked against its header size, then inflated
// chunk by chunk with the same checks repeated on the real bytes. m_inflated grows with every
// successful chunk and never shrinks, so reading the same part twice counts it twice against
// kMaxPackageBytes.
Result<std::string> ZipReader::read(std::string_view name, std::uint64_t limit) const {
    std::string key(name);
    zip_int64_t index = zip_name_locate(m_zip.get(), key.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return fail("package part '" + key + "' is missing");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail("package part '" + key + "' cannot be examined");
    auto too_large = [&] {
        return fail("package part '" + key + "' inflates to more than " + std::to_string(limit >> 20) +
                    " MB, more than the converter reads");
    };
    auto package_too_large = [&] {
        return fail("the package inflates to more than " + std::to_string(kMaxPackageBytes >> 20) +
                    " MB, more than the converter reads");
    };
    auto larger_than_header = [&] {
        return fail("package part '" + key + "' is damaged: it is larger than its header says");
    };
    // Both refusals here rest on the header's claim and cost nothing to check; the loop below
    // repeats them on the actual bytes, since the header may understate the size.
    if (st.size > limit) return too_large();
    if (m_inflated + st.size > kMaxPackageBytes) return package_too_large();
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) return fail("package part '" + key + "' cannot be opened: " + zip_strerror(m_zip.get()));
    std::string data;
    // The header's size only sizes the first allocation; the data decides how much there is.
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, 64u << 20)));
    // A 64 KiB stack buffer bounds each step, so a bomb is caught after at most one chunk beyond
    // the header's size or the package ceiling.
    char chunk[65536];
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) return fail("package part '" + key + "' is damaged: " + zip_file_strerror(file.get()));
        if (n == 0) break;
        // A part that inflates past its header's size is damaged or a bomb; stop at once.
        if (data.size() + static_cast<std::uint64_t>(n) > st.size) return larger_than_header();
        if (m_inflated + static_cast<std::uint64_t>(n) > kMaxPackageBytes) return package_too_large();
        m_inflated += static_cast<std::uint64_t>(n);
        data.append(chunk, static_cast<std::size_t>(n));
    }
    // A part that stops short of its header's size is refused as well: the header must match the
    // data exactly in both directions.
    if (data.size() < st.size) return fail("package part '" + key + "' is truncated");
    return data;
}

// Segments are checked one by one: "a/b.xml" passes; "/a", "a/", "a//b", "a/./b" and "a/../b"
// fail. Because the name never ends with '/', the final segment ends at size() and start becomes
// size()+1, which ends the loop.
bool is_safe_part_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    // Backslashes are refused because some unpackers take them as folder separators, which would
    // slip a ".." past the segment check above.
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

std::vector<std::string> ZipReader::names() const {
    std::vector<std::string> out;
    zip_int64_t count = zip_get_num_entries(m_zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // An unreadable name stays as an empty place, so positions remain the archive's indices.
        const char* name = zip_get_name(m_zip.get(), static_cast<zip_uint64_t>(i), 0);
        out.emplace_back(name ? name : "");
    }
    return out;
}

void ZipWriter::add(std::string name, std::string data, Compression compression) {
    m_entries.push_back({std::move(name), std::move(data), compression});
}

// Only the reader and index are kept; the reader's archive is read in finish(), not here.
void ZipWriter::copy(const ZipReader& from, std::int64_t index, std::string name) {
    m_entries.push_back({std::move(name), {}, Compression::Deflate, &from, index});
}

void ZipWriter::add_view(std::string name, std::string_view data, Compression compression) {
    m_entries.push_back({std::move(name), {}, compression, nullptr, -1, data});
}

// Totals the bytes of fresh and viewed entries (copied entries count as zero) to choose between a
// temporary file and a memory buffer. For example, 8,388,608 bytes of pictures or more go through
// a file; one byte less stays in memory.
Result<std::string> ZipWriter::finish() const {
    std::size_t held = 0;
    for (const Entry& entry : m_entries) held += entry.view.data() ? entry.view.size() : entry.data.size();
    // A package of large pictures is put together in a temporary file, not in a buffer that grows
    // by doubling and is then copied out: only the finished bytes are held, once, beside the
    // pictures the entries point at. Small packages stay in memory, where it is quicker.
    ErrorFini err;
    std::unique_ptr<zip_source_t, SourceFree> buffer;
    std::string temp;
    // Deletes the temporary file on every return from here on, success or failure; it holds a
    // reference to temp, so it sees the path once one is assigned.
    struct Remove {
        const std::string& path;
        ~Remove() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    } remove{temp};
    zip_t* archive = nullptr;
    if (held >= kFileBackedBytes) {
        std::error_code ec;
        // mkstemp replaces the trailing XXXXXX with a unique suffix and creates the file, so two
        // conversions at once never share a file; the descriptor is closed at once because libzip
        // opens the path itself.
        std::string name = (std::filesystem::temp_directory_path(ec) / "x2t-package-XXXXXX").string();
        int fd = ::mkstemp(name.data());
        if (fd < 0) return fail(std::string("cannot create a package: ") + std::strerror(errno));
        ::close(fd);
        temp = std::move(name);
        int code = 0;
        archive = zip_open(temp.c_str(), ZIP_TRUNCATE, &code);
        if (!archive) zip_error_init_with_code(&err.error, code);
    } else {
        buffer.reset(zip_source_buffer_create(nullptr, 0, 0, &err.error));
        if (!buffer) return fail(std::string("cannot create a package: ") + zip_error_strerror(&err.error));
        archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &err.error);
        // The archive takes a reference of its own; ours keeps the bytes readable after zip_close.
        if (archive) zip_source_keep(buffer.get());
    }
    if (!archive) return fail(std::string("cannot create a package: ") + zip_error_strerror(&err.error));
    // Throws away the unfinished archive without writing it, then fails with the reason.
    auto abandon = [&](std::string reason) {
        zip_discard(archive);
        return fail("cannot create a package: " + reason);
    };
    for (const Entry& entry : m_entries) {
        // An entry copied from another archive takes its compressed bytes straight from that
        // reader.
        if (entry.from) {
            zip_t* from = entry.from->m_zip.get();
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(from, static_cast<zip_uint64_t>(entry.index), 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_METHOD))
                return abandon(zip_strerror(from));
            // The compressed bytes travel as they are: no inflating, no recompressing.
            zip_source_t* source = zip_source_zip(archive, from, static_cast<zip_uint64_t>(entry.index), ZIP_FL_COMPRESSED, 0, -1);
            if (!source) return abandon(zip_strerror(archive));
            // ZIP_FL_OVERWRITE makes a later entry with an existing name replace the earlier one
            // instead of failing.
            zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0) {
                zip_source_free(source);
                return abandon(zip_strerror(archive));
            }
            // Recording the source's own method is what lets the already-compressed bytes be
            // stored unchanged; the level argument 0 leaves libzip's default for that method.
            if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), st.comp_method, 0) != 0)
                return abandon(zip_strerror(archive));
            continue;
        }
        std::string_view data = entry.view.data() ? entry.view : std::string_view(entry.data);
        // The archive borrows these bytes without freeing them; they stay valid until zip_close
        // below, because m_entries and any viewed data outlive this call.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!source) return abandon(zip_strerror(archive));
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return abandon(zip_strerror(archive));
        }
        zip_int32_t method = entry.compression == Compression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, kDeflateLevel) != 0)
            return abandon(zip_strerror(archive));
    }
    // zip_close is where the compressing and writing actually happen; if it fails, the archive is
    // still open and is discarded.
    if (zip_close(archive) != 0) return abandon(zip_strerror(archive));

    std::string bytes;
    // File-backed case: the finished archive is read back whole, sized from the file; the
    // temporary file is then removed by Remove.
    if (!temp.empty()) {
        std::error_code ec;
        auto size = std::filesystem::file_size(temp, ec);
        std::ifstream in(temp, std::ios::binary);
        if (ec || !in) return fail("cannot read the new package back");
        bytes.resize(static_cast<std::size_t>(size));
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return fail("cannot read the new package back");
        return bytes;
    }
    // In-memory case: the buffer source still holds the written archive thanks to the kept
    // reference, and is opened again for reading.
    zip_source_t* src = buffer.get();
    if (zip_source_open(src) != 0) return fail("cannot read the new package back");
    // Sized once: a package of large pictures is not copied over and over while it grows.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) bytes.reserve(static_cast<std::size_t>(st.size));
    char chunk[65536];
    for (;;) {
        zip_int64_t n = zip_source_read(src, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(src);
            return fail("cannot read the new package back");
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(src);
    return bytes;
}

}  // namespace x2t
