/*
 * Builds the font catalogue that a page loads as AllFonts.js and font_selection.bin. collect_fonts
 * asks fontconfig for the machine's scalable faces plus those in an extra folder, reads
 * classification and metric data from each file's OS/2 table through FreeType, and groups the
 * faces into families whose four style slots point into a sorted, de-duplicated file list.
 * font_selection_bin packs each face into a little-endian record, and all_fonts_js writes the file
 * list, the family slots and that binary (as base64) as script assignments. create_allfonts runs
 * them in that order and writes both outputs.
 */
#include "allfonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <nlohmann/json.hpp>

namespace x2t {
namespace {

// Deleters for unique_ptr, so fontconfig and FreeType handles are released on every early return
// of collect_fonts and read_metrics.
struct FontSetDestroy {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct PatternDestroy {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetDestroy {
    void operator()(FcObjectSet* os) const { FcObjectSetDestroy(os); }
};
struct LibraryDone {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Accepts only TrueType/OpenType fonts and collections by extension, compared case-insensitively,
// so "Font.TTF" passes and "font.pfb" does not.
bool loadable_file(const std::string& path) {
    std::string ext = extension_lower(path);
    if (ext != "ttf" && ext != "otf" && ext != "ttc" && ext != "otc") return false;
    // The page finds these paths again by scanning the script's strings; keep them plain.
    return std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Overwrites the fontconfig-derived fields of face with values from the file itself; if FreeType
// cannot open the face, those fields keep what collect_fonts set.
void read_metrics(FT_Library library, FontFace& face) {
    FT_Face raw = nullptr;
    if (FT_New_Face(library, face.path.c_str(), static_cast<FT_Long>(face.face_index), &raw) != 0) return;
    std::unique_ptr<FT_FaceRec_, FaceDone> ft(raw);
    face.units_per_em = ft->units_per_EM;
    // Fixed pitch stays set when fontconfig already reported mono or char-cell spacing, even if
    // FreeType does not flag the face.
    face.fixed_pitch = face.fixed_pitch || FT_IS_FIXED_WIDTH(ft.get());
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft.get(), FT_SFNT_OS2));
    // A missing OS/2 table, or one whose version reads 0xFFFF, leaves the classification and
    // metric fields at their defaults.
    if (!os2 || os2->version == 0xFFFF) return;
    face.width_class = os2->usWidthClass;
    face.family_class = os2->sFamilyClass;
    std::copy_n(os2->panose, 10, face.panose);
    face.unicode_ranges[0] = static_cast<std::uint32_t>(os2->ulUnicodeRange1);
    face.unicode_ranges[1] = static_cast<std::uint32_t>(os2->ulUnicodeRange2);
    face.unicode_ranges[2] = static_cast<std::uint32_t>(os2->ulUnicodeRange3);
    face.unicode_ranges[3] = static_cast<std::uint32_t>(os2->ulUnicodeRange4);
    face.code_page_ranges[0] = static_cast<std::uint32_t>(os2->ulCodePageRange1);
    face.code_page_ranges[1] = static_cast<std::uint32_t>(os2->ulCodePageRange2);
    face.avg_width = os2->xAvgCharWidth;
    face.ascent = os2->sTypoAscender;
    face.descent = os2->sTypoDescender;
    face.line_gap = os2->sTypoLineGap;
    // x-height and cap height exist only from OS/2 table version 2 on; older tables leave them at
    // 0.
    if (os2->version >= 2) {
        face.x_height = os2->sxHeight;
        face.cap_height = os2->sCapHeight;
    }
}

// How well a face fills a slot (regular, italic, bold, bold italic); lower is better, -1 unfit.
double slot_score(const FontFace& face, int slot) {
    // Slot 0 is regular, 1 italic, 2 bold, 3 bold italic. For slot 2, weight 600 at width class 5
    // scores 100, while weight 800 at width class 7 scores 100 + 100 = 200, so the first wins.
    bool want_italic = slot == 1 || slot == 3;
    bool want_bold = slot >= 2;
    if (face.italic != want_italic) return -1;
    // The same 600 threshold that sets FontFace::bold splits faces between the regular and bold
    // slots.
    if (want_bold != (face.weight >= 600)) return -1;
    double target = want_bold ? 700 : 400;
    return std::fabs(face.weight - target) + 50.0 * std::abs(static_cast<int>(face.width_class) - 5);
}

void put_u8(std::string& out, std::uint8_t v) { out += static_cast<char>(v); }
// Little-endian: 0x1234 is appended as 0x34 then 0x12; put_u32 writes its low half first the same
// way.
void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
}
void put_text(std::string& out, const std::string& text) {
    // Texts longer than 65535 bytes are cut so their length fits the 16-bit prefix.
    std::string t = text.substr(0, 0xFFFF);
    put_u16(out, static_cast<std::uint16_t>(t.size()));
    out += t;
}

std::string js_string(const std::string& text) {
    // JSON string syntax is a valid JavaScript literal; the replace handler substitutes U+FFFD for
    // invalid UTF-8 instead of throwing.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<FontList> collect_fonts(const std::filesystem::path& fonts_folder) {
    if (!FcInit()) return fail("fontconfig could not be initialised");
    FcConfig* config = FcConfigGetCurrent();
    std::error_code ec;
    // The extra folder is registered only if it is an existing directory; otherwise the machine's
    // fonts are listed alone, without an error.
    if (!fonts_folder.empty() && std::filesystem::is_directory(fonts_folder, ec))
        FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(fonts_folder.c_str()));

    std::unique_ptr<FcPattern, PatternDestroy> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDestroy> objects(FcObjectSetBuild(
        FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SCALABLE, FC_SPACING, nullptr));
    // An empty pattern matches every font, and the object set limits each returned pattern to the
    // properties read below.
    std::unique_ptr<FcFontSet, FontSetDestroy> set(FcFontList(config, pattern.get(), objects.get()));
    if (!set) return fail("fontconfig could not list the fonts");

    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) return fail("FreeType could not be initialised");
    std::unique_ptr<FT_LibraryRec_, LibraryDone> library(raw_library);

    FontList list;
    std::set<std::pair<std::string, int>> seen_faces;
    std::vector<FontFace> faces;  // one per (family name, face)
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        FcBool scalable = FcFalse;
        int index = 0, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
        double weight = FC_WEIGHT_REGULAR, width = FC_WIDTH_NORMAL;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        // Faces marked non-scalable are dropped; a face with no scalable property at all is kept.
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // Named instances of variable fonts share the file and index bits; list the default face only.
        if (index < 0 || (index >> 16) != 0) continue;
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetDouble(font, FC_WEIGHT, 0, &weight);
        FcPatternGetDouble(font, FC_WIDTH, 0, &width);
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        std::string path = reinterpret_cast<const char*>(file);
        // seen_faces keeps one entry per (file, face index), so a face fontconfig reports more
        // than once is processed once.
        if (!loadable_file(path) || !seen_faces.insert({path, index}).second) continue;

        FontFace face;
        face.path = path;
        face.face_index = static_cast<std::uint32_t>(index);
        face.italic = slant != FC_SLANT_ROMAN;
        // FcWeightToOpenTypeDouble maps fontconfig's weight scale to OpenType's, e.g.
        // FC_WEIGHT_REGULAR (80) becomes 400 and FC_WEIGHT_BOLD (200) becomes 700; the clamp keeps
        // the 16-bit field within 1..1000.
        face.weight = static_cast<std::uint16_t>(std::clamp(FcWeightToOpenTypeDouble(weight), 1.0, 1000.0));
        face.bold = face.weight >= 600;
        face.fixed_pitch = spacing == FC_MONO || spacing == FC_CHARCELL;
        // Maps fontconfig's width percentage to a width class: 100 gives 5, 87.5 gives 4, 125
        // gives 7; all widths above 112.5 share class 7 and all at or below 62.5 class 2.
        face.width_class = width <= 62.5 ? 2 : width <= 75 ? 3 : width <= 87.5 ? 4 : width <= 100 ? 5 : width <= 112.5 ? 6 : 7;
        read_metrics(library.get(), face);
        FcChar8* family = nullptr;
        // A face with several family names becomes one FontFace per name, each sharing path and
        // metrics; empty names are skipped.
        for (int f = 0; FcPatternGetString(font, FC_FAMILY, f, &family) == FcResultMatch; ++f) {
            FontFace named = face;
            named.family = reinterpret_cast<const char*>(family);
            if (named.family.empty() || named.family.find('\0') != std::string::npos) continue;
            faces.push_back(std::move(named));
        }
    }
    // Sorting by lower-cased family makes each family's faces contiguous for the grouping loop;
    // path and face index then fix the order within a family, which settles score ties.
    std::sort(faces.begin(), faces.end(), [](const FontFace& a, const FontFace& b) {
        std::string la = ascii_lower(a.family), lb = ascii_lower(b.family);
        if (la != lb) return la < lb;
        if (a.path != b.path) return a.path < b.path;
        return a.face_index < b.face_index;
    });

    std::set<std::string> paths;
    for (const FontFace& f : faces) paths.insert(f.path);
    // The set yields paths sorted and unique, which file_index relies on: lower_bound lands on
    // each face's own path.
    list.files.assign(paths.begin(), paths.end());
    auto file_index = [&](const std::string& path) {
        return static_cast<int>(std::lower_bound(list.files.begin(), list.files.end(), path) - list.files.begin());
    };

    for (std::size_t start = 0; start < faces.size();) {
        std::size_t end = start;
        std::string key = ascii_lower(faces[start].family);
        while (end < faces.size() && ascii_lower(faces[end].family) == key) ++end;
        FontList::Family family;
        // Families whose names differ only in ASCII case merge into one, named with the spelling
        // of their first face in sort order.
        family.name = faces[start].family;
        for (int slot = 0; slot < 4; ++slot) {
            double best = -1;
            for (std::size_t k = start; k < end; ++k) {
                double score = slot_score(faces[k], slot);
                // Only a strictly lower score replaces the pick, so among equal scores the
                // earliest face keeps the slot; a slot no face fits keeps file -1.
                if (score < 0 || (best >= 0 && score >= best)) continue;
                best = score;
                family.file[slot] = file_index(faces[k].path);
                family.face[slot] = static_cast<int>(faces[k].face_index);
            }
        }
        // A family without an upright face still needs a regular entry: use its first face.
        if (family.file[0] < 0) {
            family.file[0] = file_index(faces[start].path);
            family.face[0] = static_cast<int>(faces[start].face_index);
        }
        list.families.push_back(std::move(family));
        start = end;
    }
    list.faces = std::move(faces);
    return list;
}

std::string font_selection_bin(const FontList& list) {
    // The four bytes VZFS, format number 1 and the face count, then one record per face in
    // list.faces order.
    std::string out = "VZFS";
    put_u32(out, 1);
    put_u32(out, static_cast<std::uint32_t>(list.faces.size()));
    for (const FontFace& f : list.faces) {
        put_text(out, f.family);
        put_text(out, f.path);
        put_u32(out, f.face_index);
        // Flag bits: 1 bold, 2 italic, 4 fixed pitch.
        put_u8(out, static_cast<std::uint8_t>((f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.fixed_pitch ? 4 : 0)));
        put_u16(out, f.weight);
        put_u16(out, f.width_class);
        put_u16(out, static_cast<std::uint16_t>(f.family_class));
        for (std::uint8_t p : f.panose) put_u8(out, p);
        for (std::uint32_t r : f.unicode_ranges) put_u32(out, r);
        for (std::uint32_t r : f.code_page_ranges) put_u32(out, r);
        // Signed metrics are stored as their two's-complement 16-bit patterns, so a descent of
        // -200 is written as 0xFF38.
        for (std::int16_t v : {f.avg_width, f.ascent, f.descent, f.line_gap, f.x_height, f.cap_height})
            put_u16(out, static_cast<std::uint16_t>(v));
        put_u16(out, f.units_per_em);
    }
    return out;
}

std::string all_fonts_js(const FontList& list, const std::string& selection_bin) {
    std::string out = "window[\"__fonts_files\"] = [\n";
    for (std::size_t i = 0; i < list.files.size(); ++i)
        out += js_string(list.files[i]) + (i + 1 < list.files.size() ? ",\n" : "\n");
    out += "];\nwindow[\"__fonts_infos\"] = [\n";
    for (std::size_t i = 0; i < list.families.size(); ++i) {
        const auto& f = list.families[i];
        // Each row is the family name followed by four file-index, face-index pairs in slot order;
        // an empty slot shows file -1 and face 0.
        out += "[" + js_string(f.name);
        for (int slot = 0; slot < 4; ++slot)
            out += "," + std::to_string(f.file[slot]) + "," + std::to_string(f.face[slot]);
        out += std::string("]") + (i + 1 < list.families.size() ? ",\n" : "\n");
    }
    // Base64 text needs no escaping inside the double-quoted literal.
    out += "];\nwindow[\"g_fonts_selection_bin\"] = \"" + base64_encode(selection_bin) + "\";\n";
    return out;
}

Result<void> create_allfonts(const std::filesystem::path& folder, const std::filesystem::path& fonts_folder) {
    auto list = collect_fonts(fonts_folder);
    if (!list) return fail(list.error());
    std::string selection = font_selection_bin(*list);
    // The selection table first: a reader that sees the new AllFonts.js finds its table in place.
    if (auto written = write_file_atomic(folder / "font_selection.bin", selection); !written) return written;
    // The script embeds the same bytes just written to font_selection.bin.
    return write_file_atomic(folder / "AllFonts.js", all_fonts_js(*list, selection));
}

}  // namespace x2t
