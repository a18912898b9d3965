/*
 * Shared helpers: ASCII case folding and extension checks, locale-independent number formatting
 * and parsing, size-limited whole-file reading, atomic file writing and base64. Failures come back
 * as Result texts naming the path, ready to print. write_file_atomic writes a hidden temporary
 * beside the target and renames it into place, with UniqueFd closing the descriptor on every exit.
 */
#include "common.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace x2t {

// Only A-Z change; bytes of UTF-8 sequences pass through, so non-ASCII letters keep their case.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // Sizes are compared first, so strings of different length are rejected without building
    // lower-cased copies.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::string extension_lower(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return ascii_lower(ext);
}

std::string format_number(double value) {
    if (!std::isfinite(value)) return "0";
    // Whole numbers below 1e15 in magnitude print as integers, so 3.0 gives "3"; other values use
    // to_chars's shortest round-trip form, e.g. 0.1 gives "0.1".
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc{}) return "0";
    return std::string(buf, end);
}

double round_points(double value) {
    if (!std::isfinite(value)) return 0;
    // Rounds to hundredths: 10.126 becomes 1012.6, rounds to 1013, and returns 10.13; NaN and
    // infinities give 0.
    return std::round(value * 100.0) / 100.0;
}

bool parse_number(std::string_view text, double& out) {
    if (text.empty()) return false;
    // from_chars rejects a leading '+', so one is stripped here: "+1.5" parses while "++1.5" still
    // fails.
    if (text.front() == '+') text.remove_prefix(1);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars ignores the locale; end == last rejects trailing text such as "1.5pt", and an
    // out-of-range value like "1e400" fails through ec.
    auto [end, ec] = std::from_chars(first, last, out, std::chars_format::general);
    return ec == std::errc{} && end == last && std::isfinite(out);
}

bool parse_int(std::string_view text, long long& out) {
    if (text.empty()) return false;
    if (text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t limit) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return fail(quoted(path) + " does not exist");
    if (!std::filesystem::is_regular_file(status)) return fail(quoted(path) + " is not a regular file");
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail("cannot read " + quoted(path) + ": " + ec.message());
    // The size is checked before the buffer is allocated, so an oversized file is refused without
    // being read.
    if (size > limit) return fail(quoted(path) + " is too large (" + std::to_string(size) + " bytes)");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + quoted(path) + ": " + std::strerror(errno));
    std::string data(size, '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    // A short read, such as a file that shrank after its size was taken, fails instead of
    // returning zero-padded data.
    if (static_cast<std::uint64_t>(in.gcount()) != size) return fail("cannot read " + quoted(path));
    return data;
}

namespace {

// Owns a descriptor and closes it on every path out.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    // Returns close's result so a caller can report a failed close; the descriptor is cleared
    // either way, so the destructor never closes it twice.
    int reset() {
        int rc = 0;
        if (m_fd >= 0) rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = path.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) return fail("cannot create folder " + quoted(parent) + ": " + ec.message());
    }
    // The temporary lives in the target's folder so the rename stays on one filesystem, and the
    // process id keeps concurrent runs apart.
    fs::path temp = parent / ("." + path.filename().string() + ".x2t-" + std::to_string(::getpid()) + ".tmp");
    {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) return fail("cannot write " + quoted(path) + ": " + std::strerror(errno));
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                // A write interrupted by a signal is retried; partial writes advance done and loop
                // until every byte is out.
                if (errno == EINTR) continue;
                int err = errno;
                fd.reset();
                fs::remove(temp, ec);
                return fail("cannot write " + quoted(path) + ": " + std::strerror(err));
            }
            done += static_cast<std::size_t>(n);
        }
        // Close is checked because some write errors surface only there; the temporary is removed
        // on failure.
        if (fd.reset() != 0) {
            int err = errno;
            fs::remove(temp, ec);
            return fail("cannot write " + quoted(path) + ": " + std::strerror(err));
        }
    }
    // rename replaces an existing target in one step, so readers see either the old file or the
    // complete new one.
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail("cannot write " + quoted(path) + ": " + ec.message());
    }
    return {};
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each full 3-byte group becomes four 6-bit digits.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two digits and "==", two give three digits and "=": "ab" encodes as
    // "YWI=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned value = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z') digit = c - 'A';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9') digit = c - '0' + 52;
        else if (c == '+') digit = 62;
        else if (c == '/') digit = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else return std::nullopt;
        // Padding is only counted, and a digit after any '=' is rejected.
        if (padding) return std::nullopt;  // nothing may follow the padding
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // Each digit adds 6 bits; whenever 8 or more are held the top byte is emitted, so four
        // digits yield three bytes.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    // Six or more leftover bits mean a lone final digit that cannot form a byte; more than two '='
    // is refused too.
    if (padding > 2 || bits >= 6) return std::nullopt;
    return out;
}

}  // namespace x2t
