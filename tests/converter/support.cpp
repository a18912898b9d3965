/*
 * Helpers that every converter test shares. SetUp gives each test a fresh temporary directory and
 * TearDown deletes it. convert writes an XML task file into that directory and runs the x2t binary
 * through the shell, which captures its exit code, stdout and stderr. model checks the signature
 * header of an Editor.bin and parses the JSON after it. Free functions build model JSON, strip
 * source-tracking members, open and build zip packages, make a small PNG, and pull text and word
 * heights out of a PDF with pdftotext. Everything is written under m_dir, so it all depends on
 * SetUp having run.
 */
#include "support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include <zlib.h>

#include "zip_package.h"

namespace x2t_test {
namespace {

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// If the file cannot be opened, the stream copies nothing and the result is "".
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes four bytes, most significant first; 2 becomes 00 00 00 02.
void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void png_chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    // As PNG requires, the length counts only the data, while the CRC covers the type and the data
    // but not the length.
    put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

void ConverterTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "x2t-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which needs the mutable buffer. A failure stops SetUp.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
}

void ConverterTest::TearDown() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(m_dir, ec);
}

void ConverterTest::write(const fs::path& file, const std::string& bytes) const {
    // Parent directories are created first, so tests can write straight to nested paths such as
    // work/Editor.bin.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string ConverterTest::read(const fs::path& file) const { return slurp(file); }

RunResult ConverterTest::run_args(const std::vector<std::string>& args) const {
    std::string command = shell_quote(X2T_PATH);
    for (const auto& a : args) command += " " + shell_quote(a);
    fs::path out = m_dir / ".x2t-stdout", err = m_dir / ".x2t-stderr";
    // Output goes to files in m_dir, which are read and then deleted, so a later run never sees
    // stale output.
    command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    int status = std::system(command.c_str());
    RunResult result;
    // std::system returns a wait status; a process killed by a signal is reported as exit code -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(out);
    result.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

RunResult ConverterTest::convert(const fs::path& from, const fs::path& to, unsigned format,
                                 const TextOptions& text) const {
    // The values become element text, not attributes, so escaping &, < and > is enough.
    auto escape = [](const std::string& s) {
        std::string o;
        for (char c : s) {
            if (c == '&') o += "&amp;";
            else if (c == '<') o += "&lt;";
            else if (c == '>') o += "&gt;";
            else o += c;
        }
        return o;
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<TaskQueueDataConvert xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                      "                      xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n";
    xml += "<m_sFileFrom>" + escape(from.string()) + "</m_sFileFrom>\n";
    xml += "<m_sFileTo>" + escape(to.string()) + "</m_sFileTo>\n";
    xml += "<m_nFormatTo>" + std::to_string(format) + "</m_nFormatTo>\n";
    xml += "<m_sTempDir>" + escape(m_dir.string()) + "</m_sTempDir>\n";
    if (text.encoding) {
        xml += "<m_nCsvTxtEncoding>" + std::to_string(*text.encoding) + "</m_nCsvTxtEncoding>\n";
        // The delimiter is written only when an encoding is given.
        if (text.delimiter) xml += "<m_nCsvDelimiter>" + std::to_string(*text.delimiter) + "</m_nCsvDelimiter>\n";
    }
    xml += "</TaskQueueDataConvert>";
    // The task file has a fixed name, so each conversion overwrites the previous one.
    fs::path params = m_dir / "x2t_params_convert_test.xml";
    write(params, xml);
    return run_args({params.string()});
}

void ConverterTest::convert_ok(const fs::path& from, const fs::path& to, unsigned format,
                               const TextOptions& text) const {
    RunResult r = convert(from, to, format, text);
    // A fatal assertion here returns only from this helper, so the calling test goes on unless it
    // checks HasFatalFailure.
    ASSERT_EQ(r.exit_code, 0) << from << " -> " << to << ": " << r.err;
    ASSERT_TRUE(fs::exists(to)) << to;
}

nlohmann::json ConverterTest::model(const fs::path& editor_bin, const std::string& signature) const {
    std::string bytes = read(editor_bin);
    // The first eight bytes must be the four-character signature plus ";v1;". parse throws if the
    // rest is not valid JSON.
    EXPECT_EQ(bytes.substr(0, 8), signature + ";v1;");
    return nlohmann::json::parse(bytes.substr(8));
}

nlohmann::json word_paragraph(nlohmann::json runs, const char* style, const char* align) {
    nlohmann::json para = {{"type", "p"}, {"runs", std::move(runs)}};
    if (style) para["style"] = style;
    if (align) para["align"] = align;
    return para;
}

nlohmann::json text_run(const char* text, nlohmann::json format) {
    format["text"] = text;
    return format;
}

nlohmann::json without_carried(nlohmann::json model) {
    static const std::set<std::string> kCarried = {"source", "xml", "xmlKey", "rowData",
                                                   "styleId", "pPr", "rPr", "link", "in", "tblPr", "trPr", "tcPr",
                                                   "part", "frameKey", "endRPr", "look", "childrenKey", "bodyPr",
                                                   // word
                                                   "tblGrid", "open", "pre", "before", "after", "bodyAfter",
                                                   "properties",
                                                   // cells
                                                   "columnsKey", "workbookKey"};
    if (model.is_object()) {
        for (auto it = model.begin(); it != model.end();) {
            // Listed keys are removed at every depth. The exception is "xml" on an object whose
            // type is "opaque", where it holds the shape itself. erase returns the next iterator,
            // so the loop does not advance after a removal.
            if (kCarried.contains(it.key()) && !(it.key() == "xml" && model.value("type", "") == "opaque")) {
                it = model.erase(it);
            } else {
                *it = without_carried(std::move(*it));
                ++it;
            }
        }
    } else if (model.is_array()) {
        for (auto& item : model) item = without_carried(std::move(item));
    }
    return model;
}

std::map<std::string, std::string> package_parts(const std::string& zip_bytes) {
    std::map<std::string, std::string> out;
    auto zip = x2t::ZipReader::open_bytes(zip_bytes);
    // If the zip cannot be opened, the failure is recorded and an empty map is returned. An entry
    // that cannot be read maps to "<unreadable>", so it never compares equal to real content.
    EXPECT_TRUE(zip.has_value()) << (zip ? "" : zip.error());
    if (!zip) return out;
    for (const std::string& name : zip->names()) out[name] = zip->read(name).value_or("<unreadable>");
    return out;
}

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    x2t::ZipWriter zip;
    for (const auto& [name, bytes] : entries) zip.add(name, bytes);
    auto out = zip.finish();
    EXPECT_TRUE(out.has_value());
    // If finish fails, the result is an empty string.
    return out.value_or("");
}

std::string tiny_png(unsigned char shade) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_be32(ihdr, 2);
    put_be32(ihdr, 2);
    // The header describes a 2 x 2 image, 8 bits per channel, RGB, with the default compression,
    // filter and interlace fields.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    png_chunk(png, "IHDR", ihdr);
    std::string raw;
    for (int row = 0; row < 2; ++row) {
        // Each scanline starts with filter byte 0. Each pixel is (shade, 255 - shade, 0x40), so
        // tiny_png(40) gives 40, 215, 64.
        raw += '\0';
        for (int px = 0; px < 2; ++px) raw += std::string{static_cast<char>(shade), static_cast<char>(255 - shade), '\x40'};
    }
    // The buffer is sized by compressBound, then trimmed to the length compress reports.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(size);
    png_chunk(png, "IDAT", packed);
    png_chunk(png, "IEND", "");
    return png;
}

std::string pdf_text(const fs::path& pdf) {
    fs::path txt = pdf;
    txt += ".txt";
    // The text is written next to the PDF with ".txt" added. A failure is recorded, and whatever
    // file exists is still read.
    std::string command = "pdftotext -enc UTF-8 " + shell_quote(pdf.string()) + " " + shell_quote(txt.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << "pdftotext failed on " << pdf;
    return slurp(txt);
}

std::map<std::string, double> pdf_word_heights(const fs::path& pdf) {
    fs::path html = pdf;
    html += ".html";
    std::string command = "pdftotext -bbox -enc UTF-8 " + shell_quote(pdf.string()) + " " + shell_quote(html.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << "pdftotext -bbox failed on " << pdf;
    std::map<std::string, double> out;
    std::string text = slurp(html);
    std::regex word(R"re(<word xMin="[0-9.]+" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        out[(*it)[3].str()] = std::stod((*it)[2].str()) - std::stod((*it)[1].str());
    return out;
}

}  // namespace x2t_test
