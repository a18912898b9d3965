#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace vz {

using std::filesystem::path;

inline constexpr std::uint32_t kFormatEditorBin = 8192;
inline constexpr std::uint32_t kFormatPdf = 513;

// The converter's format code of a path's extension, compared case-sensitively; 0 for others.
std::uint32_t format_code_for(path const& file);

struct TextOptions {
    std::uint32_t encoding;
    std::optional<std::uint32_t> delimiter;
};

struct ConversionRequest {
    path source;
    path target;
    std::uint32_t target_format = 0;
    path working_folder;
    std::optional<TextOptions> text_options;
    // The file the user asked for, when target is a hidden copy that replaces it afterwards; the
    // log names this one.
    path shown_target;
};

// Where the converter and its companions live, below the application's resource folder.
struct ConverterFolders {
    path converter;  // <resources>/binaries
    path fonts;      // <resources>/binaries/fonts
    path editors;    // <resources>/editors
    path dictionaries;

    static ConverterFolders from_resources(path const& resources);
};

std::string xml_escape(std::string_view text);

// Drops the extended-length prefix \\?\ (and turns \\?\UNC\ into \\).
path simplify_path(path const& file);

enum class ExecutableNaming { Linux, Windows };
#ifdef _WIN32
inline constexpr ExecutableNaming kExecutableNaming = ExecutableNaming::Windows;
#else
inline constexpr ExecutableNaming kExecutableNaming = ExecutableNaming::Linux;
#endif

// x2t or x2t-<anything> (x2t.exe or x2t-<anything>.exe on Windows), the first in listing order.
Result<path> find_converter(path const& folder, ExecutableNaming naming = kExecutableNaming);

Result<void> write_file_with_folders(path const& file, std::string_view bytes);
Result<void> copy_file(path const& from, path const& to);

// The parameter file texts, byte for byte.
std::string ordinary_parameters(ConversionRequest const& request);
std::string pdf_parameters(path const& source, path const& target, path const& font_folder, path const& all_fonts);

// "x2t_params_<label>_<pid>_<counter>.xml"; the counter is shared by every run of the process.
std::string next_parameter_file_name(std::string_view label);

std::string_view doct_renderer_config();

inline constexpr std::string_view kRendererFiles[] = {
    "sdkjs/common/Native/native.js",
    "sdkjs/common/Native/jquery_native.js",
    "sdkjs/common/libfont/engine/fonts_native.js",
    "sdkjs/word/sdk-all-min.js",
    "sdkjs/word/sdk-all.js",
    "sdkjs/cell/sdk-all-min.js",
    "sdkjs/cell/sdk-all.js",
    "sdkjs/slide/sdk-all-min.js",
    "sdkjs/slide/sdk-all.js",
    "web-apps/vendor/xregexp/xregexp-all-min.js",
};

// The first renderer file that is missing or empty, or nothing when all are there.
std::optional<path> missing_renderer_file(path const& editors_folder);

class FontCache;

// A converter that hangs on a hostile file must not keep the window waiting for ever.
inline constexpr std::chrono::milliseconds kDefaultConversionTimeLimit = std::chrono::minutes(5);

// Everything a run needs to know about this installation.
struct ConverterSetup {
    path resource_folder;
    FontCache* font_cache = nullptr; // PDF runs make sure the cache is ready first
    std::chrono::milliseconds time_limit = kDefaultConversionTimeLimit;
    // Where PDF runs work when the resource folder is read-only (see resource_mirror.h).
    path mirror_folder;
};

// "The conversion took longer than 5 minutes and was stopped" (seconds below a minute).
std::string conversion_timeout_text(std::chrono::milliseconds limit);

// The limit from the environment variable VELORA_ZEDI_CONVERSION_TIME_LIMIT (whole seconds,
// at least 1); the default when it is unset or not such a number.
std::chrono::milliseconds conversion_time_limit_from(char const* setting);

// One converter run. Blocks until the converter has ended or its time limit has passed (the run
// is then killed); the calling worker waits with it.
Result<void> convert(ConversionRequest const& request, ConverterSetup const& setup);

} // namespace vz
