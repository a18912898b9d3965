/*
 * Reads a PresentationML package into the slide model and writes the model back out, either as a
 * package built from scratch or as edits to the package it was read from. On reading, read_pptx
 * walks the presentation's slide list and PptxReader reads each slide part. The reader resolves
 * each slide's layout and master, caching them across slides, for inherited frames, text defaults
 * and theme colours. It stores on each shape the markup it came from and a fingerprint of its
 * modelled content. On writing, shape_xml dispatches by shape kind: a shape whose fingerprint
 * still matches is written from its carried markup, otherwise that markup is patched or new markup
 * is built. Because the keys are computed at read time and again at write time, shape_key and
 * slide_key serve both directions and must stay identical for them.
 */
#include "pptx.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "doc_props.h"

namespace x2t {
namespace {

using namespace ooxml;

// A frame as read from an xfrm: offset and extent in the units emu_attr returns, which set_frame
// compares directly with the model's points.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Yields nothing unless both the off and ext children exist, so callers can tell a shape without a
// frame of its own and fall back to an inherited one.
std::optional<Rect> xfrm_rect(const pugi::xml_node& xfrm) {
    pugi::xml_node off = child(xfrm, "off"), ext = child(xfrm, "ext");
    if (!off || !ext) return std::nullopt;
    return Rect{emu_attr(off, "x"), emu_attr(off, "y"), emu_attr(ext, "cx"), emu_attr(ext, "cy")};
}

// Placeholder kinds that inherit their frame from the same kind on the layout or master.
std::string placeholder_group(std::string_view type) {
    // Matching by kind goes through these groups. A slide's subTitle therefore finds a layout's
    // body placeholder, and a ph with no type attribute counts as body. Any other type, such as dt
    // or sldNum, only matches the same type.
    if (type == "title" || type == "ctrTitle") return "title";
    if (type.empty() || type == "obj" || type == "body" || type == "subTitle") return "body";
    return std::string(type);
}

// The ph element's type and idx attributes as written, each "" when the attribute is absent.
struct Placeholder {
    std::string type;
    std::string idx;
};

// Only the non-visual properties of a shape (nvSpPr) or a picture (nvPicPr) are searched. Graphic
// frames and groups therefore never count as placeholders here, even when their markup carries a
// ph.
std::optional<Placeholder> placeholder_of(const pugi::xml_node& shape) {
    pugi::xml_node nv = child(shape, "nvSpPr");
    if (!nv) nv = child(shape, "nvPicPr");
    pugi::xml_node ph = path(nv, {"nvPr", "ph"});
    if (!ph) return std::nullopt;
    return Placeholder{std::string(attr(ph, "type")), std::string(attr(ph, "idx"))};
}

// Only direct children of the tree are searched, not shapes inside groups. A matching shape
// without a complete xfrm is skipped and the search goes on, so the first match that has a frame
// wins.
std::optional<Rect> find_placeholder(const pugi::xml_node& tree, const Placeholder& wanted, bool by_index) {
    for (pugi::xml_node sp : tree.children()) {
        if (!is(sp, "sp") && !is(sp, "pic")) continue;
        auto ph = placeholder_of(sp);
        if (!ph) continue;
        // With by_index, an empty idx on the wanted placeholder never matches. A title, which
        // usually has no idx, therefore finds nothing here and frame_of goes on to matching by
        // kind.
        bool match = by_index ? (!wanted.idx.empty() && ph->idx == wanted.idx)
                              : placeholder_group(ph->type) == placeholder_group(wanted.type);
        if (!match) continue;
        if (auto rect = xfrm_rect(path(sp, {"spPr", "xfrm"}))) return rect;
    }
    return std::nullopt;
}

// The modelled formatting of a run's properties.
TextRun run_format(const pugi::xml_node& rpr) {
    // The same reading serves read_paragraph when a run is read and carried_properties when it is
    // written. Because of that, a carried rPr compared with its own reading shows no change, and
    // only what the editor altered is rewritten.
    TextRun run;
    // An on/off attribute counts as set only when it is "1" or "true"; anything else, including
    // absence, reads as false.
    auto flag = [&](std::string_view name) {
        std::string_view v = attr(rpr, name);
        return v == "1" || v == "true";
    };
    run.bold = flag("b");
    run.italic = flag("i");
    std::string_view u = attr(rpr, "u");
    // Any underline style other than "none" is modelled as plain underline, so "dbl" and "sng"
    // both read as true.
    run.underline = !u.empty() && u != "none";
    std::string_view strike = attr(rpr, "strike");
    run.strike = !strike.empty() && strike != "noStrike";
    double size = 0;
    // sz is in hundredths of a point: sz="1850" becomes 18.5. A missing, unparsable or
    // non-positive sz leaves size at 0, meaning no size of its own.
    if (parse_number(attr(rpr, "sz"), size) && size > 0) run.size = round_points(size / 100);
    std::string_view face = attr(child(rpr, "latin"), "typeface");
    // A typeface beginning with '+', such as "+mn-lt", refers to the theme. It is left out, so the
    // run keeps no font of its own and inherits.
    if (!face.empty() && face.front() != '+') run.font = std::string(face);
    // Only an srgbClr directly inside solidFill is read; scheme colours leave the colour empty.
    std::string color(attr(path(rpr, {"solidFill", "srgbClr"}), "val"));
    for (char& c : color) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The value is upper-cased before the check, so "ff0000" is stored as "FF0000". Anything other
    // than six hex digits is dropped.
    if (color.size() == 6 && color.find_first_not_of("0123456789ABCDEF") == std::string::npos) run.color = color;
    return run;
}

// A node's XML as a fragment that stands alone: the namespace declarations of the prefixes it
// uses are copied onto its root from the ancestors that declared them.
std::string fragment_xml(const pugi::xml_node& node) {
    // The copy in a fresh document loses every declaration made on the node's ancestors. The walk
    // below collects the prefixes the copy uses on element and attribute names, skipping xmlns and
    // xml, so that the matching declarations can be put back on its root.
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_copy(node);
    std::set<std::string> prefixes;
    // For a qualified name such as "a:off", the prefix before the first colon is noted; names
    // without a colon use no prefix and add nothing.
    auto note = [&](const char* qualified) {
        std::string_view name(qualified);
        auto colon = name.find(':');
        if (colon != std::string_view::npos && name.substr(0, colon) != "xmlns" && name.substr(0, colon) != "xml")
            prefixes.emplace(name.substr(0, colon));
    };
    // A preorder walk without recursion that never leaves the copied subtree: descend to a first
    // child, else climb until a next sibling exists, stopping at the root.
    for (pugi::xml_node n = root; n;) {
        if (n.type() == pugi::node_element) {
            note(n.name());
            for (pugi::xml_attribute a : n.attributes()) note(a.name());
        }
        if (n.first_child()) n = n.first_child();
        else {
            while (n && n != root && !n.next_sibling()) n = n.parent();
            // Reaching the root while climbing ends the walk, so siblings of the copied node are
            // never visited.
            n = n && n != root ? n.next_sibling() : pugi::xml_node();
        }
    }
    // For example, a p:sp cut out of a slide whose root declares xmlns:p and xmlns:a gets both
    // declarations on its own root. A prefix nobody declares is left undeclared.
    for (const std::string& prefix : prefixes) {
        std::string key = "xmlns:" + prefix;
        // A declaration already on the node itself wins over any ancestor's.
        if (root.attribute(key.c_str())) continue;
        // The nearest ancestor that declares the prefix supplies the URI, following XML scoping.
        for (pugi::xml_node up = node.parent(); up; up = up.parent())
            if (pugi::xml_attribute a = up.attribute(key.c_str())) {
                root.append_attribute(key.c_str()) = a.value();
                break;
            }
    }
    std::ostringstream out;
    // Raw output without indentation, so the fragment carries no whitespace that was not in the
    // source.
    root.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// The text a reader sees in a node: its paragraphs joined by line breaks.
std::string visible_text(const pugi::xml_node& node) {
    // Text counts only from a:p elements directly under a txBody. Runs and fields add their a:t
    // text, a:br adds a line break, and any other paragraph child adds nothing. Every paragraph
    // starts a new line after the first, so two empty paragraphs give "\n".
    std::string out;
    bool any = false;
    // Lines are joined with a separator, not a terminator, so a single paragraph "Hi" gives "Hi"
    // with no trailing break.
    auto paragraph = [&](const pugi::xml_node& p) {
        std::string line;
        for (pugi::xml_node n = p.first_child(); n; n = n.next_sibling()) {
            if (is(n, "r") || is(n, "fld")) line += child(n, "t").child_value();
            else if (is(n, "br")) line += "\n";
        }
        out += (any ? "\n" : "") + line;
        any = true;
    };
    // Depth first without recursion; the tree was bounded in depth when it was parsed.
    for (pugi::xml_node n = node.first_child(); n;) {
        // A paragraph's children are not walked after paragraph(n) has read them; control falls to
        // the climb below, which moves to the next sibling.
        if (is(n, "p") && is(n.parent(), "txBody")) {
            paragraph(n);
        } else if (is(n, "Fallback")) {
            // Only the first choice of alternate content is shown, as in the reader.
        } else if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != node && !n.next_sibling()) n = n.parent();
        // Climbing stops at the starting node, so text outside it is never read, and the walk ends
        // when the node itself is reached.
        n = n && n != node ? n.next_sibling() : pugi::xml_node();
    }
    return out;
}

// Fingerprint of a frame that a shape inherited rather than wrote itself. text_shape_xml compares
// it with the model's frame and writes an xfrm only when they differ, so an unmoved placeholder
// keeps inheriting from its layout.
std::string frame_key(double x, double y, double w, double h) {
    return Fingerprint().add("frame").add(x).add(y).add(w).add(h).hex();
}

// The look of a shape the model shows: preset geometry, fill, outline and rotation (JSON members
// of the shape; absent when the file leaves them to the defaults or says what is not modelled).
constexpr const char* kLookMembers[] = {"geometry", "fill", "outline", "rotation"};

// The key for text shapes: frame, paragraph count, each paragraph's fingerprint, and the level and
// bullet members of each paragraph's extra. The look members are added by name with their JSON
// dump, so changing only a level or a fill changes the key. Extras such as pPr, base or xml are
// left out, so carrying them leaves the key unchanged.
std::string shape_key(const TextShape& s) {
    Fingerprint f;
    // The count is hashed before the items, so the same paragraphs split differently cannot
    // produce the same sequence of values.
    f.add("text").add(s.x).add(s.y).add(s.width).add(s.height).add(static_cast<double>(s.paragraphs.size()));
    for (const Paragraph& p : s.paragraphs) {
        f.add(fingerprint(p));
        for (const char* member : {"level", "bullet"})
            if (auto it = p.extra.find(member); it != p.extra.end()) f.add(member).add(it->dump());
    }
    for (const char* member : kLookMembers)
        if (auto it = s.extra.find(member); it != s.extra.end()) f.add(member).add(it->dump());
    return f.hex();
}

// The relationship id is not part of the key; picture_shape_xml checks it separately against the
// id the picture has in the package being written.
std::string shape_key(const PictureShape& s) {
    return Fingerprint().add("picture").add(s.x).add(s.y).add(s.width).add(s.height).add(s.picture).add(s.lock_aspect).hex();
}

// The visible text is not part of the key; opaque shapes are compared by frame in opaque_xml and
// otherwise written as their carried markup.
std::string shape_key(const OpaqueShape& s) {
    return Fingerprint().add("opaque").add(s.x).add(s.y).add(s.width).add(s.height).add(s.xml).hex();
}

// Covers the grid, rows and each cell's paragraphs with its fill, spans and merge flags. Borders,
// tcPr and bodyPr are not hashed.
std::string shape_key(const TableShape& s) {
    Fingerprint f;
    f.add("table").add(s.x).add(s.y).add(s.width).add(s.height).add(static_cast<double>(s.columns.size()));
    for (double c : s.columns) f.add(c);
    for (const SlideTableRow& row : s.rows) {
        f.add("row").add(row.height).add(static_cast<double>(row.cells.size()));
        for (const SlideTableCell& cell : row.cells) {
            f.add(static_cast<double>(cell.paragraphs.size()));
            for (const Paragraph& p : cell.paragraphs) f.add(fingerprint(p));
            // A member is hashed only when present, so a cell that never had a fill keys
            // differently from one whose fill is explicitly null.
            for (const char* member : {"fill", "span", "rowSpan", "merged"})
                if (auto it = cell.extra.find(member); it != cell.extra.end()) f.add(member).add(it->dump());
        }
    }
    return f.hex();
}

// Declared ahead because content_key and children_key instantiate shape_key for every alternative
// of Shape, the group one included.
std::string shape_key(const GroupShape& s);

// A shape's content apart from where it stands: a moved or resized group keeps its children's
// markup while this stays the same.
std::string content_key(const Shape& shape) {
    // Only the shape's own frame is zeroed in the copy. A group's children keep theirs, so their
    // frames still enter its content key.
    return std::visit([](const auto& s) {
        auto moved = s;
        moved.x = moved.y = moved.width = moved.height = 0;
        return shape_key(moved);
    }, shape);
}

// The children of a group as fractions of its frame, with their content.
std::string children_key(const GroupShape& g) {
    // Each child's frame is expressed as a fraction of the group's frame in ten-thousandths. A
    // child at x=150 with width 50, in a group at x=100 with width 200, gives 2500 and 2500.
    // Moving or resizing the group while the children keep their proportions therefore leaves the
    // key unchanged, which lets group_xml rewrite only the group's frame.
    Fingerprint f;
    f.add("children").add(static_cast<double>(g.children.size()));
    // A group of zero width or height gives 0 for every fraction on that axis instead of dividing
    // by zero.
    auto frac = [](double v, double origin, double size) { return size > 0 ? std::round((v - origin) / size * 10000) : 0.0; };
    for (const Shape& c : g.children) {
        std::visit([&](const auto& s) {
            f.add(frac(s.x, g.x, g.width)).add(frac(s.y, g.y, g.height)).add(frac(s.width, 0, g.width)).add(frac(s.height, 0, g.height));
        }, c);
        // The content key is added after the position, so a child that changed its text or look
        // changes this key even when it did not move.
        f.add(content_key(c));
    }
    return f.hex();
}

// Unlike children_key, this hashes every child's absolute frame, so any move of the group or its
// children changes it.
std::string shape_key(const GroupShape& s) {
    Fingerprint f;
    f.add("group").add(s.x).add(s.y).add(s.width).add(s.height);
    for (const Shape& c : s.children) f.add(std::visit([](const auto& child) { return shape_key(child); }, c));
    return f.hex();
}

// A hidden slide stays out of the slide show.
bool is_hidden(const Slide& slide) {
    // Only a JSON boolean true hides a slide; a missing member, a string or a number leaves it
    // shown.
    auto it = slide.extra.find("hidden");
    return it != slide.extra.end() && it->is_boolean() && it->get<bool>();
}

// Covers the hidden flag and every shape's key. Notes, transition and layout are not in it:
// place_notes and the layout retargeting in write_patched handle those separately.
std::string slide_key(const Slide& slide) {
    Fingerprint f;
    f.add("slide").add(static_cast<double>(slide.shapes.size())).add(is_hidden(slide));
    for (const Shape& shape : slide.shapes) f.add(std::visit([](const auto& s) { return shape_key(s); }, shape));
    return f.hex();
}

// A paragraph properties element's bullet as the model says it: {"char"}, {"auto", "start"} or
// "none"; null when it says nothing.
Carried bullet_of(const pugi::xml_node& ppr) {
    // Checked in the order buNone, buChar, buAutoNum, and the first found decides. For example,
    // buAutoNum type="arabicPeriod" startAt="3" gives {"auto":"arabicPeriod","start":3}.
    if (child(ppr, "buNone")) return "none";
    if (pugi::xml_node c = child(ppr, "buChar")) return Carried{{"char", std::string(attr(c, "char"))}};
    if (pugi::xml_node a = child(ppr, "buAutoNum")) {
        Carried out{{"auto", std::string(attr(a, "type"))}};
        long long start = 0;
        // A startAt of 1 or less, or one that cannot be parsed, is not stored, so a list written
        // with startAt="1" and one written without it compare equal.
        if (parse_int(attr(a, "startAt"), start) && start > 1) out["start"] = start;
        return out;
    }
    // Null means the properties say nothing about bullets, which lets apply_level keep what a more
    // general style set.
    return nullptr;
}

// What a paragraph's text inherits from the deck's default style, the master's text styles and
// the placeholders of the master and layout. Editors and the PDF show text without formatting of
// its own at these values; they are never written (the package says them already).
struct TextBase {
    // Size in points, 0 while no style has given one.
    double size = 0;
    // Empty while no style has said anything, so an explicit b="0" can override an inherited bold.
    std::optional<bool> bold;
    // A concrete typeface: theme references are resolved to the master's fonts before they are
    // stored here.
    std::string font;
    // Six upper-case hex digits, or "" while no style has given a plain or resolvable colour.
    std::string color;
    // One of "left", "center", "right", "justify", or "" when unset.
    std::string align;
    // Null while unset; otherwise the bullet_of form of the most specific style that named one.
    Carried bullet;
};

// A master with its theme: scheme colours by the names slides use (after the colour map) and the
// theme's heading and body fonts.
struct MasterInfo {
    // The parsed master, owned here and kept for the lifetime of the reader so the nodes taken
    // from it stay valid.
    std::unique_ptr<pugi::xml_document> doc;
    // Both the theme's scheme names (dk1, accent1) and the names the master's colour map gives
    // them (tx1, bg1), each mapped to six upper-case hex digits.
    std::map<std::string, std::string> colors;
    std::string major_font, minor_font;
};

// The master pointer points into PptxReader::m_masters. A std::map never moves its elements on
// insertion, so the pointer stays valid while more masters are read.
struct LayoutInfo {
    std::unique_ptr<pugi::xml_document> doc;
    const MasterInfo* master = nullptr;
};

// Upper-cases the value and accepts it only as six hex digits: "4472c4" gives "4472C4", while
// "abc" or "" gives "".
std::string upper_hex(std::string_view v) {
    std::string out(v);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out.size() == 6 && out.find_first_not_of("0123456789ABCDEF") == std::string::npos ? out : "";
}

// An srgbClr wins over a schemeClr. Scheme colours resolve only when a master is known and has the
// name, so "tx1" works through the mapped entry master() adds. Child elements of the colour
// element, such as modifiers, are not looked at here.
std::string fill_color(const pugi::xml_node& fill, const MasterInfo* master) {
    if (pugi::xml_node rgb = child(fill, "srgbClr")) return upper_hex(attr(rgb, "val"));
    if (pugi::xml_node scheme = child(fill, "schemeClr"); scheme && master) {
        auto it = master->colors.find(std::string(attr(scheme, "val")));
        return it == master->colors.end() ? "" : it->second;
    }
    return "";
}

// Applies one list style's level to `base` (a list style: lstStyle, titleStyle, bodyStyle, ...).
void apply_level(TextBase& base, const pugi::xml_node& list, int level, const MasterInfo* master) {
    // The level is 0-based while the elements are numbered from 1: level 2 reads lvl3pPr. Every
    // property present overrides base and every absent one leaves it alone, so applying styles
    // from general to specific leaves the most specific value. An empty list node finds no level
    // and changes nothing.
    pugi::xml_node ppr = child(list, "lvl" + std::to_string(level + 1) + "pPr");
    if (Carried bullet = bullet_of(ppr); !bullet.is_null()) base.bullet = bullet;
    std::string_view algn = attr(ppr, "algn");
    if (algn == "l") base.align = "left";
    else if (algn == "ctr") base.align = "center";
    else if (algn == "r") base.align = "right";
    else if (algn == "just" || algn == "dist") base.align = "justify";
    pugi::xml_node def = child(ppr, "defRPr");
    // Without default run properties the bullet and alignment above still apply; only size, bold,
    // font and colour are skipped.
    if (!def) return;
    double size = 0;
    // Hundredths of a point, as in run_format: sz="4400" gives 44.
    if (parse_number(attr(def, "sz"), size) && size > 0) base.size = round_points(size / 100);
    std::string_view b = attr(def, "b");
    if (!b.empty()) base.bold = b == "1" || b == "true";
    std::string_view face = attr(child(def, "latin"), "typeface");
    // Theme font references resolve only with a master; other '+' references such as east-Asian
    // ones leave the font as it was.
    if (face == "+mj-lt" && master) base.font = master->major_font;
    else if (face == "+mn-lt" && master) base.font = master->minor_font;
    else if (!face.empty() && face.front() != '+') base.font = std::string(face);
    if (std::string color = fill_color(child(def, "solidFill"), master); !color.empty()) base.color = color;
}

// Only members that some style set are written. Left alignment and a "none" bullet are omitted, so
// a base that differs from the model's plain defaults in nothing comes out as an empty object,
// which callers skip instead of carrying.
Carried base_json(const TextBase& base) {
    Carried out = Carried::object();
    if (base.size > 0) out["size"] = base.size;
    if (base.bold) out["bold"] = *base.bold;
    if (!base.font.empty()) out["font"] = base.font;
    if (!base.color.empty()) out["color"] = base.color;
    if (!base.align.empty() && base.align != "left") out["align"] = base.align;
    if (!base.bullet.is_null() && base.bullet != "none") out["bullet"] = base.bullet;
    return out;
}

// The placeholder on a layout or master that a slide's placeholder takes after.
pugi::xml_node placeholder_shape(const pugi::xml_node& tree, const Placeholder& wanted, bool by_index) {
    // Like find_placeholder, but it returns the element even when it has no frame, for its list
    // style, and it only looks at sp elements, not pictures.
    for (pugi::xml_node sp : tree.children()) {
        if (!is(sp, "sp")) continue;
        auto ph = placeholder_of(sp);
        if (!ph) continue;
        if (by_index ? (!wanted.idx.empty() && ph->idx == wanted.idx)
                     : placeholder_group(ph->type) == placeholder_group(wanted.type))
            return sp;
    }
    return {};
}

// Speaker notes: the text of a notes slide's body placeholder, paragraphs joined by line breaks.
pugi::xml_node notes_body(const pugi::xml_node& notes_root) {
    // Only a placeholder whose type is literally "body" matches. A ph without type, which
    // placeholder_group counts as body, is not taken here.
    for (pugi::xml_node sp : path(notes_root, {"cSld", "spTree"}).children())
        if (is(sp, "sp"))
            if (auto ph = placeholder_of(sp); ph && ph->type == "body") return sp;
    return {};
}

// Only paragraphs directly under the body's txBody count, joined with "\n"; a:br inside a
// paragraph also gives "\n". This is the inverse of notes_paragraphs, which place_notes relies on
// when it compares the stored text with the model's to decide whether a notes slide needs
// rewriting.
std::string notes_text(const pugi::xml_node& notes_root) {
    std::string out;
    bool first = true;
    for (pugi::xml_node p : child(notes_body(notes_root), "txBody").children()) {
        if (!is(p, "p")) continue;
        if (!first) out += '\n';
        first = false;
        for (pugi::xml_node n : p.children()) {
            if (is(n, "r") || is(n, "fld")) out += child(n, "t").child_value();
            else if (is(n, "br")) out += '\n';
        }
    }
    return out;
}

// The notes slide related to a slide, "" when it has none.
std::string notes_part_of(const Relationships& slide_rels) {
    // The first internal notesSlide relationship in the order the Relationships container
    // iterates; external ones are never taken.
    for (const auto& [id, rel] : slide_rels)
        if (!rel.external && type_is(rel, "notesSlide")) return rel.target;
    return "";
}

// The slide's transition when it is one the slide show plays (fade, push), as the model says it.
Carried transition_of(const pugi::xml_node& slide_root) {
    // A plain transition element wins. When it is absent the AlternateContent form is used: the
    // fallback's transition supplies the kind, since it is plain, and the choice's dur supplies
    // the duration. For example, a fallback with spd="slow" and p:fade, plus a choice with
    // dur="2000", gives {"type":"fade","duration":2000}.
    pugi::xml_node tr = child(slide_root, "transition");
    double ms = 0;
    if (!tr) {
        // Newer files give the duration in the choice and a plain transition in the fallback.
        pugi::xml_node alt = child(slide_root, "AlternateContent");
        pugi::xml_node choice = child(child(alt, "Choice"), "transition");
        tr = child(child(alt, "Fallback"), "transition");
        if (!tr) tr = choice;
        // Without a choice the attribute is empty, the parse fails and the duration stays 0, so
        // the speed below decides it.
        if (!parse_number(attr(choice, "dur"), ms)) ms = 0;
    }
    if (!tr) return nullptr;
    // Only fade and push are modelled; any other transition gives null and is not carried.
    std::string type = child(tr, "fade") ? "fade" : child(tr, "push") ? "push" : "";
    if (type.empty()) return nullptr;
    if (ms <= 0 && (!parse_number(attr(tr, "dur"), ms) || ms <= 0)) {
        std::string_view spd = attr(tr, "spd");
        // Without a positive dur the speed decides: fast gives 500, slow gives 1000, and anything
        // else, including no spd, gives 750. transition_xml maps these three values back to the
        // same speeds.
        ms = spd == "fast" ? 500 : spd == "slow" ? 1000 : 750;
    }
    Carried out{{"type", type}, {"duration", ms}};
    if (type == "push") {
        std::string_view dir = attr(child(tr, "push"), "dir");
        // A push without dir is stored as "l".
        out["dir"] = dir.empty() ? "l" : std::string(dir);
    }
    return out;
}

// Reads the modelled look from a shape's properties (spPr). Fill and outline colours are plain
// RGB or scheme colours without modifiers; anything else stays in the markup only.
Carried read_look(const pugi::xml_node& sp_pr, const MasterInfo* master, bool text_box) {
    // Geometry is kept only when it is not "rect". A noFill is recorded as "none" for shapes but
    // not for text boxes. Outline needs a plain solidFill in ln; its width comes from w and
    // defaults to 0.75 when w is missing or not positive. Rotation is rot divided by 60000:
    // rot="5400000" gives 90.
    Carried look = Carried::object();
    std::string_view prst = attr(child(sp_pr, "prstGeom"), "prst");
    if (!prst.empty() && prst != "rect") look["geometry"] = std::string(prst);
    // A colour element whose first child is an element, such as a modifier, gives "", so that fill
    // or outline stays only in the markup and is not modelled.
    auto plain_color = [&](const pugi::xml_node& fill) -> std::string {
        for (pugi::xml_node c : fill.children())
            if (c.type() == pugi::node_element && c.first_child().type() == pugi::node_element) return "";
        return fill_color(fill, master);
    };
    // A text box without fill is the plain case; a shape without fill says so.
    if (child(sp_pr, "noFill")) {
        if (!text_box) look["fill"] = "none";
    }
    else if (std::string color = plain_color(child(sp_pr, "solidFill")); !color.empty()) look["fill"] = color;
    if (pugi::xml_node ln = child(sp_pr, "ln"))
        if (std::string color = plain_color(child(ln, "solidFill")); !color.empty()) {
            double w = has_attr(ln, "w") ? emu_attr(ln, "w") : 0.75;
            // A w that is present but not positive also falls back to 0.75.
            look["outline"] = Carried{{"color", color}, {"width", w > 0 ? w : 0.75}};
        }
    double rot = 0;
    if (parse_number(attr(child(sp_pr, "xfrm"), "rot"), rot) && rot != 0) look["rotation"] = round_points(rot / 60000);
    return look;
}

// The model's current look, made of the non-null look members only. A member the editor set to
// null is therefore absent here, and apply_look sees that as a change from what was read.
Carried look_of(const Carried& extra) {
    Carried look = Carried::object();
    for (const char* member : kLookMembers)
        if (auto it = extra.find(member); it != extra.end() && !it->is_null()) look[member] = *it;
    return look;
}

// Where a tree's frames land on the slide: the identity on a slide, a group's child space mapped
// onto its frame inside a group.
struct Placement {
    // ox and oy are the target origin on the slide, cx and cy the origin of the child space, sx
    // and sy the scale from child space to slide. The defaults map every frame onto itself.
    double ox = 0, oy = 0, cx = 0, cy = 0, sx = 1, sy = 1;
    bool nested = false;

    // Offsets are shifted and scaled, sizes only scaled.
    Rect map(const Rect& r) const { return {ox + (r.x - cx) * sx, oy + (r.y - cy) * sy, r.width * sx, r.height * sy}; }
    double scale_x(double v) const { return v * sx; }
    double scale_y(double v) const { return v * sy; }
    // The group's frame is first mapped through this placement, so groups inside groups compose.
    // For example, a top-level group with off (100,50), ext (200,100), chOff (0,0) and chExt
    // (400,200) gives sx=0.5, and a child at (40,20,80,40) lands at (120,60,40,20).
    Placement inside(const Rect& frame, const Rect& child_frame) const {
        Rect f = map(frame);
        Placement p;
        p.ox = f.x, p.oy = f.y, p.cx = child_frame.x, p.cy = child_frame.y;
        // A child extent of zero keeps the scale at 1 instead of dividing by zero.
        p.sx = child_frame.width > 0 ? f.width / child_frame.width : 1;
        p.sy = child_frame.height > 0 ? f.height / child_frame.height : 1;
        p.nested = true;
        return p;
    }
};

// One reader serves all slides of one read_pptx call. m_rels and m_layout describe the slide being
// read and are reset by read_slide before anything uses them. Layouts and masters are cached by
// part name for the whole package.
class PptxReader {
public:
    // default_style is the presentation's defaultTextStyle node; the presentation document is kept
    // alive by read_pptx for the whole loop over the slides.
    PptxReader(const Package& package, Media& media, pugi::xml_node default_style)
        : m_package(package), m_pictures(package, media), m_default_style(default_style) {}

    // The order matters: relationships are loaded first, then the layout and master they point to,
    // then the shapes that inherit from them.
    Result<Slide> read_slide(const std::string& part, const SlideDocument& doc) {
        auto xml = m_package.xml(part);
        if (!xml) return fail(xml.error());
        auto rels = m_package.relationships(part);
        if (!rels) return fail(rels.error());
        m_rels = std::move(*rels);
        load_inherited();
        // The fallback frame is the slide inset by 5 percent on each side: a 720 by 540 slide
        // gives (36, 27, 648, 486).
        m_default = Rect{doc.width * 0.05, doc.height * 0.05, doc.width * 0.9, doc.height * 0.9};
        Slide slide;
        // The kinds of layout the editors offer, by the layout's kind in the file.
        std::string_view kind = m_layout && m_layout->doc ? attr(m_layout->doc->document_element(), "type") : "";
        if (kind == "title" || kind == "titleOnly" || kind == "blank") set_carried(slide.extra, "layout", std::string(kind));
        else if (kind == "obj" || kind == "tx") set_carried(slide.extra, "layout", "titleContent");
        // The slide's own tree is read with the identity placement; only groups create nested
        // placements.
        read_tree(path((*xml)->document_element(), {"cSld", "spTree"}), slide.shapes, Placement{});
        if (std::string notes = notes_part_of(m_rels); !notes.empty())
            if (auto notes_xml = m_package.xml(notes))
                if (std::string text = notes_text((*notes_xml)->document_element()); !text.empty())
                    set_carried(slide.extra, "notes", text);
        if (Carried tr = transition_of((*xml)->document_element()); !tr.is_null()) set_carried(slide.extra, "transition", tr);
        // Both "0" and "false" hide the slide.
        if (std::string_view show = attr((*xml)->document_element(), "show"); show == "0" || show == "false")
            set_carried(slide.extra, "hidden", true);
        // The part name lets write_patched find the slide's part again and reuse it.
        set_carried(slide.extra, "part", part);
        // Computed last: slide_key includes the hidden flag set just above and every shape's key.
        set_carried(slide.extra, "xmlKey", slide_key(slide));
        return slide;
    }

private:
    // The slide's layout and that layout's master, for placeholders without a frame of their own
    // and for the text they hand down; each is read once per package.
    void load_inherited() {
        // Reset first, so a slide without a layout relationship does not inherit the previous
        // slide's layout.
        m_layout = nullptr;
        for (const auto& [id, rel] : m_rels) {
            if (rel.external || !type_is(rel, "slideLayout")) continue;
            m_layout = &layout(rel.target);
            break;
        }
    }

    // The entry is created before the layout is read, so a part that fails to load is cached with
    // no document and is not tried again for later slides.
    const LayoutInfo& layout(const std::string& part) {
        auto found = m_layouts.find(part);
        if (found != m_layouts.end()) return found->second;
        // master() inserts into a different map, so this reference into m_layouts stays valid
        // across that call.
        LayoutInfo& info = m_layouts[part];
        if (auto doc = m_package.xml(part)) info.doc = std::move(*doc);
        if (auto rels = m_package.relationships(part)) {
            for (const auto& [mid, mrel] : *rels) {
                if (mrel.external || !type_is(mrel, "slideMaster")) continue;
                info.master = &master(mrel.target);
                break;
            }
        }
        return info;
    }

    // The entry is cached even when the master or its relationships fail to load; callers then see
    // a master without document, colours or fonts.
    const MasterInfo& master(const std::string& part) {
        auto found = m_masters.find(part);
        if (found != m_masters.end()) return found->second;
        MasterInfo& info = m_masters[part];
        auto doc = m_package.xml(part);
        if (!doc) return info;
        info.doc = std::move(*doc);
        auto rels = m_package.relationships(part);
        if (!rels) return info;
        // Only the first internal theme relationship is used; if that theme fails to load, the
        // loop stops with no colours or fonts.
        for (const auto& [tid, trel] : *rels) {
            if (trel.external || !type_is(trel, "theme")) continue;
            auto theme = m_package.xml(trel.target);
            if (!theme) break;
            pugi::xml_node elements = path((*theme)->document_element(), {"themeElements"});
            info.major_font = std::string(attr(path(elements, {"fontScheme", "majorFont", "latin"}), "typeface"));
            info.minor_font = std::string(attr(path(elements, {"fontScheme", "minorFont", "latin"}), "typeface"));
            std::map<std::string, std::string> scheme;
            // A colour is taken from srgbClr, else from sysClr's lastClr, and keyed by the
            // element's local name, such as dk1 or accent1.
            for (pugi::xml_node c : child(elements, "clrScheme").children()) {
                std::string hex = upper_hex(attr(child(c, "srgbClr"), "val"));
                if (hex.empty()) hex = upper_hex(attr(child(c, "sysClr"), "lastClr"));
                if (!hex.empty()) scheme[std::string(local_name(c.name()))] = hex;
            }
            info.colors = scheme;
            // Slides name colours through the master's map (tx1 -> dk1, bg1 -> lt1, ...).
            for (pugi::xml_attribute a : child(info.doc->document_element(), "clrMap").attributes())
                if (auto it = scheme.find(a.value()); it != scheme.end()) info.colors[a.name()] = it->second;
            break;
        }
        return info;
    }

    // A null node when the slide has no layout or it failed to load; the callers then find no
    // placeholder there.
    pugi::xml_node layout_tree() const {
        return m_layout && m_layout->doc ? path(m_layout->doc->document_element(), {"cSld", "spTree"}) : pugi::xml_node();
    }
    // The master reached through the current slide's layout, or nothing when there is no layout.
    const MasterInfo* master_info() const { return m_layout ? m_layout->master : nullptr; }
    pugi::xml_node master_tree() const {
        const MasterInfo* m = master_info();
        return m && m->doc ? path(m->doc->document_element(), {"cSld", "spTree"}) : pugi::xml_node();
    }

    // What the paragraphs of `shape` inherit at `level`.
    TextBase text_base(const pugi::xml_node& shape, int level) {
        // Styles are applied from the most general to the most specific, each overriding the last:
        // deck default, the master's title, body or other style, the master placeholder's list
        // style, the layout placeholder's list style, the shape's own. A shape that is not a
        // placeholder gets only the deck default and its own list style. read_table passes an
        // empty node to get the deck default for table cells.
        TextBase base;
        const MasterInfo* master = master_info();
        auto ph = placeholder_of(shape);
        if (!ph) {
            apply_level(base, m_default_style, level, master);
        } else {
            pugi::xml_node styles = master && master->doc ? child(master->doc->document_element(), "txStyles") : pugi::xml_node();
            std::string group = placeholder_group(ph->type);
            apply_level(base, m_default_style, level, master);
            apply_level(base, child(styles, group == "title" ? "titleStyle" : group == "body" ? "bodyStyle" : "otherStyle"), level, master);
            apply_level(base, path(placeholder_shape(master_tree(), *ph, false), {"txBody", "lstStyle"}), level, master);
            // On the layout the placeholder is looked up by idx first, then by kind; on the master
            // only by kind.
            pugi::xml_node on_layout = placeholder_shape(layout_tree(), *ph, true);
            if (!on_layout) on_layout = placeholder_shape(layout_tree(), *ph, false);
            apply_level(base, path(on_layout, {"txBody", "lstStyle"}), level, master);
        }
        apply_level(base, path(shape, {"txBody", "lstStyle"}), level, master);
        return base;
    }

    // properties names the element that holds the xfrm, such as spPr. A shape without its own
    // frame takes its placeholder's frame from the layout by idx, the layout by kind, then the
    // master by kind; anything else gets the slide-wide fallback m_default.
    Rect frame_of(const pugi::xml_node& shape, const char* properties) {
        if (auto rect = xfrm_rect(path(shape, {properties, "xfrm"}))) return *rect;
        if (auto ph = placeholder_of(shape)) {
            pugi::xml_node layout = layout_tree();
            pugi::xml_node master = master_tree();
            if (auto r = find_placeholder(layout, *ph, true)) return *r;
            if (auto r = find_placeholder(layout, *ph, false)) return *r;
            if (auto r = find_placeholder(master, *ph, false)) return *r;
        }
        return m_default;
    }

    // The shapes of a tree in their order. Text shapes, pictures, tables and groups are modelled;
    // everything else (charts, diagrams, connectors, shapes without text) is kept whole as an
    // opaque shape with its box and visible text. Inside a group, frames are mapped from the
    // group's child space to the slide, and children keep their markup without a fingerprint:
    // the group is written as read while it is unchanged, and a child that leaves it is placed
    // from the model.
    void read_tree(const pugi::xml_node& tree, std::vector<Shape>& out, const Placement& place) {
        // Top-level shapes carry their markup with a key via carry_original_xml, so an unchanged
        // shape can be written back verbatim. Shapes inside a group store only the markup, because
        // the group is written as a unit.
        auto carry = [&place](Carried& extra, std::string xml, const std::string& key) {
            if (place.nested) set_carried(extra, "xml", std::move(xml));
            else carry_original_xml(extra, std::move(xml), key);
        };
        for (pugi::xml_node n = tree.first_child(); n; n = n.next_sibling()) {
            // When tree is a grpSp, its own non-visual and shape properties are skipped; only its
            // shapes are read.
            if (n.type() != pugi::node_element || is(n, "nvGrpSpPr") || is(n, "grpSpPr") || is(n, "extLst")) continue;
            if (is(n, "grpSp")) {
                out.emplace_back(read_group(n, place));
                continue;
            }
            // A graphic frame becomes a table only when it holds a:tbl; charts and other graphic
            // data fall through to the opaque case.
            if (is(n, "graphicFrame") && path(n, {"graphic", "graphicData", "tbl"})) {
                out.emplace_back(read_table(n, place));
                continue;
            }
            // An sp without txBody is not modelled as text and ends up opaque.
            if (is(n, "sp") && child(n, "txBody")) {
                Rect r = place.map(frame_of(n, "spPr"));
                TextShape shape{r.x, r.y, r.width, r.height, {}, {}};
                // Bases are cached per list level for this shape, so three paragraphs at lvl 0
                // walk the style chain once.
                std::map<int, Carried> bases;
                for (pugi::xml_node p : child(n, "txBody").children()) {
                    if (!is(p, "p")) continue;
                    shape.paragraphs.push_back(read_paragraph(p));
                    long long level = 0;
                    // A level that cannot be parsed or lies outside 0..8 is treated as level 0.
                    if (!parse_int(attr(child(p, "pPr"), "lvl"), level) || level < 0 || level > 8) level = 0;
                    auto base = bases.find(static_cast<int>(level));
                    if (base == bases.end())
                        base = bases.emplace(static_cast<int>(level), base_json(text_base(n, static_cast<int>(level)))).first;
                    // An empty base, meaning nothing inherited beyond the defaults, is not
                    // carried.
                    if (!base->second.empty()) set_carried(shape.paragraphs.back().extra, "base", base->second);
                }
                // A placeholder without type is recorded as "body", matching placeholder_group.
                if (auto ph = placeholder_of(n)) set_carried(shape.extra, "placeholder", ph->type.empty() ? "body" : ph->type);
                std::string_view tx_box = attr(path(n, {"nvSpPr", "cNvSpPr"}), "txBox");
                Carried look = read_look(child(n, "spPr"), master_info(), tx_box == "1" || tx_box == "true");
                // Each look member goes into extra on its own, where the editor reads and changes
                // it. The whole look is also stored as "look", the snapshot apply_look compares
                // against.
                for (auto it = look.begin(); it != look.end(); ++it) set_carried(shape.extra, it.key().c_str(), it.value());
                // What was read, so that a save changes only what the editor changed.
                if (!look.empty()) set_carried(shape.extra, "look", look);
                // Only top-level shapes that inherited their frame get a frameKey. Nested shapes
                // are placed from the group's markup instead.
                if (!xfrm_rect(path(n, {"spPr", "xfrm"})) && !place.nested)
                    set_carried(shape.extra, "frameKey", frame_key(shape.x, shape.y, shape.width, shape.height));
                // The key is computed after every member it covers has been set; computing it
                // earlier would make every shape look changed on writing.
                carry(shape.extra, fragment_xml(n), shape_key(shape));
                out.emplace_back(std::move(shape));
                continue;
            }
            // A picture becomes a PictureShape only at top level and only when its image was
            // collected. A nested picture, or one whose image gave no name, falls through to the
            // opaque case. A top-level frame needs no mapping because the placement is the
            // identity there.
            if (is(n, "pic")) {
                pugi::xml_node blip = path(n, {"blipFill", "blip"});
                std::string name = blip ? m_pictures.picture(m_rels, rel_attr(blip, "embed")) : "";
                if (!name.empty() && !place.nested) {
                    Rect r = frame_of(n, "spPr");
                    std::string_view locked = attr(path(n, {"nvPicPr", "cNvPicPr", "picLocks"}), "noChangeAspect");
                    PictureShape pic{r.x, r.y, r.width, r.height, name, locked == "1" || locked == "true", {}};
                    carry(pic.extra, fragment_xml(n), shape_key(pic));
                    out.emplace_back(std::move(pic));
                    continue;
                }
            }
            // An opaque shape gets no key; opaque_xml compares its frame with the markup's when
            // writing.
            OpaqueShape opaque;
            Rect r = place.map(opaque_frame(n));
            opaque.x = r.x, opaque.y = r.y, opaque.width = r.width, opaque.height = r.height;
            opaque.xml = fragment_xml(n);
            opaque.text = visible_text(n);
            out.emplace_back(std::move(opaque));
        }
    }

    // A group without a frame gets a zero frame. Without chOff and chExt the child space equals
    // the frame, so its children map onto the slide unchanged apart from any outer placement.
    GroupShape read_group(const pugi::xml_node& n, const Placement& outer) {
        pugi::xml_node xfrm = path(n, {"grpSpPr", "xfrm"});
        Rect frame = xfrm_rect(xfrm).value_or(Rect{});
        Rect child_frame = frame;
        if (pugi::xml_node off = child(xfrm, "chOff"), ext = child(xfrm, "chExt"); off && ext)
            child_frame = Rect{emu_attr(off, "x"), emu_attr(off, "y"), emu_attr(ext, "cx"), emu_attr(ext, "cy")};
        Rect r = outer.map(frame);
        GroupShape group{r.x, r.y, r.width, r.height, {}, {}};
        // The unmapped frame is passed on purpose, since inside() maps it through the outer
        // placement itself.
        Placement inner = outer.inside(frame, child_frame);
        read_tree(n, group.children, inner);
        set_carried(group.extra, "xml", fragment_xml(n));
        // Only top-level groups get keys; a nested group is written as part of its parent's
        // markup.
        if (!outer.nested) {
            set_carried(group.extra, "xmlKey", shape_key(group));
            set_carried(group.extra, "childrenKey", children_key(group));
        }
        return group;
    }

    TableShape read_table(const pugi::xml_node& n, const Placement& place) {
        // A graphic frame's xfrm is a direct child, not inside spPr.
        Rect r = place.map(xfrm_rect(child(n, "xfrm")).value_or(Rect{}));
        TableShape table{r.x, r.y, r.width, r.height, {}, {}, {}};
        pugi::xml_node tbl = path(n, {"graphic", "graphicData", "tbl"});
        for (pugi::xml_node col : child(tbl, "tblGrid").children())
            if (is(col, "gridCol")) table.columns.push_back(place.scale_x(emu_attr(col, "w")));
        const MasterInfo* master = master_info();
        // All cells share one base taken from the deck's default style at level 0; table styles
        // are not resolved into it.
        Carried base = base_json(text_base(pugi::xml_node(), 0));
        for (pugi::xml_node tr : tbl.children()) {
            if (!is(tr, "tr")) continue;
            SlideTableRow row{place.scale_y(emu_attr(tr, "h")), {}, {}};
            for (pugi::xml_node tc : tr.children()) {
                if (!is(tc, "tc")) continue;
                SlideTableCell cell;
                for (pugi::xml_node p : child(tc, "txBody").children()) {
                    if (!is(p, "p")) continue;
                    cell.paragraphs.push_back(read_paragraph(p));
                    if (!base.empty()) set_carried(cell.paragraphs.back().extra, "base", base);
                }
                long long span = 0;
                // gridSpan and rowSpan are stored only when above 1, the span of a single cell.
                if (parse_int(attr(tc, "gridSpan"), span) && span > 1) set_carried(cell.extra, "span", span);
                if (parse_int(attr(tc, "rowSpan"), span) && span > 1) set_carried(cell.extra, "rowSpan", span);
                bool h = attr(tc, "hMerge") == "1" || attr(tc, "hMerge") == "true";
                bool v = attr(tc, "vMerge") == "1" || attr(tc, "vMerge") == "true";
                // The merge flags are recorded as "h", "v" or "hv".
                if (h || v) set_carried(cell.extra, "merged", std::string(h ? "h" : "") + (v ? "v" : ""));
                pugi::xml_node tc_pr = child(tc, "tcPr");
                if (std::string fill = fill_color(child(tc_pr, "solidFill"), master); !fill.empty()) {
                    set_carried(cell.extra, "fill", fill);
                    // What was read, so that a save changes the fill only when the editor did.
                    set_carried(cell.extra, "look", Carried{{"fill", fill}});
                }
                Carried borders = Carried::object();
                for (const auto& [side, name] : {std::pair{"l", "lnL"}, {"r", "lnR"}, {"t", "lnT"}, {"b", "lnB"}}) {
                    pugi::xml_node ln = child(tc_pr, name);
                    std::string color = fill_color(child(ln, "solidFill"), master);
                    if (color.empty()) continue;
                    double w = ln.attribute("w") ? emu_attr(ln, "w") : 0.75;
                    // The width is rounded to two decimals and defaults to 0.75 when the line has
                    // no w.
                    borders[side] = Carried{{"color", color}, {"width", std::round(w * 100) / 100}};
                }
                if (!borders.empty()) set_carried(cell.extra, "borders", borders);
                // The whole tcPr is carried so cell_properties can write it back with only the
                // fill changed.
                if (tc_pr) set_carried(cell.extra, "tcPr", fragment_xml(tc_pr));
                // A bodyPr with neither attributes nor children is not carried; table_rows_xml
                // writes an empty one in its place.
                if (pugi::xml_node body_pr = path(tc, {"txBody", "bodyPr"}); body_pr && (body_pr.first_attribute() || body_pr.first_child()))
                    set_carried(cell.extra, "bodyPr", fragment_xml(body_pr));
                row.cells.push_back(std::move(cell));
            }
            table.rows.push_back(std::move(row));
        }
        if (std::string_view style = child(child(tbl, "tblPr"), "tableStyleId").child_value(); !style.empty())
            set_carried(table.extra, "tableStyle", std::string(style));
        if (place.nested) set_carried(table.extra, "xml", fragment_xml(n));
        else carry_original_xml(table.extra, fragment_xml(n), shape_key(table));
        return table;
    }

    // AlternateContent uses the first element of the alternative alternate_choice picks. Otherwise
    // the frame comes from spPr or grpSpPr, then a direct xfrm, then placeholder inheritance. A
    // shape with none of these gets a zero frame, not the slide-wide fallback frame_of uses.
    Rect opaque_frame(const pugi::xml_node& n) {
        if (is(n, "AlternateContent")) {
            pugi::xml_node choice = alternate_choice(n);
            for (pugi::xml_node c = choice.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element) return opaque_frame(c);
            return {};
        }
        for (const char* properties : {"spPr", "grpSpPr"})
            if (auto rect = xfrm_rect(path(n, {properties, "xfrm"}))) return *rect;
        if (auto rect = xfrm_rect(child(n, "xfrm"))) return *rect;  // graphic frames
        if (placeholder_of(n)) return frame_of(n, "spPr");
        return {};
    }

    // Level 0 is not stored, only levels 1 through 8. The pPr and endParaRPr fragments are carried
    // so paragraph_xml can apply only the model's changes to them. A line break becomes a run of
    // "\n" with the break's own properties.
    static Paragraph read_paragraph(const pugi::xml_node& p) {
        Paragraph out;
        if (pugi::xml_node ppr = child(p, "pPr")) {
            set_carried(out.extra, "pPr", fragment_xml(ppr));
            long long level = 0;
            if (parse_int(attr(ppr, "lvl"), level) && level > 0 && level <= 8) set_carried(out.extra, "level", level);
            if (Carried bullet = bullet_of(ppr); !bullet.is_null()) set_carried(out.extra, "bullet", bullet);
        }
        if (pugi::xml_node end = child(p, "endParaRPr")) set_carried(out.extra, "endRPr", fragment_xml(end));
        std::string_view algn = attr(child(p, "pPr"), "algn");
        // Left is the default, so "l" and a missing algn both leave the paragraph left aligned.
        if (algn == "ctr") out.align = Align::Center;
        else if (algn == "r") out.align = Align::Right;
        else if (algn == "just" || algn == "dist" || algn == "justLow" || algn == "thaiDist") out.align = Align::Justify;
        for (pugi::xml_node n : p.children()) {
            if (is(n, "r") || is(n, "fld") || is(n, "br")) {
                pugi::xml_node rpr = child(n, "rPr");
                TextRun run = run_format(rpr);
                run.text = is(n, "br") ? "\n" : child(n, "t").child_value();
                if (rpr) set_carried(run.extra, "rPr", fragment_xml(rpr));
                out.append_text(std::move(run));
            }
        }
        return out;
    }

    // The package the reader was created with; it must outlive the reader.
    const Package& m_package;
    // Collects each picture's image into the media and answers the model name for a relationship
    // id.
    PictureCollector m_pictures;
    // The presentation's defaultTextStyle, applied first in every text base.
    pugi::xml_node m_default_style;
    // The relationships of the slide being read, replaced at the start of each read_slide.
    Relationships m_rels;
    // Masters by part name; the layouts point into this map.
    std::map<std::string, MasterInfo> m_masters;
    std::map<std::string, LayoutInfo> m_layouts;
    // The current slide's layout, pointing into m_layouts; null when the slide has none.
    const LayoutInfo* m_layout = nullptr;
    // The frame for shapes that neither have their own nor inherit one, set per slide from the
    // slide size.
    Rect m_default;
};

// ---- writing ----

constexpr const char* kPresentationNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// The group properties every shape tree starts with. Its cNvPr takes id 1, so the writers start
// numbering shapes above 1: shape_xml increments before use, and the first shape of a fresh slide
// gets id 2.
constexpr const char* kEmptyTree =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
    "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
    "</a:xfrm></p:grpSpPr>";

// The theme of a fresh package, also used for a notes master added to a kept package. Both heading
// and body fonts are Carlito.
std::string theme_xml() {
    std::string out = kXmlHeader;
    out += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
           "<a:themeElements><a:clrScheme name=\"Office\">"
           "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
           "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
           "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
           "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
           "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
           "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
           "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
           "</a:clrScheme><a:fontScheme name=\"Office\">"
           "<a:majorFont><a:latin typeface=\"Carlito\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
           "<a:minorFont><a:latin typeface=\"Carlito\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
           "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>"
           "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst><a:lnStyleLst>"
           "<a:ln w=\"6350\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
           "<a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
           "<a:ln w=\"19050\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst>"
           "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>"
           "</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>"
           "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme>"
           "</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
    return out;
}

// An xfrm from points with the sizes clamped at 0 but the offsets not. Callers rewrite the first 7
// characters, "<a:xfrm", to add a rotation or change the prefix, so the string must begin exactly
// that way.
std::string frame(double x, double y, double w, double h) {
    return "<a:xfrm><a:off x=\"" + std::to_string(points_to_emu(x)) + "\" y=\"" + std::to_string(points_to_emu(y)) +
           "\"/><a:ext cx=\"" + std::to_string(points_to_emu(std::max(0.0, w))) + "\" cy=\"" +
           std::to_string(points_to_emu(std::max(0.0, h))) + "\"/></a:xfrm>";
}

// The layouts of a fresh package. Placeholder frames are fractions of the slide size; the slide
// editor places its placeholders at the same fractions.
struct LayoutPlaceholder {
    // A placeholder of a fresh layout, with its frame as fractions of the slide. idx "" writes no
    // idx attribute.
    const char* type;  // "" for the body placeholder
    const char* idx;
    double x, y, w, h;
};
// Each entry's position in fresh_layouts gives its file number, slideLayout(i+1), and the index
// fresh_layout_of returns.
struct FreshLayout {
    const char* key;   // the slide's "layout" member
    const char* type;  // the layout's kind in the file
    const char* name;
    std::vector<LayoutPlaceholder> placeholders;
};
// On a 960 by 540 slide this gives a title at (48, 32.4, 864, 91.8).
constexpr LayoutPlaceholder kTitle{"title", "", 0.05, 0.06, 0.9, 0.17};
// The body has no type, so it is read back as "body" and matched by idx 1.
constexpr LayoutPlaceholder kBody{"", "1", 0.05, 0.27, 0.9, 0.65};
// The order is fixed: 0 title, 1 titleContent, 2 titleOnly, 3 blank. fresh_layout_of returns these
// indices and master_xml numbers the relationships by them.
const std::vector<FreshLayout>& fresh_layouts() {
    static const std::vector<FreshLayout> layouts = {
        {"title", "title", "Title Slide",
         {{"ctrTitle", "", 0.1, 0.24, 0.8, 0.26}, {"subTitle", "1", 0.15, 0.52, 0.7, 0.2}}},
        {"titleContent", "obj", "Title and Content", {kTitle, kBody}},
        {"titleOnly", "titleOnly", "Title Only", {kTitle}},
        {"blank", "blank", "Blank", {}},
    };
    return layouts;
}

// The layout a slide of a fresh package uses: the one it names, else the one its placeholders fit.
std::size_t fresh_layout_of(const Slide& slide) {
    // A named layout wins. Otherwise a centred title or subtitle picks the title slide, title plus
    // body picks title and content, title alone picks title only, and anything else gives blank. A
    // text shape that is not a placeholder groups as "body", so a title with a plain text box
    // picks title and content.
    const auto& layouts = fresh_layouts();
    std::string named = carried_text(slide.extra, "layout");
    for (std::size_t i = 0; i < layouts.size(); ++i)
        if (named == layouts[i].key) return i;
    std::set<std::string> kinds;
    for (const Shape& shape : slide.shapes)
        if (const auto* text = std::get_if<TextShape>(&shape)) kinds.insert(placeholder_group(carried_text(text->extra, "placeholder")));
    bool centred = false;
    for (const Shape& shape : slide.shapes)
        if (const auto* text = std::get_if<TextShape>(&shape))
            centred = centred || carried_text(text->extra, "placeholder") == "ctrTitle" ||
                      carried_text(text->extra, "placeholder") == "subTitle";
    if (centred) return 0;
    if (kinds.contains("title") && kinds.contains("body")) return 1;
    if (kinds.contains("title")) return 2;
    return 3;
}

// type and idx are written only when non-empty. The frame is the fractions times the slide size,
// and lst_style is put into the list style verbatim. The body holds one empty paragraph so the
// placeholder shows its prompt.
std::string placeholder_sp(const LayoutPlaceholder& ph, int id, double width, double height, const std::string& lst_style) {
    std::string attrs;
    if (*ph.type) attrs += std::string(" type=\"") + ph.type + "\"";
    if (*ph.idx) attrs += std::string(" idx=\"") + ph.idx + "\"";
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Placeholder " + std::to_string(id) +
           "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph" + attrs + "/></p:nvPr></p:nvSpPr><p:spPr>" +
           frame(ph.x * width, ph.y * height, ph.w * width, ph.h * height) + "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle>" +
           lst_style + "</a:lstStyle><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>";
}

// ---- speaker notes ----

constexpr const char* kRelNotesSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
// Used for the notes slide's link to the notes master and for the presentation's link to it.
constexpr const char* kRelNotesMaster = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster";
constexpr const char* kNotesSlideType = "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
constexpr const char* kNotesMasterType = "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml";
constexpr const char* kThemeType = "application/vnd.openxmlformats-officedocument.theme+xml";

// Splits on "\n" and drops one trailing "\r" per line. An empty line becomes a paragraph with only
// endParaRPr; every other line is one escaped run. Because the loop runs while start <= size, ""
// gives one empty paragraph and "a\n" gives two, which notes_text reads back as "" and "a\n".
std::string notes_paragraphs(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += line.empty() ? "<a:p><a:endParaRPr lang=\"en-US\"/></a:p>"
                            : "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + escape(line) + "</a:t></a:r></a:p>";
        start = end + 1;
    }
    return out;
}

// Body placeholder idx 1 without a frame of its own, so its place comes from the notes master.
std::string notes_body_sp(const std::string& text) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr>"
           "<p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" +
           notes_paragraphs(text) + "</p:txBody></p:sp>";
}

// A new notes slide: a slide image placeholder and the body with the text, with the colours of its
// master.
std::string notes_slide_xml(const std::string& text) {
    return std::string(kXmlHeader) + "<p:notes " + kPresentationNs + "><p:cSld><p:spTree>" + kEmptyTree +
           "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr><a:spLocks noGrp=\"1\" "
           "noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>" +
           notes_body_sp(text) + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>";
}

// A notes page of A4-like proportions: the slide picture above, the notes below.
std::string notes_master_xml() {
    // The colour map is the same as the fresh slide master's, so the bg1 background and scheme
    // colours resolve through the theme written with it. The notes style makes unstyled notes text
    // 12 points (sz 1200).
    return std::string(kXmlHeader) + "<p:notesMaster " + kPresentationNs + "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr "
           "val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" + kEmptyTree +
           "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr><a:spLocks noGrp=\"1\" noRot=\"1\" "
           "noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldImg\" idx=\"2\"/></p:nvPr></p:nvSpPr><p:spPr>" +
           frame(36, 54, 468, 263.25) + "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:sp>"
           "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr>"
           "<p:nvPr><p:ph type=\"body\" idx=\"3\"/></p:nvPr></p:nvSpPr><p:spPr>" + frame(54, 342, 432, 324) +
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr "
           "lang=\"en-US\"/></a:p></p:txBody></p:sp></p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" "
           "tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
           "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/><p:notesStyle><a:lvl1pPr><a:defRPr sz=\"1200\"/>"
           "</a:lvl1pPr></p:notesStyle></p:notesMaster>";
}

// A transition the slide show plays, written from the model (a slide of a kept package keeps its own).
std::string transition_xml(const Carried& slide) {
    // Only fade and push are written; anything else, or a transition that is not an object, gives
    // "". A duration of 600 or less is fast, 900 or more is slow, and anything between is med, so
    // 500, 750 and 1000 round-trip to the speeds transition_of read them from.
    auto tr = slide.find("transition");
    if (tr == slide.end() || !tr->is_object()) return "";
    std::string type = tr->value("type", "");
    if (type != "fade" && type != "push") return "";
    double ms = tr->contains("duration") && (*tr)["duration"].is_number() ? (*tr)["duration"].get<double>() : 750;
    std::string spd = ms <= 600 ? "fast" : ms >= 900 ? "slow" : "med";
    std::string dir = tr->value("dir", "l");
    // A direction outside l, r, u and d becomes "l".
    if (dir != "l" && dir != "r" && dir != "u" && dir != "d") dir = "l";
    return "<p:transition spd=\"" + spd + "\">" + (type == "fade" ? std::string("<p:fade/>") : "<p:push dir=\"" + dir + "\"/>") +
           "</p:transition>";
}

// The layout ids are written with r:id rId1 upwards by position, in the same order write_fresh
// adds the layout relationships to the master's relationships. Body level N has marL =
// 457200*(N-1) + 228600 EMU (level 1: 228600, level 2: 685800), a bullet character, and the size
// from kBodySizes in hundredths of a point.
std::string master_xml(double width, double height) {
    std::string out = kXmlHeader;
    std::string ids;
    for (std::size_t i = 0; i < fresh_layouts().size(); ++i)
        ids += "<p:sldLayoutId id=\"" + std::to_string(2147483649ull + i) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    std::string body_levels;
    static const int kBodySizes[] = {2800, 2400, 2000, 1800, 1800, 1800, 1800, 1800, 1800};
    for (int i = 0; i < 9; ++i)
        body_levels += "<a:lvl" + std::to_string(i + 1) + "pPr marL=\"" + std::to_string(i * 457200 + 228600) +
                       "\" indent=\"-228600\"><a:buFont typeface=\"Arial\"/><a:buChar char=\"\u2022\"/><a:defRPr sz=\"" +
                       std::to_string(kBodySizes[i]) + "\"/></a:lvl" + std::to_string(i + 1) + "pPr>";
    out += std::string("<p:sldMaster ") + kPresentationNs + "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr "
           "val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" + kEmptyTree + placeholder_sp(kTitle, 2, width, height, "") +
           placeholder_sp(LayoutPlaceholder{"body", "1", kBody.x, kBody.y, kBody.w, kBody.h}, 3, width, height, "") +
           "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
           "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
           "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst>" + ids + "</p:sldLayoutIdLst><p:txStyles><p:titleStyle>"
           "<a:lvl1pPr><a:buNone/><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle><p:bodyStyle>" + body_levels +
           "</p:bodyStyle><p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>";
    return out;
}

// Shape ids start at 2, after the tree's id 1. Only the title slide's centred title and subtitle
// get a list style of their own; the others inherit the master's.
std::string layout_xml(const FreshLayout& layout, double width, double height) {
    std::string out = kXmlHeader;
    std::string tree;
    int id = 1;
    for (const LayoutPlaceholder& ph : layout.placeholders) {
        // The title slide's subtitle is smaller and centred, its title centred.
        std::string style = std::string(ph.type) == "subTitle"
                                ? "<a:lvl1pPr marL=\"0\" indent=\"0\" algn=\"ctr\"><a:buNone/><a:defRPr sz=\"2400\"/></a:lvl1pPr>"
                            : std::string(ph.type) == "ctrTitle" ? "<a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"4400\"/></a:lvl1pPr>"
                                                                 : "";
        tree += placeholder_sp(ph, ++id, width, height, style);
    }
    out += std::string("<p:sldLayout ") + kPresentationNs + " type=\"" + layout.type + "\" preserve=\"1\"><p:cSld name=\"" +
           layout.name + "\"><p:spTree>" + kEmptyTree + tree + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
           "</p:sldLayout>";
    return out;
}


// Run properties built only from the model. The size is in hundredths of a point clamped to
// 100..400000, so 24 gives 2400 and 0.5 gives 100; a size of 0 writes no sz. The colour is written
// as the model holds it; the font is escaped.
std::string run_properties(const TextRun& t, const char* element) {
    std::string out = std::string("<a:") + element + " lang=\"en-US\"";
    if (t.size > 0) out += " sz=\"" + std::to_string(std::clamp(std::llround(t.size * 100), 100ll, 400000ll)) + "\"";
    if (t.bold) out += " b=\"1\"";
    if (t.italic) out += " i=\"1\"";
    if (t.underline) out += " u=\"sng\"";
    if (t.strike) out += " strike=\"sngStrike\"";
    out += " dirty=\"0\">";
    if (!t.color.empty()) out += "<a:solidFill><a:srgbClr val=\"" + t.color + "\"/></a:solidFill>";
    if (!t.font.empty()) out += "<a:latin typeface=\"" + escape(t.font) + "\"/>";
    return out + "</a:" + element + ">";
}

// "a:rPr" gives "a:" and "rPr" gives "", so new elements take the same prefix as the one they
// join.
std::string prefix_of(const pugi::xml_node& node) {
    std::string_view name(node.name());
    auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// Overwrites the attribute when it exists and appends it otherwise.
void set_attr(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

// Prints without indentation or added whitespace, so text inside a:t stays as it was.
std::string print(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// A run's carried properties with the model's formatting applied: only what differs from what
// they said when read is changed, so an unchanged run keeps its properties as they were.
std::string carried_properties(const TextRun& t, const std::string& carried, const char* element) {
    // Without carried properties, or when they do not parse, fresh ones are built from the model.
    // Otherwise the element is renamed to the one asked for and compared with run_format's reading
    // of it. Only what differs is changed: carried b="1" sz="1800" with a model that is not bold
    // at 18 points gets b="0" and keeps its sz.
    pugi::xml_document doc;
    if (carried.empty() || !doc.load_string(carried.c_str()) || !doc.document_element())
        return run_properties(t, element);
    pugi::xml_node rpr = doc.document_element();
    std::string pre = prefix_of(rpr);
    rpr.set_name((pre + element).c_str());
    TextRun was = run_format(rpr);
    if (t.bold != was.bold) set_attr(rpr, "b", t.bold ? "1" : "0");
    if (t.italic != was.italic) set_attr(rpr, "i", t.italic ? "1" : "0");
    if (t.underline != was.underline) set_attr(rpr, "u", t.underline ? "sng" : "none");
    if (t.strike != was.strike) set_attr(rpr, "strike", t.strike ? "sngStrike" : "noStrike");
    if (t.size != was.size) {
        if (t.size > 0) set_attr(rpr, "sz", std::to_string(std::clamp(std::llround(t.size * 100), 100ll, 400000ll)));
        else rpr.remove_attribute("sz");
    }
    if (t.color != was.color) {
        for (const char* fill : {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"})
            while (pugi::xml_node old = child(rpr, fill)) rpr.remove_child(old);
        // An empty model colour only removes the fills, leaving the run to inherit its colour.
        if (!t.color.empty()) {
            // Fills come after an outline and before everything else.
            pugi::xml_node ln = child(rpr, "ln");
            // Put after ln when there is one, else first, keeping the order of run properties.
            pugi::xml_node fill = ln ? rpr.insert_child_after((pre + "solidFill").c_str(), ln)
                                     : rpr.prepend_child((pre + "solidFill").c_str());
            fill.append_child((pre + "srgbClr").c_str()).append_attribute("val") = t.color.c_str();
        }
    }
    // A carried typeface such as "+mn-lt" reads as no font, so while the model's font stays empty
    // the theme reference is kept.
    if (t.font != was.font) {
        pugi::xml_node latin = child(rpr, "latin");
        if (t.font.empty()) {
            if (latin) rpr.remove_child(latin);
        } else {
            if (!latin) {
                // A new latin element is put before the first later element found, so the schema
                // order holds; with none of them it goes last.
                pugi::xml_node before;
                for (const char* later : {"ea", "cs", "sym", "hlinkClick", "hlinkMouseOver", "rtl", "extLst"})
                    if (!before) before = child(rpr, later);
                latin = before ? rpr.insert_child_before((pre + "latin").c_str(), before)
                               : rpr.append_child((pre + "latin").c_str());
            }
            set_attr(latin, "typeface", t.font);
        }
    }
    return print(rpr);
}

// The model's list level and bullet on a paragraph's properties, where they differ from what
// the properties say.
void apply_list(pugi::xml_node ppr, const Carried& extra) {
    // An lvl that cannot be parsed counts as level 0. The model's level is clamped to 0..8, and
    // level 0 is written by removing lvl.
    long long was_level = 0;
    if (!parse_int(attr(ppr, "lvl"), was_level)) was_level = 0;
    long long level = extra.contains("level") && extra["level"].is_number_integer() ? extra["level"].get<long long>() : 0;
    level = std::clamp(level, 0ll, 8ll);
    if (level != was_level) {
        if (level) set_attr(ppr, "lvl", std::to_string(level));
        else ppr.remove_attribute("lvl");
    }
    // Nothing about bullets changes when the properties already say what the model says.
    Carried was = bullet_of(ppr), now = extra.contains("bullet") ? extra["bullet"] : Carried();
    if (was == now) return;
    std::string pre = prefix_of(ppr);
    for (pugi::xml_node c = ppr.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        // All bullet elements, buBlip and buFont included, are removed before the new one is
        // added. A null model bullet therefore leaves none, and the paragraph inherits its bullet.
        if (is(c, "buNone") || is(c, "buChar") || is(c, "buAutoNum") || is(c, "buBlip") || is(c, "buFont")) ppr.remove_child(c);
        c = next;
    }
    // Bullets come after spacing and bullet colour and size, before tabs and run defaults.
    pugi::xml_node before;
    for (pugi::xml_node c : ppr.children())
        if (is(c, "tabLst") || is(c, "defRPr") || is(c, "extLst")) { before = c; break; }
    auto add = [&](const std::string& name) {
        return before ? ppr.insert_child_before((pre + name).c_str(), before) : ppr.append_child((pre + name).c_str());
    };
    if (now == "none") {
        add("buNone");
    } else if (now.is_object() && now.contains("char") && now["char"].is_string()) {
        add("buChar").append_attribute("char") = now["char"].get<std::string>().c_str();
    } else if (now.is_object() && now.contains("auto") && now["auto"].is_string()) {
        pugi::xml_node a = add("buAutoNum");
        a.append_attribute("type") = now["auto"].get<std::string>().c_str();
        if (now.contains("start") && now["start"].is_number_integer()) a.append_attribute("startAt") = std::to_string(now["start"].get<long long>()).c_str();
    }
}

// Carried paragraph properties are reused with only the list level, bullet and alignment changed.
// When the model has a level or bullet but nothing was carried, an empty a:pPr is made to hold
// them. Without carried properties and left alignment no pPr is written at all.
std::string paragraph_xml(const Paragraph& p) {
    std::string out = "<a:p>";
    static const std::map<Align, const char*> kAlign = {
        {Align::Left, "l"}, {Align::Center, "ctr"}, {Align::Right, "r"}, {Align::Justify, "just"}};
    pugi::xml_document ppr_doc;
    std::string carried_ppr = carried_text(p.extra, "pPr");
    if (carried_ppr.empty() && (p.extra.contains("level") || p.extra.contains("bullet"))) carried_ppr = "<a:pPr/>";
    if (!carried_ppr.empty() && ppr_doc.load_string(carried_ppr.c_str()) && ppr_doc.document_element()) {
        pugi::xml_node ppr = ppr_doc.document_element();
        apply_list(ppr, p.extra);
        // An algn that is missing or unknown reads as left, as in read_paragraph, so a paragraph
        // that stayed left keeps its attribute as written.
        Align was = Align::Left;
        std::string_view algn = attr(ppr, "algn");
        if (algn == "ctr") was = Align::Center;
        else if (algn == "r") was = Align::Right;
        else if (algn == "just" || algn == "dist" || algn == "justLow" || algn == "thaiDist") was = Align::Justify;
        if (was != p.align) set_attr(ppr, "algn", kAlign.at(p.align));
        out += print(ppr);
    } else if (p.align != Align::Left) {
        out += std::string("<a:pPr algn=\"") + kAlign.at(p.align) + "\"/>";
    }
    const TextRun* last = nullptr;
    for (const Run& run : p.runs) {
        const auto* t = std::get_if<TextRun>(&run);
        if (!t) continue;  // slide paragraphs carry no pictures
        last = t;
        // All pieces of one model run share its properties, line breaks included.
        std::string properties = carried_properties(*t, carried_text(t->extra, "rPr"), "rPr");
        std::string chunk;
        auto flush = [&] {
            if (!chunk.empty()) out += "<a:r>" + properties + "<a:t>" + escape(chunk) + "</a:t></a:r>";
            chunk.clear();
        };
        for (char c : t->text) {
            // Each "\n" ends the current a:r and writes an a:br with the run's properties; "\r" is
            // dropped. A run with empty text writes nothing.
            if (c == '\n') {
                flush();
                out += "<a:br>" + properties + "</a:br>";
            } else if (c != '\r') {
                chunk += c;
            }
        }
        flush();
    }
    // The carried end properties win; without them the last text run's properties are used, and a
    // paragraph without text runs gets none.
    if (std::string end = carried_text(p.extra, "endRPr"); !end.empty()) out += end;
    else if (last) out += run_properties(*last, "endParaRPr");
    return out + "</a:p>";
}

// Sets a shape's frame in its properties element, adding the frame when it has none.
void set_frame(pugi::xml_node properties, double x, double y, double w, double h) {
    // A missing properties element leaves the frame unwritten. A new xfrm is prepended because it
    // comes first in the shape properties.
    if (!properties) return;
    pugi::xml_node xfrm = child(properties, "xfrm");
    if (!xfrm) xfrm = properties.prepend_child("a:xfrm");
    std::string pre = prefix_of(xfrm);
    pugi::xml_node off = child(xfrm, "off"), ext = child(xfrm, "ext");
    if (!off) off = xfrm.prepend_child((pre + "off").c_str());
    if (!ext) ext = xfrm.insert_child_after((pre + "ext").c_str(), off);
    // The model keeps points to two decimals: a value that only lost digits stays as the file has it.
    auto put = [](pugi::xml_node node, const char* name, double points) {
        // A coordinate within 0.006 points of the file's value is left as written: 100.0012 in the
        // file against 100 in the model keeps the file's EMU.
        if (node.attribute(name) && std::abs(emu_attr(node, name) - points) < 0.006) return;
        set_attr(node, name, std::to_string(points_to_emu(points)));
    };
    put(off, "x", x);
    put(off, "y", y);
    put(ext, "cx", std::max(0.0, w));
    put(ext, "cy", std::max(0.0, h));
}

// Six hex digits of either case become a solid fill; anything else, "none" included, becomes
// noFill.
std::string look_fill_xml(const Carried& fill) {
    std::string v = fill.is_string() ? fill.get<std::string>() : "";
    if (v.size() == 6 && v.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos)
        return "<a:solidFill><a:srgbClr val=\"" + v + "\"/></a:solidFill>";
    return "<a:noFill/>";
}

// A missing or null outline writes a line with noFill. A width outside 0..100 points is clamped,
// and a bad colour becomes 000000.
std::string look_line_xml(const Carried& outline) {
    if (!outline.is_object()) return "<a:ln><a:noFill/></a:ln>";
    std::string color = outline.value("color", "000000");
    if (color.size() != 6 || color.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) color = "000000";
    double w = outline.contains("width") && outline["width"].is_number() ? outline["width"].get<double>() : 0.75;
    return "<a:ln w=\"" + std::to_string(points_to_emu(std::clamp(w, 0.0, 100.0))) + "\"><a:solidFill><a:srgbClr val=\"" + color +
           "\"/></a:solidFill></a:ln>";
}

// Replaces the child elements of `parent` named in `names` by `xml` (DrawingML), at the place the
// first of them had, else after the last of `after`, else first.
void replace_children(pugi::xml_node parent, std::initializer_list<const char*> names, std::initializer_list<const char*> after,
                      const std::string& xml) {
    // The new elements go where the first removed one was. If that was the first child, or nothing
    // was removed, they go after the last element named in after, and otherwise first. An empty
    // xml only removes. The fragment is parsed with only the a prefix declared, so it must use
    // that prefix alone.
    pugi::xml_node anchor;
    for (pugi::xml_node c = parent.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        for (const char* name : names)
            if (c.type() == pugi::node_element && is(c, name)) {
                if (!anchor) anchor = c.previous_sibling();
                parent.remove_child(c);
                break;
            }
        c = next;
    }
    if (!anchor)
        for (pugi::xml_node c : parent.children())
            for (const char* name : after)
                if (c.type() == pugi::node_element && is(c, name)) anchor = c;
    pugi::xml_document parsed;
    std::string wrapped = "<w xmlns:a=\"" + std::string(kDrawingNs) + "\">" + xml + "</w>";
    if (!parsed.load_string(wrapped.c_str())) return;
    // Inserting from the last element backwards, each after the same anchor, leaves them in their
    // original order.
    for (pugi::xml_node n = parsed.document_element().last_child(); n; n = n.previous_sibling())
        anchor ? parent.insert_copy_after(n, anchor) : parent.prepend_copy(n);
}

// The model's look on a kept shape's properties: only the members the editor changed.
void apply_look(pugi::xml_node sp_pr, const Carried& extra) {
    // Only members that differ from the snapshot taken on reading are written, so everything else
    // in the properties stays as the file had it. A shape read without a look compares against an
    // empty object.
    if (!sp_pr) return;
    Carried was = extra.contains("look") && extra["look"].is_object() ? extra["look"] : Carried::object();
    Carried now = look_of(extra);
    auto changed = [&](const char* m) { return was.value(m, Carried()) != now.value(m, Carried()); };
    if (changed("geometry")) {
        // A geometry removed in the editor becomes a rect.
        std::string prst = now.value("geometry", "rect");
        replace_children(sp_pr, {"prstGeom", "custGeom"}, {"xfrm"}, "<a:prstGeom prst=\"" + escape(prst) + "\"><a:avLst/></a:prstGeom>");
    }
    if (changed("fill"))
        replace_children(sp_pr, {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"}, {"xfrm", "prstGeom", "custGeom"},
                         now.contains("fill") ? look_fill_xml(now["fill"]) : "");
    if (changed("outline"))
        replace_children(sp_pr, {"ln"}, {"xfrm", "prstGeom", "custGeom", "noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"},
                         look_line_xml(now.value("outline", Carried())));
    if (changed("rotation")) {
        pugi::xml_node xfrm = child(sp_pr, "xfrm");
        double rot = now.contains("rotation") && now["rotation"].is_number() ? now["rotation"].get<double>() : 0;
        // Rotation is changed only on an existing xfrm: the model's value times 60000, or the
        // attribute removed at 0.
        if (xfrm && rot != 0) set_attr(xfrm, "rot", std::to_string(std::llround(rot * 60000)));
        else if (xfrm) xfrm.remove_attribute("rot");
    }
}

// A new shape's properties: frame with its rotation, preset geometry, fill and outline.
std::string new_shape_properties(const TextShape& text) {
    // A preset geometry is always written, rect by default. A plain text box, with no geometry,
    // fill or outline in the model, gets noFill; a shape without fill leaves it to the defaults.
    Carried look = look_of(text.extra);
    std::string xfrm = frame(text.x, text.y, text.width, text.height);
    // The rotation is written only when non-zero, as the model's value times 60000.
    if (look.contains("rotation") && look["rotation"].is_number() && look["rotation"].get<double>() != 0)
        xfrm.replace(0, 7, "<a:xfrm rot=\"" + std::to_string(std::llround(look["rotation"].get<double>() * 60000)) + "\">");
    bool shape = look.contains("geometry") || look.contains("fill") || look.contains("outline");
    std::string out = xfrm + "<a:prstGeom prst=\"" + escape(look.value("geometry", "rect")) + "\"><a:avLst/></a:prstGeom>";
    if (look.contains("fill")) out += look_fill_xml(look["fill"]);
    else if (!shape) out += "<a:noFill/>";
    if (look.contains("outline")) out += look_line_xml(look["outline"]);
    return out;
}

// Placeholders are written with a frame and empty list style and take their look from the layout.
// body becomes idx 1 without type and subTitle keeps idx 1, so both match the fresh layouts. Any
// other shape is named Shape when it has geometry, fill or outline and TextBox otherwise: text
// boxes wrap without autofit, shapes centre their text.
std::string new_text_shape(const TextShape& text, int id) {
    std::string placeholder = carried_text(text.extra, "placeholder");
    if (!placeholder.empty()) {
        // A placeholder takes its look from its layout; an empty one shows its prompt there.
        std::string ph = placeholder == "body" ? "<p:ph idx=\"1\"/>"
                         : placeholder == "subTitle" ? "<p:ph type=\"subTitle\" idx=\"1\"/>"
                                                      : "<p:ph type=\"" + escape(placeholder) + "\"/>";
        std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Placeholder " +
                          std::to_string(id) + "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr>" + ph +
                          "</p:nvPr></p:nvSpPr><p:spPr>" + frame(text.x, text.y, text.width, text.height) +
                          "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>";
        for (const Paragraph& p : text.paragraphs) out += paragraph_xml(p);
        // An empty model still writes one paragraph, so the body is never without one.
        if (text.paragraphs.empty()) out += "<a:p/>";
        return out + "</p:txBody></p:sp>";
    }
    bool shape = text.extra.contains("geometry") || text.extra.contains("fill") || text.extra.contains("outline");
    std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + (shape ? "Shape " : "TextBox ") +
                      std::to_string(id) + "\"/>" + (shape ? "<p:cNvSpPr/>" : "<p:cNvSpPr txBox=\"1\"/>") + "<p:nvPr/></p:nvSpPr><p:spPr>" +
                      new_shape_properties(text) + "</p:spPr><p:txBody>" +
                      (shape ? "<a:bodyPr rtlCol=\"0\" anchor=\"ctr\"/>" : "<a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:noAutofit/></a:bodyPr>") +
                      "<a:lstStyle/>";
    for (const Paragraph& p : text.paragraphs) out += paragraph_xml(p);
    if (text.paragraphs.empty()) out += "<a:p/>";
    return out + "</p:txBody></p:sp>";
}

// A text shape as written: as read when unchanged; else its original element (geometry, fill,
// body properties, list styles) with the model's frame and paragraphs; a new text box otherwise.
std::string text_shape_xml(const TextShape& text, int id) {
    std::string original = carried_text(text.extra, "xml");
    // When keeps_original_xml accepts the key computed now, the markup carried from reading is
    // returned exactly as read.
    if (keeps_original_xml(text.extra, shape_key(text))) return original;
    pugi::xml_document doc;
    // Without usable original markup containing text, a new shape is built from the model.
    if (original.empty() || !doc.load_string(original.c_str()) || !child(doc.document_element(), "txBody"))
        return new_text_shape(text, id);
    pugi::xml_node root = doc.document_element();
    std::string inherited = carried_text(text.extra, "frameKey");
    // A shape that inherited its frame keeps inheriting while the model's frame equals the
    // inherited one. A shape with its own frame has no frameKey, so set_frame always runs for it
    // and leaves unchanged coordinates alone.
    if (inherited.empty() || inherited != frame_key(text.x, text.y, text.width, text.height))
        set_frame(child(root, "spPr"), text.x, text.y, text.width, text.height);
    apply_look(child(root, "spPr"), text.extra);
    pugi::xml_node body = child(root, "txBody");
    while (pugi::xml_node p = child(body, "p")) body.remove_child(p);
    std::string paragraphs;
    for (const Paragraph& p : text.paragraphs) paragraphs += paragraph_xml(p);
    if (text.paragraphs.empty()) paragraphs = "<a:p/>";
    pugi::xml_document parsed;
    // The wrapper declares the a prefix that paragraph_xml's output uses, so it parses on its own.
    std::string wrapped = "<w xmlns:a=\"" + std::string(kDrawingNs) + "\">" + paragraphs + "</w>";
    if (parsed.load_string(wrapped.c_str()))
        for (pugi::xml_node p : parsed.document_element().children()) body.append_copy(p);
    return print(root);
}

// w and h are passed separately from the model's frame so the caller can use the image's own size
// when the model has none.
std::string new_picture_shape(const PictureShape& pic, int id, const std::string& rel_id, double w, double h) {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + escape(pic.picture) +
           "\"/><p:cNvPicPr>" + std::string(pic.lock_aspect ? "<a:picLocks noChangeAspect=\"1\"/>" : "") +
           "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>"
           "<a:blip r:embed=\"" + rel_id + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
           "<p:spPr>" + frame(pic.x, pic.y, w, h) + "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

// A picture as written: its original element with the relationship it has in this package, and
// the model's frame and aspect lock when those changed.
std::string picture_shape_xml(const PictureShape& pic, int id, const std::string& rel_id, double w, double h) {
    // Unparsable or missing markup gives a new picture element.
    std::string original = carried_text(pic.extra, "xml");
    pugi::xml_document doc;
    if (original.empty() || !doc.load_string(original.c_str())) return new_picture_shape(pic, id, rel_id, w, h);
    pugi::xml_node root = doc.document_element();
    pugi::xml_node blip = path(root, {"blipFill", "blip"});
    bool unchanged = keeps_original_xml(pic.extra, shape_key(pic));
    // An untouched picture whose relationship kept its id comes back exactly as read.
    if (unchanged && rel_attr(blip, "embed") == rel_id) return original;
    // Frame and aspect lock are changed only when the key changed. An unchanged picture whose
    // relationship id moved gets only the new id.
    if (!unchanged) {
        set_frame(child(root, "spPr"), pic.x, pic.y, w, h);
        pugi::xml_node locks_parent = path(root, {"nvPicPr", "cNvPicPr"});
        pugi::xml_node locks = child(locks_parent, "picLocks");
        // A lock element is added only when locking; an existing one is set to "1" or "0".
        if (pic.lock_aspect && !locks && locks_parent) locks = locks_parent.prepend_child("a:picLocks");
        if (locks) set_attr(locks, "noChangeAspect", pic.lock_aspect ? "1" : "0");
    }
    // Matched by local name so any prefix bound to the relationships namespace is rewritten.
    for (pugi::xml_attribute a : blip.attributes())
        if (local_name(a.name()) == "embed") a.set_value(rel_id.c_str());
    return print(root);
}

// Opaque XML can only be written where the relationships it names exist: in a package of our
// own it becomes a text box with its visible text when it names any.
bool names_relationships(const std::string& xml) {
    // Markup that does not parse counts as naming relationships, so it is replaced by its text.
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) return true;
    for (pugi::xml_node n = doc.document_element(); n;) {
        // Every element of the fragment is checked, and any attribute that rel_attr resolves to a
        // non-empty value counts.
        for (pugi::xml_attribute a : n.attributes())
            if (!rel_attr(n, local_name(a.name())).empty()) return true;
        if (n.first_child()) n = n.first_child();
        else {
            while (n && !n.next_sibling()) n = n.parent();
            if (n) n = n.next_sibling();
        }
    }
    return false;
}

// One paragraph per line of the visible text, each one unformatted run. Empty text still gives one
// paragraph with an empty run.
TextShape opaque_stand_in(const OpaqueShape& opaque) {
    TextShape text{opaque.x, opaque.y, opaque.width, opaque.height, {}, {}};
    std::size_t start = 0;
    while (start <= opaque.text.size()) {
        std::size_t end = opaque.text.find('\n', start);
        if (end == std::string::npos) end = opaque.text.size();
        Paragraph p;
        p.runs.emplace_back(TextRun{.text = opaque.text.substr(start, end - start)});
        text.paragraphs.push_back(std::move(p));
        start = end + 1;
    }
    return text;
}

// An object whose frame the model changed (a child that left its group) gets the model's frame;
// otherwise it is written as read.
std::string opaque_xml(const OpaqueShape& o) {
    // Markup that does not parse, or has no frame in spPr, grpSpPr or a direct xfrm, is written as
    // stored. A frame within half a point on all four values also leaves it untouched, so rounding
    // in the model never rewrites it.
    pugi::xml_document doc;
    if (!doc.load_string(o.xml.c_str())) return o.xml;
    pugi::xml_node root = doc.document_element();
    pugi::xml_node xfrm = path(root, {"spPr", "xfrm"});
    if (!xfrm) xfrm = path(root, {"grpSpPr", "xfrm"});
    if (!xfrm) xfrm = child(root, "xfrm");
    auto r = xfrm_rect(xfrm);
    if (!r) return o.xml;
    auto near = [](double a, double b) { return std::abs(a - b) < 0.5; };
    if (near(r->x, o.x) && near(r->y, o.y) && near(r->width, o.width) && near(r->height, o.height)) return o.xml;
    set_attr(child(xfrm, "off"), "x", std::to_string(points_to_emu(o.x)));
    set_attr(child(xfrm, "off"), "y", std::to_string(points_to_emu(o.y)));
    set_attr(child(xfrm, "ext"), "cx", std::to_string(points_to_emu(std::max(0.0, o.width))));
    set_attr(child(xfrm, "ext"), "cy", std::to_string(points_to_emu(std::max(0.0, o.height))));
    return print(root);
}

// A missing width defaults to 1 point and is clamped to 0..100; a bad colour becomes 000000. A
// side that is not an object writes nothing.
std::string border_xml(const char* name, const Carried& border) {
    if (!border.is_object()) return "";
    std::string color = border.value("color", "000000");
    if (color.size() != 6 || color.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) color = "000000";
    double w = border.contains("width") && border["width"].is_number() ? border["width"].get<double>() : 1;
    return std::string("<a:") + name + " w=\"" + std::to_string(points_to_emu(std::clamp(w, 0.0, 100.0))) +
           "\"><a:solidFill><a:srgbClr val=\"" + color + "\"/></a:solidFill></a:" + name + ">";
}

// Every kind of fill a cell's properties can hold, removed together so that only one remains.
constexpr std::initializer_list<const char*> kCellFills = {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"};

// A cell's properties: as read, with the fill the editor gave it; a new cell's from the model.
std::string cell_properties(const SlideTableCell& cell) {
    // Carried properties come back verbatim when the fill equals the one read. Otherwise only the
    // fills are replaced, after any borders or cell3D element, keeping the order tcPr requires.
    // Borders from the model are written only for a cell without carried properties.
    std::string carried = carried_text(cell.extra, "tcPr");
    Carried fill = cell.extra.value("fill", Carried());
    pugi::xml_document doc;
    if (!carried.empty() && doc.load_string(carried.c_str())) {
        Carried was = cell.extra.contains("look") && cell.extra["look"].is_object() ? cell.extra["look"].value("fill", Carried()) : Carried();
        if (was == fill) return carried;
        replace_children(doc.document_element(), kCellFills, {"lnL", "lnR", "lnT", "lnB", "lnTlToBr", "lnBlToTr", "cell3D"},
                         fill.is_string() ? look_fill_xml(fill) : "");
        return print(doc.document_element());
    }
    std::string out = "<a:tcPr>";
    Carried borders = cell.extra.value("borders", Carried());
    if (borders.is_object())
        for (const auto& [side, name] : {std::pair{"l", "lnL"}, {"r", "lnR"}, {"t", "lnT"}, {"b", "lnB"}})
            out += border_xml(name, borders.value(side, Carried()));
    if (fill.is_string()) out += look_fill_xml(fill);
    return out + "</a:tcPr>";
}

// Negative widths and heights are written as 0. Spans are written only when they are integers
// above 1, and the merged string's letters set hMerge and vMerge. Each cell's properties follow
// its text body.
std::string table_rows_xml(const TableShape& t) {
    std::string out = "<a:tblGrid>";
    for (double c : t.columns) out += "<a:gridCol w=\"" + std::to_string(points_to_emu(std::max(0.0, c))) + "\"/>";
    out += "</a:tblGrid>";
    for (const SlideTableRow& row : t.rows) {
        out += "<a:tr h=\"" + std::to_string(points_to_emu(std::max(0.0, row.height))) + "\">";
        for (const SlideTableCell& cell : row.cells) {
            out += "<a:tc";
            for (const auto& [member, attribute] : {std::pair{"span", "gridSpan"}, {"rowSpan", "rowSpan"}})
                if (auto it = cell.extra.find(member); it != cell.extra.end() && it->is_number_integer() && it->get<long long>() > 1)
                    out += std::string(" ") + attribute + "=\"" + std::to_string(it->get<long long>()) + "\"";
            std::string merged = carried_text(cell.extra, "merged");
            if (merged.find('h') != std::string::npos) out += " hMerge=\"1\"";
            if (merged.find('v') != std::string::npos) out += " vMerge=\"1\"";
            out += "><a:txBody>";
            std::string body_pr = carried_text(cell.extra, "bodyPr");
            out += body_pr.empty() ? "<a:bodyPr/>" : body_pr;
            out += "<a:lstStyle/>";
            for (const Paragraph& p : cell.paragraphs) out += paragraph_xml(p);
            if (cell.paragraphs.empty()) out += "<a:p/>";
            out += "</a:txBody>" + cell_properties(cell) + "</a:tc>";
        }
        out += "</a:tr>";
    }
    return out;
}

// A table as written: as read when unchanged; else its frame element (names, locks, table
// properties and style) with the model's frame, grid and rows; a new table otherwise.
std::string table_xml(const TableShape& t, int id) {
    // A table whose key still matches is written as read.
    std::string original = carried_text(t.extra, "xml");
    if (keeps_original_xml(t.extra, shape_key(t))) return original;
    std::string rows = table_rows_xml(t);
    pugi::xml_document doc;
    if (!original.empty() && doc.load_string(original.c_str())) {
        pugi::xml_node root = doc.document_element();
        pugi::xml_node tbl = path(root, {"graphic", "graphicData", "tbl"});
        // The patch needs both the frame's xfrm and the table; otherwise a new graphic frame is
        // built.
        if (pugi::xml_node xfrm = child(root, "xfrm"); xfrm && tbl) {
            set_attr(child(xfrm, "off"), "x", std::to_string(points_to_emu(t.x)));
            set_attr(child(xfrm, "off"), "y", std::to_string(points_to_emu(t.y)));
            set_attr(child(xfrm, "ext"), "cx", std::to_string(points_to_emu(std::max(0.0, t.width))));
            set_attr(child(xfrm, "ext"), "cy", std::to_string(points_to_emu(std::max(0.0, t.height))));
            // Only the grid and rows are replaced; tblPr and anything else in the table stay.
            for (pugi::xml_node c = tbl.first_child(); c;) {
                pugi::xml_node next = c.next_sibling();
                if (is(c, "tblGrid") || is(c, "tr")) tbl.remove_child(c);
                c = next;
            }
            pugi::xml_document parsed;
            std::string wrapped = "<w xmlns:a=\"" + std::string(kDrawingNs) + "\">" + rows + "</w>";
            // The new grid and rows go right after tblPr, each after the one before, so their
            // order holds; without tblPr they are prepended.
            pugi::xml_node after = child(tbl, "tblPr");
            if (parsed.load_string(wrapped.c_str()))
                for (pugi::xml_node n : parsed.document_element().children())
                    after = after ? tbl.insert_copy_after(n, after) : tbl.prepend_copy(n);
            return print(root);
        }
    }
    std::string xfrm = frame(t.x, t.y, t.width, t.height);
    // The prefix changes from a to p because a graphic frame's xfrm is in the presentation
    // namespace: "<a:xfrm>" becomes "<p:xfrm>", and the last 9 characters "</a:xfrm>" become
    // "</p:xfrm>".
    xfrm.replace(0, 7, "<p:xfrm");
    xfrm.replace(xfrm.size() - 9, 9, "</p:xfrm>");
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Table " + std::to_string(id) +
           "\"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>" + xfrm +
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr firstRow=\"1\" bandRow=\"1\"/>" +
           rows + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// How the shapes of one part are written: `picture` answers a picture's markup ("" leaves it
// out); in a package of our own (`fresh`) an object naming relationships becomes its text.
struct ShapeWriting {
    // Called with the shape and its id; its markup, or "", which drops the picture.
    std::function<std::string(const PictureShape&, int)> picture;
    // Set for a package built from scratch, where relationships named by opaque markup do not
    // exist.
    bool fresh = false;
};

// Declared ahead because group_xml calls it for each child.
std::string shape_xml(const Shape& shape, int& id, const ShapeWriting& how);

// A group as written: as read when unchanged; moved or resized with its children as they were,
// its frame changes and its children stay in their markup; otherwise a new group of the model's
// children (whose frames are slide coordinates, so its child space is its own frame).
std::string group_xml(const GroupShape& g, int& id, const ShapeWriting& how) {
    // A group whose key matches is written as read.
    std::string original = carried_text(g.extra, "xml");
    if (keeps_original_xml(g.extra, shape_key(g))) return original;
    pugi::xml_document doc;
    // When the children kept their proportions and content, only the group's off and ext change.
    // chOff and chExt stay, so the children's markup maps onto the new frame unchanged.
    if (!original.empty() && carried_text(g.extra, "childrenKey") == children_key(g) && doc.load_string(original.c_str())) {
        pugi::xml_node xfrm = path(doc.document_element(), {"grpSpPr", "xfrm"});
        if (child(xfrm, "off") && child(xfrm, "ext")) {
            set_attr(child(xfrm, "off"), "x", std::to_string(points_to_emu(g.x)));
            set_attr(child(xfrm, "off"), "y", std::to_string(points_to_emu(g.y)));
            set_attr(child(xfrm, "ext"), "cx", std::to_string(points_to_emu(std::max(0.0, g.width))));
            set_attr(child(xfrm, "ext"), "cy", std::to_string(points_to_emu(std::max(0.0, g.height))));
            return print(doc.document_element());
        }
    }
    // A rebuilt group sets its child space equal to its frame. The model's child frames are slide
    // coordinates, so they then need no mapping.
    std::string group_id = std::to_string(++id);
    std::string off = "x=\"" + std::to_string(points_to_emu(g.x)) + "\" y=\"" + std::to_string(points_to_emu(g.y)) + "\"";
    std::string ext = "cx=\"" + std::to_string(points_to_emu(std::max(0.0, g.width))) + "\" cy=\"" +
                      std::to_string(points_to_emu(std::max(0.0, g.height))) + "\"";
    std::string out = "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + group_id + "\" name=\"Group " + group_id +
                      "\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off " + off + "/><a:ext " + ext +
                      "/><a:chOff " + off + "/><a:chExt " + ext + "/></a:xfrm></p:grpSpPr>";
    // Children share the id counter, so every shape in the slide gets its own id.
    for (const Shape& c : g.children) out += shape_xml(c, id, how);
    return out + "</p:grpSp>";
}

std::string shape_xml(const Shape& shape, int& id, const ShapeWriting& how) {
    // The id is incremented before the shape is written, so the first shape after the tree's id 1
    // gets 2.
    ++id;
    if (const auto* text = std::get_if<TextShape>(&shape)) return text_shape_xml(*text, id);
    if (const auto* opaque = std::get_if<OpaqueShape>(&shape))
        return how.fresh && names_relationships(opaque->xml) ? new_text_shape(opaque_stand_in(*opaque), id) : opaque_xml(*opaque);
    if (const auto* pic = std::get_if<PictureShape>(&shape)) return how.picture(*pic, id);
    if (const auto* table = std::get_if<TableShape>(&shape)) return table_xml(*table, id);
    return group_xml(std::get<GroupShape>(shape), id, how);
}

}  // namespace

// The slide size is taken from sldSz only when both values are positive; otherwise SlideDocument's
// defaults stay. Slides follow the order of sldIdLst. Entries without a relationship, or with an
// external one, are skipped, and any slide that fails to read fails the whole read.
Result<SlideDocument> read_pptx(const Package& package, const std::string& main_part, Media& media) {
    auto xml = package.xml(main_part);
    if (!xml) return fail(xml.error());
    auto rels = package.relationships(main_part);
    if (!rels) return fail(rels.error());
    pugi::xml_node root = (*xml)->document_element();
    SlideDocument doc;
    if (pugi::xml_node size = child(root, "sldSz")) {
        double w = emu_attr(size, "cx"), h = emu_attr(size, "cy");
        if (w > 0 && h > 0) doc.width = w, doc.height = h;
    }
    PptxReader reader(package, media, child(root, "defaultTextStyle"));
    for (pugi::xml_node id : child(root, "sldIdLst").children()) {
        if (!is(id, "sldId")) continue;
        auto rel = rels->find(std::string(rel_attr(id, "id")));
        if (rel == rels->end() || rel->second.external) continue;
        auto slide = reader.read_slide(rel->second.target, doc);
        if (!slide) return fail(slide.error());
        doc.slides.push_back(std::move(*slide));
    }
    if (Carried props = read_document_properties(package); !props.empty()) set_carried(doc.extra, "properties", std::move(props));
    return doc;
}

namespace {

// Builds a package from scratch: one master, the four fixed layouts, a theme and a part per slide.
// A notes master and second theme are added only when some slide has notes. Picture media are
// stored once each, under names unique without regard to case.
Result<std::string> write_fresh(const SlideDocument& doc, const Media& media) {
    ContentTypes types;
    types.add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
    types.add_default("xml", "application/xml");
    types.add_override("ppt/presentation.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml");
    types.add_override("ppt/slideMasters/slideMaster1.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml");
    for (std::size_t i = 0; i < fresh_layouts().size(); ++i)
        types.add_override("ppt/slideLayouts/slideLayout" + std::to_string(i + 1) + ".xml",
                           "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml");
    types.add_override("ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    types.add_override("ppt/presProps.xml", "application/vnd.openxmlformats-officedocument.presentationml.presProps+xml");
    types.add_override("ppt/viewProps.xml", "application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml");

    RelationshipsWriter pres_rels;
    // The master is the presentation's first relationship; slides follow in order, and theme,
    // presProps and viewProps come after them.
    std::string master_id = pres_rels.add(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster", "slideMasters/slideMaster1.xml");
    std::string slide_ids;
    ZipWriter zip;
    std::vector<std::pair<std::string, std::string>> parts;
    std::map<std::string, std::string> media_parts;  // media name -> part file name
    std::set<std::string> used_parts;
    int shape_id = 1;
    bool any_notes = false;
    for (std::size_t i = 0; i < doc.slides.size(); ++i) {
        std::string n = std::to_string(i + 1);
        std::string rid = pres_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide",
                                        "slides/slide" + n + ".xml");
        // Slide ids count up from 256 in slide order.
        slide_ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + rid + "\"/>";
        types.add_override("ppt/slides/slide" + n + ".xml",
                           "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
        RelationshipsWriter slide_rels;
        // Each slide uses the fresh layout fresh_layout_of picks, numbered by its index in
        // fresh_layouts.
        slide_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout",
                       "../slideLayouts/slideLayout" + std::to_string(fresh_layout_of(doc.slides[i]) + 1) + ".xml");
        std::map<std::string, std::string> image_ids;
        std::string tree;
        // Shape ids start again for each slide, since they only need to be unique within a slide.
        shape_id = 1;
        ShapeWriting how;
        how.fresh = true;
        how.picture = [&](const PictureShape& pic, int id) -> std::string {
            // A picture whose bytes are not in the media gives "" and is left out.
            const std::string* bytes = media.find(pic.picture);
            if (!bytes) return "";
            auto part = media_parts.find(pic.picture);
            if (part == media_parts.end()) {
                std::string name = package_media_name(pic.picture, static_cast<int>(media_parts.size()) + 1);
                while (used_parts.contains(ascii_lower(name))) name = "x" + name;
                used_parts.insert(ascii_lower(name));
                part = media_parts.emplace(pic.picture, name).first;
            }
            auto rid_it = image_ids.find(pic.picture);
            // One relationship per picture per slide, reused when the same picture appears again
            // on it.
            if (rid_it == image_ids.end())
                rid_it = image_ids.emplace(pic.picture, slide_rels.add(kRelImage, "../media/" + part->second)).first;
            double w = pic.width, h = pic.height;
            // A picture without a positive size takes the size natural_size_points finds for its
            // bytes.
            if (w <= 0 || h <= 0) natural_size_points(*bytes, w, h);
            return picture_shape_xml(pic, id, rid_it->second, w, h);
        };
        for (const Shape& shape : doc.slides[i].shapes) tree += shape_xml(shape, shape_id, how);
        std::string notes = carried_text(doc.slides[i].extra, "notes");
        // Notes slides take the slide's number and link back to their slide and to the single
        // notes master.
        if (!notes.empty()) {
            std::string notes_part = "ppt/notesSlides/notesSlide" + n + ".xml";
            slide_rels.add(kRelNotesSlide, "../notesSlides/notesSlide" + n + ".xml");
            types.add_override(notes_part, kNotesSlideType);
            RelationshipsWriter notes_rels;
            notes_rels.add(kRelNotesMaster, "../notesMasters/notesMaster1.xml");
            notes_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide", "../slides/slide" + n + ".xml");
            parts.emplace_back(notes_part, notes_slide_xml(notes));
            parts.emplace_back("ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels", notes_rels.xml());
            any_notes = true;
        }
        std::string slide = kXmlHeader;
        // A hidden slide gets show="0"; the transition, if any, follows the colour map override.
        slide += std::string("<p:sld") + (is_hidden(doc.slides[i]) ? " show=\"0\" " : " ") + kPresentationNs +
                 "><p:cSld><p:spTree>" + kEmptyTree + tree + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>" +
                 transition_xml(doc.slides[i].extra) + "</p:sld>";
        parts.emplace_back("ppt/slides/slide" + n + ".xml", std::move(slide));
        parts.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels", slide_rels.xml());
    }
    pres_rels.add(kRelTheme, "theme/theme1.xml");
    pres_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/presProps", "presProps.xml");
    pres_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/viewProps", "viewProps.xml");

    Media used;
    // The contents are empty; only the part names are given to add_media_defaults.
    for (const auto& [name, part] : media_parts) used.files.emplace(part, std::string());
    types.add_media_defaults(used);

    std::string presentation = kXmlHeader;
    presentation += std::string("<p:presentation ") + kPresentationNs +
                    " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"" + master_id +
                    "\"/></p:sldMasterIdLst>";
    if (any_notes) {
        // The notes master relationship is added only now, after the others, and only when some
        // slide has notes.
        std::string notes_master_id = pres_rels.add(kRelNotesMaster, "notesMasters/notesMaster1.xml");
        presentation += "<p:notesMasterIdLst><p:notesMasterId r:id=\"" + notes_master_id + "\"/></p:notesMasterIdLst>";
        types.add_override("ppt/notesMasters/notesMaster1.xml", kNotesMasterType);
        types.add_override("ppt/theme/theme2.xml", kThemeType);
        RelationshipsWriter notes_master_rels;
        notes_master_rels.add(kRelTheme, "../theme/theme2.xml");
        parts.emplace_back("ppt/notesMasters/notesMaster1.xml", notes_master_xml());
        parts.emplace_back("ppt/notesMasters/_rels/notesMaster1.xml.rels", notes_master_rels.xml());
        parts.emplace_back("ppt/theme/theme2.xml", theme_xml());
    }
    if (!slide_ids.empty()) presentation += "<p:sldIdLst>" + slide_ids + "</p:sldIdLst>";
    presentation += "<p:sldSz cx=\"" + std::to_string(points_to_emu(doc.width)) + "\" cy=\"" +
                    std::to_string(points_to_emu(doc.height)) + "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                    "<p:defaultTextStyle><a:lvl1pPr><a:defRPr/></a:lvl1pPr></p:defaultTextStyle>"
                    "</p:presentation>";

    RelationshipsWriter package_rels;
    package_rels.add(kRelOfficeDocument, "ppt/presentation.xml");
    // Adds whatever parts, content types and relationships document_properties makes from the
    // document's properties.
    auto properties = document_properties(types, package_rels, doc.extra);
    RelationshipsWriter master_rels;
    for (std::size_t i = 0; i < fresh_layouts().size(); ++i)
        master_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout",
                        "../slideLayouts/slideLayout" + std::to_string(i + 1) + ".xml");
    master_rels.add(kRelTheme, "../theme/theme1.xml");
    RelationshipsWriter layout_rels;
    layout_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster",
                    "../slideMasters/slideMaster1.xml");

    zip.add("[Content_Types].xml", types.xml());
    zip.add("_rels/.rels", package_rels.xml());
    zip.add("ppt/presentation.xml", std::move(presentation));
    zip.add("ppt/_rels/presentation.xml.rels", pres_rels.xml());
    zip.add("ppt/presProps.xml", std::string(kXmlHeader) + "<p:presentationPr " + kPresentationNs + "/>");
    zip.add("ppt/viewProps.xml", std::string(kXmlHeader) + "<p:viewPr " + kPresentationNs + "/>");
    for (auto& [name, bytes] : properties) zip.add(name, std::move(bytes));
    zip.add("ppt/slideMasters/slideMaster1.xml", master_xml(doc.width, doc.height));
    zip.add("ppt/slideMasters/_rels/slideMaster1.xml.rels", master_rels.xml());
    for (std::size_t i = 0; i < fresh_layouts().size(); ++i) {
        std::string n = std::to_string(i + 1);
        zip.add("ppt/slideLayouts/slideLayout" + n + ".xml", layout_xml(fresh_layouts()[i], doc.width, doc.height));
        // Every layout links to the same single master.
        zip.add("ppt/slideLayouts/_rels/slideLayout" + n + ".xml.rels", layout_rels.xml());
    }
    zip.add("ppt/theme/theme1.xml", theme_xml());
    for (auto& [name, xml] : parts) zip.add(name, std::move(xml));
    // media_parts only holds names whose bytes were found, so each lookup here has a target. The
    // bytes are stored without compression.
    for (const auto& [name, part] : media_parts) zip.add_view("ppt/media/" + part, *media.find(name), Compression::Store);
    return zip.finish();
}

// Used when a kept package gains new slides or links notes back to their slide.
constexpr const char* kRelSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr const char* kRelSlideLayout = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
constexpr const char* kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

// A relationship target as written in `source_part`'s relationships: relative to its folder.
std::string relative_to(const std::string& source_part, const std::string& part) {
    // Splits a part name into its folders, without the file name.
    auto folder = [](const std::string& name) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1)
            out.push_back(name.substr(start, slash - start));
        return out;
    };
    // For example, "ppt/slides/slide3.xml" to "ppt/slideLayouts/slideLayout2.xml" shares "ppt",
    // climbs one folder and gives "../slideLayouts/slideLayout2.xml". Parts in the same folder
    // give just the file name.
    std::vector<std::string> from = folder(source_part), to = folder(part);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < from.size(); ++i) out += "../";
    for (std::size_t i = common; i < to.size(); ++i) out += to[i] + "/";
    return out + part.substr(part.rfind('/') + 1);
}

// Puts a shape's XML into the slide tree, dropping namespace declarations the slide already makes.
void insert_shape(pugi::xml_node tree, pugi::xml_node before, const std::string& xml) {
    // parse_ws_pcdata_single keeps a text node that is only whitespace, so a run whose text is a
    // single space survives. Markup that does not parse is left out of the slide.
    pugi::xml_document fragment;
    if (!fragment.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single)) return;
    pugi::xml_node root = fragment.document_element();
    // A declaration is dropped only when the nearest ancestor declaring the same name binds the
    // same URI; a different binding stays on the shape.
    for (pugi::xml_attribute a = root.first_attribute(); a;) {
        pugi::xml_attribute next = a.next_attribute();
        std::string_view name(a.name());
        if (name.starts_with("xmlns")) {
            for (pugi::xml_node up = tree; up; up = up.parent())
                if (pugi::xml_attribute declared = up.attribute(a.name())) {
                    if (std::string_view(declared.value()) == a.value()) root.remove_attribute(a);
                    break;
                }
        }
        a = next;
    }
    // Shapes go before extLst so it stays last in the tree.
    if (before) tree.insert_copy_before(root, before);
    else tree.append_copy(root);
}

// Shape ids must be unique within a slide; copies made in the editor repeat their original's.
void make_shape_ids_unique(pugi::xml_node tree) {
    // Every cNvPr in the tree is checked, nested groups and the tree's own included. The first use
    // of an id keeps it and later repeats get new ids above the highest seen: ids 1, 2, 5, 2
    // renumber the second 2 to 6. Ids that do not parse are ignored.
    std::set<long long> seen;
    std::vector<pugi::xml_attribute> repeated;
    long long highest = 1;
    for (pugi::xml_node n = tree.first_child(); n;) {
        if (is(n, "cNvPr")) {
            long long id = 0;
            pugi::xml_attribute a = n.attribute("id");
            if (a && parse_int(a.value(), id)) {
                highest = std::max(highest, id);
                if (!seen.insert(id).second) repeated.push_back(a);
            }
        }
        if (n.first_child()) n = n.first_child();
        else {
            while (n && n != tree && !n.next_sibling()) n = n.parent();
            n = n && n != tree ? n.next_sibling() : pugi::xml_node();
        }
    }
    for (pugi::xml_attribute a : repeated) a.set_value(std::to_string(++highest).c_str());
}

// A notes slide with other notes: the body placeholder's paragraphs are replaced, the rest stays.
std::string notes_slide_with(const std::string& bytes, const std::string& text) {
    // The declaration is kept by parse_declaration, so the saved part still starts with it. Markup
    // that does not parse gives a new notes slide.
    pugi::xml_document xml;
    if (!xml.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single))
        return notes_slide_xml(text);
    pugi::xml_node root = xml.document_element();
    pugi::xml_node body = notes_body(root);
    pugi::xml_document parsed;
    // The wrapper declares both prefixes: notes_body_sp uses p and a, notes_paragraphs only a.
    std::string wrapped = "<w xmlns:a=\"" + std::string(kDrawingNs) + "\" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">" +
                          (body ? notes_paragraphs(text) : notes_body_sp(text)) + "</w>";
    if (!parsed.load_string(wrapped.c_str())) return notes_slide_xml(text);
    if (body) {
        pugi::xml_node tx = child(body, "txBody");
        if (!tx) return notes_slide_xml(text);
        while (pugi::xml_node p = child(tx, "p")) tx.remove_child(p);
        for (pugi::xml_node p : parsed.document_element().children()) tx.append_copy(p);
    } else {
        pugi::xml_node tree = path(root, {"cSld", "spTree"});
        if (!tree) return notes_slide_xml(text);
        // A notes slide without a body placeholder gets one before extLst.
        insert_shape(tree, child(tree, "extLst"), print(parsed.document_element().first_child()));
    }
    std::ostringstream out;
    xml.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// part is the notes master's path, found in the package or chosen on first need. added is set when
// this write created it, so write_patched must also write its parts and list it.
struct NotesMaster {
    std::string part;
    bool added = false;
};

// Writes a slide's notes where the package keeps them: the notes slide it has is rewritten when
// its text changed; a slide without one that now has notes gets a new notes slide (and the
// package a notes master when it had none).
Result<void> place_notes(const Package& kept, const Slide& slide, const std::string& part, bool reuse,
                         const std::string& folder, NotesMaster& master, PackageEdit& edit) {
    // Empty notes on a slide that has a notes slide empty its body but keep the part. A slide
    // without notes that still has none gets nothing.
    std::string wanted = carried_text(slide.extra, "notes");
    std::string existing_part;
    // Only a reused slide looks for an existing notes slide; a copy never shares its original's
    // notes.
    if (reuse)
        if (auto rels = kept.relationships(part)) existing_part = notes_part_of(*rels);
    if (!existing_part.empty()) {
        auto bytes = kept.bytes(existing_part);
        if (!bytes) return fail(bytes.error());
        auto xml = kept.xml(existing_part);
        // A notes slide whose text already equals the model's is left untouched.
        if (xml && notes_text((*xml)->document_element()) == wanted) return {};
        edit.parts[existing_part] = NewPart{notes_slide_with(*bytes, wanted), Compression::Deflate};
        return {};
    }
    if (wanted.empty()) return {};
    // The first free notesMasterN name in the kept package is taken, and only when a new notes
    // slide needs it.
    if (master.part.empty()) {
        int n = 1;
        do master.part = folder + "notesMasters/notesMaster" + std::to_string(n++) + ".xml";
        while (kept.contains(master.part));
        master.added = true;
    }
    std::string notes;
    int n = 1;
    // The name must be free in both the kept package and the parts added so far, since several
    // slides may add notes in one write.
    do notes = folder + "notesSlides/notesSlide" + std::to_string(n++) + ".xml";
    while (kept.contains(notes) || edit.parts.contains(notes));
    edit.parts[notes] = NewPart{notes_slide_xml(wanted), Compression::Deflate};
    edit.overrides.emplace(notes, kNotesSlideType);
    edit.relationships[notes].push_back({"rId1", kRelNotesMaster, relative_to(notes, master.part)});
    edit.relationships[notes].push_back({"rId2", kRelSlide, relative_to(notes, part)});
    // The new relationship id must be unique among the slide's kept relationships (when reused)
    // and those added in this edit, giving rIdNotes1, rIdNotes2 and so on.
    std::set<std::string> ids;
    if (reuse)
        if (auto rels = kept.relationships(part))
            for (const auto& [rid, rel] : *rels) ids.insert(rid);
    for (const auto& r : edit.relationships[part]) ids.insert(r.id);
    std::string rel;
    n = 1;
    do rel = "rIdNotes" + std::to_string(n++);
    while (ids.contains(rel));
    edit.relationships[part].push_back({rel, kRelNotesSlide, relative_to(part, notes)});
    return {};
}

// The editors' kind of a layout part: "title", "titleContent", "titleOnly", "blank", or "".
std::string layout_kind(const Package& kept, const std::string& layout_part) {
    // A layout that cannot be read, or has another type, has no kind.
    auto xml = kept.xml(layout_part);
    if (!xml) return "";
    std::string_view type = attr((*xml)->document_element(), "type");
    if (type == "title" || type == "titleOnly" || type == "blank") return std::string(type);
    if (type == "obj" || type == "tx") return "titleContent";
    return "";
}

// A layout of `kind` beside `current` (on the same master), "" when its master has none.
std::string sibling_layout(const Package& kept, const std::string& current, const std::string& kind) {
    // The first layout of the kind among the master's relationships wins. A layout without a
    // master relationship, or a master whose relationships do not load, gives "".
    auto rels = kept.relationships(current);
    if (!rels) return "";
    for (const auto& [id, rel] : *rels) {
        if (rel.external || !type_is(rel, "slideMaster")) continue;
        auto master_rels = kept.relationships(rel.target);
        if (!master_rels) return "";
        for (const auto& [mid, layout] : *master_rels)
            if (!layout.external && type_is(layout, "slideLayout") && layout_kind(kept, layout.target) == kind) return layout.target;
    }
    return "";
}

// A slide of the kept package, in sldIdLst order.
struct KeptSlide {
    std::string part;
    // Points into the presentation document held by write_patched, so it is valid only while that
    // document lives.
    pugi::xml_node id;  // its p:sldId in presentation.xml
};

// Turns the model into edits of the package it came from. Unchanged slides keep their parts byte
// for byte; changed or copied slides are rewritten from their own part's skeleton. Deleted slides
// and their notes are removed, and presentation.xml is rewritten only when the slide list, the
// slide size or the notes master changed. Everything is collected in one PackageEdit and applied
// at the end.
Result<std::string> write_patched(const SlideDocument& doc, const Media& media, const SourcePackage& source) {
    auto kept = Package::open_bytes(source.zip);
    if (!kept) return fail(kept.error());
    auto main = kept->main_part();
    if (!main) return fail(main.error());
    auto presentation = kept->xml(*main);
    if (!presentation) return fail(presentation.error());
    auto main_rels = kept->relationships(*main);
    if (!main_rels) return fail(main_rels.error());
    pugi::xml_node root = (*presentation)->document_element();
    pugi::xml_node id_list = child(root, "sldIdLst");

    std::vector<KeptSlide> original;
    std::map<std::string, std::size_t> original_index;  // part (lower case) -> index
    // New slide ids continue above the highest existing one, and above 255 when there is none.
    long long highest_id = 255;
    for (pugi::xml_node id : id_list.children()) {
        if (!is(id, "sldId")) continue;
        long long value = 0;
        if (parse_int(attr(id, "id"), value)) highest_id = std::max(highest_id, value);
        auto rel = main_rels->find(std::string(rel_attr(id, "id")));
        if (rel == main_rels->end() || rel->second.external) continue;
        // Part names are indexed in lower case so the model's part matches however the
        // relationship spelled it.
        original_index.emplace(ascii_lower(rel->second.target), original.size());
        original.push_back({rel->second.target, id});
    }
    // A layout for new slides: the first slide's, else the first layout the package has.
    std::string layout;
    for (const KeptSlide& k : original) {
        auto rels = kept->relationships(k.part);
        if (rels)
            for (const auto& [rid, rel] : *rels)
                if (!rel.external && type_is(rel, "slideLayout") && layout.empty()) layout = rel.target;
        if (!layout.empty()) break;
    }
    // A package whose slides have no layout uses the first slideLayout part its zip lists.
    if (layout.empty())
        for (const std::string& name : kept->zip().names())
            if (starts_with_nocase(name, "ppt/slideLayouts/slideLayout") && name.ends_with(".xml")) {
                layout = name;
                break;
            }
    // The folder of the presentation part, "ppt/" for "ppt/presentation.xml"; new parts go under
    // it.
    std::string folder = main->substr(0, main->rfind('/') + 1);
    // The package's notes master, for notes slides the editor adds.
    NotesMaster notes_master;
    for (const auto& [rid, rel] : *main_rels)
        if (!rel.external && type_is(rel, "notesMaster")) notes_master.part = rel.target;
    // Without a notes master in the presentation's relationships, one linked from an existing
    // notes slide is used.
    for (std::size_t i = 0; notes_master.part.empty() && i < original.size(); ++i)
        if (auto rels = kept->relationships(original[i].part))
            if (std::string notes = notes_part_of(*rels); !notes.empty())
                if (auto notes_rels = kept->relationships(notes))
                    for (const auto& [rid, rel] : *notes_rels)
                        if (!rel.external && type_is(rel, "notesMaster")) notes_master.part = rel.target;

    PackageEdit edit;
    PicturePlacer placer(*kept, source, media, folder + "media/", edit);
    std::set<std::string> used;  // lower case
    std::vector<std::pair<std::string, std::string>> order;  // (part, relationship id for a new one)
    int next_part = 1, next_rel = 1;
    // Slides are handled in the model's order, which becomes the new slide order.
    for (const Slide& slide : doc.slides) {
        std::string part = carried_text(slide.extra, "part");
        auto known = original_index.find(ascii_lower(part));
        // Only the first model slide naming a kept part reuses it. A second one, a copy made in
        // the editor, becomes a new part built on the same skeleton.
        bool reuse = known != original_index.end() && !used.contains(ascii_lower(part));
        std::string skeleton_part = known != original_index.end() ? original[known->second].part : "";
        std::string new_rel;
        if (!reuse) {
            // New parts are named slideN, skipping names the package or this edit already uses.
            do part = folder + "slides/slide" + std::to_string(next_part++) + ".xml";
            while (kept->contains(part) || used.contains(ascii_lower(part)));
            do new_rel = "rIdSlide" + std::to_string(next_rel++);
            while (main_rels->contains(new_rel));
            edit.overrides.emplace(part, kSlideType);
            auto& rels = edit.relationships[part];
            if (!skeleton_part.empty()) {
                // A copy of a slide keeps its original's layout and links, but not its notes or comments.
                if (auto source_rels = kept->relationships(skeleton_part))
                    for (const auto& [rid, rel] : *source_rels)
                        if (!type_is(rel, "notesSlide") && !type_is(rel, "comments") && !type_is(rel, "image"))
                            rels.push_back({rid, rel.type, rel.external ? rel.target : relative_to(part, rel.target)});
            } else if (!layout.empty()) {
                // A new slide without an original links to the default layout found above as rId1.
                rels.push_back({"rId1", kRelSlideLayout, relative_to(part, layout)});
            }
        }
        // A slide put on another layout in the editor points at that layout of its master.
        if (std::string kind = carried_text(slide.extra, "layout"); !kind.empty()) {
            // No retarget is needed when the slide already has a layout of the kind, or when its
            // master offers none.
            auto retarget = [&](const std::string& current) -> std::string {
                if (current.empty() || layout_kind(*kept, current) == kind) return "";
                return sibling_layout(*kept, current, kind);
            };
            if (reuse) {
                if (auto rels = kept->relationships(part))
                    for (const auto& [rid, rel] : *rels)
                        if (!rel.external && type_is(rel, "slideLayout"))
                            if (std::string other = retarget(rel.target); !other.empty())
                                edit.retargeted[part].push_back({rid, rel.type, relative_to(part, other)});
            } else {
                for (NewRelationship& rel : edit.relationships[part])
                    if (rel.type == kRelSlideLayout) {
                        std::string current = resolve_part(part, rel.target);
                        // A new slide's layout relationship is still in the edit, so its target
                        // can be changed in place.
                        if (std::string other = retarget(current); !other.empty()) rel.target = relative_to(part, other);
                    }
            }
        }
        used.insert(ascii_lower(part));
        order.emplace_back(part, new_rel);
        // Notes are placed before the unchanged check, so a notes edit applies even when the
        // slide's own part stays as it is.
        if (auto added = place_notes(*kept, slide, part, reuse, folder, notes_master, edit); !added) return fail(added.error());

        // Pictures first: their relationship ids decide whether the slide can stay as it was.
        std::map<const PictureShape*, std::string> rel_ids;
        bool pictures_kept = true;
        for_each_picture(slide.shapes, [&](const PictureShape& pic) {
            std::string& rel_id = rel_ids[&pic];
            // Asks the placer for the picture's relationship id in this part, which decides
            // whether the carried markup still fits.
            rel_id = placer.rel_id(part, pic.picture);
            pugi::xml_document original_pic;
            std::string xml = carried_text(pic.extra, "xml");
            if (xml.empty() || !original_pic.load_string(xml.c_str()) ||
                rel_attr(path(original_pic.document_element(), {"blipFill", "blip"}), "embed") != rel_id)
                pictures_kept = false;
        });
        // A slide carries no XML of its own: the kept package has it, byte for byte.
        if (reuse && pictures_kept && carried_text(slide.extra, "xmlKey") == slide_key(slide)) continue;

        pugi::xml_document xml;
        std::string skeleton;
        // A reused or copied slide keeps its part's markup outside the shape tree, such as
        // background, timing and transition; a new one starts from an empty slide.
        if (!skeleton_part.empty()) {
            auto bytes = kept->bytes(skeleton_part);
            if (!bytes) return fail(bytes.error());
            skeleton = std::move(*bytes);
        } else {
            skeleton = std::string(kXmlHeader) + "<p:sld " + kPresentationNs + "><p:cSld><p:spTree>" + kEmptyTree +
                       "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
        }
        if (!xml.load_buffer(skeleton.data(), skeleton.size(),
                             pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single))
            return fail("package part '" + skeleton_part + "' is not valid XML");
        pugi::xml_node tree = path(xml.document_element(), {"cSld", "spTree"});
        if (!tree) return fail("package part '" + skeleton_part + "' has no shape tree");
        pugi::xml_node tail = child(tree, "extLst");
        // Every shape is removed; the group properties and extLst stay. All shapes are then
        // inserted again from the model, unchanged ones as their carried markup.
        for (pugi::xml_node n = tree.first_child(); n;) {
            pugi::xml_node next = n.next_sibling();
            if (n.type() == pugi::node_element && !is(n, "nvGrpSpPr") && !is(n, "grpSpPr") && !is(n, "extLst"))
                tree.remove_child(n);
            n = next;
        }
        // Shapes built here get ids from 1001 upwards; make_shape_ids_unique then settles any
        // clash with the ids kept markup brings.
        int shape_id = 1000;
        ShapeWriting how;
        how.picture = [&](const PictureShape& pic, int id) -> std::string {
            const std::string* bytes = media.find(pic.picture);
            const std::string& rel_id = rel_ids[&pic];
            // A picture without bytes or without a relationship gives "", and an empty result is
            // never inserted.
            if (!bytes || rel_id.empty()) return "";
            double w = pic.width, h = pic.height;
            if (w <= 0 || h <= 0) natural_size_points(*bytes, w, h);
            return picture_shape_xml(pic, id, rel_id, w, h);
        };
        for (const Shape& shape : slide.shapes)
            if (std::string xml = shape_xml(shape, shape_id, how); !xml.empty()) insert_shape(tree, tail, xml);
        make_shape_ids_unique(tree);
        pugi::xml_node sld = xml.document_element();
        // Any show attribute is removed whatever its prefix, then written back only for a hidden
        // slide.
        for (pugi::xml_attribute a = sld.first_attribute(); a;) {
            pugi::xml_attribute next = a.next_attribute();
            if (local_name(a.name()) == "show") sld.remove_attribute(a);
            a = next;
        }
        if (is_hidden(slide)) sld.append_attribute("show") = "0";
        std::ostringstream out;
        xml.save(out, "", pugi::format_raw, pugi::encoding_utf8);
        edit.parts[part] = NewPart{out.str(), Compression::Deflate};
    }

    // Slides the editor deleted go with their notes; relationships to them are dropped.
    for (const KeptSlide& k : original) {
        // A kept slide that no model slide used is deleted together with its notes slide.
        if (used.contains(ascii_lower(k.part))) continue;
        edit.removed.insert(k.part);
        if (auto rels = kept->relationships(k.part))
            for (const auto& [rid, rel] : *rels)
                if (!rel.external && type_is(rel, "notesSlide")) edit.removed.insert(rel.target);
    }
    // Called once, after every slide has asked for its pictures.
    placer.finish();

    // presentation.xml changes only when the slide list or the slide size did.
    bool same_list = order.size() == original.size();
    // The list is the same only when no slide is new and every part keeps its position, compared
    // without regard to case.
    for (std::size_t i = 0; same_list && i < order.size(); ++i)
        same_list = order[i].second.empty() && iequals(order[i].first, original[i].part);
    pugi::xml_node size = child(root, "sldSz");
    // Compared in whole EMU so that rounding in the model's points does not count as a change of
    // size.
    bool same_size = size && points_to_emu(emu_attr(size, "cx")) == points_to_emu(doc.width) &&
                     points_to_emu(emu_attr(size, "cy")) == points_to_emu(doc.height);
    if (notes_master.added) {
        // A package without notes gets a notes master with its theme, listed after the slide masters.
        std::string theme;
        int n = 1;
        // The theme name must be free in both the package and this edit.
        do theme = folder + "theme/theme" + std::to_string(n++) + ".xml";
        while (kept->contains(theme) || edit.parts.contains(theme));
        edit.parts[notes_master.part] = NewPart{notes_master_xml(), Compression::Deflate};
        edit.parts[theme] = NewPart{theme_xml(), Compression::Deflate};
        edit.overrides.emplace(notes_master.part, kNotesMasterType);
        edit.overrides.emplace(theme, kThemeType);
        edit.relationships[notes_master.part].push_back({"rId1", kRelTheme, relative_to(notes_master.part, theme)});
        std::string rel;
        n = 1;
        do rel = "rIdNotes" + std::to_string(n++);
        while (main_rels->contains(rel));
        // The presentation's new relationship to the notes master gets an id the kept
        // relationships do not use.
        edit.relationships[*main].push_back({rel, kRelNotesMaster, relative_to(*main, notes_master.part)});
        pugi::xml_node list = child(root, "notesMasterIdLst");
        if (!list) {
            pugi::xml_node after = child(root, "sldMasterIdLst");
            std::string name = prefix_of(root) + "notesMasterIdLst";
            // The list goes right after the slide masters' list, or first when there is none.
            list = after ? root.insert_child_after(name.c_str(), after) : root.prepend_child(name.c_str());
        }
        pugi::xml_node id = list.append_child((prefix_of(root) + "notesMasterId").c_str());
        id.append_attribute("r:id") = rel.c_str();
    }
    // presentation.xml is saved only when one of these changed, so an unchanged package keeps it
    // byte for byte.
    if (!same_list || !same_size || notes_master.added) {
        if (!same_size && size) {
            set_attr(size, "cx", std::to_string(points_to_emu(doc.width)));
            set_attr(size, "cy", std::to_string(points_to_emu(doc.height)));
        }
        if (!same_list) {
            if (!id_list) {
                // A new slide list goes after the notes masters' list, else after the slide
                // masters' list, else first.
                pugi::xml_node after = child(root, "notesMasterIdLst");
                if (!after) after = child(root, "sldMasterIdLst");
                std::string name = prefix_of(root) + "sldIdLst";
                id_list = after ? root.insert_child_after(name.c_str(), after) : root.prepend_child(name.c_str());
            }
            std::map<std::string, pugi::xml_node> old_ids;
            for (const KeptSlide& k : original) old_ids.emplace(ascii_lower(k.part), k.id);
            // The new list is built in a separate document first, because the kept entries it
            // copies live in id_list itself, which is cleared afterwards.
            pugi::xml_document fresh;
            pugi::xml_node list = fresh.append_child("list");
            std::string id_name = prefix_of(root) + "sldId";
            for (const auto& [part, rel] : order) {
                if (rel.empty()) {
                    // A reused slide keeps its entry as written, with its id and relationship.
                    list.append_copy(old_ids.at(ascii_lower(part)));
                    continue;
                }
                pugi::xml_node id = list.append_child(id_name.c_str());
                // New slides get ids above the highest, each with its new relationship from the
                // presentation.
                id.append_attribute("id") = std::to_string(++highest_id).c_str();
                id.append_attribute("r:id") = rel.c_str();
                edit.relationships[*main].push_back({rel, kRelSlide, relative_to(*main, part)});
            }
            while (pugi::xml_node first = id_list.first_child()) id_list.remove_child(first);
            for (pugi::xml_node id : list.children()) id_list.append_copy(id);
            // A presentation left with no slides gets no empty list.
            if (!id_list.first_child()) root.remove_child(id_list);
        }
        std::ostringstream out;
        (*presentation)->save(out, "", pugi::format_raw, pugi::encoding_utf8);
        edit.parts[*main] = NewPart{out.str(), Compression::Deflate};
    }
    return patch_package(*kept, edit);
}

}  // namespace

// One title slide whose placeholders follow the fresh title layout. Their frames are rounded from
// the fractions of the default slide size, and each holds one empty centred paragraph.
SlideDocument blank_presentation() {
    SlideDocument doc;
    Slide& slide = doc.slides.emplace_back();
    set_carried(slide.extra, "layout", fresh_layouts()[0].key);
    for (const LayoutPlaceholder& ph : fresh_layouts()[0].placeholders) {
        TextShape text{round_points(ph.x * doc.width), round_points(ph.y * doc.height), round_points(ph.w * doc.width),
                       round_points(ph.h * doc.height), {Paragraph{}}, {}};
        text.paragraphs.front().align = Align::Center;
        set_carried(text.extra, "placeholder", ph.type);
        slide.shapes.emplace_back(std::move(text));
    }
    return doc;
}

// With a source package the slides are patched into it; without one a package is built from
// scratch.
Result<std::string> write_pptx(const SlideDocument& doc, const Media& media, const ooxml::SourcePackage* source) {
    return source ? write_patched(doc, media, *source) : write_fresh(doc, media);
}

// The parts the model's slides say they came from. New slides without a part add nothing, and a
// part named twice appears once.
std::set<std::string> pptx_owned_parts(const SlideDocument& doc) {
    std::set<std::string> parts;
    for (const Slide& slide : doc.slides)
        if (std::string part = carried_text(slide.extra, "part"); !part.empty()) parts.insert(part);
    return parts;
}

}  // namespace x2t
