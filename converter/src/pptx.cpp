#include "pptx.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace x2t {
namespace {

using namespace ooxml;

constexpr int kMaxGroupDepth = 16;

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Maps a group's child coordinate space onto the slide.
struct Transform {
    double dx = 0, dy = 0, sx = 1, sy = 1, ox = 0, oy = 0;
    Rect apply(const Rect& r) const {
        return {round_points(dx + (r.x - ox) * sx), round_points(dy + (r.y - oy) * sy), round_points(r.width * sx),
                round_points(r.height * sy)};
    }
};

std::optional<Rect> xfrm_rect(const pugi::xml_node& xfrm) {
    pugi::xml_node off = child(xfrm, "off"), ext = child(xfrm, "ext");
    if (!off || !ext) return std::nullopt;
    return Rect{emu_attr(off, "x"), emu_attr(off, "y"), emu_attr(ext, "cx"), emu_attr(ext, "cy")};
}

// Placeholder kinds that inherit their frame from the same kind on the layout or master.
std::string placeholder_group(std::string_view type) {
    if (type == "title" || type == "ctrTitle") return "title";
    if (type.empty() || type == "obj" || type == "body" || type == "subTitle") return "body";
    return std::string(type);
}

struct Placeholder {
    std::string type;
    std::string idx;
};

std::optional<Placeholder> placeholder_of(const pugi::xml_node& shape) {
    pugi::xml_node nv = child(shape, "nvSpPr");
    if (!nv) nv = child(shape, "nvPicPr");
    pugi::xml_node ph = path(nv, {"nvPr", "ph"});
    if (!ph) return std::nullopt;
    return Placeholder{std::string(attr(ph, "type")), std::string(attr(ph, "idx"))};
}

std::optional<Rect> find_placeholder(const pugi::xml_node& tree, const Placeholder& wanted, bool by_index) {
    for (pugi::xml_node sp : tree.children()) {
        if (!is(sp, "sp") && !is(sp, "pic")) continue;
        auto ph = placeholder_of(sp);
        if (!ph) continue;
        bool match = by_index ? (!wanted.idx.empty() && ph->idx == wanted.idx)
                              : placeholder_group(ph->type) == placeholder_group(wanted.type);
        if (!match) continue;
        if (auto rect = xfrm_rect(path(sp, {"spPr", "xfrm"}))) return rect;
    }
    return std::nullopt;
}

class PptxReader {
public:
    PptxReader(const Package& package, Media& media) : m_package(package), m_pictures(package, media) {}

    Result<Slide> read_slide(const std::string& part, const SlideDocument& doc) {
        auto xml = m_package.xml(part);
        if (!xml) return fail(xml.error());
        auto rels = m_package.relationships(part);
        if (!rels) return fail(rels.error());
        m_rels = std::move(*rels);
        load_inherited();
        m_default = Rect{doc.width * 0.05, doc.height * 0.05, doc.width * 0.9, doc.height * 0.9};
        Slide slide;
        read_tree(path((*xml)->document_element(), {"cSld", "spTree"}), Transform{}, slide, 0);
        return slide;
    }

private:
    // The slide's layout and that layout's master, for placeholders without a frame of their own.
    void load_inherited() {
        m_layout.reset();
        m_master.reset();
        for (const auto& [id, rel] : m_rels) {
            if (rel.external || !type_is(rel, "slideLayout")) continue;
            auto layout = m_package.xml(rel.target);
            if (!layout) break;
            m_layout = std::move(*layout);
            auto layout_rels = m_package.relationships(rel.target);
            if (!layout_rels) break;
            for (const auto& [mid, mrel] : *layout_rels) {
                if (mrel.external || !type_is(mrel, "slideMaster")) continue;
                if (auto master = m_package.xml(mrel.target)) m_master = std::move(*master);
                break;
            }
            break;
        }
    }

    Rect frame_of(const pugi::xml_node& shape, const char* properties) {
        if (auto rect = xfrm_rect(path(shape, {properties, "xfrm"}))) return *rect;
        if (auto ph = placeholder_of(shape)) {
            pugi::xml_node layout = m_layout ? path(m_layout->document_element(), {"cSld", "spTree"}) : pugi::xml_node();
            pugi::xml_node master = m_master ? path(m_master->document_element(), {"cSld", "spTree"}) : pugi::xml_node();
            if (auto r = find_placeholder(layout, *ph, true)) return *r;
            if (auto r = find_placeholder(layout, *ph, false)) return *r;
            if (auto r = find_placeholder(master, *ph, false)) return *r;
        }
        return m_default;
    }

    void read_tree(const pugi::xml_node& tree, const Transform& transform, Slide& slide, int depth) {
        if (depth > kMaxGroupDepth) return;
        for (pugi::xml_node n = tree.first_child(); n; n = n.next_sibling()) {
            if (is(n, "sp")) {
                pugi::xml_node body = child(n, "txBody");
                if (!body) continue;
                Rect r = transform.apply(frame_of(n, "spPr"));
                TextShape shape{r.x, r.y, r.width, r.height, {}};
                for (pugi::xml_node p : body.children())
                    if (is(p, "p")) shape.paragraphs.push_back(read_paragraph(p));
                slide.shapes.emplace_back(std::move(shape));
            } else if (is(n, "pic")) {
                pugi::xml_node blip = path(n, {"blipFill", "blip"});
                std::string name = blip ? m_pictures.picture(m_rels, rel_attr(blip, "embed")) : "";
                if (name.empty()) continue;
                Rect r = transform.apply(frame_of(n, "spPr"));
                std::string_view locked = attr(path(n, {"nvPicPr", "cNvPicPr", "picLocks"}), "noChangeAspect");
                slide.shapes.emplace_back(PictureShape{r.x, r.y, r.width, r.height, name, locked == "1" || locked == "true"});
            } else if (is(n, "grpSp")) {
                pugi::xml_node xfrm = path(n, {"grpSpPr", "xfrm"});
                Transform inner = transform;
                if (auto outer = xfrm_rect(xfrm)) {
                    pugi::xml_node ch_off = child(xfrm, "chOff"), ch_ext = child(xfrm, "chExt");
                    double cw = emu_attr(ch_ext, "cx"), chh = emu_attr(ch_ext, "cy");
                    Transform local{outer->x, outer->y, cw > 0 ? outer->width / cw : 1, chh > 0 ? outer->height / chh : 1,
                                    emu_attr(ch_off, "x"), emu_attr(ch_off, "y")};
                    // Compose: the group's own frame is itself inside the parent's space.
                    inner = Transform{transform.dx + (local.dx - transform.ox) * transform.sx,
                                      transform.dy + (local.dy - transform.oy) * transform.sy,
                                      transform.sx * local.sx, transform.sy * local.sy, local.ox, local.oy};
                }
                read_tree(n, inner, slide, depth + 1);
            } else if (is(n, "AlternateContent")) {
                read_tree(alternate_choice(n), transform, slide, depth + 1);
            }
        }
    }

    static TextRun run_format(const pugi::xml_node& rpr) {
        TextRun run;
        auto flag = [&](std::string_view name) {
            std::string_view v = attr(rpr, name);
            return v == "1" || v == "true";
        };
        run.bold = flag("b");
        run.italic = flag("i");
        std::string_view u = attr(rpr, "u");
        run.underline = !u.empty() && u != "none";
        std::string_view strike = attr(rpr, "strike");
        run.strike = !strike.empty() && strike != "noStrike";
        double size = 0;
        if (parse_number(attr(rpr, "sz"), size) && size > 0) run.size = round_points(size / 100);
        std::string_view face = attr(child(rpr, "latin"), "typeface");
        if (!face.empty() && face.front() != '+') run.font = std::string(face);
        std::string color(attr(path(rpr, {"solidFill", "srgbClr"}), "val"));
        for (char& c : color) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (color.size() == 6 && color.find_first_not_of("0123456789ABCDEF") == std::string::npos) run.color = color;
        return run;
    }

    static Paragraph read_paragraph(const pugi::xml_node& p) {
        Paragraph out;
        std::string_view algn = attr(child(p, "pPr"), "algn");
        if (algn == "ctr") out.align = Align::Center;
        else if (algn == "r") out.align = Align::Right;
        else if (algn == "just" || algn == "dist" || algn == "justLow" || algn == "thaiDist") out.align = Align::Justify;
        for (pugi::xml_node n : p.children()) {
            if (is(n, "r") || is(n, "fld")) {
                TextRun run = run_format(child(n, "rPr"));
                run.text = child(n, "t").child_value();
                out.append_text(std::move(run));
            } else if (is(n, "br")) {
                TextRun run = run_format(child(n, "rPr"));
                run.text = "\n";
                out.append_text(std::move(run));
            }
        }
        return out;
    }

    const Package& m_package;
    PictureCollector m_pictures;
    Relationships m_rels;
    std::unique_ptr<pugi::xml_document> m_layout;
    std::unique_ptr<pugi::xml_document> m_master;
    Rect m_default;
};

// ---- writing ----

constexpr const char* kPresentationNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

constexpr const char* kEmptyTree =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
    "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
    "</a:xfrm></p:grpSpPr>";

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

std::string master_xml() {
    std::string out = kXmlHeader;
    out += std::string("<p:sldMaster ") + kPresentationNs + "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr "
           "val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" + kEmptyTree +
           "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
           "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
           "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
           "</p:sldLayoutIdLst><p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle>"
           "<p:bodyStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:lvl1pPr>"
           "<a:defRPr sz=\"1800\"/></a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>";
    return out;
}

std::string layout_xml() {
    std::string out = kXmlHeader;
    out += std::string("<p:sldLayout ") + kPresentationNs + " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">"
           "<p:spTree>" + kEmptyTree + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
           "</p:sldLayout>";
    return out;
}

std::string frame(double x, double y, double w, double h) {
    return "<a:xfrm><a:off x=\"" + std::to_string(points_to_emu(x)) + "\" y=\"" + std::to_string(points_to_emu(y)) +
           "\"/><a:ext cx=\"" + std::to_string(points_to_emu(std::max(0.0, w))) + "\" cy=\"" +
           std::to_string(points_to_emu(std::max(0.0, h))) + "\"/></a:xfrm>";
}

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

std::string paragraph_xml(const Paragraph& p) {
    std::string out = "<a:p>";
    switch (p.align) {
        case Align::Center: out += "<a:pPr algn=\"ctr\"/>"; break;
        case Align::Right: out += "<a:pPr algn=\"r\"/>"; break;
        case Align::Justify: out += "<a:pPr algn=\"just\"/>"; break;
        case Align::Left: break;
    }
    const TextRun* last = nullptr;
    for (const Run& run : p.runs) {
        const auto* t = std::get_if<TextRun>(&run);
        if (!t) continue;  // slide paragraphs carry no pictures
        last = t;
        std::string chunk;
        auto flush = [&] {
            if (!chunk.empty()) out += "<a:r>" + run_properties(*t, "rPr") + "<a:t>" + escape(chunk) + "</a:t></a:r>";
            chunk.clear();
        };
        for (char c : t->text) {
            if (c == '\n') {
                flush();
                out += "<a:br>" + run_properties(*t, "rPr") + "</a:br>";
            } else if (c != '\r') {
                chunk += c;
            }
        }
        flush();
    }
    if (last) out += run_properties(*last, "endParaRPr");
    return out + "</a:p>";
}

}  // namespace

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
    PptxReader reader(package, media);
    for (pugi::xml_node id : child(root, "sldIdLst").children()) {
        if (!is(id, "sldId")) continue;
        auto rel = rels->find(std::string(rel_attr(id, "id")));
        if (rel == rels->end() || rel->second.external) continue;
        auto slide = reader.read_slide(rel->second.target, doc);
        if (!slide) return fail(slide.error());
        doc.slides.push_back(std::move(*slide));
    }
    return doc;
}

Result<std::string> write_pptx(const SlideDocument& doc, const Media& media) {
    ContentTypes types;
    types.add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
    types.add_default("xml", "application/xml");
    types.add_override("ppt/presentation.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml");
    types.add_override("ppt/slideMasters/slideMaster1.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml");
    types.add_override("ppt/slideLayouts/slideLayout1.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml");
    types.add_override("ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    types.add_override("ppt/presProps.xml", "application/vnd.openxmlformats-officedocument.presentationml.presProps+xml");

    RelationshipsWriter pres_rels;
    std::string master_id = pres_rels.add(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster", "slideMasters/slideMaster1.xml");
    std::string slide_ids;
    ZipWriter zip;
    std::vector<std::pair<std::string, std::string>> parts;
    std::map<std::string, std::string> media_parts;  // media name -> part file name
    std::set<std::string> used_parts;
    int shape_id = 1;
    for (std::size_t i = 0; i < doc.slides.size(); ++i) {
        std::string n = std::to_string(i + 1);
        std::string rid = pres_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide",
                                        "slides/slide" + n + ".xml");
        slide_ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + rid + "\"/>";
        types.add_override("ppt/slides/slide" + n + ".xml",
                           "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
        RelationshipsWriter slide_rels;
        slide_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout",
                       "../slideLayouts/slideLayout1.xml");
        std::map<std::string, std::string> image_ids;
        std::string tree;
        shape_id = 1;
        for (const Shape& shape : doc.slides[i].shapes) {
            std::string id = std::to_string(++shape_id);
            if (const auto* text = std::get_if<TextShape>(&shape)) {
                tree += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"TextBox " + id +
                        "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" +
                        frame(text->x, text->y, text->width, text->height) +
                        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody>"
                        "<a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:noAutofit/></a:bodyPr><a:lstStyle/>";
                for (const Paragraph& p : text->paragraphs) tree += paragraph_xml(p);
                if (text->paragraphs.empty()) tree += "<a:p/>";
                tree += "</p:txBody></p:sp>";
                continue;
            }
            const auto& pic = std::get<PictureShape>(shape);
            const std::string* bytes = media.find(pic.picture);
            if (!bytes) continue;
            auto part = media_parts.find(pic.picture);
            if (part == media_parts.end()) {
                std::string name = package_media_name(pic.picture, static_cast<int>(media_parts.size()) + 1);
                while (used_parts.contains(ascii_lower(name))) name = "x" + name;
                used_parts.insert(ascii_lower(name));
                part = media_parts.emplace(pic.picture, name).first;
            }
            auto rid_it = image_ids.find(pic.picture);
            if (rid_it == image_ids.end())
                rid_it = image_ids.emplace(pic.picture, slide_rels.add(kRelImage, "../media/" + part->second)).first;
            double w = pic.width, h = pic.height;
            if (w <= 0 || h <= 0) natural_size_points(*bytes, w, h);
            tree += "<p:pic><p:nvPicPr><p:cNvPr id=\"" + id + "\" name=\"" + escape(pic.picture) +
                    "\"/><p:cNvPicPr>" + std::string(pic.lock_aspect ? "<a:picLocks noChangeAspect=\"1\"/>" : "") +
                    "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>"
                    "<a:blip r:embed=\"" + rid_it->second + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
                    "<p:spPr>" + frame(pic.x, pic.y, w, h) +
                    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
        }
        std::string slide = kXmlHeader;
        slide += std::string("<p:sld ") + kPresentationNs + "><p:cSld><p:spTree>" + kEmptyTree + tree +
                 "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
        parts.emplace_back("ppt/slides/slide" + n + ".xml", std::move(slide));
        parts.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels", slide_rels.xml());
    }
    pres_rels.add(kRelTheme, "theme/theme1.xml");
    pres_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/presProps", "presProps.xml");

    Media used;
    for (const auto& [name, part] : media_parts) used.files.emplace(part, std::string());
    types.add_media_defaults(used);

    std::string presentation = kXmlHeader;
    presentation += std::string("<p:presentation ") + kPresentationNs +
                    " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"" + master_id +
                    "\"/></p:sldMasterIdLst>";
    if (!slide_ids.empty()) presentation += "<p:sldIdLst>" + slide_ids + "</p:sldIdLst>";
    presentation += "<p:sldSz cx=\"" + std::to_string(points_to_emu(doc.width)) + "\" cy=\"" +
                    std::to_string(points_to_emu(doc.height)) + "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                    "<p:defaultTextStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr></p:defaultTextStyle>"
                    "</p:presentation>";

    RelationshipsWriter package_rels;
    package_rels.add(kRelOfficeDocument, "ppt/presentation.xml");
    RelationshipsWriter master_rels;
    master_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout",
                    "../slideLayouts/slideLayout1.xml");
    master_rels.add(kRelTheme, "../theme/theme1.xml");
    RelationshipsWriter layout_rels;
    layout_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster",
                    "../slideMasters/slideMaster1.xml");

    zip.add("[Content_Types].xml", types.xml());
    zip.add("_rels/.rels", package_rels.xml());
    zip.add("ppt/presentation.xml", std::move(presentation));
    zip.add("ppt/_rels/presentation.xml.rels", pres_rels.xml());
    zip.add("ppt/presProps.xml", std::string(kXmlHeader) + "<p:presentationPr " + kPresentationNs + "/>");
    zip.add("ppt/slideMasters/slideMaster1.xml", master_xml());
    zip.add("ppt/slideMasters/_rels/slideMaster1.xml.rels", master_rels.xml());
    zip.add("ppt/slideLayouts/slideLayout1.xml", layout_xml());
    zip.add("ppt/slideLayouts/_rels/slideLayout1.xml.rels", layout_rels.xml());
    zip.add("ppt/theme/theme1.xml", theme_xml());
    for (auto& [name, xml] : parts) zip.add(name, std::move(xml));
    for (const auto& [name, part] : media_parts) zip.add("ppt/media/" + part, *media.find(name), Compression::Store);
    return zip.finish();
}

}  // namespace x2t
