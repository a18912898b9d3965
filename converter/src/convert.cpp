/*
 * Runs one conversion from the parameters. The target format comes from its numeric code or, when
 * that is zero, from the output's extension. The source is recognised by its first bytes and its
 * extension and handed to one reader, and the loaded model goes to the writer for the target. An
 * Office Open XML source keeps its whole package in the model's carried data only when render will
 * patch over it or Editor.bin will carry it. Old binary targets are first rendered as their Office
 * Open XML counterpart and then passed through soffice_convert. The output is always written with
 * write_file_atomic, after any pictures an Editor.bin target needs.
 */
#include "convert.h"

#include <cstring>
#include <fstream>

#include <unistd.h>

#include "cfb.h"
#include "docx.h"
#include "editor_bin.h"
#include "legacy.h"
#include "media.h"
#include "odf.h"
#include "ooxml.h"
#include "package_patch.h"
#include "pdf.h"
#include "pptx.h"
#include "refusal.h"
#include "rtf.h"
#include "txt_csv.h"
#include "xlsx.h"
#include "zip_package.h"

namespace x2t {
namespace {

namespace fs = std::filesystem;

// What a reader hands on: the model, the picture bytes it refers to by media name, and, for an
// Office Open XML source, the package kind. render uses that kind to warn when the target drops
// the rest of the package; it stays empty for every other source.
struct Loaded {
    Document doc;
    Media media;
    std::string package_format;  // "docx" ... of an OOXML source, kept with the document or not
};

// Text options from the parameters. The encoding stays empty unless a code was given: readers
// receive it as it is, while render's txt and csv writers fall back to UTF-8. The delimiter is a
// comma unless a delimiter code was given.
struct TextOptions {
    std::optional<TextEncoding> encoding;
    char delimiter = ',';
};

// Reads at most `count` bytes from the start of the file. A shorter file gives a shorter string,
// so an empty file gives "" (which load_source reports as empty) rather than a failure. Only a
// file that cannot be opened fails, with the system's error text.
Result<std::string> read_head(const fs::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + quoted(path) + ": " + std::strerror(errno));
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    // A read past the end stops early; gcount tells how many bytes arrived, e.g. 3 for a 3-byte
    // file asked for 8, and the string is cut to that.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// A refusal with the Unsupported code that names the format, e.g. "odt files are not supported";
// callers return it as it is.
std::unexpected<std::string> unsupported(Format format) {
    return refuse(Refusal::Unsupported, std::string(format_name(format)) + " files are not supported");
}

// OpenDocument packages name their kind in a "mimetype" entry.
std::unexpected<std::string> open_document_reason(const ZipReader& zip) {
    // A password-protected OpenDocument file lists how each part was encrypted in its manifest.
    if (auto manifest = zip.read("META-INF/manifest.xml"); manifest && manifest->find("encryption-data") != std::string::npos)
        return refuse(Refusal::Encrypted, "the OpenDocument file is protected by a password (encrypted); open it in the program that encrypted it and save it without a password");
    auto mimetype = zip.read("mimetype", 4096);
    // A missing or unreadable entry counts as an empty type, which matches none of the kinds below
    // and ends in the generic refusal.
    std::string type = mimetype ? *mimetype : "";
    // Matched as substrings, so any mimetype containing the kind's text counts. Every path of this
    // function ends in a refusal; load_package uses it only when the file is encrypted or of no
    // readable kind.
    if (type.find("opendocument.text") != std::string::npos) return unsupported(Format::Odt);
    if (type.find("opendocument.spreadsheet") != std::string::npos) return unsupported(Format::Ods);
    if (type.find("opendocument.presentation") != std::string::npos) return unsupported(Format::Odp);
    return refuse(Refusal::Unsupported, "OpenDocument files are not supported");
}

// What the target of a run is, for deciding whether it keeps the source package.
struct Target {
    Format format = Format::Unknown;
    std::string kind;  // the package kind it is written as ("docm"), or the format's name
};

// Editor.bin carries the source package; a package of the same kind is patched from it. Other
// targets (pdf, txt, another kind) never look at it, so it is not built for them.
bool keeps_source(const Target& target, const std::string& source_format) {
    // Editor.bin always keeps the source; any other target keeps it only when its package kind
    // equals the source's. E.g. a "docx" source saved as "out.docm" has the kind "docm", which
    // differs, so the package is not kept and render writes afresh.
    return target.format == Format::EditorBin || target.kind == source_format;
}

// Takes the result of opening the package, so a failed open passes through unchanged. The reader
// is chosen by the main part's content type, or, when the package gives no type, by the folder the
// main part sits in.
Result<Loaded> load_ooxml(Result<ooxml::Package> package, const fs::path& source, const Target& target) {
    if (!package) return fail(package.error());
    auto main = package->main_part();
    if (!main) return fail(quoted(source) + ": " + main.error());
    std::string type = package->content_type(*main);
    // The main part's first folder with its slash: "word/document.xml" gives "word/". A name with
    // no slash gives npos, and npos + 1 wraps to 0, so the prefix is empty and only the content
    // type can choose.
    std::string prefix = main->substr(0, main->find('/') + 1);
    Loaded loaded;
    if (type.find("wordprocessingml") != std::string::npos || type.find("ms-word") != std::string::npos ||
        (type.empty() && prefix == "word/")) {
        // The word and slide readers add the pictures they find to loaded.media; the spreadsheet
        // reader is given none.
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
        // The message names the content type, or the main part when there is no type to show.
        return fail(quoted(source) + " is a package of an unknown kind (" + (type.empty() ? *main : type) + ")");
    }
    // The whole package rides along, so that saving to the same kind loses nothing the model
    // does not show.
    loaded.package_format = ooxml::package_format(*package, *main);
    // Only a known kind that the target will use is kept. The parts passed as owned are the main
    // part and, for slides, those pptx_owned_parts reports. keep_source also gets the media and
    // the pictures the model refers to.
    if (const std::string& format = loaded.package_format; !format.empty() && keeps_source(target, format)) {
        std::set<std::string> owned{*main};
        if (const auto* slides = std::get_if<SlideDocument>(&loaded.doc)) owned.merge(pptx_owned_parts(*slides));
        auto kept = ooxml::keep_source(*package, format, loaded.media, referenced_pictures(loaded.doc),
                                       owned);
        if (!kept) return fail(kept.error());
        // The kept package goes into the document's carried data, where render's source_of and
        // kept_pictures look for it later.
        ooxml::carry_source(document_extra(loaded.doc), *kept);
    }
    return loaded;
}

// The media names of the pictures a kept source package left out.
std::vector<std::string> kept_pictures(const Carried& extra) {
    // The keys of extra["source"]["pictures"]. Any level that is missing or is not an object gives
    // an empty list, not a failure.
    std::vector<std::string> names;
    if (!extra.is_object() || !extra.contains("source") || !extra["source"].is_object()) return names;
    const Carried& source = extra["source"];
    if (source.contains("pictures") && source["pictures"].is_object())
        for (auto it = source["pictures"].begin(); it != source["pictures"].end(); ++it) names.push_back(it.key());
    return names;
}

Result<Loaded> load_open_document(const fs::path& source) {
    // The whole file is read into memory. Reader errors are prefixed with the file's name only,
    // not its full path.
    auto bytes = read_file(source);
    if (!bytes) return fail(bytes.error());
    Loaded loaded;
    auto doc = read_odf(*bytes, loaded.media);
    if (!doc) return fail(quoted(source.filename()) + ": " + doc.error());
    loaded.doc = std::move(*doc);
    return loaded;
}

Result<Loaded> load_package(const fs::path& source, const Target& target) {
    {
        auto zip = ZipReader::open(source);
        if (!zip) return fail(zip.error());
        // A "mimetype" entry without "[Content_Types].xml" marks an OpenDocument package; a ZIP
        // holding both is taken as Office Open XML.
        if (zip->contains("mimetype") && !zip->contains("[Content_Types].xml")) {
            auto reason = open_document_reason(*zip);
            // An encrypted package is refused with the Encrypted code before its kind is looked
            // at, since its parts could not be read anyway.
            if (exit_code_of(reason.error()) == static_cast<int>(Refusal::Encrypted)) return reason;
            auto type = zip->read("mimetype", 4096);
            // Text, spreadsheet and presentation mimetypes are read by read_odf; for any other,
            // the refusal from open_document_reason is returned.
            if (type && (type->find("opendocument.text") != std::string::npos ||
                         type->find("opendocument.spreadsheet") != std::string::npos ||
                         type->find("opendocument.presentation") != std::string::npos))
                return load_open_document(source);
            return reason;
        }
    }
    // Every other ZIP is opened as an Office Open XML package, and load_ooxml reports a failed
    // open.
    return load_ooxml(ooxml::Package::open(source), source, target);
}

// Where LibreOffice gets its scratch files and private profile: the application's folder for this
// document when it names one, else beside the target.
fs::path helper_folder(const ConvertParams& params) {
    // A temp_dir that is present but empty counts as absent. The fallback is the target's folder,
    // which is an empty path when file_to is a bare file name.
    if (params.temp_dir && !params.temp_dir->empty()) return *params.temp_dir;
    return params.file_to.parent_path();
}

// A compound file: a password-protected package, or one of the old binary formats, which
// LibreOffice turns into its Office Open XML counterpart for our reader.
Result<Loaded> load_compound_file(const fs::path& source, const fs::path& work_folder, const Target& target) {
    // A compound file is read whole, because its directory entries decide both encryption and the
    // legacy kind.
    auto bytes = read_file(source);
    if (!bytes) return fail(bytes.error());
    auto entries = compound_file_entries(*bytes);
    if (!entries) return fail(quoted(source) + ": " + entries.error());
    // Encryption is checked first, so a password-protected package is refused as Encrypted rather
    // than as a compound file of an unknown kind.
    if (is_encrypted_package(*entries))
        return refuse(Refusal::Encrypted, quoted(source.filename()) + " is protected by a password (encrypted); open it in the program that encrypted it and save it without a password");
    std::string extension = extension_lower(source);
    LegacyKind kind = legacy_kind(*entries, extension);
    if (kind == LegacyKind::None)
        return refuse(Refusal::Unsupported, quoted(source.filename()) + " is a compound file of a kind the converter does not read");
    // The extension passed to soffice_convert for the source: the file's own when it agrees with
    // the detected kind, else the first three letters of the modern extension. E.g. a Word binary
    // named "notes.dat", for which modern_extension gives "docx", is passed as "doc".
    std::string shown = legacy_kind_of_extension(extension) == kind ? extension : std::string(modern_extension(kind)).substr(0, 3);
    auto converted = soffice_convert(source, shown, modern_extension(kind), SofficeRun{work_folder, soffice_time_limit()}, false);
    if (!converted) return fail(converted.error());
    // The converted package is opened from memory, while errors still name the original source.
    return load_ooxml(ooxml::Package::open_bytes(*converted), source, target);
}

// Tries the readers in a fixed order: the Editor.bin signature first; then txt and csv by
// extension alone; then an emptiness check; then the ZIP, compound-file, flat OpenDocument, RTF
// and PDF tests; and last the extension, for an error. The order matters: an empty .txt still
// reaches its reader, and a ZIP named ".doc" is read as a package.
Result<Loaded> load_source(const fs::path& source, const Target& target, const TextOptions& text, const fs::path& work_folder,
                           std::vector<std::string>& warnings) {
    std::error_code ec;
    // The error_code overload keeps a missing path or a denied lookup from throwing; both are
    // reported as a missing file.
    auto status = fs::status(source, ec);
    if (ec || !fs::exists(status)) return fail("source file " + quoted(source) + " does not exist");
    if (!fs::is_regular_file(status)) return fail("source " + quoted(source) + " is not a regular file");
    auto head = read_head(source, 8);
    if (!head) return fail(head.error());
    // The extension without its dot: "Report.DOCX" gives "DOCX", which format_from_extension
    // accepts in any case. No extension gives "" and so Unknown.
    Format by_extension = format_from_extension(source.extension().string().substr(source.has_extension() ? 1 : 0));

    if (has_editor_bin_signature(*head)) {
        auto bytes = read_file(source);
        if (!bytes) return fail(bytes.error());
        auto doc = parse_editor_bin(*bytes);
        if (!doc) return fail(doc.error());
        std::vector<std::string> missing, absent;
        // Pictures are looked up in a "media" folder beside the source. A missing one becomes a
        // warning and is left out; it does not fail the run.
        Media media = load_media(source.parent_path() / "media", referenced_pictures(*doc), missing);
        for (const auto& name : missing) warnings.push_back("picture '" + name + "' is missing from media/; left out");
        // Pictures the kept package left out: markup the model carries may show one the model no
        // longer does. Those no longer in media/ are simply not there.
        std::vector<std::string> kept = kept_pictures(document_extra(*doc));
        // Names already loaded for the model are not read twice.
        std::erase_if(kept, [&](const std::string& name) { return media.files.contains(name); });
        media.files.merge(load_media(source.parent_path() / "media", kept, absent).files);
        // package_format stays empty, since an Editor.bin source has no package of its own to
        // report.
        return Loaded{std::move(*doc), std::move(media)};
    }
    // Text and CSV are chosen by extension alone, before the emptiness check, so an empty .txt or
    // .csv still goes to its reader.
    if (by_extension == Format::Txt || by_extension == Format::Csv) {
        auto bytes = read_file(source);
        if (!bytes) return fail(bytes.error());
        if (by_extension == Format::Txt) return Loaded{read_txt(*bytes, text.encoding), {}};
        return Loaded{read_csv(*bytes, text.encoding, text.delimiter), {}};
    }
    // Every later test needs leading bytes, so a zero-length file of any other extension stops
    // here.
    if (head->empty()) return fail("source file " + quoted(source) + " is empty");
    if (looks_like_zip(*head)) return load_package(source, target);
    if (looks_like_compound_file(*head)) return load_compound_file(source, work_folder, target);
    // Flat OpenDocument is tried for an ODF extension or for any XML declaration, with or without
    // a UTF-8 byte-order mark. If the first 4096 bytes do not look like flat ODF, the file falls
    // through to the tests below.
    if (by_extension == Format::Odt || by_extension == Format::Ods || by_extension == Format::Odp ||
        head->starts_with("<?xml") || head->starts_with("\xEF\xBB\xBF<?xml")) {
        auto start = read_head(source, 4096);
        if (!start) return fail(start.error());
        if (looks_like_flat_odf(*start)) return load_open_document(source);
    }
    if (looks_like_rtf(*head)) {
        auto bytes = read_file(source);
        if (!bytes) return fail(bytes.error());
        Loaded loaded;
        auto doc = read_rtf(*bytes, loaded.media);
        if (!doc) return fail(quoted(source.filename()) + ": " + doc.error());
        loaded.doc = std::move(*doc);
        return loaded;
    }
    if (head->starts_with("%PDF")) return refuse(Refusal::Unsupported, "PDF files cannot be converted from");
    // Nothing matched the content. A docx, xlsx or pptx name without a ZIP signature is a plain
    // failure; the other known document extensions get an Unsupported refusal; anything else is
    // refused as unknown.
    switch (by_extension) {
        case Format::Docx:
        case Format::Xlsx:
        case Format::Pptx:
            return fail(quoted(source) + " is not a valid " + format_name(by_extension) + " package (no ZIP signature)");
        case Format::Doc: case Format::Odt: case Format::Rtf: case Format::Ppt: case Format::Odp:
        case Format::Xls: case Format::Ods:
            return unsupported(by_extension);
        default: break;
    }
    return refuse(Refusal::Unsupported, "the format of source file " + quoted(source) + " is not known");
}

// A code of 0 means "take the extension": "out.PDF" gives "PDF", and then Pdf. Every format the
// extension table can give is listed below, so the default branch is reached only for a nonzero
// code that is not a known format.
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
        case Format::Pdf: case Format::EditorBin: case Format::Doc: case Format::Xls: case Format::Ppt:
        case Format::Rtf: case Format::Odt: case Format::Odp: case Format::Ods:
            return format;
        default:
            return fail("target format code " + std::to_string(params.format_to) + " is not known");
    }
}

// The package kind a target is written as: its extension when that names one ("docm"), else the
// format's own name.
std::string target_kind(const ConvertParams& params, Format format) {
    // Only the six package extensions name a kind of their own: "out.DOCM" gives "docm", while
    // "out.pdf" and an extensionless target give the format's name.
    std::string ext = extension_lower(params.file_to);
    for (const char* kind : {"docx", "docm", "xlsx", "xlsm", "pptx", "pptm"})
        if (ext == kind) return ext;
    return format_name(format);
}

// Writes the model in the given format. When the carried data holds a kept package of the same
// kind as the target, the docx, xlsx and pptx writers patch it. Otherwise they write afresh, and a
// warning says that the rest of the source package is lost.
Result<std::string> render(const Loaded& loaded, Format format, const TextOptions& text, const ConvertParams& params,
                           std::vector<std::string>& warnings) {
    const Document& doc = loaded.doc;
    // Saving to the kind the document was opened from starts from the kept package.
    auto source = ooxml::source_of(document_extra(doc));
    // A carried source that cannot be read back fails the run instead of being dropped.
    if (!source) return fail(source.error());
    // same_kind is set only when a kept package exists and its kind equals the target's, e.g. a
    // kept "xlsm" against "book.xlsm"; against "book.xlsx" it stays null.
    const ooxml::SourcePackage* same_kind =
        *source && (*source)->format == target_kind(params, format) ? &**source : nullptr;
    bool package_target = format == Format::Docx || format == Format::Xlsx || format == Format::Pptx;
    // The kind the document was opened from: the kept package's when there is one, else the one
    // load_ooxml recorded, which is empty for sources that are not packages.
    const std::string& opened_from = *source ? (*source)->format : loaded.package_format;
    // Warns only for package targets written without the source package, e.g. a "docm" saved as
    // "docx" loses its macros.
    if (!opened_from.empty() && !same_kind && package_target)
        warnings.push_back("only what the editor shows is written: the rest of the original " + opened_from +
                           " file (for example its macros) is not kept in " + target_kind(params, format));
    // A package read straight into plain text was not kept, yet its other parts are left out all the same.
    if (!*source && !opened_from.empty() && format == Format::Txt && !std::holds_alternative<CellDocument>(doc))
        note_package_losses(&warnings);
    // Reports a model of the wrong kind for the target, e.g. a slide document asked for as docx.
    auto wrong_kind = [&](const char* wanted) {
        return fail(std::string("a ") + kind_name(kind_of(doc)) + " cannot be written as " + wanted);
    };
    switch (format) {
        case Format::EditorBin: return write_editor_bin(doc);
        case Format::Txt: return write_txt(doc, text.encoding.value_or(TextEncoding::Utf8), &warnings);
        case Format::Csv: return write_csv(doc, text.encoding.value_or(TextEncoding::Utf8), text.delimiter, &warnings);
        // PDF is drawn with the fonts from the parameters' font folder.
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
        case Format::Odt: case Format::Ods: case Format::Odp: {
            // The ODF kind follows the format, and the target is flat when its extension starts
            // with "fod" (fodt, fods, fodp).
            OdfTarget odf{format == Format::Odt ? OdfKind::Text : format == Format::Ods ? OdfKind::Spreadsheet : OdfKind::Presentation,
                          extension_lower(params.file_to).starts_with("fod")};
            return write_odf(doc, loaded.media, odf, warnings);
        }
        case Format::Rtf:
            if (const auto* word = std::get_if<WordDocument>(&doc)) return write_rtf(*word, loaded.media, warnings);
            return wrong_kind("rtf");
        default: break;
    }
    return fail("target format is not supported");
}

// The old binary formats are written as their Office Open XML counterpart first.
Format modern_format(Format format) {
    // Maps doc, xls and ppt to docx, xlsx and pptx and every other format to itself, so render can
    // take the result for any target.
    switch (format) {
        case Format::Doc: return Format::Docx;
        case Format::Xls: return Format::Xlsx;
        case Format::Ppt: return Format::Pptx;
        default: return format;
    }
}

// Writes the rendered Office Open XML bytes to a staging file and converts that to the legacy
// format with soffice_convert. The process id in the name keeps runs that share a helper folder
// apart: pid 4321 with an xls target stages "save_4321.xlsx". The staging file is removed whether
// or not the conversion succeeded.
Result<std::string> write_through_soffice(const std::string& modern, Format format, const ConvertParams& params) {
    fs::path work = helper_folder(params);
    std::string ext = extension_lower(params.file_to);
    // The output's own extension when it names a legacy kind, otherwise the format's name, e.g.
    // "doc".
    std::string wanted = legacy_kind_of_extension(ext) != LegacyKind::None ? ext : format_name(format);
    std::string modern_ext = format_name(modern_format(format));
    std::error_code error;
    fs::create_directories(work, error);
    fs::path staged = work / ("save_" + std::to_string(::getpid()) + "." + modern_ext);
    if (auto written = write_file_atomic(staged, modern); !written) return fail(written.error());
    auto converted = soffice_convert(staged, modern_ext, wanted, SofficeRun{work, soffice_time_limit()}, true);
    fs::remove(staged, error);
    return converted;
}

}  // namespace

// The table is built once; std::less<> lets find take the lowered string directly. The flat ODF
// extensions map to the same formats as their packaged forms, and "bin" maps to Editor.bin.
Format format_from_extension(std::string_view extension) {
    static const std::map<std::string, Format, std::less<>> kFormats = {
        {"docx", Format::Docx}, {"doc", Format::Doc},   {"odt", Format::Odt},   {"rtf", Format::Rtf},
        {"txt", Format::Txt},   {"pptx", Format::Pptx}, {"ppt", Format::Ppt},   {"odp", Format::Odp},
        {"xlsx", Format::Xlsx}, {"xls", Format::Xls},   {"ods", Format::Ods},   {"csv", Format::Csv},
        {"pdf", Format::Pdf},   {"bin", Format::EditorBin}, {"fodt", Format::Odt}, {"fods", Format::Ods},
        {"fodp", Format::Odp},
    };
    auto it = kFormats.find(ascii_lower(extension));
    return it == kFormats.end() ? Format::Unknown : it->second;
}

// Every enumerator has a name; Unknown and any value outside the enumerators give "unknown".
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

// The parameter codes are checked before the source is opened, so bad codes fail without reading
// the file. After that come loading, the ODF loss notes, rendering, the legacy pass, the pictures
// and the output, in that order.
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
    // The Target given to load_ooxml is built from the same format and kind that render compares
    // later, so a package is kept exactly when render can patch it or when Editor.bin carries it.
    auto loaded = load_source(params.file_from, Target{*format, target_kind(params, *format)}, text, helper_folder(params), warnings);
    if (!loaded) return fail(loaded.error());
    // Warnings about what an ODF target loses are added before rendering.
    note_odf_losses(loaded->doc, format_name(*format), extension_lower(params.file_to).starts_with("fod"), warnings);
    // Editor.bin is the last use of the model: its carried markup is moved into the JSON.
    auto bytes = *format == Format::EditorBin ? Result<std::string>(write_editor_bin(std::move(loaded->doc)))
                                              : render(*loaded, modern_format(*format), text, params, warnings);
    if (!bytes) return fail(bytes.error());
    // For legacy targets, render wrote the Office Open XML counterpart (modern_format), which is
    // converted here.
    if (*format == Format::Doc || *format == Format::Xls || *format == Format::Ppt) {
        bytes = write_through_soffice(*bytes, *format, params);
        if (!bytes) return fail(bytes.error());
    }
    // Only an Editor.bin target stores pictures, in a "media" folder next to the output.
    if (*format == Format::EditorBin) {
        // Pictures first: once Editor.bin appears, everything it names is already in place.
        if (auto stored = store_media(params.file_to.parent_path() / "media", loaded->media); !stored)
            return fail(stored.error());
    }
    // The output replaces the target atomically; after any earlier failure the target is never
    // touched.
    return write_file_atomic(params.file_to, *bytes);
}

// Only the three package extensions are accepted, in any case. A docx gets one empty paragraph, an
// xlsx one sheet named "Sheet1", and a pptx whatever blank_presentation returns. Any other
// extension, or none, fails before anything is written.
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
