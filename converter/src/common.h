#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace x2t {

// Errors are one-line texts: the program prints them as its reason on standard error.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string reason) { return std::unexpected(std::move(reason)); }

// Upper limit for any single file or package part we read into memory.
inline constexpr std::uint64_t kMaxInputBytes = 1ull << 30;

std::string ascii_lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool starts_with_nocase(std::string_view text, std::string_view prefix);

// Lower-case extension without the dot ("" when there is none).
std::string extension_lower(const std::filesystem::path& path);

// Shortest decimal text that reads back as the same double; integers have no fraction.
std::string format_number(double value);
// Lengths in the model are kept to hundredths of a point.
double round_points(double value);
// Parses a decimal number; false on anything else (leading/trailing junk, empty, inf/nan).
bool parse_number(std::string_view text, double& out);
bool parse_int(std::string_view text, long long& out);

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t limit = kMaxInputBytes);

// Writes through a sibling temporary file renamed over the target, so that a failed run never
// leaves a partly written file under the target's name.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

std::string base64_encode(std::string_view bytes);
// Standard base64 with optional padding; nullopt for any other character.
std::optional<std::string> base64_decode(std::string_view text);

// Quotes a path for an error text.
std::string quoted(const std::filesystem::path& path);

}  // namespace x2t
