/*
 * Turns a conversion parameter file into ConvertParams: an XML document with root
 * TaskQueueDataConvert whose children give the source and target names, numeric codes, optional
 * folders and flags. read_params reads the file and hands its text to parse_params.
 */
#include "params.h"

#include <pugixml.hpp>

namespace x2t {
namespace {

std::string element_text(const pugi::xml_node& root, const char* name) {
    return root.child(name).child_value();
}

// An absent element is no error and gives nullopt. A present one must parse as an integer from 0
// to 0xFFFFFFFF, or the error quotes its text.
Result<std::optional<std::uint32_t>> optional_code(const pugi::xml_node& root, const char* name) {
    pugi::xml_node node = root.child(name);
    if (!node) return std::optional<std::uint32_t>{};
    long long value = 0;
    std::string text = node.child_value();
    if (!parse_int(text, value) || value < 0 || value > 0xFFFFFFFFll)
        return fail(std::string("parameter ") + name + " is not a valid number: '" + text + "'");
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

// Only "true" or "1", in any case, count as set; an absent element reads as "" and so as false, as
// do values like "yes" or "on".
bool flag(const pugi::xml_node& root, const char* name) {
    std::string text = ascii_lower(element_text(root, name));
    return text == "true" || text == "1";
}

// An absent element and an empty one both give nullopt, so an empty path never reaches the caller.
std::optional<std::filesystem::path> optional_path(const pugi::xml_node& root, const char* name) {
    pugi::xml_node node = root.child(name);
    if (!node || std::string_view(node.child_value()).empty()) return std::nullopt;
    return std::filesystem::path(node.child_value());
}

}  // namespace

Result<ConvertParams> parse_params(std::string_view xml) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) return fail(std::string("parameter file is not valid XML: ") + parsed.description());
    pugi::xml_node root = doc.document_element();
    // Element names are matched exactly, prefix and case included.
    if (std::string_view(root.name()) != "TaskQueueDataConvert")
        return fail("parameter file has no TaskQueueDataConvert root element");

    ConvertParams params;
    params.file_from = element_text(root, "m_sFileFrom");
    params.file_to = element_text(root, "m_sFileTo");
    if (params.file_from.empty()) return fail("parameter file names no source (m_sFileFrom)");
    if (params.file_to.empty()) return fail("parameter file names no target (m_sFileTo)");

    auto format = optional_code(root, "m_nFormatTo");
    if (!format) return fail(format.error());
    // A missing target format becomes 0, while the encoding and the delimiter stay unset when
    // absent.
    params.format_to = format->value_or(0);
    auto encoding = optional_code(root, "m_nCsvTxtEncoding");
    if (!encoding) return fail(encoding.error());
    params.csv_txt_encoding = *encoding;
    auto delimiter = optional_code(root, "m_nCsvDelimiter");
    if (!delimiter) return fail(delimiter.error());
    params.csv_delimiter = *delimiter;

    params.temp_dir = optional_path(root, "m_sTempDir");
    params.font_dir = optional_path(root, "m_sFontDir");
    params.all_fonts_path = optional_path(root, "m_sAllFontsPath");
    params.theme_dir = optional_path(root, "m_sThemeDir");
    params.embedded_fonts = flag(root, "m_bEmbeddedFonts");
    params.no_base64 = flag(root, "m_bIsNoBase64");
    return params;
}

// Read errors get a prefix; parse errors pass through unchanged.
Result<ConvertParams> read_params(const std::filesystem::path& path) {
    auto text = read_file(path, 16u << 20);
    if (!text) return fail("cannot read the parameter file: " + text.error());
    return parse_params(*text);
}

}  // namespace x2t
