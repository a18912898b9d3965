/*
 * Drives the x2t converter through XML parameter files. For ordinary formats, convert writes a
 * parameter file into the working folder naming source, target, target format and, for text,
 * encoding and delimiter. It then finds the x2t executable in the converter folder, runs it under
 * a time limit and removes the parameter file. PDF export first has the font cache prepared and
 * picks a resource folder, which may be a mirror. It copies the font data and writes
 * DoctRenderer.config beside the converter, then runs x2t with embedded-font parameters. Failures
 * come back as Result errors built from the exit code and standard error, and successful runs log
 * the converter's "warning:" lines.
 */
#include "x2t_task.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <unistd.h>

#include "converter.h"
#include "log.h"
#include "process.h"
#include "resource_mirror.h"
#include "text.h"
#include "utf8.h"

namespace vz {

namespace fs = std::filesystem;

// The match is case-sensitive on the extension without its dot: "a.docx" gives 65, "a.DOCX" and
// "a.tar.gz" give 0, and a name without an extension gives 0.
std::uint32_t format_code_for(path const& file)
{
    static constexpr std::pair<std::string_view, std::uint32_t> kCodes[] = {
        { "docx", 65 }, { "doc", 66 }, { "odt", 67 }, { "rtf", 68 }, { "txt", 69 }, { "pptx", 129 }, { "ppt", 130 },
        { "odp", 131 }, { "xlsx", 257 }, { "xls", 258 }, { "ods", 259 }, { "csv", 260 }, { "pdf", 513 },
    };
    auto extension = file.extension().string();
    if (extension.empty())
        return 0;
    std::string_view bare = std::string_view(extension).substr(1);
    for (auto const& [name, code] : kCodes) {
        if (name == bare)
            return code;
    }
    return 0;
}

ConverterFolders ConverterFolders::from_resources(path const& resources)
{
    auto converter = resources / "binaries";
    // The parent of resources / "binaries" is resources itself, which is empty only for an empty
    // resources path; then editors falls back to "binaries".
    auto parent = converter.parent_path();
    return {
        .converter = converter,
        .fonts = converter / "fonts",
        .editors = parent.empty() ? converter : parent / "editors",
        .dictionaries = resources / "dictionaries",
    };
}

// Only &, < and > are escaped, because both parameter builders place these values in element
// content, never in attributes.
std::string xml_escape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Removes the extended-length prefix: \\?\C:\docs becomes C:\docs, and \\?\UNC\server\share (with
// "UNC" in any case) becomes \\server\share; any other path is returned unchanged.
path simplify_path(path const& file)
{
    auto text = file.string();
    if (!text.starts_with(R"(\\?\)"))
        return file;
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The size check keeps index 5 in range before the drive letter and colon are tested.
    if (text.size() >= 6 && is_letter(text[4]) && text[5] == ':')
        return text.substr(4);
    if (text.size() >= 8) {
        std::string unc = text.substr(4, 4);
        std::ranges::transform(unc, unc.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (unc == R"(UNC\)")
            return R"(\\)" + text.substr(8);
    }
    return file;
}

// Returns the first matching entry in directory order, which the filesystem decides, so with both
// x2t and x2t-foo present either may be chosen. A folder that cannot be opened sets error, yields
// no entries and ends in "not found".
Result<path> find_converter(path const& folder, ExecutableNaming naming)
{
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        bool match = naming == ExecutableNaming::Windows ? (name == "x2t.exe" || (name.starts_with("x2t-") && name.ends_with(".exe")))
                                                         : (name == "x2t" || name.starts_with("x2t-"));
        if (match)
            return entry.path();
    }
    return fail("x2t executable not found");
}

Result<void> write_file_with_folders(path const& file, std::string_view bytes)
{
    std::error_code error;
    if (file.has_parent_path()) {
        // Parent folders are created first so that the parameter and config files can go into
        // folders that do not exist yet.
        fs::create_directories(file.parent_path(), error);
        if (error)
            return fail(fmt::format("Failed to create directory {}: {}", file.parent_path().string(), error.message()));
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out || !out.flush())
        return fail(fmt::format("Failed to write file {}: {}", file.string(), std::strerror(errno)));
    return {};
}

Result<void> copy_file(path const& from, path const& to)
{
    std::error_code error;
    // A source that is not a regular file, such as a folder, fails here with a read error. When no
    // error code was set, ENOENT's message becomes the reason.
    if (!fs::is_regular_file(from, error)) {
        auto reason = error ? error.message() : std::string(std::strerror(ENOENT));
        return fail(fmt::format("Failed to read source file {}: {}", from.string(), reason));
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error)
        return fail(fmt::format("Failed to copy {} to {}: {}", from.string(), to.string(), error.message()));
    return {};
}

namespace {

// Shared opening of both parameter files; each builder appends its own elements and the closing
// root tag.
constexpr std::string_view kXmlHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                        "<TaskQueueDataConvert xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                                        "                      xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n";

std::string forward_slashes(std::string text)
{
    std::ranges::replace(text, '\\', '/');
    return text;
}

// Falls back to the path as given when it cannot be resolved, for example when it does not exist
// yet.
std::string canonical_text(path const& file)
{
    std::error_code error;
    auto canonical = fs::canonical(file, error);
    return (error ? file : canonical).string();
}

} // namespace

// Paths are written with forward slashes and escaped. The encoding element appears only with text
// options, and the delimiter only when one is set, so a semicolon CSV adds
// <m_nCsvDelimiter>2</m_nCsvDelimiter>.
std::string ordinary_parameters(ConversionRequest const& request)
{
    auto value = [](path const& file) { return xml_escape(forward_slashes(file.string())); };
    std::string text(kXmlHeader);
    text += fmt::format("<m_sFileFrom>{}</m_sFileFrom>\n", value(request.source));
    text += fmt::format("<m_sFileTo>{}</m_sFileTo>\n", value(request.target));
    text += fmt::format("<m_nFormatTo>{}</m_nFormatTo>\n", request.target_format);
    text += fmt::format("<m_sTempDir>{}</m_sTempDir>\n", value(request.working_folder));
    if (request.text_options) {
        text += fmt::format("<m_nCsvTxtEncoding>{}</m_nCsvTxtEncoding>\n", request.text_options->encoding);
        if (request.text_options->delimiter)
            text += fmt::format("<m_nCsvDelimiter>{}</m_nCsvDelimiter>\n", *request.text_options->delimiter);
    }
    text += "</TaskQueueDataConvert>";
    return text;
}

std::string pdf_parameters(path const& source, path const& target, path const& font_folder, path const& all_fonts)
{
    std::string text(kXmlHeader);
    text += fmt::format("<m_sFileFrom>{}</m_sFileFrom>\n", xml_escape(source.string()));
    text += fmt::format("<m_sFileTo>{}</m_sFileTo>\n", xml_escape(target.string()));
    // 513 is also the "pdf" entry of the format code table. The source and target keep their own
    // separators, while the font paths are canonical and use forward slashes.
    text += "<m_nFormatTo>513</m_nFormatTo>\n";
    text += "<m_bEmbeddedFonts>true</m_bEmbeddedFonts>\n";
    text += fmt::format("<m_sFontDir>{}</m_sFontDir>\n", xml_escape(forward_slashes(canonical_text(font_folder))));
    text += fmt::format("<m_sAllFontsPath>{}</m_sAllFontsPath>\n", xml_escape(forward_slashes(canonical_text(all_fonts))));
    text += "</TaskQueueDataConvert>";
    return text;
}

std::string next_parameter_file_name(std::string_view label)
{
    // The process id and an atomic counter make each name unique within the process even when
    // worker threads call this at once, e.g. x2t_params_pdf_4242_0.xml, then _1.
    static std::atomic<std::uint64_t> counter { 0 };
    return fmt::format("x2t_params_{}_{}_{}.xml", label, ::getpid(), counter.fetch_add(1));
}

std::string_view doct_renderer_config()
{
    // set_up_renderer writes this into the converter folder, so "../editors" and "../dictionaries"
    // resolve to siblings of "binaries", matching the folders from_resources builds.
    static constexpr std::string_view kConfig = "<Settings>\n"
                                                "<file>../editors/sdkjs/common/Native/native.js</file>\n"
                                                "<file>../editors/sdkjs/common/Native/jquery_native.js</file>\n"
                                                "<allfonts>../editors/sdkjs/common/AllFonts.js</allfonts>\n"
                                                "<file>../editors/web-apps/vendor/xregexp/xregexp-all-min.js</file>\n"
                                                "<sdkjs>../editors/sdkjs</sdkjs>\n"
                                                "<dictionaries>../dictionaries</dictionaries>\n"
                                                "<DoctSdk>\n"
                                                "<file>../editors/sdkjs/word/sdk-all-min.js</file>\n"
                                                "<file>../editors/sdkjs/common/libfont/engine/fonts_native.js</file>\n"
                                                "<file>../editors/sdkjs/word/sdk-all.js</file>\n"
                                                "</DoctSdk>\n"
                                                "<PpttSdk>\n"
                                                "<file>../editors/sdkjs/slide/sdk-all-min.js</file>\n"
                                                "<file>../editors/sdkjs/common/libfont/engine/fonts_native.js</file>\n"
                                                "<file>../editors/sdkjs/slide/sdk-all.js</file>\n"
                                                "</PpttSdk>\n"
                                                "<XlstSdk>\n"
                                                "<file>../editors/sdkjs/cell/sdk-all-min.js</file>\n"
                                                "<file>../editors/sdkjs/common/libfont/engine/fonts_native.js</file>\n"
                                                "<file>../editors/sdkjs/cell/sdk-all.js</file>\n"
                                                "</XlstSdk>\n"
                                                "</Settings>";
    return kConfig;
}

// Returns the first renderer file that is missing, empty or unreadable, or nothing when all are
// present.
std::optional<path> missing_renderer_file(path const& editors_folder)
{
    for (auto relative : kRendererFiles) {
        auto file = editors_folder / relative;
        std::error_code error;
        // is_regular_file follows links: a link to a file counts, a link to a folder does not.
        if (!fs::is_regular_file(file, error) || fs::file_size(file, error) == 0 || error)
            return file;
    }
    return std::nullopt;
}

std::string conversion_timeout_text(std::chrono::milliseconds limit)
{
    // Rounds down to whole seconds, at least 1: 120000 ms gives "2 minutes", 60000 gives "1
    // minute", 90000 gives "90 seconds" and 500 gives "1 second".
    auto seconds = std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    if (seconds % 60 == 0)
        return fmt::format("The conversion took longer than {} minute{} and was stopped", seconds / 60, seconds == 60 ? "" : "s");
    return fmt::format("The conversion took longer than {} second{} and was stopped", seconds, seconds == 1 ? "" : "s");
}

std::chrono::milliseconds conversion_time_limit_from(char const* setting)
{
    if (!setting)
        return kDefaultConversionTimeLimit;
    std::string_view text(setting);
    unsigned long long seconds = 0;
    // The whole setting must be decimal digits: "30" gives 30 s, while "30s", "", "0", "-5" and
    // "90000" all fall back to the default.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // A day is far beyond any real document; larger values are typing errors.
    if (error != std::errc {} || end != text.data() + text.size() || seconds == 0 || seconds > 86'400)
        return kDefaultConversionTimeLimit;
    return std::chrono::seconds(seconds);
}

namespace {

void log_pdf(std::string_view text)
{
    log_append(fmt::format("[PDF] {}", text));
}

std::string conversion_failed(std::optional<int> exit_code, std::string_view standard_error)
{
    // An absent exit code is shown as -1; standard error is made valid UTF-8 before it goes into
    // the message.
    return fmt::format("x2t conversion failed (exit code {}): {}", exit_code.value_or(-1), utf8_lossy(standard_error));
}

// The converter names each kind of content a conversion leaves out on a "warning:" line of its
// standard error; a successful run would otherwise lose them without a trace.
void log_converter_warnings(std::string_view standard_error)
{
    constexpr std::string_view kPrefix = "warning:";
    while (!standard_error.empty()) {
        auto end = standard_error.find('\n');
        auto line = standard_error.substr(0, end);
        // A last line without a newline is still examined: "warning: charts\nfoo" logs "charts",
        // and "foo" is skipped.
        standard_error = end == std::string_view::npos ? std::string_view {} : standard_error.substr(end + 1);
        if (!line.starts_with(kPrefix))
            continue;
        log_append(fmt::format("[SAVE] converter warning: {}", trim_white_space(utf8_lossy(line.substr(kPrefix.size())))));
    }
}

Result<void> ordinary_run(ConversionRequest const& request, ConverterFolders const& folders, std::chrono::milliseconds limit)
{
    auto parameters = request.working_folder / next_parameter_file_name("convert");
    if (auto written = write_file_with_folders(parameters, ordinary_parameters(request)); !written)
        return written;
    auto converter = find_converter(simplify_path(folders.converter));
    if (!converter)
        return fail(converter.error());
    // The converter runs with its own folder as the working directory, under the given time limit.
    auto output = run_process(simplify_path(*converter), { parameters.string() }, folders.converter, { .time_limit = limit });
    if (!output)
        return fail(output.error());
    std::error_code error;
    // The parameter file is removed once the process has run, whatever its outcome; a failed
    // removal is ignored.
    fs::remove(parameters, error);
    if (output->timed_out) {
        // Conversions to the editor binary format are logged as opening, all others as saving.
        log_line(fmt::format("[{}] converter stopped after {} ms target={}", request.target_format == kFormatEditorBin ? "OPEN" : "SAVE",
                             limit.count(), request.target.string()));
        return fail(conversion_timeout_text(limit));
    }
    if (output->exit_code != 0)
        return fail(conversion_failed(output->exit_code, output->standard_error));
    log_converter_warnings(output->standard_error);
    return {};
}

Result<void> set_up_renderer(ConverterFolders const& folders, path const& font_data)
{
    auto all_fonts = font_data / "AllFonts.js";
    std::error_code error;
    // Both prerequisites are checked before the first copy, so a missing font file or renderer
    // resource fails without touching the converter folder.
    if (!fs::is_regular_file(all_fonts, error) || fs::file_size(all_fonts, error) == 0 || error) {
        auto reason = fmt::format("font-cache-unavailable: {} is missing", all_fonts.string());
        log_pdf(fmt::format("setup failed: {}", reason));
        return fail(reason);
    }
    if (auto missing = missing_renderer_file(folders.editors)) {
        auto reason = fmt::format("Missing or empty DoctRenderer resource: {}", missing->string());
        log_pdf(fmt::format("setup failed: {}", reason));
        return fail(reason);
    }

    // Wrapping the copies in one lambda lets every failure among them produce the same single log
    // line below.
    auto steps = [&]() -> Result<void> {
        if (auto copied = vz::copy_file(all_fonts, folders.converter / "AllFonts.js"); !copied)
            return copied;
        auto editors_copy = folders.editors / "sdkjs" / "common" / "AllFonts.js";
        // The editors' copy is only replaced when one already exists; it is never created.
        if (fs::exists(editors_copy, error)) {
            if (auto copied = vz::copy_file(all_fonts, editors_copy); !copied)
                return copied;
        }
        auto selection = font_data / "font_selection.bin";
        if (fs::exists(selection, error)) {
            for (auto const& target : { folders.converter / "font_selection.bin", folders.fonts / "font_selection.bin" }) {
                if (auto copied = vz::copy_file(selection, target); !copied)
                    return copied;
            }
        }
        // The config is written last, after the font files it names are in place.
        return write_file_with_folders(folders.converter / "DoctRenderer.config", doct_renderer_config());
    };
    auto done = steps();
    if (!done)
        log_pdf(fmt::format("setup failed strategy=windows-direct: {}", done.error()));
    return done;
}

Result<void> pdf_job(ConversionRequest const& request, ConverterSetup const& setup)
{
    // Dereferencing is sound because convert rejects a request without a font cache before calling
    // this.
    auto& font_cache = *setup.font_cache;
    auto limit = setup.time_limit;
    auto outcome = font_cache.prepare_for_export();
    if (!outcome)
        return fail(fmt::format("font-cache-unavailable: the font cache could not be built ({})", outcome_name(outcome.error())));

    auto output_name = (request.shown_target.empty() ? request.target : request.shown_target).filename().string();
    // The name is logged only when it is non-empty valid UTF-8; otherwise "unknown.pdf" is shown.
    log_pdf(fmt::format("start platform=linux output={}", output_name.empty() || !is_valid_utf8(output_name) ? "unknown.pdf" : output_name));

    auto resources = renderer_resource_folder(setup.resource_folder, setup.mirror_folder);
    if (!resources) {
        log_pdf(fmt::format("setup failed: {}", resources.error()));
        return fail(resources.error());
    }
    // A different folder means renderer_resource_folder chose a writable mirror, and the converter
    // and its config live there.
    if (*resources != setup.resource_folder)
        log_pdf(fmt::format("converter folder is read-only, working in {}", resources->string()));
    auto folders = ConverterFolders::from_resources(*resources);

    auto converter = find_converter(simplify_path(folders.converter));
    if (!converter) {
        log_pdf(fmt::format("x2t discovery failed: {}", converter.error()));
        return fail("x2t executable not found");
    }
    if (auto ready = set_up_renderer(folders, font_cache.data_folder()); !ready)
        return ready;

    auto parameters = request.working_folder / next_parameter_file_name("pdf");
    auto text = pdf_parameters(request.source, request.target, folders.fonts, folders.converter / "AllFonts.js");
    if (auto written = write_file_with_folders(parameters, text); !written)
        return written;

    auto output = run_process(*converter, { parameters.string() }, simplify_path(folders.converter), { .time_limit = limit });
    if (!output) {
        log_pdf(fmt::format("Failed to spawn x2t: {}", output.error()));
        return fail(output.error());
    }
    std::error_code error;
    fs::remove(parameters, error);
    if (output->timed_out) {
        log_pdf(fmt::format("stopped after {} ms", limit.count()));
        return fail(conversion_timeout_text(limit));
    }
    // The size is only logged; an error while checking it leaves 0.
    bool pdf_exists = fs::exists(request.target, error);
    auto pdf_size = pdf_exists ? fs::file_size(request.target, error) : 0;
    if (error)
        pdf_size = 0;

    // Success is judged by the exit code alone, whether or not a PDF was found.
    if (output->exit_code == 0) {
        log_converter_warnings(output->standard_error);
        log_pdf(fmt::format("success pdf_size={}", pdf_size));
        return {};
    }
    log_pdf(fmt::format("failed exit={} pdf_exists={} pdf_size={}", output->exit_code.value_or(-1), pdf_exists, pdf_size));
    if (!output->standard_output.empty())
        log_pdf(fmt::format("x2t stdout: {}", utf8_lossy(output->standard_output)));
    if (!output->standard_error.empty())
        log_pdf(fmt::format("x2t stderr: {}", utf8_lossy(output->standard_error)));
    return fail(conversion_failed(output->exit_code, output->standard_error));
}

} // namespace

Result<void> convert(ConversionRequest const& request, ConverterSetup const& setup)
{
    // Every non-PDF target goes to the resource folder's converter directly, without any font
    // setup.
    if (request.target_format != kFormatPdf)
        return ordinary_run(request, ConverterFolders::from_resources(setup.resource_folder), setup.time_limit);
    if (!setup.font_cache)
        return fail("PDF conversion task failed: no font cache");
    // Exceptions thrown on the PDF path become a failed Result instead of leaving the caller.
    try {
        return pdf_job(request, setup);
    } catch (std::exception const& error) {
        return fail(fmt::format("PDF conversion task failed: {}", error.what()));
    }
}

} // namespace vz
