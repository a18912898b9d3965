/*
 * Converts word-processing style and numbering markup into Carried objects and back, and works out
 * the effective format of each paragraph. read_styles and read_numbering turn the styles and
 * numbering parts into objects keyed by id, with lengths in points. numbering_part builds a new
 * numbering part from that model, and amend_numbering splices the definitions a kept part lacks
 * into its text. FormatResolver takes a document's carried styles and numbering, or built-in
 * styles when the document has none. Its next method must be called once per paragraph in document
 * order, because it keeps list counters between calls and the markers depend on that sequence.
 */
#include "docx_styles.h"

#include <cmath>
#include <map>

#include "ooxml.h"

namespace x2t::docx_styles {
namespace {

using namespace ooxml;

// Lengths in the markup are twentieths of a point, so 240 twips make 12 points.
constexpr double kTwipsPerPoint = 20;

// Converts the named attribute from twips to rounded points. It returns false and leaves `points`
// unchanged when the node is absent or the value is not a number, so callers can chain
// alternatives with ||.
bool twips_attr(const pugi::xml_node& n, std::string_view local, double& points) {
    double v = 0;
    if (!n || !parse_number(attr(n, local), v)) return false;
    points = round_points(v / kTwipsPerPoint);
    return true;
}

// The inverse of twips_attr, used for writing: 18 points becomes "360", rounded to the nearest
// whole twip.
std::string twips(double points) { return std::to_string(std::llround(points * kTwipsPerPoint)); }

// "FF0000" for a six-digit colour; "" for "auto" and anything else.
std::string colour(std::string_view v) {
    if (v.size() != 6) return {};
    std::string out;
    for (char c : v) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        // Upper-casing makes "ff0000" and "FF0000" the same value in the model.
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Captures one list level as an object holding only the keys found: start, fmt, text, align, left,
// hanging and font, with indents in points. Absent keys let level_xml and the resolver supply
// their own defaults.
Carried level(const pugi::xml_node& lvl) {
    Carried out = Carried::object();
    double v = 0;
    if (pugi::xml_node s = child(lvl, "start"); s && parse_number(attr(s, "val"), v)) out["start"] = v;
    if (pugi::xml_node f = child(lvl, "numFmt")) out["fmt"] = std::string(attr(f, "val"));
    if (pugi::xml_node t = child(lvl, "lvlText")) out["text"] = std::string(attr(t, "val"));
    if (pugi::xml_node j = child(lvl, "lvlJc")) out["align"] = std::string(attr(j, "val"));
    pugi::xml_node ind = path(lvl, {"pPr", "ind"});
    double points = 0;
    // The alternative name "start" is read only when "left" is absent or not a number.
    if (twips_attr(ind, "left", points) || twips_attr(ind, "start", points)) out["left"] = points;
    if (twips_attr(ind, "hanging", points)) out["hanging"] = points;
    pugi::xml_node fonts = path(lvl, {"rPr", "rFonts"});
    // The ascii font takes precedence; hAnsi is used only when ascii is empty.
    if (std::string_view font = attr(fonts, "ascii"); !font.empty()) out["font"] = std::string(font);
    else if (std::string_view h = attr(fonts, "hAnsi"); !h.empty()) out["font"] = std::string(h);
    return out;
}

// Typed lookups that return the fallback when obj is not an object, lacks the key or holds another
// type, so a number stored under "text" reads as empty.
std::string text_member(const Carried& obj, const char* key, std::string fallback = {}) {
    return obj.is_object() && obj.contains(key) && obj[key].is_string() ? obj[key].get<std::string>() : fallback;
}

double number_member(const Carried& obj, const char* key, double fallback) {
    return obj.is_object() && obj.contains(key) && obj[key].is_number() ? obj[key].get<double>() : fallback;
}

// Emits one w:lvl with a default for each missing member: decimal format, start 1, left alignment,
// empty text, an 18 pt hanging indent and a left indent of 36 pt per depth. For example, ilvl 2
// with no "left" gets 108 pt, written as "2160".
std::string level_xml(int ilvl, const Carried& lv) {
    std::string fmt = text_member(lv, "fmt", "decimal");
    std::string out = "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" +
                      std::to_string(std::llround(number_member(lv, "start", 1))) + "\"/><w:numFmt w:val=\"" +
                      escape(fmt) + "\"/><w:lvlText w:val=\"" + escape(text_member(lv, "text")) +
                      "\"/><w:lvlJc w:val=\"" + escape(text_member(lv, "align", "left")) + "\"/>";
    double left = number_member(lv, "left", 36.0 * (ilvl + 1)), hanging = number_member(lv, "hanging", 18);
    out += "<w:pPr><w:ind w:left=\"" + twips(left) + "\" w:hanging=\"" + twips(hanging) + "\"/></w:pPr>";
    // A run font is written only when the level names one, and then for both ascii and hAnsi.
    if (std::string font = text_member(lv, "font"); !font.empty())
        out += "<w:rPr><w:rFonts w:ascii=\"" + escape(font) + "\" w:hAnsi=\"" + escape(font) +
               "\" w:hint=\"default\"/></w:rPr>";
    return out + "</w:lvl>";
}

// Levels are numbered by their position in the array, so an empty object carried for a gap still
// emits a level with every default.
std::string abstract_xml(const std::string& id, const Carried& def) {
    std::string out = "<w:abstractNum w:abstractNumId=\"" + escape(id) + "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
    if (def.is_object() && def.contains("levels") && def["levels"].is_array()) {
        int n = 0;
        for (const Carried& lv : def["levels"]) {
            // The markup allows only levels 0 to 8; any further array entries are dropped.
            if (n >= 9) break;
            out += level_xml(n++, lv);
        }
    }
    return out + "</w:abstractNum>";
}

// Emits a w:num pointing at its abstract definition, or "0" when none is named. Only a numeric
// start is written for an override, as a startOverride, and overrides without one are skipped.
std::string num_xml(const std::string& id, const Carried& def) {
    std::string out = "<w:num w:numId=\"" + escape(id) + "\"><w:abstractNumId w:val=\"" +
                      escape(text_member(def, "abstract", "0")) + "\"/>";
    if (def.is_object() && def.contains("overrides") && def["overrides"].is_object()) {
        for (const auto& [lvl, o] : def["overrides"].items()) {
            double start = 0;
            if (!o.is_object() || !o.contains("start") || !o["start"].is_number()) continue;
            start = o["start"].get<double>();
            out += "<w:lvlOverride w:ilvl=\"" + escape(lvl) + "\"><w:startOverride w:val=\"" +
                   std::to_string(std::llround(start)) + "\"/></w:lvlOverride>";
        }
    }
    return out + "</w:num>";
}

// Definitions of `numbering` whose ids are not in the given sets, as markup.
std::pair<std::string, std::string> missing(const Carried& numbering, const std::set<std::string>& abstracts,
                                            const std::set<std::string>& nums) {
    std::string a, n;
    // A non-object model gives two empty strings, which callers read as nothing to add.
    if (!numbering.is_object()) return {};
    if (numbering.contains("abstract") && numbering["abstract"].is_object())
        for (const auto& [id, def] : numbering["abstract"].items())
            if (!abstracts.contains(id)) a += abstract_xml(id, def);
    // With empty id sets, as numbering_part passes, every definition is emitted.
    if (numbering.contains("nums") && numbering["nums"].is_object())
        for (const auto& [id, def] : numbering["nums"].items())
            if (!nums.contains(id)) n += num_xml(id, def);
    return {a, n};
}

}  // namespace

// Maps a w:rPr to model keys. Only elements that are present produce keys, so an absent element
// stays unset and can be inherited later instead of reading as false.
Carried run_props(const pugi::xml_node& rpr) {
    Carried out = Carried::object();
    if (!rpr) return out;
    for (auto [local, key] : {std::pair{"b", "bold"}, std::pair{"i", "italic"}, std::pair{"strike", "strike"}})
        if (pugi::xml_node n = child(rpr, local)) out[key] = on_off(n);
    // Any underline style other than "none" counts as underlined, including a w:u with no val.
    if (pugi::xml_node u = child(rpr, "u")) out["underline"] = attr(u, "val") != "none";
    pugi::xml_node fonts = child(rpr, "rFonts");
    if (std::string_view f = attr(fonts, "ascii"); !f.empty()) out["font"] = std::string(f);
    else if (std::string_view h = attr(fonts, "hAnsi"); !h.empty()) out["font"] = std::string(h);
    double v = 0;
    // Sizes are in half-points, so sz 24 gives 12; zero and negative values are ignored.
    if (pugi::xml_node sz = child(rpr, "sz"); sz && parse_number(attr(sz, "val"), v) && v > 0) out["size"] = v / 2;
    if (std::string c = colour(attr(child(rpr, "color"), "val")); !c.empty()) out["color"] = c;
    if (pugi::xml_node h = child(rpr, "highlight"); h && attr(h, "val") != "none")
        out["highlight"] = std::string(attr(h, "val"));
    return out;
}

// Maps a w:pPr to model keys in points; with_align controls whether w:jc is read.
Carried paragraph_props(const pugi::xml_node& ppr, bool with_align) {
    Carried out = Carried::object();
    if (!ppr) return out;
    for (const char* key : {"keepNext", "keepLines", "pageBreakBefore", "widowControl"})
        if (pugi::xml_node n = child(ppr, key)) out[key] = on_off(n);
    // numPr becomes {"id","lvl"}. The id is kept as text because it is matched against numbering
    // ids, and an empty numPr adds nothing.
    if (pugi::xml_node num = child(ppr, "numPr")) {
        Carried list = Carried::object();
        if (pugi::xml_node id = child(num, "numId")) list["id"] = std::string(attr(id, "val"));
        double lvl = 0;
        if (pugi::xml_node l = child(num, "ilvl"); l && parse_number(attr(l, "val"), lvl)) list["lvl"] = lvl;
        if (!list.empty()) out["num"] = std::move(list);
    }
    double v = 0;
    pugi::xml_node spacing = child(ppr, "spacing");
    if (twips_attr(spacing, "before", v)) out["before"] = v;
    if (twips_attr(spacing, "after", v)) out["after"] = v;
    double line = 0;
    if (spacing && parse_number(attr(spacing, "line"), line) && line > 0) {
        std::string_view rule = attr(spacing, "lineRule");
        if (rule == "exact") out["lineExact"] = round_points(line / kTwipsPerPoint);
        else if (rule == "atLeast") out["lineAtLeast"] = round_points(line / kTwipsPerPoint);
        else out["line"] = std::round(line / 240 * 1000) / 1000;
    }
    pugi::xml_node ind = child(ppr, "ind");
    if (twips_attr(ind, "left", v) || twips_attr(ind, "start", v)) out["left"] = v;
    if (twips_attr(ind, "right", v) || twips_attr(ind, "end", v)) out["right"] = v;
    // A hanging indent is stored as a negative first-line indent, so hanging 360 gives firstLine
    // -18. It takes priority when both are present.
    if (twips_attr(ind, "hanging", v)) out["firstLine"] = -v;
    else if (twips_attr(ind, "firstLine", v)) out["firstLine"] = v;
    if (with_align) {
        std::string_view jc = attr(child(ppr, "jc"), "val");
        // jc values other than those listed leave "align" unset.
        if (jc == "center") out["align"] = "center";
        else if (jc == "right" || jc == "end") out["align"] = "right";
        else if (jc == "both" || jc == "distribute") out["align"] = "justify";
        else if (jc == "left" || jc == "start") out["align"] = "left";
    }
    return out;
}

// Builds {"defaults":{run,para},"paragraph":{id:style},"character":{id:style}}. Other style types
// and styles without an id are skipped, and a repeated id keeps the later definition.
Carried read_styles(const pugi::xml_node& root) {
    Carried out = Carried::object();
    pugi::xml_node defaults = child(root, "docDefaults");
    Carried d = Carried::object();
    d["run"] = run_props(path(defaults, {"rPrDefault", "rPr"}));
    d["para"] = paragraph_props(path(defaults, {"pPrDefault", "pPr"}), true);
    out["defaults"] = std::move(d);
    out["paragraph"] = Carried::object();
    out["character"] = Carried::object();
    for (pugi::xml_node s : root.children()) {
        if (!is(s, "style")) continue;
        std::string_view type = attr(s, "type");
        if (type != "paragraph" && type != "character") continue;
        std::string id(attr(s, "styleId"));
        if (id.empty()) continue;
        Carried style = Carried::object();
        if (pugi::xml_node n = child(s, "name")) style["name"] = std::string(attr(n, "val"));
        if (pugi::xml_node b = child(s, "basedOn")) style["basedOn"] = std::string(attr(b, "val"));
        if (pugi::xml_node n = child(s, "next")) style["next"] = std::string(attr(n, "val"));
        // Only "1", "true" and "on" mark a default; otherwise "default" is absent rather than
        // false.
        if (std::string_view d = attr(s, "default"); d == "1" || d == "true" || d == "on") style["default"] = true;
        style["run"] = run_props(child(s, "rPr"));
        // Character styles carry only run properties.
        if (type == "paragraph") style["para"] = paragraph_props(child(s, "pPr"), true);
        out[std::string(type)][id] = std::move(style);
    }
    return out;
}

// Builds {"abstract":{id:{"levels":[...]}},"nums":{id:{"abstract":id,"overrides":{ilvl:level}}}}
// in a single pass, so the two kinds of element may appear in any order.
Carried read_numbering(const pugi::xml_node& root) {
    Carried out = Carried::object();
    out["abstract"] = Carried::object();
    out["nums"] = Carried::object();
    for (pugi::xml_node n : root.children()) {
        if (is(n, "abstractNum")) {
            Carried levels = Carried::array();
            for (pugi::xml_node lvl : n.children()) {
                if (!is(lvl, "lvl")) continue;
                double i = 0;
                // Levels outside 0 to 8, or with an unreadable ilvl, are dropped. The array is
                // padded with empty objects so each level sits at its own index: a lone ilvl 2
                // gives [{},{},level].
                if (!parse_number(attr(lvl, "ilvl"), i) || i < 0 || i > 8) continue;
                while (levels.size() <= static_cast<std::size_t>(i)) levels.push_back(Carried::object());
                levels[static_cast<std::size_t>(i)] = level(lvl);
            }
            Carried def = Carried::object();
            def["levels"] = std::move(levels);
            out["abstract"][std::string(attr(n, "abstractNumId"))] = std::move(def);
        } else if (is(n, "num")) {
            Carried def = Carried::object();
            def["abstract"] = std::string(attr(child(n, "abstractNumId"), "val"));
            Carried overrides = Carried::object();
            for (pugi::xml_node o : n.children()) {
                if (!is(o, "lvlOverride")) continue;
                Carried lv = Carried::object();
                // An override may carry a whole level, and a startOverride then replaces its
                // start. Overrides are keyed by the ilvl text as written.
                if (pugi::xml_node full = child(o, "lvl")) lv = level(full);
                double start = 0;
                if (pugi::xml_node s = child(o, "startOverride"); s && parse_number(attr(s, "val"), start))
                    lv["start"] = start;
                overrides[std::string(attr(o, "ilvl"))] = std::move(lv);
            }
            // "overrides" is set only when at least one lvlOverride was found.
            if (!overrides.empty()) def["overrides"] = std::move(overrides);
            out["nums"][std::string(attr(n, "numId"))] = std::move(def);
        }
    }
    return out;
}

// Returns "" when the model has no num definitions, so the caller can leave the part out.
// Otherwise every abstract definition and num in the model goes into a new part.
std::string numbering_part(const Carried& numbering) {
    auto [abstracts, nums] = missing(numbering, {}, {});
    if (nums.empty()) return {};
    return std::string(kXmlHeader) +
           "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + abstracts +
           nums + "</w:numbering>";
}

// Adds to a kept numbering part the definitions whose ids it lacks, splicing text so the rest of
// the part keeps its bytes. It returns "" when the part fails to parse, has no closing root tag,
// or already holds every id, and callers then keep the part as it is.
std::string amend_numbering(std::string_view kept, const Carried& numbering) {
    pugi::xml_document doc;
    if (!doc.load_buffer(kept.data(), kept.size())) return {};
    pugi::xml_node root = doc.document_element();
    std::set<std::string> abstracts, nums;
    for (pugi::xml_node n : root.children()) {
        if (is(n, "abstractNum")) abstracts.insert(std::string(attr(n, "abstractNumId")));
        else if (is(n, "num")) nums.insert(std::string(attr(n, "numId")));
    }
    auto [a, n] = missing(numbering, abstracts, nums);
    if (a.empty() && n.empty()) return {};
    // The part's own prefix for the main namespace.
    std::string_view root_name(root.name());
    // The prefix includes the colon, e.g. "w:" for a root named "w:numbering", and is "" when the
    // root uses a default namespace.
    std::string prefix = root_name.find(':') == std::string_view::npos ? "" : std::string(root_name.substr(0, root_name.find(':') + 1));
    // Generated markup always uses "w:". This rewrites each "w:" that follows '<', '/' or a space,
    // which covers opening tags, closing tags and attribute names. With prefix "ns0:", "<w:num
    // w:numId" becomes "<ns0:num ns0:numId".
    auto with_prefix = [&](std::string text) {
        if (prefix == "w:") return text;
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "w:") == 0 && i > 0 && (text[i - 1] == '<' || text[i - 1] == '/' || text[i - 1] == ' ')) {
                out += prefix;
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::string part(kept);
    std::string close = "</" + std::string(root_name) + ">";
    std::size_t end = part.rfind(close);
    if (end == std::string::npos) return {};
    // The trailing space or '>' stops "<w:numIdMacAtCleanup" from matching as a num.
    std::size_t first_num = part.find("<" + prefix + "num ");
    if (first_num == std::string::npos) first_num = part.find("<" + prefix + "num>");
    std::size_t cleanup = part.find("<" + prefix + "numIdMacAtCleanup");
    // New nums go before the cleanup element when there is one, otherwise before the closing root
    // tag. New abstract definitions go before the first existing num, so all abstract definitions
    // stay ahead of all nums, or at the nums' spot when the part has no num.
    std::size_t nums_at = cleanup == std::string::npos ? end : cleanup;
    std::size_t abstracts_at = first_num == std::string::npos ? nums_at : first_num;
    // Nums are inserted first, so an abstract offset at or before nums_at is not shifted. When the
    // two offsets are equal, the abstracts inserted second land ahead of the new nums.
    part.insert(nums_at, with_prefix(n));
    part.insert(abstracts_at, with_prefix(a));
    return part;
}

}  // namespace x2t::docx_styles

namespace x2t::docx_styles {
namespace {

// The model's built-in styles, as the word editor has them for documents without styles of their own.
const Carried& builtin_styles() {
    // Built once, on the first call, and shared by every resolver whose document carries no
    // paragraph styles.
    static const Carried styles = [] {
        Carried s = Carried::parse(R"({"defaults":{"run":{"font":"Carlito","size":11},"para":{"after":6,"line":1.1}},
            "paragraph":{"Normal":{"default":true,"canonical":"Normal","run":{},"para":{}},
                         "Title":{"basedOn":"Normal","canonical":"Title","run":{"size":28},"para":{"after":12}}},
            "character":{}})");
        // Heading1 to Heading6 take these point sizes in order. All of them are bold with the same
        // colour, kept with the next paragraph, and spaced 12 before and 3 after.
        const double sizes[] = {16, 14, 13, 12, 11, 11};
        for (int k = 0; k < 6; ++k) {
            std::string id = "Heading" + std::to_string(k + 1);
            Carried h = Carried::object();
            h["basedOn"] = "Normal";
            h["canonical"] = id;
            h["run"] = Carried::object();
            h["run"]["bold"] = true;
            h["run"]["size"] = sizes[k];
            h["run"]["color"] = "2F5496";
            h["para"] = Carried::parse(R"({"keepNext":true,"before":12,"after":3})");
            s["paragraph"][id] = std::move(h);
        }
        return s;
    }();
    return styles;
}

// Only these keys cascade from the defaults, the styles and the paragraph's own properties.
// Anything else read into a style, such as highlight, does not reach the resolved format.
const char* const kRunKeys[] = {"bold", "italic", "underline", "strike", "font", "size", "color"};
const char* const kParaKeys[] = {"align", "before", "after", "line", "lineExact", "lineAtLeast", "left", "right",
                                 "firstLine", "keepNext", "keepLines", "pageBreakBefore", "widowControl", "num"};

bool is_line_key(std::string_view k) { return k == "line" || k == "lineExact" || k == "lineAtLeast"; }

template <std::size_t N>
void put(Carried& dst, const Carried& src, const char* const (&keys)[N]) {
    if (!src.is_object()) return;
    for (const char* k : keys) {
        if (!src.contains(k)) continue;
        if (is_line_key(k))
            for (const char* l : {"line", "lineExact", "lineAtLeast"}) dst.erase(l);
        dst[k] = src[k];
    }
}

// A style without a "canonical" counts as Normal.
std::string canonical_of(const Carried& style) { return text_member(style, "canonical", "Normal"); }

// Picks the first style marked default in the table's iteration order, otherwise "Normal" if it
// exists. Otherwise it returns "", and only the defaults then apply.
std::string default_paragraph_style(const Carried& table) {
    for (const auto& [id, s] : table.items())
        if (s.is_object() && s.contains("default") && s["default"] == true) return id;
    return table.contains("Normal") ? "Normal" : "";
}

// Tries in order: the style id kept on the paragraph, if it is in the table and its canonical name
// matches p.style (an empty style means Normal); the default paragraph style when Normal is
// wanted; the id equal to the wanted name, if its canonical agrees; any style with that canonical;
// and finally "".
std::string paragraph_style_id(const Carried& table, const Paragraph& p) {
    const std::string& want = p.style.empty() ? std::string("Normal") : p.style;
    std::string own = carried_text(p.extra, "styleId");
    if (!own.empty() && table.contains(own) && canonical_of(table[own]) == want) return own;
    if (want == "Normal") return default_paragraph_style(table);
    if (table.contains(want) && canonical_of(table[want]) == want) return want;
    for (const auto& [id, s] : table.items())
        if (canonical_of(s) == want) return id;
    return {};
}

double num(const Carried& obj, const char* key, double fallback = 0) { return number_member(obj, key, fallback); }
bool flag(const Carried& obj, const char* key) { return obj.is_object() && obj.contains(key) && obj[key] == true; }

// Lower-case roman numerals for 1 to 3999, built greedily from the largest value: 14 gives "x"
// then "iv", so "xiv". Other values fall back to digits.
std::string roman(long long n) {
    static const std::pair<int, const char*> kTable[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                         {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                         {5, "v"},    {4, "iv"},   {1, "i"}};
    if (n <= 0 || n >= 4000) return std::to_string(n);
    std::string out;
    for (auto [v, s] : kTable)
        while (n >= v) out += s, n -= v;
    return out;
}

// Letter numbering repeats a single letter: 1 is "a", 26 is "z", 27 is "aa" and 28 is "bb". Zero
// and negative values fall back to digits.
std::string letters(long long n) {
    if (n <= 0) return std::to_string(n);
    return std::string(static_cast<std::size_t>((n - 1) / 26 + 1), static_cast<char>('a' + (n - 1) % 26));
}

// Unknown formats, "decimal" among them, give plain digits. "decimalZero" pads only values below
// 10, so 7 gives "07" and 12 gives "12".
std::string format_number(long long n, const std::string& fmt) {
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    if (fmt == "lowerLetter") return letters(n);
    if (fmt == "upperLetter") return upper(letters(n));
    if (fmt == "lowerRoman") return roman(n);
    if (fmt == "upperRoman") return upper(roman(n));
    if (fmt == "decimalZero") return (n < 10 ? "0" : "") + std::to_string(n);
    if (fmt == "none") return {};
    return std::to_string(n);
}

// Bullets written with symbol fonts use private code points (U+F0xx); they are drawn as their usual look.
std::string bullet_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A lead byte 0xEF with a second byte from 0x80 to 0x83 starts a three-byte sequence in
        // U+F000 to U+F0FF. For example, bytes EF 82 A7 give 0xF000 | (0x02 << 6) | 0x27 = 0xF0A7.
        if (c == 0xEF && i + 2 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0x80) {
            unsigned code = 0xF000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) | (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            // A few of these code points have their own mark; every other one in the range becomes
            // the plain bullet.
            out += code == 0xF0A7 ? "\u25aa" : code == 0xF0D8 ? "\u27a2" : code == 0xF0FC ? "\u2713" : code == 0xF0A8 || code == 0xF06E ? "\u25a0" : "\u2022";
            i += 2;
        } else {
            out += text[i];
        }
    }
    // An empty level text still yields a visible bullet.
    return out.empty() ? "\u2022" : out;
}

}  // namespace

std::string number_text(long long n, const std::string& fmt) { return format_number(n, fmt); }

// The document's styles are kept only when they include a paragraph table; otherwise the built-in
// set is used. Numbering is kept only when both "nums" and "abstract" are objects. Otherwise
// m_numbering stays null and no paragraph is treated as part of a list.
FormatResolver::FormatResolver(const Carried& extra) {
    const Carried& styles = extra.is_object() && extra.contains("styles") ? extra["styles"] : Carried();
    m_styles = styles.is_object() && styles.contains("paragraph") && styles["paragraph"].is_object() ? styles : builtin_styles();
    const Carried& n = extra.is_object() && extra.contains("numbering") ? extra["numbering"] : Carried();
    if (n.is_object() && n.contains("nums") && n["nums"].is_object() && n.contains("abstract") && n["abstract"].is_object())
        m_numbering = n;
}

// Resolves one paragraph in layers, each later layer winning: document defaults, then the style
// chain from its root down to the paragraph's style, then the list level's indents, then the
// paragraph's own properties. For a list paragraph it also advances the counters and builds the
// marker.
ParagraphFormat FormatResolver::next(const Paragraph& p) {
    const Carried& table = m_styles["paragraph"];
    const Carried none = Carried::object();
    const Carried& defaults = m_styles.contains("defaults") ? m_styles["defaults"] : none;
    Carried para = Carried::object(), run = Carried::object();
    put(para, defaults.is_object() && defaults.contains("para") ? defaults["para"] : none, kParaKeys);
    put(run, defaults.is_object() && defaults.contains("run") ? defaults["run"] : none, kRunKeys);
    std::vector<const Carried*> chain;
    std::set<std::string> seen;
    // Follows basedOn upward, inserting each style at the front so the root applies first. A
    // missing id, a repeated id or 32 steps end the walk, so a basedOn cycle stops.
    for (std::string id = paragraph_style_id(table, p); !id.empty() && table.contains(id) && !seen.contains(id) && chain.size() < 32;
         id = text_member(table[id], "basedOn")) {
        seen.insert(id);
        chain.insert(chain.begin(), &table[id]);
    }
    for (const Carried* s : chain) {
        if (s->contains("para")) put(para, (*s)["para"], kParaKeys);
        if (s->contains("run")) put(run, (*s)["run"], kRunKeys);
    }
    const Carried& own = p.extra.is_object() && p.extra.contains("props") && p.extra["props"].is_object() ? p.extra["props"] : none;
    // The paragraph's own list reference takes precedence over one inherited from its style.
    Carried list = own.contains("num") ? own["num"] : para.contains("num") ? para["num"] : Carried();
    // The list level, with the list's override of it.
    Carried level;
    std::string list_id = text_member(list, "id"), abstract;
    // The level is clamped to 0..8, and a missing lvl means level 0.
    int lvl = static_cast<int>(std::clamp(num(list, "lvl"), 0.0, 8.0));
    // Merges the abstract level at `at` with the num's override for that level, with override keys
    // winning. A level the abstract definition lacks starts from an empty object.
    auto level_of = [&](int at) {
        Carried out = Carried::object();
        const Carried& def = m_numbering["nums"][list_id];
        const Carried& abs = m_numbering["abstract"].contains(text_member(def, "abstract")) ? m_numbering["abstract"][text_member(def, "abstract")] : none;
        if (abs.is_object() && abs.contains("levels") && abs["levels"].is_array() && static_cast<std::size_t>(at) < abs["levels"].size() &&
            abs["levels"][static_cast<std::size_t>(at)].is_object())
            out = abs["levels"][static_cast<std::size_t>(at)];
        if (def.contains("overrides") && def["overrides"].is_object() && def["overrides"].contains(std::to_string(at)) &&
            def["overrides"][std::to_string(at)].is_object())
            for (const auto& [k, v] : def["overrides"][std::to_string(at)].items()) out[k] = v;
        return out;
    };
    // Numbering applies only to a known, non-empty id other than "0". Otherwise `level` stays null
    // and no marker is made.
    if (!m_numbering.is_null() && !list_id.empty() && list_id != "0" && m_numbering["nums"].contains(list_id) &&
        m_numbering["nums"][list_id].is_object()) {
        abstract = text_member(m_numbering["nums"][list_id], "abstract");
        level = level_of(lvl);
        // The level's indent replaces the style's, and its hanging indent becomes a negative
        // first-line indent. The paragraph's own indent, applied next, still overrides both.
        if (level.contains("left")) para["left"] = level["left"];
        if (level.contains("hanging") && level["hanging"].is_number()) para["firstLine"] = -level["hanging"].get<double>();
    }
    put(para, own, kParaKeys);

    ParagraphFormat f;
    f.font = text_member(run, "font");
    f.size = num(run, "size", 11);
    f.bold = flag(run, "bold");
    f.italic = flag(run, "italic");
    f.underline = flag(run, "underline");
    f.strike = flag(run, "strike");
    f.color = text_member(run, "color");
    static const char* kAligns[] = {"left", "center", "right", "justify"};
    // An explicit non-left alignment on the paragraph wins. A left one defers to the resolved
    // style alignment, which defaults to "left".
    f.align = p.align != Align::Left ? kAligns[static_cast<int>(p.align)] : text_member(para, "align", "left");
    f.before = num(para, "before");
    f.after = num(para, "after");
    f.left = num(para, "left");
    f.right = num(para, "right");
    f.first_line = num(para, "firstLine");
    f.line = num(para, "line");
    f.line_exact = num(para, "lineExact");
    f.line_at_least = num(para, "lineAtLeast");
    f.keep_next = flag(para, "keepNext");
    f.page_break_before = flag(para, "pageBreakBefore");
    if (!level.is_object()) return f;

    // Counting: a list counts with the other lists of its definition; a start override restarts it
    // where the list is first used; deeper levels start again after a higher one.
    auto& counts = m_counters[abstract];
    counts.resize(9, 0);
    std::string restart_key = list_id + "/" + std::to_string(lvl);
    const Carried& def = m_numbering["nums"][list_id];
    bool overridden = def.contains("overrides") && def["overrides"].is_object() && def["overrides"].contains(std::to_string(lvl)) &&
                      def["overrides"][std::to_string(lvl)].contains("start");
    // The restart happens once per list id and level, at the first paragraph that uses it; later
    // paragraphs continue from there.
    if (overridden && m_restarted.insert(restart_key).second) counts[static_cast<std::size_t>(lvl)] = 0;
    auto start_of = [&](const Carried& lv) { return static_cast<long long>(num(lv, "start", 1)); };
    long long& count = counts[static_cast<std::size_t>(lvl)];
    // A zero count means the level has not started, so the first paragraph gets the level's start
    // and each later one adds 1; start 3 gives 3, 4, 5. Clearing the deeper slots makes a sub-list
    // begin again after each higher-level item.
    count = count == 0 ? start_of(level) : count + 1;
    for (std::size_t k = static_cast<std::size_t>(lvl) + 1; k < counts.size(); ++k) counts[k] = 0;
    std::string fmt = text_member(level, "fmt", "decimal");
    if (fmt == "bullet") {
        f.marker = bullet_text(text_member(level, "text"));
        return f;
    }
    // Without level text the pattern is "%N." for this level, e.g. "%1." at level 0. An empty text
    // gives an empty marker.
    std::string pattern = level.contains("text") ? text_member(level, "text") : "%" + std::to_string(lvl + 1) + ".";
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // %1 to %9 stand for the counters of levels 0 to 8, each shown in its own level's format,
        // and a level not yet counted shows its start. With decimal formats and counts 2 and 3,
        // "%1.%2" gives "2.3".
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            int at = pattern[i + 1] - '1';
            Carried lv = at == lvl ? level : level_of(at);
            long long v = counts[static_cast<std::size_t>(at)] == 0 ? start_of(lv) : counts[static_cast<std::size_t>(at)];
            f.marker += format_number(v, text_member(lv, "fmt", "decimal"));
            ++i;
        } else {
            f.marker += pattern[i];
        }
    }
    return f;
}

}  // namespace x2t::docx_styles
