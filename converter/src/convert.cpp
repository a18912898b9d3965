#include "convert.h"

#include <cstring>
#include <fstream>

#include "docx.h"
#include "editor_bin.h"
#include "media.h"
#include "ooxml.h"
#include "package_patch.h"
#include "pdf.h"
#include "pptx.h"
#include "txt_csv.h"
#include "xlsx.h"
#include "zip_package.h"

namespace x2t {
namespace {

namespace fs = std::filesystem;

struct Loaded {
    Document doc;
    Media media;
};

struct TextOptions {
    std::optional<TextEncoding> encoding;
    char delimiter = ',';
};

Result<std::string> read_head(const fs::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + quoted(path) + ": " + std::strerror(errno));
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

std::string unsupported(Format format) {
    return std::string(format_name(format)) + " files are not supported";
}

// OpenDocument packages name their kind in a "mimetype" entry.
std::string open_document_reason(const ZipReader& zip) {
    auto mimetype = zip.read("mimetype", 4096);
    std::string type = mimetype ? *mimetype : "";
    if (type.find("opendocument.text") != std::string::npos) return unsupported(Format::Odt);
    if (type.find("opendocument.spreadsheet") != std::string::npos) return unsupported(Format::Ods);
    if (type.find("opendocument.presentation") != std::string::npos) return unsupported(Format::Odp);
    return "OpenDocument files are not supported";
}

Result<Loaded> load_package(const fs::path& source) {
    {
        auto zip = ZipReader::open(source);
        if (!zip) return fail(zip.error());
        if (zip->contains("mimetype") && !zip->contains("[Content_Types].xml")) return fail(open_document_reason(*zip));
    }
    auto package = ooxml::Package::open(source);
    if (!package) return fail(package.error());
    auto main = package->main_part();
    if (!main) return fail(quoted(source) + ": " + main.error());
    std::string type = package->content_type(*main);
    std::string prefix = main->substr(0, main->find('/') + 1);
    Loaded loaded;
    if (type.find("wordprocessingml") != std::string::npos || type.find("ms-word") != std::string::npos ||
        (type.empty() && prefix == "word/")) {
        auto doc = read_docx(*package, *main, loaded.media);
        if (!doc) return fail(doc.error());
        loaded.doc = std::move(*doc);
    } else if (type.find("spreadsheetml") != std::string::npos || type.find("ms-excel") != std::string::npos ||
               (type.empty() && prefix == "xl/")) {
        auto doc = read_xlsx(*package, *main);
        if (!doc) return fail(doc.error());
        loaded.doc = std::move(*doc);
    } else if (type.find("presentationml") != std::string::npos || type.find("ms-powerpoint") != std::string::npos ||
               (type.empty() && prefix == "ppt/")) {
        auto doc = read_pptx(*package, *main, loaded.media);
        if (!doc) return fail(doc.error());
        loaded.doc = std::move(*doc);
    } else {
        return fail(quoted(source) + " is a package of an unknown kind (" + (type.empty() ? *main : type) + ")");
    }
    // The whole package rides along, so that saving to the same kind loses nothing the model
    // does not show.
    if (std::string format = ooxml::package_format(*package, *main); !format.empty()) {
        std::set<std::string> owned{*main};
        if (const auto* slides = std::get_if<SlideDocument>(&loaded.doc)) owned.merge(pptx_owned_parts(*slides));
        auto kept = ooxml::keep_source(*package, std::move(format), loaded.media, referenced_pictures(loaded.doc),
                                       owned);
        if (!kept) return fail(kept.error());
        ooxml::carry_source(document_extra(loaded.doc), *kept);
    }
    return loaded;
}

Result<Loaded> load_source(const fs::path& source, const TextOptions& text, std::vector<std::string>& warnings) {
    std::error_code ec;
    auto status = fs::status(source, ec);
    if (ec || !fs::exists(status)) return fail("source file " + quoted(source) + " does not exist");
    if (!fs::is_regular_file(status)) return fail("source " + quoted(source) + " is not a regular file");
    auto head = read_head(source, 8);
    if (!head) return fail(head.error());
    Format by_extension = format_from_extension(source.extension().string().substr(source.has_extension() ? 1 : 0));

    if (has_editor_bin_signature(*head)) {
        auto bytes = read_file(source);
        if (!bytes) return fail(bytes.error());
        auto doc = parse_editor_bin(*bytes);
        if (!doc) return fail(doc.error());
        std::vector<std::string> missing;
        Media media = load_media(source.parent_path() / "media", referenced_pictures(*doc), missing);
        for (const auto& name : missing) warnings.push_back("picture '" + name + "' is missing from media/; left out");
        return Loaded{std::move(*doc), std::move(media)};
    }
    if (by_extension == Format::Txt || by_extension == Format::Csv) {
        auto bytes = read_file(source);
        if (!bytes) return fail(bytes.error());
        if (by_extension == Format::Txt) return Loaded{read_txt(*bytes, text.encoding), {}};
        return Loaded{read_csv(*bytes, text.encoding, text.delimiter), {}};
    }
    if (head->empty()) return fail("source file " + quoted(source) + " is empty");
    if (looks_like_zip(*head)) return load_package(source);
    if (head->starts_with("\xD0\xCF\x11\xE0")) {
        if (by_extension == Format::Doc || by_extension == Format::Xls || by_extension == Format::Ppt)
            return fail(unsupported(by_extension));
        return fail("legacy binary Office files (doc, xls, ppt) are not supported");
    }
    if (head->starts_with("{\\rtf")) return fail(unsupported(Format::Rtf));
    if (head->starts_with("%PDF")) return fail("PDF files cannot be converted from");
    switch (by_extension) {
        case Format::Docx:
        case Format::Xlsx:
        case Format::Pptx:
            return fail(quoted(source) + " is not a valid " + format_name(by_extension) + " package (no ZIP signature)");
        case Format::Doc: case Format::Odt: case Format::Rtf: case Format::Ppt: case Format::Odp:
        case Format::Xls: case Format::Ods:
            return fail(unsupported(by_extension));
        default: break;
    }
    return fail("the format of source file " + quoted(source) + " is not known");
}

Result<Format> target_format(const ConvertParams& params) {
    Format format = static_cast<Format>(params.format_to);
    if (params.format_to == 0) {
        std::string ext = params.file_to.extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        format = format_from_extension(ext);
        if (format == Format::Unknown)
            return fail("no target format given and the extension of " + quoted(params.file_to) + " is not known");
    }
    switch (format) {
        case Format::Docx: case Format::Txt: case Format::Pptx: case Format::Xlsx: case Format::Csv:
        case Format::Pdf: case Format::EditorBin:
            return format;
        case Format::Doc: case Format::Odt: case Format::Rtf: case Format::Ppt: case Format::Odp:
        case Format::Xls: case Format::Ods:
            return fail("writing " + std::string(format_name(format)) + " files is not supported");
        default:
            return fail("target format code " + std::to_string(params.format_to) + " is not known");
    }
}

// The package kind a target is written as: its extension when that names one ("docm"), else the
// format's own name.
std::string target_kind(const ConvertParams& params, Format format) {
    std::string ext = extension_lower(params.file_to);
    for (const char* kind : {"docx", "docm", "xlsx", "xlsm", "pptx", "pptm"})
        if (ext == kind) return ext;
    return format_name(format);
}

Result<std::string> render(const Loaded& loaded, Format format, const TextOptions& text, const ConvertParams& params,
                           std::vector<std::string>& warnings) {
    const Document& doc = loaded.doc;
    // Saving to the kind the document was opened from starts from the kept package.
    auto source = ooxml::source_of(document_extra(doc));
    if (!source) return fail(source.error());
    const ooxml::SourcePackage* same_kind =
        *source && (*source)->format == target_kind(params, format) ? &**source : nullptr;
    bool package_target = format == Format::Docx || format == Format::Xlsx || format == Format::Pptx;
    if (*source && !same_kind && package_target)
        warnings.push_back("only what the editor shows is written: the rest of the original " + (*source)->format +
                           " file (for example its macros) is not kept in " + target_kind(params, format));
    auto wrong_kind = [&](const char* wanted) {
        return fail(std::string("a ") + kind_name(kind_of(doc)) + " cannot be written as " + wanted);
    };
    switch (format) {
        case Format::EditorBin: return write_editor_bin(doc);
        case Format::Txt: return write_txt(doc, text.encoding.value_or(TextEncoding::Utf8), &warnings);
        case Format::Csv: return write_csv(doc, text.encoding.value_or(TextEncoding::Utf8), text.delimiter, &warnings);
        case Format::Pdf: return write_pdf(doc, loaded.media, PdfOptions{params.font_dir});
        case Format::Docx:
            if (const auto* word = std::get_if<WordDocument>(&doc)) return write_docx(*word, loaded.media, same_kind);
            return wrong_kind("docx");
        case Format::Xlsx:
            if (const auto* cells = std::get_if<CellDocument>(&doc)) return write_xlsx(*cells, same_kind);
            return wrong_kind("xlsx");
        case Format::Pptx:
            if (const auto* slides = std::get_if<SlideDocument>(&doc)) return write_pptx(*slides, loaded.media, same_kind);
            return wrong_kind("pptx");
        default: break;
    }
    return fail("target format is not supported");
}

}  // namespace

Format format_from_extension(std::string_view extension) {
    static const std::map<std::string, Format, std::less<>> kFormats = {
        {"docx", Format::Docx}, {"doc", Format::Doc},   {"odt", Format::Odt},   {"rtf", Format::Rtf},
        {"txt", Format::Txt},   {"pptx", Format::Pptx}, {"ppt", Format::Ppt},   {"odp", Format::Odp},
        {"xlsx", Format::Xlsx}, {"xls", Format::Xls},   {"ods", Format::Ods},   {"csv", Format::Csv},
        {"pdf", Format::Pdf},   {"bin", Format::EditorBin},
    };
    auto it = kFormats.find(ascii_lower(extension));
    return it == kFormats.end() ? Format::Unknown : it->second;
}

const char* format_name(Format format) {
    switch (format) {
        case Format::Docx: return "docx";
        case Format::Doc: return "doc";
        case Format::Odt: return "odt";
        case Format::Rtf: return "rtf";
        case Format::Txt: return "txt";
        case Format::Pptx: return "pptx";
        case Format::Ppt: return "ppt";
        case Format::Odp: return "odp";
        case Format::Xlsx: return "xlsx";
        case Format::Xls: return "xls";
        case Format::Ods: return "ods";
        case Format::Csv: return "csv";
        case Format::Pdf: return "pdf";
        case Format::EditorBin: return "Editor.bin";
        case Format::Unknown: break;
    }
    return "unknown";
}

Result<void> run_conversion(const ConvertParams& params, std::vector<std::string>& warnings) {
    auto format = target_format(params);
    if (!format) return fail(format.error());
    TextOptions text;
    if (params.csv_txt_encoding) {
        auto encoding = encoding_from_code(*params.csv_txt_encoding);
        if (!encoding) return fail(encoding.error());
        text.encoding = *encoding;
    }
    if (params.csv_delimiter) {
        auto delimiter = delimiter_from_code(*params.csv_delimiter);
        if (!delimiter) return fail(delimiter.error());
        text.delimiter = *delimiter;
    }
    auto loaded = load_source(params.file_from, text, warnings);
    if (!loaded) return fail(loaded.error());
    // Editor.bin is the last use of the model: its carried markup is moved into the JSON.
    auto bytes = *format == Format::EditorBin ? Result<std::string>(write_editor_bin(std::move(loaded->doc)))
                                              : render(*loaded, *format, text, params, warnings);
    if (!bytes) return fail(bytes.error());
    if (*format == Format::EditorBin) {
        // Pictures first: once Editor.bin appears, everything it names is already in place.
        if (auto stored = store_media(params.file_to.parent_path() / "media", loaded->media); !stored)
            return fail(stored.error());
    }
    return write_file_atomic(params.file_to, *bytes);
}

Result<void> create_blank(const fs::path& target) {
    std::string ext = target.extension().string();
    Format format = format_from_extension(ext.empty() ? ext : ext.substr(1));
    Result<std::string> bytes;
    if (format == Format::Docx) {
        WordDocument doc;
        doc.body.emplace_back(Paragraph{});
        bytes = write_docx(doc, {});
    } else if (format == Format::Xlsx) {
        CellDocument doc;
        doc.sheets.push_back(Sheet{"Sheet1", {}, {}});
        bytes = write_xlsx(doc);
    } else if (format == Format::Pptx) {
        bytes = write_pptx(blank_presentation(), {});
    } else {
        return fail("a blank document can be docx, xlsx or pptx, not " + quoted(target.filename()));
    }
    if (!bytes) return fail(bytes.error());
    return write_file_atomic(target, *bytes);
}

}  // namespace x2t
