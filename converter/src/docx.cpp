/*
 * Reads the main WordprocessingML part into a WordDocument, and writes a model back either as a
 * fresh package or over the kept source package. DocxReader walks the body and keeps, besides the
 * modelled values, the original bytes of each element and property block, sliced from the part
 * with the parser's offsets. DocxWriter writes from the model. While m_in_source is set it reuses
 * carried markup whose fingerprint shows it unchanged; otherwise it writes only markup that needs
 * no other part. read_docx runs the reader and then settles each paragraph with a writer, dropping
 * carried markup that the writer reproduces byte for byte. Notes, headers, footers, numbering and
 * styles travel in carried data and are put back by patch or write.
 */
#include "docx.h"
#include "docx_styles.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>
#include <sstream>
#include <type_traits>
#include <utility>

#include "doc_props.h"

namespace x2t {
namespace {

using namespace ooxml;

// The nesting limit: tables deeper than this are kept as opaque blocks, read_runs stops past it,
// and visible_text allows twice as deep.
constexpr int kMaxNesting = 32;
// Twips per point: a width of 11906 twips is 595.3 points.
constexpr double kTwipsPerPoint = 20;

constexpr const char* kMainType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr const char* kRelNumbering = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
constexpr const char* kNumberingType = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
constexpr const char* kPictureUri = "http://schemas.openxmlformats.org/drawingml/2006/picture";

// Namespaces a fresh document declares, so that carried markup from other producers stays valid.
constexpr const char* kDocumentNamespaces =
    "xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\" "
    "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\" "
    "xmlns:wpi=\"http://schemas.microsoft.com/office/word/2010/wordprocessingInk\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// Style ids differ between producers and languages; the style's name is what says "heading 1".
std::string canonical_style(std::string_view id, const std::map<std::string, std::string>& names) {
    // Lowercases and drops spaces: "Heading 1" gives "heading1".
    auto normalise = [](std::string_view text) {
        std::string out;
        for (char c : ascii_lower(text))
            if (c != ' ') out += c;
        return out;
    };
    // The id is tried first, then the style's name from `names` ("" when the id is unknown). Id
    // "berschrift1" named "heading 1" fails by id and matches by name, giving "Heading1". Only
    // "title" and heading levels 1 to 6 are recognised; "heading7" and everything else are Normal.
    for (std::string candidate : {std::string(id), names.contains(std::string(id)) ? names.at(std::string(id)) : ""}) {
        std::string n = normalise(candidate);
        if (n == "title") return "Title";
        if (n.size() == 8 && n.starts_with("heading") && n[7] >= '1' && n[7] <= '6')
            return std::string("Heading") + n[7];
    }
    return "Normal";
}

// End (one past '>') of the element that starts at `start` ('<'), or npos when it is cut short.
std::size_t element_end(std::string_view s, std::size_t start) {
    // Counts start and end tags from `start`. Comments, CDATA and processing instructions are
    // skipped whole; an unterminated one runs to the end and gives npos. Traced on "<a><b/></a>":
    // "<a>" makes the depth 1, "<b/>" leaves it, and "</a>" brings it to 0, so 11 is returned. A
    // self-closing element at `start` ends at once.
    int depth = 0;
    std::size_t i = start;
    while (i < s.size()) {
        if (s[i] != '<') {
            i = s.find('<', i);
            if (i == std::string_view::npos) return i;
            continue;
        }
        std::string_view rest = s.substr(i);
        auto skip = [&](std::string_view open, std::string_view close) {
            if (!rest.starts_with(open)) return false;
            std::size_t e = s.find(close, i + open.size());
            i = e == std::string_view::npos ? s.size() : e + close.size();
            return true;
        };
        if (skip("<!--", "-->") || skip("<![CDATA[", "]]>") || skip("<?", "?>")) continue;
        bool closing = rest.size() > 1 && rest[1] == '/';
        // tag_close finds the '>' of this tag; a tag that is cut short makes the whole element
        // unknown.
        std::size_t j = tag_close(s, i + 1);
        if (j == std::string_view::npos) return j;
        bool self_closing = !closing && s[j - 1] == '/';
        if (closing) --depth;
        else if (!self_closing) ++depth;
        i = j + 1;
        if (depth <= 0) return i;
    }
    return std::string_view::npos;
}

// Where an element parsed from `bytes` starts ('<'), or npos when its place cannot be told.
std::size_t element_start(std::string_view bytes, const pugi::xml_node& n) {
    // pugixml gives the offset of the node's name in the parsed buffer, or a value of zero or
    // below when it does not know it.
    std::ptrdiff_t offset = n.offset_debug();
    if (offset <= 0) return std::string_view::npos;
    // Two places are tried, and each is checked for '<' followed by the name. offset-1 is the
    // usual one; offset+2 serves a part whose 3-byte byte-order mark was left out of the offsets
    // (a name at 39 then means '<' at 41 of the bytes).
    std::string_view name(n.name());
    // The offset points at the name; a byte-order mark may shift it.
    for (std::size_t start : {static_cast<std::size_t>(offset - 1), static_cast<std::size_t>(offset + 2)})
        if (start + 1 + name.size() <= bytes.size() && bytes[start] == '<' && bytes.substr(start + 1, name.size()) == name)
            return start;
    return std::string_view::npos;
}

// The close tag for a start tag: "<w:tbl w:x='1'>" -> "</w:tbl>".
std::string close_tag(std::string_view open) {
    // The name ends at whitespace, '>' or '/', so "<w:br/>" gives "</w:br>" as well.
    std::size_t end = 1;
    while (end < open.size() && !std::isspace(static_cast<unsigned char>(open[end])) && open[end] != '>' &&
           open[end] != '/')
        ++end;
    return "</" + std::string(open.substr(1, end - 1)) + ">";
}

// Visible text of markup the model keeps whole: text runs, tabs and breaks; paragraphs joined
// by "\n"; only the first choice of alternate content; no deleted text and no field codes.
void visible_text(const pugi::xml_node& node, std::string& out, int depth) {
    // A depth guard against deeply nested markup.
    if (depth > kMaxNesting * 2) return;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        // Text outside t elements, such as indentation between elements, is not shown.
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) continue;
        if (is(c, "t")) out += c.child_value();
        else if (is(c, "tab")) out += '\t';
        else if (is(c, "br") || is(c, "cr")) out += '\n';
        else if (is(c, "AlternateContent")) visible_text(alternate_choice(c), out, depth + 1);
        else if (is(c, "p")) {
            // Each paragraph after the first starts a new line; the first adds no leading newline.
            if (!out.empty() && out.back() != '\n') out += '\n';
            visible_text(c, out, depth + 1);
        } else if (!is(c, "instrText") && !is(c, "delText") && !is(c, "del") && !is(c, "moveFrom") &&
                   !is(c, "rPr") && !is(c, "pPr")) {
            visible_text(c, out, depth + 1);
        }
    }
}

std::string visible_text(const pugi::xml_node& node) {
    std::string out;
    visible_text(node, out, 0);
    return out;
}

// Markers with no content of their own: kept with the node that follows them.
bool is_marker(const pugi::xml_node& n) {
    // Deletions and moved-away text count as markers: they are carried with the next block or run
    // and are not shown.
    static const std::set<std::string_view> kMarkers = {
        "bookmarkStart", "bookmarkEnd", "proofErr", "permStart", "permEnd", "commentRangeStart",
        "commentRangeEnd", "moveFromRangeStart", "moveFromRangeEnd", "moveToRangeStart", "moveToRangeEnd",
        "del", "moveFrom", "customXmlInsRangeStart", "customXmlInsRangeEnd", "customXmlDelRangeStart",
        "customXmlDelRangeEnd", "lastRenderedPageBreak"};
    return n.type() == pugi::node_element && kMarkers.contains(local_name(n.name()));
}

// Reads the blocks and runs of one part. The part's bytes are viewed, not copied, and must outlive
// the reader, since every fragment is sliced from them. The field state (m_field_*) lasts across
// paragraphs, so one reader must read a part's paragraphs in order; the note numbering counts
// across the whole part as well.
class DocxReader {
public:
    DocxReader(const Package& package, std::string_view bytes, Relationships rels, Media& media,
               std::map<std::string, std::string> style_names)
        : m_bytes(bytes), m_rels(std::move(rels)), m_media(media), m_pictures(package, media),
          m_style_names(std::move(style_names)) {}

    // Blocks of the body or of a table cell; markers before a block ride on it, those after the
    // last one land in `after`.
    template <class Out>
    void read_blocks(const pugi::xml_node& container, std::vector<Out>& out, std::string& after, int depth) {
        // Out is Block for the body, where tables are read. For cells and notes (CellBlock) a
        // table becomes an opaque block. Section and cell properties are skipped here: patch
        // handles the section properties, and read_table handles the cell properties.
        std::string before;
        for (pugi::xml_node n = container.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element || is(n, "sectPr") || is(n, "tcPr")) continue;
            Carried* extra = nullptr;
            if (is(n, "p")) {
                out.emplace_back(read_paragraph(n));
                extra = &std::get<Paragraph>(out.back()).extra;
            } else if constexpr (std::is_same_v<Out, Block>) {
                if (is(n, "tbl") && depth < kMaxNesting) {
                    out.emplace_back(read_table(n, depth + 1));
                    extra = &std::get<Table>(out.back()).extra;
                }
            }
            // A marker waits in `before` and is attached to the next block read.
            if (!extra && is_marker(n)) {
                before += fragment(n);
                continue;
            }
            if (!extra) {
                OpaqueBlock opaque;
                opaque.xml = fragment(n);
                opaque.text = visible_text(n);
                // An element whose bytes cannot be sliced is dropped, and any waiting markers stay
                // for the next block.
                if (opaque.xml.empty()) continue;
                out.emplace_back(std::move(opaque));
                extra = &std::get<OpaqueBlock>(out.back()).extra;
            }
            // The waiting markers go to this block, and `before` is cleared for the next one.
            if (!before.empty()) set_carried(*extra, "before", std::exchange(before, {}));
        }
        after = std::move(before);
    }

    // The element's bytes as read, or "" when its place in the part cannot be told.
    std::string fragment(const pugi::xml_node& n) const {
        // Both ends must be found; otherwise the result is "", which callers treat as "cannot be
        // kept".
        std::size_t start = element_start(m_bytes, n);
        if (start == std::string_view::npos) return {};
        std::size_t end = element_end(m_bytes, start);
        return end == std::string_view::npos ? std::string() : std::string(m_bytes.substr(start, end - start));
    }

    // The start tag of an element as read (an empty element's as a start tag).
    std::string open_tag(const pugi::xml_node& n) const {
        std::size_t start = element_start(m_bytes, n);
        if (start == std::string_view::npos) return {};
        // The start tag ends at the first '>' outside quotes.
        std::size_t close = tag_close(m_bytes, start + 1);
        if (close == std::string_view::npos) return {};
        std::string tag(m_bytes.substr(start, close + 1 - start));
        // The "/" of an empty element is removed, so "<w:p w:x='1'/>" becomes "<w:p w:x='1'>" and
        // the writer can always follow it with content and close_tag.
        if (tag.size() >= 2 && tag[tag.size() - 2] == '/') tag.erase(tag.size() - 2, 1);
        return tag;
    }

private:
    // Reads the style, the alignment and the paragraph's own properties, then the runs. It then
    // carries the start tag, the pPr bytes, the trailing markers and the whole paragraph's bytes.
    // A paragraph whose bytes cannot be sliced carries none of these and is later written from the
    // model alone.
    Paragraph read_paragraph(const pugi::xml_node& p) {
        Paragraph out;
        pugi::xml_node ppr = child(p, "pPr");
        std::string_view style_id = attr(child(ppr, "pStyle"), "val");
        out.style = canonical_style(style_id, m_style_names);
        std::string_view jc = attr(child(ppr, "jc"), "val");
        // "start", "left" or no jc leave the default alignment.
        if (jc == "center") out.align = Align::Center;
        else if (jc == "right" || jc == "end") out.align = Align::Right;
        else if (jc == "both" || jc == "distribute") out.align = Align::Justify;
        // The file's own style id and the properties the paragraph sets itself, so that the editor
        // resolves the formatting the file gives it.
        if (!style_id.empty()) set_carried(out.extra, "styleId", std::string(style_id));
        if (Carried props = docx_styles::paragraph_props(ppr, false); !props.empty())
            set_carried(out.extra, "props", std::move(props));
        std::string before;
        read_runs(p, out, before, {}, 0);
        // A field that goes on into the next paragraph: this paragraph keeps its own part of it.
        if (m_field_depth > 0 && !m_field_xml.empty()) {
            // The pending field is closed off here, but m_field_depth stays above zero, so the
            // next paragraph goes on collecting the same field.
            add_opaque(out, std::exchange(m_field_xml, {}), std::exchange(m_field_text, {}), before, {});
        }
        std::string xml = fragment(p);
        if (xml.empty()) return out;
        set_carried(out.extra, "open", open_tag(p));
        if (ppr) set_carried(out.extra, "pPr", fragment(ppr));
        if (!before.empty()) set_carried(out.extra, "after", before);
        // Its fingerprint follows once it is known whether the markup is needed (settle_markup).
        set_carried(out.extra, "xml", std::move(xml));
        return out;
    }

    // The waiting markers, the link's start tag with its resolved target, and the stack of wrapper
    // tags are put on the run before it is added.
    void add_run(Paragraph& out, Run run, std::string& before, const std::string& link) {
        Carried& extra = std::visit([](auto& r) -> Carried& { return r.extra; }, run);
        if (!before.empty()) set_carried(extra, "before", std::exchange(before, {}));
        if (!link.empty()) {
            set_carried(extra, "link", link);
            if (std::string href = link_target(link); !href.empty()) set_carried(extra, "href", href);
        }
        if (!m_wrappers.empty()) set_carried(extra, "in", m_wrappers);
        // Runs split only by the producer's bookkeeping (rsids) are one run of the model.
        if (auto* text = std::get_if<TextRun>(&run)) {
            // Text runs go through append_text; every other run is appended as it is.
            out.append_text(std::move(*text));
            return;
        }
        out.runs.push_back(std::move(run));
    }

    // Where a hyperlink's start tag points: its external target, or "#" and its bookmark.
    std::string link_target(const std::string& tag) const {
        // A lone start tag is completed with its close tag so that it parses. An external
        // relationship gives its target, and an anchor adds "#name": with the anchor "top" alone
        // the result is "#top". Internal relationships add nothing, and a tag that does not parse
        // gives "".
        pugi::xml_document doc;
        std::string element = tag + close_tag(tag);
        if (!doc.load_buffer(element.data(), element.size())) return {};
        pugi::xml_node n = doc.document_element();
        std::string out;
        if (std::string_view id = rel_attr(n, "id"); !id.empty())
            if (auto it = m_rels.find(std::string(id)); it != m_rels.end() && it->second.external) out = it->second.target;
        if (std::string_view anchor = attr(n, "anchor"); !anchor.empty()) out += "#" + std::string(anchor);
        return out;
    }

    void add_opaque(Paragraph& out, std::string xml, std::string text, std::string& before, const std::string& link) {
        // Empty markup is not added, and the waiting markers are then left for the next run.
        if (xml.empty()) return;
        OpaqueRun opaque;
        opaque.xml = std::move(xml);
        opaque.text = std::move(text);
        add_run(out, std::move(opaque), before, link);
    }

    void read_runs(const pugi::xml_node& container, Paragraph& out, std::string& before, const std::string& link,
                   int depth) {
        // Every element inside an open complex field goes to read_field_run, whatever it is, so
        // the field stays whole.
        if (depth > kMaxNesting) return;
        for (pugi::xml_node n = container.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element || is(n, "pPr")) continue;
            if (m_field_depth > 0 || (is(n, "r") && field_char(n) == "begin")) {
                read_field_run(n, out, before, link);
                continue;
            }
            // A hyperlink's runs are read with its start tag as their link.
            if (is(n, "r")) read_run(n, out, before, link);
            else if (is(n, "hyperlink")) read_runs(n, out, before, open_tag(n), depth + 1);
            else if (is(n, "smartTag") || is(n, "ins") || is(n, "customXml") || is(n, "moveTo") || is(n, "bdo") ||
                     is(n, "dir")) {
                // The runs inside stay editable text; each remembers the elements around it ("in"), so
                // that a paragraph written from the model keeps tracked insertions and smart tags.
                m_wrappers.push_back(open_tag(n));
                // The wrapper's tag stays on the stack only while its runs are read.
                read_runs(n, out, before, link, depth + 1);
                m_wrappers.pop_back();
            }
            else if (is_marker(n)) before += fragment(n);
            else add_opaque(out, fragment(n), visible_text(n), before, link);
        }
    }

    // Gives "" for a run without fldChar.
    static std::string_view field_char(const pugi::xml_node& r) {
        pugi::xml_node c = child(r, "fldChar");
        return c ? attr(c, "fldCharType") : std::string_view();
    }

    // A complex field runs from its "begin" to its "end" character over several runs; the model
    // keeps it whole as one opaque inline showing its result.
    void read_field_run(const pugi::xml_node& n, Paragraph& out, std::string& before, const std::string& link) {
        // Only the outermost "begin" resets the collected field; nested ones just deepen it.
        // Traced: begin (depth 1), an instruction run, separate (result on), run "12", end (depth
        // 0) gives one opaque run with the text "12". A "separate" of a nested field leaves the
        // result flag as it is.
        std::string_view kind = is(n, "r") ? field_char(n) : std::string_view();
        if (kind == "begin") {
            if (m_field_depth++ == 0) {
                m_field_xml.clear();
                m_field_text.clear();
                m_field_result = false;
            }
        } else if (kind == "separate" && m_field_depth == 1) {
            m_field_result = true;
        }
        // Every element inside the field, the fldChar runs included, goes into its markup.
        m_field_xml += fragment(n);
        // Instructions are not visible text, so a plain run of the field itself may add its text before
        // the separator: a field that never reaches one still shows what follows it. Results of fields
        // nested in the instructions stay out.
        if (kind.empty() && (m_field_result || m_field_depth == 1)) m_field_text += visible_text(n);
        // The "end" of the outermost field emits it, with the link of the container it ended in.
        if (kind == "end" && --m_field_depth == 0)
            add_opaque(out, std::exchange(m_field_xml, {}), std::exchange(m_field_text, {}), before, link);
    }

    // A DrawingML picture: an inline or anchored frame whose graphic data is a picture holding a
    // blip.
    static bool is_picture_drawing(const pugi::xml_node& drawing) {
        pugi::xml_node frame = child(drawing, "inline");
        if (!frame) frame = child(drawing, "anchor");
        pugi::xml_node data = path(frame, {"graphic", "graphicData"});
        return data && attr(data, "uri") == kPictureUri && descendant(data, "blip");
    }

    // A run the model shows: text, tabs, breaks and pictures. Anything else keeps the run whole.
    static bool is_plain_run(const pugi::xml_node& r) {
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (is(c, "rPr") || is(c, "t") || is(c, "tab") || is(c, "cr") || is(c, "noBreakHyphen") ||
                is(c, "lastRenderedPageBreak"))
                continue;
            // Only a text-wrapping break without "clear" is plain; page and column breaks keep the
            // run opaque.
            if (is(c, "br") && (attr(c, "type").empty() || attr(c, "type") == "textWrapping") && !has_attr(c, "clear"))
                continue;
            if (is(c, "drawing") && is_picture_drawing(c)) continue;
            // A VML picture counts only when it holds image data and no text box.
            if (is(c, "pict") && descendant(c, "imagedata") && !descendant(c, "textbox")) continue;
            return false;
        }
        return true;
    }

    // A run holding a note reference and nothing else the model would lose.
    static bool is_note_run(const pugi::xml_node& r) {
        // True only for exactly one footnote or endnote reference and no custom mark; zero or two
        // references give false.
        int refs = 0;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || is(c, "rPr") || is(c, "lastRenderedPageBreak")) continue;
            if ((!is(c, "footnoteReference") && !is(c, "endnoteReference")) || has_attr(c, "customMarkFollows")) return false;
            ++refs;
        }
        return refs == 1;
    }

    // Runs holding only comment references and the like: markers, not content.
    static bool is_marker_run(const pugi::xml_node& r) {
        // At least one comment reference or annotation mark is needed; rendered page breaks alone
        // do not make a marker run.
        bool any = false;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || is(c, "rPr")) continue;
            if (!is(c, "commentReference") && !is(c, "annotationRef") && !is(c, "lastRenderedPageBreak")) return false;
            any = any || !is(c, "lastRenderedPageBreak");
        }
        return any;
    }

    static TextRun run_format(const pugi::xml_node& rpr) {
        TextRun run;
        run.bold = on_off(child(rpr, "b"));
        run.italic = on_off(child(rpr, "i"));
        pugi::xml_node u = child(rpr, "u");
        // Underline is on for any value except "none" and "0", including a u element with no val.
        run.underline = u && attr(u, "val") != "none" && attr(u, "val") != "0";
        run.strike = on_off(child(rpr, "strike")) || on_off(child(rpr, "dstrike"));
        // Latin text uses the ascii and hAnsi fonts; eastAsia and cs are for other scripts.
        pugi::xml_node fonts = child(rpr, "rFonts");
        for (std::string_view key : {"ascii", "hAnsi"}) {
            std::string_view font = attr(fonts, key);
            if (!font.empty()) {
                run.font = std::string(font);
                break;
            }
        }
        // sz is in half points, so "22" gives 11 points; a value of zero or below, or one that
        // cannot be read, leaves the size unset.
        double half_points = 0;
        if (parse_number(attr(child(rpr, "sz"), "val"), half_points) && half_points > 0)
            run.size = round_points(half_points / 2);
        std::string color(attr(child(rpr, "color"), "val"));
        // Only six hex digits are kept, uppercased: "2f5496" becomes "2F5496". "auto" and other
        // forms leave no colour.
        if (color.size() == 6 && color != "auto") {
            for (char& c : color) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (color.find_first_not_of("0123456789ABCDEF") == std::string::npos) run.color = color;
        }
        return run;
    }

    void read_run(const pugi::xml_node& r, Paragraph& out, std::string& before, const std::string& link) {
        // A run of comment references goes into the waiting markers, not into the content.
        if (is_marker_run(r)) {
            before += fragment(r);
            return;
        }
        if (!is_plain_run(r)) {
            std::string text = visible_text(r);
            pugi::xml_node ref = child(r, "footnoteReference");
            if (!ref) ref = child(r, "endnoteReference");
            if (!ref) {
                add_opaque(out, fragment(r), std::move(text), before, link);
                return;
            }
            // Notes are numbered per kind in reading order, so the third footnote reference gets
            // the text "3".
            std::string kind = is(ref, "footnoteReference") ? "footnote" : "endnote";
            OpaqueRun opaque;
            opaque.xml = fragment(r);
            opaque.text = std::to_string(++m_note_numbers[kind]);
            // The note's content rides on its reference, so that deleting, undoing and copying the
            // reference take the note along.
            if (m_notes && is_note_run(r))
                if (auto it = m_notes->find(kind + ":" + std::string(attr(ref, "id"))); it != m_notes->end())
                    set_carried(opaque.extra, "note", it->second);
            // A run whose bytes cannot be sliced is dropped.
            if (opaque.xml.empty()) return;
            add_run(out, std::move(opaque), before, link);
            return;
        }
        pugi::xml_node rpr = child(r, "rPr");
        TextRun format = format_of(rpr);
        // The run's properties are kept as read, for the writer to reuse while they are unchanged.
        if (rpr) set_carried(format.extra, "rPr", fragment(rpr));
        std::string text;
        // The collected text becomes one text run for each stretch between pictures: text,
        // picture, text gives three runs with the same formatting.
        auto flush = [&] {
            if (text.empty()) return;
            TextRun piece = format;
            piece.text = std::move(text);
            text.clear();
            add_run(out, std::move(piece), before, link);
        };
        for (pugi::xml_node n = r.first_child(); n; n = n.next_sibling()) {
            if (is(n, "t")) text += n.child_value();
            else if (is(n, "tab")) text += '\t';
            else if (is(n, "br") || is(n, "cr")) text += '\n';
            else if (is(n, "noBreakHyphen")) text += '-';
            else if (is(n, "drawing") || is(n, "pict")) {
                flush();
                read_picture(n, out, format.extra, before, link);
            }
        }
        flush();
    }

    void read_picture(const pugi::xml_node& n, Paragraph& out, const Carried& run_extra, std::string& before,
                      const std::string& link) {
        // DrawingML gives the size in its extent, in EMUs. VML gives none here, so the image's
        // natural size is used. An empty picture name means the bytes could not be read.
        PictureRun pic;
        if (is(n, "drawing")) {
            pugi::xml_node frame = child(n, "inline");
            if (!frame) frame = child(n, "anchor");
            pic.picture = m_pictures.picture(m_rels, rel_attr(descendant(frame, "blip"), "embed"));
            pugi::xml_node extent = child(frame, "extent");
            pic.width = emu_attr(extent, "cx");
            pic.height = emu_attr(extent, "cy");
        } else {
            pic.picture = m_pictures.picture(m_rels, rel_attr(descendant(n, "imagedata"), "id"));
            if (!pic.picture.empty()) natural_size_points(*m_media.find(pic.picture), pic.width, pic.height);
        }
        // The drawing element sat inside a run, so it is wrapped in a bare run to stay valid
        // markup.
        if (pic.picture.empty()) {
            // A picture whose bytes cannot be read stays as it was, shown as a box.
            add_opaque(out, "<w:r>" + fragment(n) + "</w:r>", "", before, link);
            return;
        }
        // The picture carries the run's extra (its rPr), so the writer puts the same run
        // properties around it.
        pic.extra = run_extra;
        // The drawing markup is kept with picture_key, so it is reused while the picture, the
        // width and the height are unchanged.
        carry_original_xml(pic.extra, fragment(n), picture_key(pic));
        add_run(out, std::move(pic), before, link);
    }

    Table read_table(const pugi::xml_node& tbl, int depth) {
        Table table;
        pugi::xml_node grid = child(tbl, "tblGrid");
        for (pugi::xml_node g : grid.children()) {
            // Grid widths in twips become points: 2880 gives 144.
            double twips = 0;
            if (is(g, "gridCol") && parse_number(attr(g, "w"), twips))
                table.col_widths.push_back(round_points(twips / kTwipsPerPoint));
        }
        set_carried(table.extra, "open", open_tag(tbl));
        if (pugi::xml_node pr = child(tbl, "tblPr")) set_carried(table.extra, "tblPr", fragment(pr));
        if (grid) set_carried(table.extra, "tblGrid", fragment(grid));
        std::string before;
        for (pugi::xml_node tr = tbl.first_child(); tr; tr = tr.next_sibling()) {
            if (tr.type() != pugi::node_element || is(tr, "tblPr") || is(tr, "tblGrid")) continue;
            // Anything between rows that is not a row waits in `before`; what is left after the
            // last row becomes the table's "after".
            if (!is(tr, "tr")) {
                // Markers between rows, or rows wrapped in a control: kept before the next row.
                before += fragment(tr);
                continue;
            }
            std::vector<TableCell> row;
            // Every row gets an object, so row_extra stays aligned with rows by index.
            Carried row_extra = Carried::object();
            row_extra["open"] = open_tag(tr);
            std::string pre, cell_before;
            for (pugi::xml_node tc = tr.first_child(); tc; tc = tc.next_sibling()) {
                if (tc.type() != pugi::node_element) continue;
                // Row exceptions and row properties are kept as "pre", which is written right
                // after the row's start tag.
                if (is(tc, "tblPrEx") || is(tc, "trPr")) {
                    pre += fragment(tc);
                    continue;
                }
                // Other elements between cells wait for the next cell; those after the last cell
                // become the row's "after".
                if (!is(tc, "tc")) {
                    cell_before += fragment(tc);
                    continue;
                }
                TableCell cell;
                std::string after;
                // Cell blocks are CellBlock, so a table inside a cell is kept as an opaque block.
                read_blocks(tc, cell.blocks, after, depth + 1);
                set_carried(cell.extra, "open", open_tag(tc));
                if (pugi::xml_node pr = child(tc, "tcPr")) set_carried(cell.extra, "tcPr", fragment(pr));
                if (!after.empty()) set_carried(cell.extra, "after", after);
                if (!cell_before.empty()) set_carried(cell.extra, "before", std::exchange(cell_before, {}));
                row.push_back(std::move(cell));
            }
            if (!pre.empty()) row_extra["pre"] = pre;
            if (!cell_before.empty()) row_extra["after"] = cell_before;
            if (!before.empty()) row_extra["before"] = std::exchange(before, {});
            table.rows.push_back(std::move(row));
            table.row_extra.push_back(std::move(row_extra));
        }
        if (!before.empty()) set_carried(table.extra, "after", before);
        return table;
    }

public:
    // The map is only pointed to, so it must outlive reading.
    void set_notes(const std::map<std::string, Carried>* notes) { m_notes = notes; }

    // What run properties say, as a run read from them carries it.
    static TextRun format_of(const pugi::xml_node& rpr) {
        // DocxWriter calls this too, to tell whether kept run properties still say what the model
        // says.
        TextRun format = run_format(rpr);
        if (std::string_view rs = attr(child(rpr, "rStyle"), "val"); !rs.empty())
            set_carried(format.extra, "charStyle", std::string(rs));
        if (std::string_view h = attr(child(rpr, "highlight"), "val"); !h.empty() && h != "none")
            set_carried(format.extra, "highlight", std::string(h));
        return format;
    }
    static std::string picture_key(const PictureRun& pic) {
        // Changes when the picture is replaced or resized, which is when carried drawing markup
        // must not be reused.
        return Fingerprint().add("i").add(pic.picture).add(pic.width).add(pic.height).hex();
    }

private:
    std::string_view m_bytes;
    Relationships m_rels;
    Media& m_media;
    PictureCollector m_pictures;
    std::map<std::string, std::string> m_style_names;
    // The complex fields open now, counted by begin and end; it stays above zero across a
    // paragraph end while a field goes on.
    int m_field_depth = 0;
    // Whether the outermost field has passed its separator; after that, its runs are shown text.
    bool m_field_result = false;
    // The collected markup and shown text of the field being read.
    std::string m_field_xml, m_field_text;
    std::map<std::string, int> m_note_numbers;       // references read so far, by note kind
    const std::map<std::string, Carried>* m_notes = nullptr;  // "footnote:2" -> the note as the model holds it
    std::vector<std::string> m_wrappers;  // start tags of the run containers around the runs being read
};

// ---- writing ----

std::string twips(double points) { return std::to_string(std::llround(points * kTwipsPerPoint)); }

// Property elements follow a fixed order; a child the model sets goes before the first sibling
// that comes later in that order.
const std::vector<std::string_view> kPPrOrder = {
    "pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl", "numPr", "suppressLineNumbers",
    "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku", "wordWrap", "overflowPunct", "topLinePunct",
    "autoSpaceDE", "autoSpaceDN", "bidi", "adjustRightInd", "snapToGrid", "spacing", "ind", "contextualSpacing",
    "mirrorIndents", "suppressOverlap", "jc", "textDirection", "textAlignment", "textboxTightWrap", "outlineLvl",
    "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"};
// The same rule holds for run properties: a name that is not listed ranks after every listed one.
const std::vector<std::string_view> kRPrOrder = {
    "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike", "outline", "shadow",
    "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden", "color", "spacing", "w", "kern",
    "position", "sz", "szCs", "highlight", "u", "effect", "bdr", "shd", "fitText", "vertAlign", "rtl", "cs", "em",
    "lang", "eastAsianLayout", "specVanish", "oMath", "rPrChange"};

// The order of section properties, used when titlePg is switched.
const std::vector<std::string_view> kSectOrder = {
    "headerReference", "footerReference", "footnotePr", "endnotePr", "type", "pgSz", "pgMar", "paperSrc", "pgBorders",
    "lnNumType", "pgNumType", "cols", "formProt", "vAlign", "noEndnote", "titlePg", "textDirection", "bidi",
    "rtlGutter", "docGrid", "printerSettings", "sectPrChange"};
// The order of the settings children, as far as the odd and even switch needs it.
const std::vector<std::string_view> kSettingsOrder = {
    "writeProtection", "view", "zoom", "removePersonalInformation", "removeDateAndTime", "doNotDisplayPageBoundaries",
    "displayBackgroundShape", "printPostScriptOverText", "printFractionalCharacterWidth", "printFormsData",
    "embedTrueTypeFonts", "embedSystemFonts", "saveSubsetFonts", "saveFormsData", "mirrorMargins", "alignBordersAndEdges",
    "bordersDoNotSurroundHeader", "bordersDoNotSurroundFooter", "gutterAtTop", "hideSpellingErrors", "hideGrammaticalErrors",
    "activeWritingStyle", "proofState", "formsDesign", "attachedTemplate", "linkStyles", "stylePaneFormatFilter",
    "stylePaneSortMethod", "documentType", "mailMerge", "revisionView", "trackRevisions", "doNotTrackMoves",
    "doNotTrackFormatting", "documentProtection", "autoFormatOverride", "styleLockTheme", "styleLockQFSet", "defaultTabStop",
    "autoHyphenation", "consecutiveHyphenLimit", "hyphenationZone", "doNotHyphenateCaps", "showEnvelope", "summaryLength",
    "clickAndTypeStyle", "defaultTableStyle", "evenAndOddHeaders", "bookFoldRevPrinting", "bookFoldPrinting", "bookFoldPrintingSheets", "drawingGridHorizontalSpacing",
    "drawingGridVerticalSpacing", "displayHorizontalDrawingGridEvery", "displayVerticalDrawingGridEvery",
    "doNotUseMarginsForDrawingGridOrigin", "drawingGridHorizontalOrigin", "drawingGridVerticalOrigin", "doNotShadeFormData",
    "noPunctuationKerning", "characterSpacingControl", "printTwoOnOne", "strictFirstAndLastChars", "noLineBreaksAfter",
    "noLineBreaksBefore", "savePreviewPicture", "doNotValidateAgainstSchema", "saveInvalidXml", "ignoreMixedContent",
    "alwaysShowPlaceholderText", "doNotDemarcateInvalidXml", "saveXmlDataOnly", "useXSLTWhenSaving", "saveThroughXslt",
    "showXMLTags", "alwaysMergeEmptyNamespace", "updateFields", "hdrShapeDefaults", "footnotePr", "endnotePr", "compat",
    "docVars", "rsids", "mathPr", "attachedSchema", "themeFontLang", "clrSchemeMapping", "doNotIncludeSubdocsInStats",
    "doNotAutoCompressPictures", "forceUpgrade", "captions", "readModeInkLockDown", "smartTagType", "schemaLibrary",
    "shapeDefaults", "doNotEmbedSmartTags", "decimalSymbol", "listSeparator"};

// The rank of a name in the order, or order.size() for a name not listed, so unknown names rank
// last.
std::size_t order_of(const std::vector<std::string_view>& order, std::string_view local) {
    auto it = std::find(order.begin(), order.end(), local);
    return it == order.end() ? order.size() : static_cast<std::size_t>(it - order.begin());
}

// The child `local` of a property element, created in its place in the order when missing.
pugi::xml_node property(pugi::xml_node pr, std::string_view local, const std::vector<std::string_view>& order) {
    // The prefix comes from the parent, so under "w:pPr" a new child is "w:jc". Adding jc (rank
    // 26) to a pPr that holds pStyle (0), spacing (21) and rPr (33) puts it before rPr. A name not
    // in the order, or one with no later sibling, is appended.
    if (pugi::xml_node existing = child(pr, local)) return existing;
    std::string prefix = "w:";
    if (std::string_view name(pr.name()); name.find(':') != std::string_view::npos)
        prefix = std::string(name.substr(0, name.find(':') + 1));
    std::string name = prefix + std::string(local);
    std::size_t rank = order_of(order, local);
    for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && order_of(order, local_name(c.name())) > rank)
            return pr.insert_child_before(name.c_str(), c);
    return pr.append_child(name.c_str());
}

// An attribute with that local name is overwritten, whatever its prefix. Otherwise one is added
// with the element's prefix: "w:val" on "w:jc", and "val" on an unprefixed element.
void set_val(pugi::xml_node node, std::string_view local, const std::string& value) {
    std::string name = std::string(node.name());
    std::string prefix = name.find(':') == std::string::npos ? "" : name.substr(0, name.find(':') + 1);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local) {
            a.set_value(value.c_str());
            return;
        }
    node.append_attribute((prefix + std::string(local)).c_str()).set_value(value.c_str());
}

// Removes every child with that local name, not just the first.
void remove_child(pugi::xml_node pr, std::string_view local) {
    while (pugi::xml_node c = child(pr, local)) pr.remove_child(c);
}

// Printed raw and without a declaration, so no whitespace or declaration is added to the markup.
std::string print(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// Parses a carried property fragment, or gives an empty element of that name.
pugi::xml_node parse_property(pugi::xml_document& doc, const std::string& xml, const char* name) {
    // parse_ws_pcdata_single keeps whitespace-only text when it is an element's only child. Empty
    // or unparseable markup gives a new empty element named `name`.
    if (!xml.empty() && doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        return doc.document_element();
    return doc.append_child(name);
}

// Compares one member: both missing counts as equal, one missing as different; objects are
// compared key by key, anything else by value.
bool same_member(const Carried& a, const Carried& b, const char* key) {
    bool has_a = a.is_object() && a.contains(key), has_b = b.is_object() && b.contains(key);
    if (has_a != has_b) return false;
    if (!has_a) return true;
    const Carried &x = a[key], &y = b[key];
    if (x.is_object() && y.is_object()) {
        if (x.size() != y.size()) return false;
        for (const auto& [k, v] : x.items())
            if (!y.contains(k) || y[k] != v) return false;
        return true;
    }
    return x == y;
}

// The paragraph's own properties as the model has them ("props"), put over the kept w:pPr where
// they differ from what it says; what the model does not know stays as read.
void apply_paragraph_props(pugi::xml_node ppr, const Carried& want) {
    // Only groups whose modelled values differ are touched. A toggle is removed and written again:
    // true as a bare element, false with val="0"; a value that is not a boolean leaves it removed.
    Carried have = docx_styles::paragraph_props(ppr, false);
    for (const char* key : {"keepNext", "keepLines", "pageBreakBefore", "widowControl"}) {
        if (same_member(have, want, key)) continue;
        remove_child(ppr, key);
        if (!want.contains(key) || !want[key].is_boolean()) continue;
        pugi::xml_node n = property(ppr, key, kPPrOrder);
        if (!want[key].get<bool>()) set_val(n, "val", "0");
    }
    // numPr is rebuilt from the model's id and level, with the level rounded and kept within 0 to
    // 8: 2.6 gives 3 and 12 gives 8. A model without a string id leaves no numPr.
    if (!same_member(have, want, "num")) {
        remove_child(ppr, "numPr");
        const Carried& num = want.is_object() && want.contains("num") ? want["num"] : Carried();
        if (num.is_object() && num.contains("id") && num["id"].is_string()) {
            pugi::xml_node n = property(ppr, "numPr", kPPrOrder);
            // The prefix of the new numPr, e.g. "w:" from "w:numPr", used for its children.
            std::string prefix = std::string(n.name()).substr(0, std::string(n.name()).find(':') + 1);
            double lvl = num.contains("lvl") && num["lvl"].is_number() ? num["lvl"].get<double>() : 0;
            set_val(n.append_child((prefix + "ilvl").c_str()), "val", std::to_string(std::llround(std::clamp(lvl, 0.0, 8.0))));
            set_val(n.append_child((prefix + "numId").c_str()), "val", num["id"].get<std::string>());
        }
    }
    auto points = [&](const char* key, double& v) {
        if (!want.is_object() || !want.contains(key) || !want[key].is_number()) return false;
        v = want[key].get<double>();
        return true;
    };
    auto drop_attr = [](pugi::xml_node n, std::string_view local) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (local_name(a.name()) == local) {
                n.remove_attribute(a);
                return;
            }
    };
    double v = 0;
    // Spacing is written in twips, except an automatic line, which is in 240ths of a line: a line
    // of 1.15 gives 276 with the rule "auto". An exact or at-least line of 12 points gives 240.
    if (!same_member(have, want, "before") || !same_member(have, want, "after") || !same_member(have, want, "line") ||
        !same_member(have, want, "lineExact") || !same_member(have, want, "lineAtLeast")) {
        pugi::xml_node n = property(ppr, "spacing", kPPrOrder);
        for (const char* key : {"before", "after"}) {
            if (points(key, v)) set_val(n, key, twips(v));
            else drop_attr(n, key);
        }
        drop_attr(n, "line");
        drop_attr(n, "lineRule");
        if (points("line", v)) {
            set_val(n, "line", std::to_string(std::llround(v * 240)));
            set_val(n, "lineRule", "auto");
        } else if (points("lineExact", v) || points("lineAtLeast", v)) {
            set_val(n, "line", twips(v));
            set_val(n, "lineRule", want.contains("lineExact") ? "exact" : "atLeast");
        }
        // A spacing element left without attributes is removed.
        if (!n.first_attribute()) ppr.remove_child(n);
    }
    // start and end are dropped together with left and right, since they are other names for them.
    // A negative first line is written as hanging: -18 points gives hanging="360".
    if (!same_member(have, want, "left") || !same_member(have, want, "right") || !same_member(have, want, "firstLine")) {
        pugi::xml_node n = property(ppr, "ind", kPPrOrder);
        for (const char* local : {"left", "start", "right", "end", "firstLine", "hanging"}) drop_attr(n, local);
        if (points("left", v)) set_val(n, "left", twips(v));
        if (points("right", v)) set_val(n, "right", twips(v));
        if (points("firstLine", v)) set_val(n, v < 0 ? "hanging" : "firstLine", twips(std::fabs(v)));
        if (!n.first_attribute()) ppr.remove_child(n);
    }
}

void set_on_off(pugi::xml_node pr, std::string_view local, bool on, const std::vector<std::string_view>& order) {
    // Nothing changes while the element already says the wanted value. Turning it on leaves a bare
    // element, since a kept val="0" would keep it off.
    pugi::xml_node existing = child(pr, local);
    if (on_off(existing) == on) return;
    if (!on) {
        remove_child(pr, local);
        return;
    }
    pugi::xml_node n = property(pr, local, order);
    while (n.first_attribute()) n.remove_attribute(n.first_attribute());
}

// Run properties: the carried ones with what the model says put over them.
std::string run_properties(const TextRun& t) {
    // Each property is touched only when the kept markup disagrees with the model, so properties
    // the model does not know (language, spacing, effects) stay as read. No properties at all give
    // "" and no rPr.
    pugi::xml_document doc;
    pugi::xml_node rpr = parse_property(doc, carried_text(t.extra, "rPr"), "w:rPr");
    set_on_off(rpr, "b", t.bold, kRPrOrder);
    set_on_off(rpr, "i", t.italic, kRPrOrder);
    // Strike and double strike are one flag in the model: changing it drops dstrike and sets or
    // clears single strike.
    bool struck = on_off(child(rpr, "strike")) || on_off(child(rpr, "dstrike"));
    if (struck != t.strike) {
        remove_child(rpr, "dstrike");
        set_on_off(rpr, "strike", t.strike, kRPrOrder);
    }
    pugi::xml_node fonts = child(rpr, "rFonts");
    // The font is read from ascii, else from hAnsi. Clearing it removes only those two attributes
    // and keeps the East Asian and complex-script fonts.
    std::string font(attr(fonts, "ascii").empty() ? attr(fonts, "hAnsi") : attr(fonts, "ascii"));
    if (font != t.font) {
        if (t.font.empty()) {
            for (const char* key : {"ascii", "hAnsi"})
                for (pugi::xml_attribute a = fonts.first_attribute(); a; a = a.next_attribute())
                    if (local_name(a.name()) == key) {
                        fonts.remove_attribute(a);
                        break;
                    }
        } else {
            fonts = property(rpr, "rFonts", kRPrOrder);
            set_val(fonts, "ascii", t.font);
            set_val(fonts, "hAnsi", t.font);
        }
    }
    std::string color(attr(child(rpr, "color"), "val"));
    if (ascii_lower(color) != ascii_lower(t.color)) {
        if (t.color.empty()) remove_child(rpr, "color");
        else set_val(property(rpr, "color", kRPrOrder), "val", t.color);
    }
    double half_points = 0;
    // Compared in points and written in half points, at least 1: 10.5 points gives sz 21.
    double size = parse_number(attr(child(rpr, "sz"), "val"), half_points) && half_points > 0 ? round_points(half_points / 2) : 0;
    if (size != t.size) {
        if (t.size <= 0) remove_child(rpr, "sz");
        else set_val(property(rpr, "sz", kRPrOrder), "val", std::to_string(std::max(1ll, std::llround(t.size * 2))));
    }
    pugi::xml_node u = child(rpr, "u");
    bool underlined = u && attr(u, "val") != "none" && attr(u, "val") != "0";
    // An underline that is turned on is written as "single".
    if (underlined != t.underline) {
        if (!t.underline) remove_child(rpr, "u");
        else set_val(property(rpr, "u", kRPrOrder), "val", "single");
    }
    // The highlight colour by its name in the format ("yellow", "green", ...).
    std::string highlight = carried_text(t.extra, "highlight"), had(attr(child(rpr, "highlight"), "val"));
    // "none" counts as no highlight, as it does on reading.
    if (had == "none") had.clear();
    if (highlight != had) {
        if (highlight.empty()) remove_child(rpr, "highlight");
        else set_val(property(rpr, "highlight", kRPrOrder), "val", highlight);
    }
    if (!rpr.first_child() && !rpr.first_attribute()) return {};
    return print(rpr);
}

// Content XML of a text: runs of text split at tabs and line breaks.
std::string run_text(std::string_view text) {
    // Splits at tabs and newlines and drops carriage returns: "a\tb\n" gives a text "a", a tab, a
    // text "b" and a break. The text pieces keep their spaces with xml:space="preserve".
    std::string out;
    out.reserve(text.size() + 40);
    while (!text.empty()) {
        // Searched with memchr: every paragraph is written once at open to settle its markup.
        std::size_t cut = text.size();
        for (char stop : {'\t', '\n'})
            if (const void* at = std::memchr(text.data(), stop, cut)) cut = static_cast<const char*>(at) - text.data();
        // A copy is made only when the piece holds '\r'; otherwise the view is escaped directly.
        bool returns = std::memchr(text.data(), '\r', cut) != nullptr;
        std::string chunk;
        if (returns) {
            chunk = text.substr(0, cut);
            std::erase(chunk, '\r');
        }
        std::string_view piece = returns ? std::string_view(chunk) : text.substr(0, cut);
        if (!piece.empty()) out.append("<w:t xml:space=\"preserve\">").append(escape(piece)).append("</w:t>");
        if (cut == text.size()) break;
        if (text[cut] == '\t') out += "<w:tab/>";
        else if (text[cut] == '\n') out += "<w:br/>";
        text.remove_prefix(cut + 1);
    }
    return out;
}

// Opaque markup that points at other parts (relationships, notes, comments) is only valid in the
// package it came from.
bool self_contained(std::string_view xml) {
    // A substring test: a relationship-prefixed attribute, any occurrence of "Reference", or a
    // comment range marks the markup as tied to its package.
    for (std::string_view needle : {" r:", "Reference", "commentRange"})
        if (xml.find(needle) != std::string_view::npos) return false;
    return true;
}

// Declared here for patch and defined after DocxWriter.
std::map<std::string, std::string> read_style_names(const Package& package, const Relationships& rels);

// The note a reference run carries ("note": {"kind", "id", "blocks", ...}), or null.
const Carried* note_of(const OpaqueRun& o) {
    // Only a note of the kind footnote or endnote counts.
    if (!o.extra.is_object() || !o.extra.contains("note")) return nullptr;
    const Carried& note = o.extra["note"];
    std::string kind = carried_text(note, "kind");
    return kind == "footnote" || kind == "endnote" ? &note : nullptr;
}

// Fingerprint of a note's content as the model holds it.
std::string note_key(const std::vector<CellBlock>& blocks) {
    // The block count, then each paragraph's fingerprint or each opaque block's markup, so any
    // edit in the note changes the key.
    Fingerprint f;
    f.add("note").add(static_cast<double>(blocks.size()));
    for (const CellBlock& b : blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b)) f.add(fingerprint(*p));
        else f.add("o").add(std::get<OpaqueBlock>(b).xml);
    }
    return f.hex();
}

// A part of the kept package as bytes and as a tree, with where its root's start tag ends (one past
// '>'); false when it is missing, not valid XML or its root is empty.
struct KeptPart {
    // bytes holds the text the tree was parsed from. head is where the root's start tag ends, so
    // the bytes up to head are the declaration and the root's start tag, which writers reuse
    // unchanged.
    std::string bytes;
    pugi::xml_document doc;
    std::size_t head = 0;
};
bool read_kept_part(const Package& package, const std::string& name, KeptPart& out) {
    auto bytes = package.bytes(name);
    if (!bytes) return false;
    out.bytes = std::move(*bytes);
    std::string_view text = out.bytes;
    if (!out.doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single)) return false;
    std::size_t start = element_start(text, out.doc.document_element());
    std::size_t open = start == std::string_view::npos ? start : tag_close(text, start + 1);
    if (open == std::string_view::npos || text[open - 1] == '/') return false;
    out.head = open + 1;
    return true;
}

// Fingerprint of header or footer lines ([{"text", "align"}, ...]) as the editor shows them.
std::string lines_key(const Carried& lines) {
    // Text and alignment of each line. read_headers_footers stores this key, and
    // place_headers_footers compares it to tell which lines changed.
    Fingerprint f;
    f.add("hf");
    if (lines.is_array())
        for (const Carried& l : lines) f.add(carried_text(l, "text")).add(carried_text(l, "align"));
    return f.hex();
}

// Paragraph content for a header or footer line: text runs, with page number and page count fields
// where the line says "{PAGE}" and "{NUMPAGES}".
std::string line_runs(const std::string& text) {
    // "Page {PAGE} of {NUMPAGES}" gives a run "Page ", a PAGE field, a run " of " and a NUMPAGES
    // field. Each field's cached result is "1".
    std::string out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t page = text.find("{PAGE}", at), count = text.find("{NUMPAGES}", at);
        std::size_t next = std::min(page, count);
        std::string piece = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!piece.empty()) out += "<w:r>" + run_text(piece) + "</w:r>";
        if (next == std::string::npos) break;
        const char* instr = next == count ? "NUMPAGES" : "PAGE";
        out += std::string("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> ") + instr +
               " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
        // Steps past the token just written: 10 characters for "{NUMPAGES}", 6 for "{PAGE}".
        at = next + (next == count ? 10 : 6);
    }
    return out;
}

// The paragraphs of a header or footer from its lines; `ppr` is the properties the part's first
// paragraph had (its style), the line's alignment put over them.
std::string line_paragraphs(const Carried& lines, const std::string& ppr) {
    // Each line gets its own copy of `ppr` with its jc replaced: center and right are written, and
    // left leaves none.
    std::string out;
    for (const Carried& l : lines.is_array() ? lines : Carried::array()) {
        pugi::xml_document doc;
        pugi::xml_node pr = parse_property(doc, ppr, "w:pPr");
        remove_child(pr, "jc");
        std::string align = carried_text(l, "align");
        if (align == "center" || align == "right") set_val(property(pr, "jc", kPPrOrder), "val", align);
        std::string props = pr.first_child() ? print(pr) : "";
        out += "<w:p>" + props + line_runs(carried_text(l, "text")) + "</w:p>";
    }
    // A header or footer with no lines still gets one empty paragraph.
    return out.empty() ? "<w:p/>" : out;
}

// The relationship-type and content-type bases for notes, headers, footers and settings; the kind
// is appended to them ("footnotes", "header").
constexpr const char* kRelNotesBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kNotesTypeBase = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// Writes one WordDocument once: with write() into a fresh package, or with patch() over a kept
// one. read_docx and read_notes also use a writer to settle markup. It collects relationships,
// media part names and notes as it writes, so a writer serves one output only. m_in_source decides
// whether carried markup may be reused.
class DocxWriter {
public:
    DocxWriter(const WordDocument& doc, const Media& media) : m_doc(doc), m_media(media) {}

    // A paragraph just read carries its markup as read. When the writer gives exactly those bytes
    // back from the model and the carried members, the markup is dropped, so that Editor.bin does
    // not hold the text twice; otherwise it stays with the fingerprint of what was read.
    void settle_markup(Paragraph& p) {
        // A paragraph without carried "xml" has nothing to settle.
        auto member = [&](const char* name) -> std::string_view {
            auto it = p.extra.is_object() ? p.extra.find(name) : p.extra.end();
            return it != p.extra.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                          : std::string_view();
        };
        std::string_view xml = member("xml");
        if (xml.empty()) return;
        // Paragraphs with pictures are not compared: they always keep their markup and get a
        // fingerprint.
        bool pictures = std::ranges::any_of(p.runs, [](const Run& r) { return std::holds_alternative<PictureRun>(r); });
        if (!pictures) {
            std::string written = paragraph(p);
            std::string_view before = member("before");
            // The check is exact: the written bytes must be the carried "before" markers followed
            // by the paragraph's bytes as read. xmlKey is not set yet, so paragraph() writes from
            // the model here instead of giving back "xml".
            if (written.size() == before.size() + xml.size() && written.starts_with(before) && written.ends_with(xml)) {
                p.extra.erase("xml");
                return;
            }
        }
        set_carried(p.extra, "xmlKey", fingerprint(p));
    }

    // Settling writes paragraphs as saving over their own package would.
    void begin_settling(const std::map<std::string, std::string>& style_names) {
        // Source mode lets paragraph() write the carried markers and wrappers, and the style names
        // let it choose ids as patch does.
        m_in_source = true;
        use_style_names(style_names);
    }

    // Saving over the kept package of the same kind.
    Result<std::string> patch(const SourcePackage& source) {
        auto kept = Package::open_bytes(source.zip);
        if (!kept) return fail(kept.error());
        auto main = kept->main_part();
        if (!main) return fail(main.error());
        auto original = kept->bytes(*main);
        if (!original) return fail(original.error());
        PackageEdit edit;
        // New pictures go into the main part's folder: "word/document.xml" gives "word/media/".
        PicturePlacer placer(*kept, source, m_media, main->substr(0, main->rfind('/') + 1) + "media/", edit);
        m_main = *main;
        m_part = m_main;
        m_placer = &placer;
        m_in_source = true;
        m_edit = &edit;
        // Without the main part's relationships, the style names stay empty and note ids start at
        // 1.
        if (auto rels = kept->relationships(*main)) {
            use_style_names(read_style_names(*kept, *rels));
            for (const auto& [id, rel] : *rels) m_kept_rel_ids.insert(id);
            prepare_notes(&*kept, *rels);
        }

        // The part keeps its own start (declarations, root and body start tags) and its end (the
        // final section properties); the body between is written from the model.
        std::string_view text = *original;
        pugi::xml_document parsed;
        if (!parsed.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
            return fail("the kept document part is not valid XML");
        pugi::xml_node root = parsed.document_element();
        pugi::xml_node body = child(root, "body");
        std::size_t body_start = element_start(text, body);
        std::size_t body_end = body_start == std::string_view::npos ? body_start : element_end(text, body_start);
        // A body whose bytes end in "/>" is self-closing and holds nothing to replace.
        if (body_end == std::string_view::npos || text[body_end - 2] == '/')
            return fail("the kept document part has no body");
        std::size_t body_open = tag_close(text, body_start + 1);
        // The last "</" before the body's end is the body's close tag.
        std::size_t body_close = text.rfind("</", body_end - 1);
        std::size_t tail = body_close;
        // Only a sectPr that is the body's last element is kept as the final section properties.
        // Otherwise tail is the close tag, and section_properties writes a fresh one.
        for (pugi::xml_node last = body.last_child(); last; last = last.previous_sibling()) {
            if (last.type() != pugi::node_element) continue;
            if (is(last, "sectPr")) tail = element_start(text, last);
            break;
        }
        if (tail == std::string_view::npos) tail = body_close;
        std::size_t root_start = element_start(text, root);
        std::size_t root_open = root_start == std::string_view::npos ? root_start : tag_close(text, root_start + 1);
        if (root_open == std::string_view::npos) return fail("the kept document part is not valid XML");
        // Cut just before the root's '>', so missing namespace declarations can be added inside
        // its start tag: a root without "xmlns:wp" gets it appended.
        std::string part(text.substr(0, root_open));
        // Markup written from the model uses these prefixes; a producer may have chosen others.
        for (auto [prefix, uri] : {std::pair{"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
                                   std::pair{"r", kRelNs},
                                   std::pair{"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"}})
            if (std::string decl = std::string("xmlns:") + prefix + "=\""; part.find(decl) == std::string::npos)
                part += std::string(" ") + decl + uri + "\"";
        // Then comes the root's '>' and everything through the body's start tag.
        part += text.substr(root_open, body_open + 1 - root_open);
        place_headers_footers(&*kept, *main, edit);
        part += blocks();
        // Markers that followed the last block when reading.
        part += carried_text(m_doc.extra, "bodyAfter");
        part += section_properties(text.substr(tail, body_close - tail));
        part += text.substr(body_close);
        // The numbering comes from the carried model; the notes come from the references collected
        // while the blocks were written.
        place_numbering(*kept, *main, edit);
        place_notes(*kept, *main, edit);
        edit.parts[*main] = NewPart{std::move(part)};
        // The placer finishes after every picture id has been asked for.
        placer.finish();
        return patch_package(*kept, edit);
    }

    Result<std::string> write() {
        // In a fresh package, new note ids start past the model's ids. Headers and footers are
        // planned into m_fresh_edit, and each planned id is mapped to the id that m_rels gives,
        // which section_properties then writes.
        prepare_notes(nullptr, {});
        place_headers_footers(nullptr, "word/document.xml", m_fresh_edit);
        for (const NewRelationship& rel : m_fresh_edit.relationships["word/document.xml"])
            m_hf_rel_ids[rel.id] = m_rels.add(rel.type, rel.target);
        std::string body = blocks();
        body += section_properties({});
        // Notes in parts of their own, each with its relationships (links, pictures in a note).
        std::vector<std::pair<std::string, std::string>> note_parts;
        // Each note kind that is present gets its own part. m_rels, m_rel_ids and m_link_ids are
        // swapped out while it is written, so links and pictures in notes get relationships of the
        // notes part. m_part_names is shared, so media names stay unique across parts.
        for (const char* kind : {"footnote", "endnote"}) {
            if (std::ranges::none_of(m_written_notes, [&](const WrittenNote& w) { return w.kind == kind; })) continue;
            RelationshipsWriter rels;
            std::map<std::string, std::string> rel_ids, link_ids;
            std::swap(m_rels, rels);
            std::swap(m_rel_ids, rel_ids);
            std::swap(m_link_ids, link_ids);
            std::string part = std::string(kXmlHeader) + "<w:" + kind + "s " + kDocumentNamespaces + ">" +
                               separators(kind) + notes_of(kind) + "</w:" + kind + "s>";
            std::swap(m_rels, rels);
            std::swap(m_rel_ids, rel_ids);
            std::swap(m_link_ids, link_ids);
            note_parts.emplace_back(kind, std::move(part));
            // The "_rels/" key marks a relationships entry: "_rels/footnote" is stored as
            // "word/_rels/footnotes.xml.rels".
            note_parts.emplace_back(std::string("_rels/") + kind, rels.xml());
        }

        std::string document = kXmlHeader;
        document += std::string("<w:document ") + kDocumentNamespaces + " mc:Ignorable=\"w14 w15 wp14\"><w:body>";
        document += body + "</w:body></w:document>";

        ContentTypes types;
        types.add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
        types.add_default("xml", "application/xml");
        types.add_override("word/document.xml", kMainType);
        types.add_override("word/styles.xml",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
        Media used;
        // Only the media part names matter for the defaults; the bytes are added below as views.
        for (const auto& [name, part] : m_part_names) used.files.emplace(part, std::string());
        types.add_media_defaults(used);

        RelationshipsWriter package_rels;
        package_rels.add(kRelOfficeDocument, "word/document.xml");
        auto properties = document_properties(types, package_rels, m_doc.extra);
        // Without this relationship other programs never find the styles, and headings look plain.
        m_rels.add(kRelStyles, "styles.xml");
        // An empty result means there are no list definitions, and then no numbering part or
        // relationship is written.
        std::string numbering = docx_styles::numbering_part(numbering_model());
        if (!numbering.empty()) {
            types.add_override("word/numbering.xml", kNumberingType);
            m_rels.add(kRelNumbering, "numbering.xml");
        }
        // Content types of the header and footer parts planned above.
        for (const auto& [name, type] : m_fresh_edit.overrides) types.add_override(name, type);
        for (const auto& [kind, part] : note_parts) {
            if (kind.starts_with("_rels/")) continue;
            types.add_override("word/" + kind + "s.xml", std::string(kNotesTypeBase) + kind + "s+xml");
            m_rels.add(std::string(kRelNotesBase) + kind + "s", kind + "s.xml");
        }

        ZipWriter zip;
        zip.add("[Content_Types].xml", types.xml());
        zip.add("_rels/.rels", package_rels.xml());
        zip.add("word/document.xml", std::move(document));
        zip.add("word/styles.xml", styles());
        if (!numbering.empty()) zip.add("word/numbering.xml", std::move(numbering));
        for (auto& [name, part] : m_fresh_edit.parts) zip.add(name, std::move(part.bytes));
        for (auto& [kind, part] : note_parts)
            zip.add(kind.starts_with("_rels/") ? "word/_rels/" + kind.substr(6) + "s.xml.rels" : "word/" + kind + "s.xml",
                    std::move(part));
        // The document's relationships are written after every relationship (styles, numbering,
        // notes) has been added.
        zip.add("word/_rels/document.xml.rels", m_rels.xml());
        for (auto& [name, bytes] : properties) zip.add(name, std::move(bytes));
        for (const auto& [name, part] : m_part_names)
            zip.add_view("word/media/" + part, *m_media.find(name), Compression::Store);  // not copied
        return zip.finish();
    }

private:
    // True only for a boolean true under "headerFooter".
    bool hf_flag(const char* key) const {
        const Carried& hf = m_doc.extra.is_object() && m_doc.extra.contains("headerFooter") ? m_doc.extra["headerFooter"] : Carried();
        return hf.is_object() && hf.contains(key) && hf[key] == true;
    }

    // Headers and footers the editor changed: their parts rewritten from the lines (the first
    // paragraph's properties kept), new ones added with their relationship, content type and a
    // reference in the section; the odd and even switch in the settings part. Unchanged parts stay.
    void place_headers_footers(const Package* kept, const std::string& main, PackageEdit& edit) {
        // Nothing to do unless the model carries headerFooter. In a fresh package `kept` is null,
        // so every header and footer is new.
        const Carried& hf = m_doc.extra.is_object() && m_doc.extra.contains("headerFooter") ? m_doc.extra["headerFooter"] : Carried();
        if (!hf.is_object()) return;
        std::string folder = main.substr(0, main.rfind('/') + 1);
        std::set<std::string> names;
        std::optional<Relationships> rels;
        // The kept zip's names and relationship ids are gathered so that new parts and ids avoid
        // them.
        if (kept) {
            for (const std::string& name : kept->zip().names()) names.insert(name);
            if (auto r = kept->relationships(main)) rels = std::move(*r);
        }
        for (const char* kind : {"headers", "footers"}) {
            if (!hf.contains(kind) || !hf[kind].is_object()) continue;
            bool header = std::string_view(kind) == "headers";
            for (const auto& [type, lines] : hf[kind].items()) {
                // Only the default, first and even types are written; others are ignored.
                if (!lines.is_array() || (type != "default" && type != "first" && type != "even")) continue;
                const Carried& read = hf.contains("parts") && hf["parts"].contains(kind) && hf["parts"][kind].contains(type)
                                          ? hf["parts"][kind][type] : Carried();
                std::string part = carried_text(read, "part");
                if (kept && !part.empty()) {
                    // Lines whose key matches the one read leave the part untouched, and a part
                    // that cannot be read is also left as it is.
                    if (carried_text(read, "key") == lines_key(lines)) continue;
                    KeptPart kp;
                    if (!read_kept_part(*kept, part, kp)) continue;
                    std::string_view text = kp.bytes;
                    std::size_t head = kp.head;
                    pugi::xml_node root = kp.doc.document_element();
                    std::string ppr;
                    if (pugi::xml_node first = child(root, "p"); child(first, "pPr")) {
                        std::size_t ps = element_start(text, child(first, "pPr"));
                        std::size_t pe = ps == std::string_view::npos ? ps : element_end(text, ps);
                        if (pe != std::string_view::npos) ppr = std::string(text.substr(ps, pe - ps));
                    }
                    // The new part is the kept part's start through its root start tag, then
                    // paragraphs from the lines, then the root's close tag; everything else in the
                    // old part is replaced.
                    edit.parts[part] = NewPart{std::string(text.substr(0, head)) + line_paragraphs(lines, ppr) + "</" + root.name() + ">"};
                    continue;
                }
                // A header or footer the document did not have.
                std::string base = header ? "header" : "footer", name;
                // The first free name in the folder, e.g. "word/header1.xml", skipping names in
                // the kept zip and parts already added.
                for (int k = 1;; ++k) {
                    name = folder + base + std::to_string(k) + ".xml";
                    if (!names.contains(name) && !edit.parts.contains(name)) break;
                }
                // "rIdHf1", "rIdHf2" and so on, by the count of new references; an "x" is appended
                // while the id is taken, e.g. "rIdHf1x".
                std::string rid = "rIdHf" + std::to_string(m_new_hf_refs.size() + 1);
                while (rels && rels->contains(rid)) rid += "x";
                std::string root = header ? "w:hdr" : "w:ftr";
                edit.parts[name] = NewPart{std::string(kXmlHeader) + "<" + root + " " + kDocumentNamespaces + ">" +
                                           line_paragraphs(lines, "<w:pPr><w:pStyle w:val=\"" + std::string(header ? "Header" : "Footer") +
                                                                  "\"/></w:pPr>") + "</" + root + ">"};
                edit.relationships[main].push_back({rid, std::string(kRelNotesBase) + base, name.substr(folder.size())});
                edit.overrides[name] = std::string(kNotesTypeBase) + base + "+xml";
                m_new_hf_refs.emplace_back(header ? "headerReference" : "footerReference", type, rid);
            }
        }
        // Odd and even pages apart: a switch of the settings part.
        bool even_odd = hf_flag("evenOdd"), was = hf.contains("parts") && hf["parts"].contains("evenOdd");
        // `was` is the evenOdd value recorded on reading, so the settings part is touched only
        // when the switch changed.
        if (even_odd == was) return;
        std::string settings_part;
        if (rels)
            for (const auto& [id, rel] : *rels)
                if (!rel.external && type_is(rel, "settings")) settings_part = rel.target;
        // Without a settings part, turning the switch off needs nothing, and turning it on creates
        // a minimal one.
        if (settings_part.empty()) {
            if (!even_odd) return;
            std::string name = folder + "settings.xml";
            edit.parts[name] = NewPart{std::string(kXmlHeader) +
                                       "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                       "<w:evenAndOddHeaders/></w:settings>"};
            edit.relationships[main].push_back({"rIdSettings", std::string(kRelNotesBase) + "settings", "settings.xml"});
            edit.overrides[name] = std::string(kNotesTypeBase) + "settings+xml";
            return;
        }
        // settings_part is non-empty only when the kept relationships were read, so kept is set
        // here.
        auto bytes = kept->bytes(settings_part);
        if (!bytes) return;
        pugi::xml_document doc;
        if (!doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata_single)) return;
        std::size_t root_start = element_start(*bytes, doc.document_element());
        if (root_start == std::string_view::npos) return;
        set_on_off(doc.document_element(), "evenAndOddHeaders", even_odd, kSettingsOrder);
        // The bytes before the root are kept; the root is printed from the tree, so its formatting
        // may differ from the original.
        edit.parts[settings_part] = NewPart{bytes->substr(0, root_start) + print(doc.document_element())};
    }

    // note points into the model's carried data and stays valid while m_doc lives.
    struct WrittenNote {
        std::string kind, id;
        const Carried* note;
        bool same_id;  // the reference keeps the id it was read with
    };

    // Ids new notes take: past every id of the kept part and of the model.
    void prepare_notes(const Package* kept, const Relationships& rels) {
        // Only ids that are whole integers count: ids -1, 0, 1 and 5 give 6 as the next.
        for (const char* kind : {"footnote", "endnote"}) {
            long long top = 0;
            auto consider = [&](std::string_view id) {
                long long v = 0;
                auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
                if (ec == std::errc() && end == id.data() + id.size()) top = std::max(top, v);
            };
            if (kept)
                for (const auto& [rid, rel] : rels) {
                    if (rel.external || !type_is(rel, std::string(kind) + "s")) continue;
                    if (auto xml = kept->xml(rel.target))
                        for (pugi::xml_node n : (*xml)->document_element().children()) consider(attr(n, "id"));
                }
            for_each_note([&](const Carried& note) {
                if (carried_text(note, "kind") == kind) consider(carried_text(note, "id"));
            });
            // One past the highest id found, and at least 1.
            m_note_next[kind] = top + 1;
        }
    }

    template <class Fn>
    void for_each_note(Fn&& fn) const {
        // Notes are found in body paragraphs and in paragraphs of table cells; opaque blocks are
        // not searched.
        auto para = [&](const Paragraph& p) {
            for (const Run& run : p.runs)
                if (const auto* o = std::get_if<OpaqueRun>(&run))
                    if (const Carried* note = note_of(*o)) fn(*note);
        };
        for (const Block& block : m_doc.body) {
            if (const auto* p = std::get_if<Paragraph>(&block)) para(*p);
            else if (const auto* t = std::get_if<Table>(&block))
                for (const auto& row : t->rows)
                    for (const TableCell& cell : row)
                        for (const CellBlock& b : cell.blocks)
                            if (const auto* cp = std::get_if<Paragraph>(&b)) para(*cp);
        }
    }

    // Whether the notes a paragraph refers to can keep their ids (a copied reference cannot).
    bool note_ids_free(const Paragraph& p) {
        // False when a note has no id, or when its id was already given to another reference, as
        // happens after a copy.
        for (const Run& run : p.runs)
            if (const auto* o = std::get_if<OpaqueRun>(&run))
                if (const Carried* note = note_of(*o)) {
                    std::string id = carried_text(*note, "id");
                    if (id.empty() || m_note_ids[carried_text(*note, "kind")].contains(id)) return false;
                }
        return true;
    }

    // A note reference: as read while its id is its own, else a new reference with a new id.
    std::string note_reference(const OpaqueRun& o) {
        const Carried& note = *note_of(o);
        std::string kind = carried_text(note, "kind"), id = carried_text(note, "id");
        std::set<std::string>& taken = m_note_ids[kind];
        // The reference as read is kept only in source mode, with its markup and an id not yet
        // used.
        bool keep = m_in_source && !id.empty() && !o.xml.empty() && !taken.contains(id);
        if (!keep) {
            // A new id is the next free one: a copied reference to note 3, while 7 is next, gets
            // "7". The new reference is a superscript run.
            if (m_note_next[kind] < 1) m_note_next[kind] = 1;
            do id = std::to_string(m_note_next[kind]++);
            while (taken.contains(id));
        }
        taken.insert(id);
        m_written_notes.push_back({kind, id, &note, keep});
        if (keep) return o.xml;
        return "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:" + kind + "Reference w:id=\"" + id + "\"/></w:r>";
    }

    // One note element: as read while its content and id are unchanged, else from the model.
    std::string note_markup(const WrittenNote& w, bool& verbatim) {
        // Blocks that fail to convert from JSON are treated as none.
        std::vector<CellBlock> blocks;
        try {
            if (w.note->contains("blocks")) blocks = blocks_from_json((*w.note)["blocks"]);
        } catch (const std::exception&) {
            blocks.clear();
        }
        // A note is verbatim only in source mode, with its original id and a fingerprint that
        // matches the one read.
        verbatim = m_in_source && w.same_id && keeps_original_xml(*w.note, note_key(blocks));
        if (verbatim) return carried_text(*w.note, "xml");
        std::string out = "<w:" + w.kind + " w:id=\"" + w.id + "\">";
        bool any_paragraph = false;
        for (const CellBlock& b : blocks) {
            if (const auto* p = std::get_if<Paragraph>(&b)) {
                out += paragraph(*p);
                any_paragraph = true;
            } else {
                out += opaque_block(std::get<OpaqueBlock>(b));
            }
        }
        // A note's trailing markers are kept only in its own package.
        if (m_in_source) out += carried_text(*w.note, "after");
        // A note needs at least one paragraph.
        if (!any_paragraph) out += "<w:p/>";
        return out + "</w:" + w.kind + ">";
    }

    // Also reports whether every note was verbatim, and through `ids` the ids in written order;
    // place_notes uses both to leave an unchanged part alone.
    std::string notes_of(const std::string& kind, bool* all_verbatim = nullptr, std::vector<std::string>* ids = nullptr) {
        std::string out;
        bool verbatim_all = true;
        // Indexes: writing a note never adds notes, but keep to what was there when starting.
        std::size_t count = m_written_notes.size();
        for (std::size_t k = 0; k < count; ++k) {
            WrittenNote w = m_written_notes[k];
            if (w.kind != kind) continue;
            bool verbatim = false;
            out += note_markup(w, verbatim);
            verbatim_all = verbatim_all && verbatim;
            if (ids) ids->push_back(w.id);
        }
        if (all_verbatim) *all_verbatim = verbatim_all;
        return out;
    }

    static std::string separators(const std::string& kind) {
        auto one = [&](const char* type, const char* id, const char* mark) {
            return "<w:" + kind + " w:type=\"" + type + "\" w:id=\"" + id + "\"><w:p><w:pPr><w:spacing w:after=\"0\" "
                   "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:" + mark + "/></w:r></w:p></w:" + kind + ">";
        };
        // The separator (-1) and the continuation separator (0) take the ids below the first
        // normal note.
        return one("separator", "-1", "separator") + one("continuationSeparator", "0", "continuationSeparator");
    }

    // The notes parts of a kept package: unchanged notes as read, separators and other markup of
    // the part kept, a part that changes in nothing left byte for byte; a new part when needed.
    void place_notes(const Package& kept, const std::string& main, PackageEdit& edit) {
        // The kept part's separators and other non-note children are kept in order, ahead of the
        // notes; its normal notes are replaced by those written. The part is left alone when every
        // note was verbatim and the ids are the same, in the same order.
        auto rels = kept.relationships(main);
        if (!rels) return;
        for (const char* kind_name : {"footnote", "endnote"}) {
            std::string kind = kind_name, target;
            for (const auto& [id, rel] : *rels)
                if (!rel.external && type_is(rel, kind + "s")) target = rel.target;
            bool wanted = std::ranges::any_of(m_written_notes, [&](const WrittenNote& w) { return w.kind == kind; });
            std::string folder = main.substr(0, main.rfind('/') + 1);
            if (target.empty()) {
                if (!wanted) continue;
                std::string name = folder + kind + "s.xml";
                // m_part is the notes part while its notes are written, so new links in them get
                // its relationships.
                m_part = name;
                std::string part = std::string(kXmlHeader) + "<w:" + kind + "s " + kDocumentNamespaces + ">" + separators(kind) +
                                   notes_of(kind) + "</w:" + kind + "s>";
                m_part = m_main;
                std::string rid = "rId" + kind;
                // "rIdfootnote", then "rIdfootnote2" and so on while the id is taken.
                for (int k = 2; rels->contains(rid); ++k) rid = "rId" + kind + std::to_string(k);
                edit.parts[name] = NewPart{std::move(part)};
                edit.relationships[main].push_back({rid, kRelNotesBase + kind + "s", kind + "s.xml"});
                edit.overrides[name] = kNotesTypeBase + kind + "s+xml";
                continue;
            }
            KeptPart kp;
            if (!read_kept_part(kept, target, kp)) continue;
            std::string_view text = kp.bytes;
            std::size_t head = kp.head;
            pugi::xml_node root = kp.doc.document_element();
            std::string kept_markup;
            std::vector<std::string> kept_ids;
            for (pugi::xml_node n : root.children()) {
                if (n.type() != pugi::node_element) continue;
                std::string_view type = attr(n, "type");
                // Only normal notes are replaced; typed children such as separators stay.
                if (is(n, kind) && (type.empty() || type == "normal")) {
                    kept_ids.emplace_back(attr(n, "id"));
                    continue;
                }
                std::size_t start = element_start(text, n);
                std::size_t end = start == std::string_view::npos ? start : element_end(text, start);
                if (end != std::string_view::npos) kept_markup += text.substr(start, end - start);
            }
            bool verbatim = true;
            std::vector<std::string> ids;
            m_part = target;
            std::string notes = notes_of(kind, &verbatim, &ids);
            m_part = m_main;
            if (verbatim && ids == kept_ids) continue;
            edit.parts[target] = NewPart{std::string(text.substr(0, head)) + kept_markup + notes + "</" + root.name() + ">"};
        }
    }

    const Carried& numbering_model() const {
        static const Carried none;
        return m_doc.extra.is_object() && m_doc.extra.contains("numbering") ? m_doc.extra["numbering"] : none;
    }

    // List definitions the editor added go into the numbering part, a new one when the package
    // has none; a part that lacks nothing stays as read.
    void place_numbering(const Package& kept, const std::string& main, PackageEdit& edit) const {
        // Only the first numbering relationship counts. An unreadable part stays as it is, and an
        // empty result from amend_numbering means there is nothing to add.
        const Carried& numbering = numbering_model();
        auto rels = kept.relationships(main);
        if (!numbering.is_object() || !rels) return;
        for (const auto& [id, rel] : *rels) {
            if (rel.external || !type_is(rel, "numbering")) continue;
            auto bytes = kept.bytes(rel.target);
            if (!bytes) return;
            if (std::string amended = docx_styles::amend_numbering(*bytes, numbering); !amended.empty())
                edit.parts[rel.target] = NewPart{std::move(amended)};
            return;
        }
        // Without a numbering relationship, a new part is made only when the model has
        // definitions.
        std::string part = docx_styles::numbering_part(numbering);
        if (part.empty()) return;
        std::string name = main.substr(0, main.rfind('/') + 1) + "numbering.xml";
        std::string rid = "rIdNumbering";
        for (int k = 2; rels->contains(rid); ++k) rid = "rIdNumbering" + std::to_string(k);
        edit.parts[name] = NewPart{std::move(part)};
        edit.relationships[main].push_back({rid, kRelNumbering, "numbering.xml"});
        edit.overrides[name] = kNumberingType;
    }

    std::string blocks() {
        std::string out;
        for (const Block& block : m_doc.body) {
            if (const auto* p = std::get_if<Paragraph>(&block)) out += paragraph(*p);
            else if (const auto* t = std::get_if<Table>(&block)) out += table(*t);
            else out += opaque_block(std::get<OpaqueBlock>(block));
        }
        return out;
    }

    // The kept section properties with the model's page put over them; a fresh one otherwise.
    std::string section_properties(std::string_view kept) {
        // Fresh section properties carry references to new headers and footers, the page size and
        // margins, fixed header and footer distances of 708 twips, and titlePg when wanted. Kept
        // section properties are changed only where the model differs, and are then printed.
        const PageSetup& page = m_doc.page;
        pugi::xml_document doc;
        pugi::xml_node sect;
        if (!kept.empty() && doc.load_buffer(kept.data(), kept.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
            sect = doc.document_element();
        if (!sect) {
            std::string refs;
            for (const auto& [element, type, id] : m_new_hf_refs) {
                auto fresh = m_hf_rel_ids.find(id);
                refs += "<w:" + element + " w:type=\"" + type + "\" r:id=\"" + (fresh == m_hf_rel_ids.end() ? id : fresh->second) + "\"/>";
            }
            return "<w:sectPr>" + refs + "<w:pgSz w:w=\"" + twips(page.width) + "\" w:h=\"" + twips(page.height) +
                   "\"/><w:pgMar w:top=\"" + twips(page.margin_top) + "\" w:right=\"" + twips(page.margin_right) +
                   "\" w:bottom=\"" + twips(page.margin_bottom) + "\" w:left=\"" + twips(page.margin_left) +
                   "\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>" + (hf_flag("titlePage") ? "<w:titlePg/>" : "") +
                   "</w:sectPr>";
        }
        // changed stays false while every modelled value matches.
        bool changed = false;
        // Headers and footers the editor added are referenced first, as the order of the element wants.
        for (auto it = m_new_hf_refs.rbegin(); it != m_new_hf_refs.rend(); ++it) {
            // Walked backwards with prepend, so new references end up first and in their planned
            // order.
            const auto& [element, type, id] = *it;
            pugi::xml_node ref = sect.prepend_child(("w:" + element).c_str());
            ref.append_attribute("w:type").set_value(type.c_str());
            ref.append_attribute("r:id").set_value(id.c_str());
            changed = true;
        }
        if (hf_flag("titlePage") != on_off(child(sect, "titlePg"))) {
            set_on_off(sect, "titlePg", hf_flag("titlePage"), kSectOrder);
            changed = true;
        }
        // Values are compared as rounded points, top and bottom by magnitude as the reader stored
        // them. An attribute is written only on an element that already exists.
        auto update = [&](pugi::xml_node node, std::string_view key, double points, bool absolute) {
            double v = 0;
            bool read = parse_number(attr(node, key), v);
            double have = round_points((absolute ? std::fabs(v) : v) / kTwipsPerPoint);
            if (node && read && have == round_points(points)) return;
            if (!node) return;
            set_val(node, key, twips(points));
            changed = true;
        };
        update(child(sect, "pgSz"), "w", page.width, false);
        update(child(sect, "pgSz"), "h", page.height, false);
        update(child(sect, "pgMar"), "top", page.margin_top, true);
        update(child(sect, "pgMar"), "right", page.margin_right, false);
        update(child(sect, "pgMar"), "bottom", page.margin_bottom, true);
        update(child(sect, "pgMar"), "left", page.margin_left, false);
        // Unchanged section properties go back exactly as read.
        return changed ? print(sect) : std::string(kept);
    }

    std::string opaque_block(const OpaqueBlock& o) {
        std::string before = carried_text(o.extra, "before");
        // In its own package an opaque block goes back whole with its markers; outside it, only
        // markup that needs no other part goes back, without the markers.
        if (m_in_source || self_contained(o.xml)) return (m_in_source ? before : "") + o.xml;
        Paragraph p;
        // Otherwise its text becomes plain paragraphs, one per line: "a\nb" gives two, and empty
        // text gives one empty paragraph.
        for (std::size_t start = 0; start <= o.text.size();) {
            std::size_t end = std::min(o.text.find('\n', start), o.text.size());
            p.runs.clear();
            p.append_text(TextRun{o.text.substr(start, end - start)});
            before += paragraph(p);
            start = end + 1;
        }
        return before;
    }

    // The carried paragraph bytes are used when the fingerprint still matches and no note
    // reference must change its id. Otherwise the paragraph is written from the model, with its
    // wrappers, links and markers rebuilt.
    std::string paragraph(const Paragraph& p) {
        std::string before = m_in_source ? carried_text(p.extra, "before") : "";
        if (m_in_source && p.extra.is_object() && p.extra.contains("xmlKey") && keeps_original_xml(p.extra, fingerprint(p)) &&
            note_ids_free(p)) {
            // The pictures it shows must still come back to their parts, its notes to theirs.
            for (const Run& run : p.runs) {
                if (const auto* pic = std::get_if<PictureRun>(&run)) picture_id(pic->picture);
                else if (const auto* o = std::get_if<OpaqueRun>(&run); o && note_of(*o)) note_reference(*o);
            }
            return before + carried_text(p.extra, "xml");
        }
        // The carried start tag is reused in either mode, with its attributes; without one, a bare
        // "<w:p>" is written.
        std::string open = carried_text(p.extra, "open");
        std::string out = before + (open.empty() ? "<w:p>" : open);
        out += paragraph_properties(p);
        std::string link;
        std::vector<std::string> open_in;  // run containers open now, outermost first
        auto close_in = [&](std::size_t keep) {
            while (open_in.size() > keep) {
                out += close_tag(open_in.back());
                open_in.pop_back();
            }
        };
        for (const Run& run : p.runs) {
            const Carried& extra = std::visit([](const auto& r) -> const Carried& { return r.extra; }, run);
            // Outside the source, and for runs without a kept start tag, links are made from href
            // through new_link.
            std::string run_link = m_in_source ? carried_text(extra, "link") : "";
            // A link the editor made or changed has its target only (its start tag is dropped then).
            if (run_link.empty())
                if (std::string href = carried_text(extra, "href"); href.size() > 1) run_link = new_link(href);
            // Every wrapper opened inside the previous link is closed before the link is.
            if (run_link != link) {
                close_in(0);
                if (!link.empty()) out += "</w:hyperlink>";
                link = run_link;
                if (!link.empty()) out += link;
            }
            // Consecutive runs inside the same insertion, smart tag or custom XML share one element.
            std::vector<std::string> in;
            if (m_in_source && extra.is_object() && extra.contains("in") && extra["in"].is_array())
                for (const auto& tag : extra["in"])
                    if (tag.is_string() && tag.get_ref<const std::string&>().starts_with('<')) in.push_back(tag.get<std::string>());
            // Wrappers shared with the previous run stay open: after [ins A], a run in [ins A,
            // smartTag B] keeps A open and opens B.
            std::size_t common = 0;
            while (common < open_in.size() && common < in.size() && open_in[common] == in[common]) ++common;
            close_in(common);
            for (std::size_t i = common; i < in.size(); ++i) {
                out += in[i];
                open_in.push_back(in[i]);
            }
            // A run's waiting markers are written after its wrappers open.
            if (m_in_source) out += carried_text(extra, "before");
            if (const auto* t = std::get_if<TextRun>(&run)) out += text_run(*t);
            else if (const auto* pic = std::get_if<PictureRun>(&run)) out += picture_run(*pic);
            else out += opaque_run(std::get<OpaqueRun>(run));
        }
        close_in(0);
        if (!link.empty()) out += "</w:hyperlink>";
        if (m_in_source) out += carried_text(p.extra, "after");
        return out + "</w:p>";
    }

    std::string opaque_run(const OpaqueRun& o) {
        // Note references are handled by note_reference in either mode.
        if (note_of(o)) return note_reference(o);
        if (m_in_source || self_contained(o.xml)) return o.xml;
        return "<w:r>" + run_text(o.text) + "</w:r>";
    }

    // What a kept property element says about the modelled properties, read once per distinct markup.
    struct ReadProperties {
        // The default values stand for empty or unparseable markup.
        std::string style_id;
        Align align = Align::Left;
        TextRun format;
        Carried props;  // the paragraph properties the editor models ("props")
    };
    // Cached by the markup itself, since many paragraphs and runs carry the same properties.
    const ReadProperties& read_properties_of(const std::string& markup) {
        auto known = m_read_properties.find(markup);
        if (known != m_read_properties.end()) return known->second;
        ReadProperties read;
        pugi::xml_document doc;
        if (!markup.empty() && doc.load_buffer(markup.data(), markup.size(), pugi::parse_default | pugi::parse_ws_pcdata_single)) {
            pugi::xml_node pr = doc.document_element();
            read.style_id = std::string(attr(child(pr, "pStyle"), "val"));
            read.align = align_of(attr(child(pr, "jc"), "val"));
            // Read with the same function the reader used, so comparisons with the model use the
            // same reading.
            read.format = DocxReader::format_of(pr);
            read.props = docx_styles::paragraph_props(pr, false);
        }
        return m_read_properties.emplace(markup, std::move(read)).first->second;
    }

    static Align align_of(std::string_view jc) {
        return jc == "center"                      ? Align::Center
               : jc == "right" || jc == "end"      ? Align::Right
               : jc == "both" || jc == "distribute" ? Align::Justify
                                                    : Align::Left;
    }

    // The caches that depend on the names are cleared; the built-in cache does not depend on them.
    void use_style_names(std::map<std::string, std::string> names) {
        m_style_names = std::move(names);
        m_document_styles.clear();
        m_own_style_ids.clear();
    }

    // Every paragraph written asks these; the answers depend only on the document's style names.
    const std::string& document_style(const std::string& id) {
        // Style id to model style, by the document's names.
        auto it = m_document_styles.find(id);
        if (it == m_document_styles.end()) it = m_document_styles.emplace(id, canonical_style(id, m_style_names)).first;
        return it->second;
    }
    // Style id to model style, by the id alone.
    const std::string& builtin_style(const std::string& id) {
        auto it = m_builtin_styles.find(id);
        if (it == m_builtin_styles.end()) it = m_builtin_styles.emplace(id, canonical_style(id, {})).first;
        return it->second;
    }
    // The document's own id for a style ("berschrift1" for Heading1), when it has one.
    const std::string& own_style_id(const std::string& wanted) {
        // The last matching id in id order wins; Normal keeps its own name.
        auto it = m_own_style_ids.find(wanted);
        if (it != m_own_style_ids.end()) return it->second;
        std::string id = wanted;
        for (const auto& [style_id, name] : m_style_names)
            if (wanted != "Normal" && document_style(style_id) == wanted) id = style_id;
        return m_own_style_ids.emplace(wanted, std::move(id)).first->second;
    }

    // Chooses the style id, then gives back the carried pPr if nothing modelled changed, and
    // otherwise edits it. The choice order is: the id the editor chose, while it stands for the
    // model's style (outside the source only built-in ids or "Normal"); then the kept pStyle,
    // while it does; then the document's own id for the style.
    std::string paragraph_properties(const Paragraph& p) {
        static const Carried kNoProps;
        // Outside its own package a property that points at other parts would dangle.
        std::string kept = carried_text(p.extra, "pPr");
        // Outside its own package, carried properties that refer to other parts are dropped.
        if (!m_in_source && !self_contained(kept)) kept.clear();
        const ReadProperties& read = read_properties_of(kept);
        // The original style id stays while the model's style is the one it stood for: the
        // editor shows an unknown style as Normal but must not lose it.
        const std::string& kept_id = read.style_id;
        const std::string& wanted = builtin_style(p.style);
        std::string id = wanted;
        // The id the editor chose among the file's styles, while it stands for the model's style
        // (outside its own package only a built-in id is known to exist).
        std::string chosen = carried_text(p.extra, "styleId");
        // Model style "Heading1" with the chosen id "berschrift1", named "heading 1", resolves to
        // Heading1 in the source. Outside the source that id is Normal by id alone, so it is not
        // used there.
        if (!chosen.empty() && document_style(chosen) == wanted &&
            (m_in_source || builtin_style(chosen) != "Normal" || chosen == "Normal")) {
            id = chosen;
        } else if (!kept_id.empty() && document_style(kept_id) == wanted) {
            id = kept_id;
        } else {
            id = own_style_id(wanted);
        }
        // A kept paragraph with no pStyle is already Normal.
        bool same_style = id == kept_id || (id == "Normal" && kept_id.empty());
        const Carried& props = p.extra.is_object() && p.extra.contains("props") ? p.extra["props"] : kNoProps;
        // Empty modelled props match empty read props; otherwise the two must be equal.
        bool same_props = props.empty() ? read.props.empty() : props == read.props;
        // Unchanged properties go back as they were read.
        if (!kept.empty() && same_style && same_props && read.align == p.align) return kept;
        // The common paragraph: nothing kept, nothing to say.
        if (kept.empty() && id == "Normal" && props.empty() && p.align == Align::Left) return {};
        pugi::xml_document doc;
        pugi::xml_node ppr = parse_property(doc, kept, "w:pPr");
        // Normal is written by leaving pStyle out.
        if (id == "Normal") remove_child(ppr, "pStyle");
        else if (id != kept_id) set_val(property(ppr, "pStyle", kPPrOrder), "val", id);
        if (read.align != p.align) {
            // The names are indexed by the Align value.
            static const char* kNames[] = {"left", "center", "right", "both"};
            set_val(property(ppr, "jc", kPPrOrder), "val", kNames[static_cast<int>(p.align)]);
        }
        apply_paragraph_props(ppr, props);
        if (!ppr.first_child() && !ppr.first_attribute()) return {};
        return print(ppr);
    }

    // In the source, the kept rPr is reused while everything modelled, highlight and character
    // style included, reads the same; otherwise the properties are rebuilt. Outside the source
    // only the modelled values and the highlight are written, so the kept rPr and the character
    // style are left out.
    std::string text_run(const TextRun& t) {
        // Outside its own package only the modelled formatting goes with the run.
        Carried modelled;
        // The highlight is the only carried member kept outside the source.
        if (std::string h = carried_text(t.extra, "highlight"); !h.empty()) set_carried(modelled, "highlight", h);
        if (m_in_source) {
            // Run properties whose modelled part is unchanged go back as they were read.
            std::string kept = carried_text(t.extra, "rPr");
            if (!kept.empty()) {
                const TextRun& read = read_properties_of(kept).format;
                if (read.bold == t.bold && read.italic == t.italic && read.underline == t.underline &&
                    read.strike == t.strike && read.font == t.font && read.size == t.size && read.color == t.color &&
                    carried_text(read.extra, "highlight") == carried_text(t.extra, "highlight") &&
                    carried_text(read.extra, "charStyle") == carried_text(t.extra, "charStyle"))
                    return "<w:r>" + kept + run_text(t.text) + "</w:r>";
            }
        }
        std::string rpr = run_properties(m_in_source ? t : TextRun{t.text, t.bold, t.italic, t.underline, t.strike,
                                                                    t.font, t.size, t.color, std::move(modelled)});
        return "<w:r>" + rpr + run_text(t.text) + "</w:r>";
    }

    // The start tag of a new hyperlink: to a bookmark ("#name") or to an external target under a
    // relationship of its own (one per target).
    std::string new_link(const std::string& href) {
        // One relationship per target. In patch mode the ids "rIdLink1", "rIdLink2" and so on skip
        // the kept main part's ids and go into the edit for m_part; in a fresh package, m_rels
        // gives the id.
        if (href.starts_with('#')) return "<w:hyperlink w:anchor=\"" + escape(href.substr(1)) + "\" w:history=\"1\">";
        auto known = m_link_ids.find(href);
        if (known == m_link_ids.end()) {
            std::string id;
            if (m_edit) {
                do id = "rIdLink" + std::to_string(++m_link_next);
                while (m_kept_rel_ids.contains(id));
                m_edit->relationships[m_part].push_back({id, kRelHyperlink, href, true});
            } else {
                id = m_rels.add(kRelHyperlink, href, true);
            }
            known = m_link_ids.emplace(href, id).first;
        }
        return "<w:hyperlink r:id=\"" + known->second + "\" w:history=\"1\">";
    }

    std::string picture_id(const std::string& media_name) {
        // In patch mode the placer decides the relationship for the current part.
        if (m_placer) return m_placer->rel_id(m_part, media_name);
        auto known = m_rel_ids.find(media_name);
        if (known == m_rel_ids.end()) {
            // A name that clashes, compared without regard to case, gets "image<n>_" put in front
            // until it is free.
            std::string part = package_media_name(media_name, static_cast<int>(m_part_names.size()) + 1);
            while (m_used_parts.contains(ascii_lower(part)))
                part = "image" + std::to_string(++m_generated) + "_" + part;
            m_used_parts.insert(ascii_lower(part));
            m_part_names.emplace_back(media_name, part);
            // The target is relative to the document's folder, e.g. "media/a.png".
            known = m_rel_ids.emplace(media_name, m_rels.add(kRelImage, "media/" + part)).first;
        }
        return known->second;
    }

    std::string picture_run(const PictureRun& pic) {
        // A picture whose bytes are missing writes nothing.
        const std::string* bytes = m_media.find(pic.picture);
        if (!bytes) return {};
        std::string rel = picture_id(pic.picture);
        std::string rpr;
        if (m_in_source) {
            // In the source the run properties come along, and unchanged drawing markup goes back
            // whole.
            rpr = carried_text(pic.extra, "rPr");
            if (keeps_original_xml(pic.extra, DocxReader::picture_key(pic)))
                return "<w:r>" + rpr + carried_text(pic.extra, "xml") + "</w:r>";
        }
        double w = pic.width, h = pic.height;
        // A missing size falls back to the image's natural size.
        if (w <= 0 || h <= 0) natural_size_points(*bytes, w, h);
        std::string cx = std::to_string(points_to_emu(w)), cy = std::to_string(points_to_emu(h));
        // Drawing ids count up from 4001 within one writer.
        std::string id = std::to_string(++m_drawing_id + 4000);
        std::string name = escape(pic.picture);
        return "<w:r>" + rpr + "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
               "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + id + "\" name=\"Picture " + id +
               "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"" + kDrawingNs +
               "\" noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
               "<a:graphic xmlns:a=\"" + kDrawingNs + "\"><a:graphicData uri=\"" + kPictureUri +
               "\"><pic:pic xmlns:pic=\"" + kPictureUri + "\"><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"" + name +
               "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rel +
               "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
               "<a:ext cx=\"" + cx + "\" cy=\"" + cy +
               "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
               "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    }

    std::string table(const Table& t) {
        // The column count is the larger of the width count and the longest row, and at least 1.
        // Missing widths, and those of zero or below, get an equal share of the text width, at
        // least 36 points: a 612-point page with 72-point margins and 3 columns gives 156.
        std::size_t columns = t.col_widths.size();
        for (const auto& row : t.rows) columns = std::max(columns, row.size());
        if (columns == 0) columns = 1;
        double text_width = m_doc.page.width - m_doc.page.margin_left - m_doc.page.margin_right;
        std::vector<double> widths = t.col_widths;
        double fallback = std::max(36.0, text_width / static_cast<double>(columns));
        widths.resize(columns, fallback);
        for (double& w : widths)
            if (w <= 0) w = fallback;

        const Carried none;
        // Outside the source no carried table markup is used, so the table gets default single
        // borders.
        const Carried& extra = m_in_source ? t.extra : none;
        std::string open = carried_text(extra, "open");
        std::string out = carried_text(extra, "before") + (open.empty() ? "<w:tbl>" : open);
        std::string tbl_pr = carried_text(extra, "tblPr");
        out += !tbl_pr.empty() ? tbl_pr
                               : "<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
                                 "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                 "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                 "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                 "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                 "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                 "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                 "</w:tblBorders><w:tblLook w:val=\"04A0\"/></w:tblPr>";
        // The kept grid while the model's column widths are the ones read from it.
        std::string grid = carried_text(extra, "tblGrid");
        std::vector<double> kept_widths;
        if (!grid.empty()) {
            pugi::xml_document doc;
            if (doc.load_buffer(grid.data(), grid.size()))
                for (pugi::xml_node g : doc.document_element().children()) {
                    double twips_value = 0;
                    if (is(g, "gridCol") && parse_number(attr(g, "w"), twips_value))
                        kept_widths.push_back(round_points(twips_value / kTwipsPerPoint));
                }
        }
        // The kept grid stays only while the widths read from it equal the model's widths exactly.
        if (grid.empty() || kept_widths != t.col_widths) {
            grid = "<w:tblGrid>";
            for (double w : widths) grid += "<w:gridCol w:w=\"" + twips(w) + "\"/>";
            grid += "</w:tblGrid>";
        }
        out += grid;
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const auto& row = t.rows[r];
            // Carried row markup is used only in the source, and only for rows that have an entry
            // in row_extra.
            const Carried& row_extra = m_in_source && r < t.row_extra.size() ? t.row_extra[r] : none;
            std::string row_open = carried_text(row_extra, "open");
            out += carried_text(row_extra, "before") + (row_open.empty() ? "<w:tr>" : row_open);
            out += carried_text(row_extra, "pre");
            for (std::size_t c = 0; c < row.size(); ++c) {
                const Carried& cell_extra = m_in_source ? row[c].extra : none;
                std::string cell_open = carried_text(cell_extra, "open");
                out += carried_text(cell_extra, "before") + (cell_open.empty() ? "<w:tc>" : cell_open);
                std::string tc_pr = carried_text(cell_extra, "tcPr");
                // Without kept cell properties, the cell width comes from the computed widths.
                out += !tc_pr.empty() ? tc_pr : "<w:tcPr><w:tcW w:w=\"" + twips(widths[c]) + "\" w:type=\"dxa\"/></w:tcPr>";
                // Every table cell must end with a paragraph.
                bool ends_with_paragraph = false;
                // Tracks whether the last block is a paragraph; a cell that ends with an opaque
                // block, or has no blocks, gets "<w:p/>".
                for (const CellBlock& b : row[c].blocks) {
                    if (const auto* p = std::get_if<Paragraph>(&b)) out += paragraph(*p);
                    else out += opaque_block(std::get<OpaqueBlock>(b));
                    ends_with_paragraph = std::holds_alternative<Paragraph>(b);
                }
                out += carried_text(cell_extra, "after");
                if (!ends_with_paragraph) out += "<w:p/>";
                out += close_tag(cell_open.empty() ? "<w:tc>" : cell_open);
            }
            // A row needs at least one cell to be valid.
            if (row.empty()) out += "<w:tc><w:tcPr><w:tcW w:w=\"" + twips(widths[0]) + "\" w:type=\"dxa\"/></w:tcPr><w:p/></w:tc>";
            out += carried_text(row_extra, "after");
            out += close_tag(row_open.empty() ? "<w:tr>" : row_open);
        }
        out += carried_text(extra, "after");
        return out + close_tag(open.empty() ? "<w:tbl>" : open);
    }

    // Styles of a fresh package: 11-point defaults, Normal, Title at 28 points, and Heading1 to
    // Heading6 at 16, 14, 13, 12, 11 and 11 points with outline levels 0 to 5.
    static std::string styles() {
        std::string out = kXmlHeader;
        out += "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
               "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Carlito\" w:hAnsi=\"Carlito\" "
               "w:eastAsia=\"Carlito\" w:cs=\"Carlito\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
               "<w:lang w:val=\"en-US\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
               "<w:spacing w:after=\"120\" w:line=\"264\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
               "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
               "<w:qFormat/></w:style>"
               "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/>"
               "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"240\"/>"
               "</w:pPr><w:rPr><w:sz w:val=\"56\"/><w:szCs w:val=\"56\"/></w:rPr></w:style>";
        static constexpr int kSizes[] = {32, 28, 26, 24, 22, 22};
        for (int level = 1; level <= 6; ++level) {
            std::string n = std::to_string(level);
            out += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\"><w:name w:val=\"heading " + n +
                   "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
                   "<w:spacing w:before=\"240\" w:after=\"60\"/><w:outlineLvl w:val=\"" + std::to_string(level - 1) +
                   "\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val=\"2F5496\"/><w:sz w:val=\"" + std::to_string(kSizes[level - 1]) +
                   "\"/><w:szCs w:val=\"" + std::to_string(kSizes[level - 1]) + "\"/></w:rPr></w:style>";
        }
        out += "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
               "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
               "<w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
               "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style></w:styles>";
        return out;
    }

    const WordDocument& m_doc;
    const Media& m_media;
    // Relationships of the part being written in a fresh package; patch mode adds them to m_edit
    // instead.
    RelationshipsWriter m_rels;
    std::map<std::string, std::string> m_rel_ids;                   // media name -> relationship id
    std::vector<std::pair<std::string, std::string>> m_part_names;  // media name -> part file name
    // The media part names given so far, lowercased, so names that differ only in case do not
    // clash.
    std::set<std::string> m_used_parts;
    // Counts drawings written from the model; see picture_run.
    int m_drawing_id = 0;
    // The counter behind the prefixes that settle a media name clash.
    int m_generated = 0;
    // The main part's name in patch mode.
    std::string m_main;
    std::string m_part;  // the part being written, which new relationships start from
    std::vector<std::tuple<std::string, std::string, std::string>> m_new_hf_refs;  // element, type, relationship id
    std::map<std::string, std::string> m_hf_rel_ids;  // in a fresh package: planned id -> written id
    PackageEdit m_fresh_edit;                          // parts a fresh package adds for headers and footers
    std::vector<WrittenNote> m_written_notes;              // notes in the order of their references
    std::map<std::string, std::set<std::string>> m_note_ids;  // ids given, by note kind
    std::map<std::string, long long> m_note_next;          // the next free id, by note kind
    // Set only by patch; null in a fresh package.
    PicturePlacer* m_placer = nullptr;
    PackageEdit* m_edit = nullptr;
    std::set<std::string> m_kept_rel_ids;           // the kept main part's relationship ids
    std::map<std::string, std::string> m_link_ids;  // new hyperlink target -> relationship id
    // The counter behind new "rIdLink" ids.
    int m_link_next = 0;
    // Set by begin_settling and patch; carried markup may be reused only then.
    bool m_in_source = false;
    std::map<std::string, std::string> m_style_names;
    std::map<std::string, std::string> m_document_styles;  // style id -> model style, by the names
    std::map<std::string, std::string> m_builtin_styles;   // style id -> model style, by the id alone
    std::map<std::string, std::string> m_own_style_ids;    // model style -> the document's id for it
    std::map<std::string, ReadProperties> m_read_properties;  // kept pPr or rPr markup -> what it says
};

// Style id to display name from every styles part; a style without a name maps to "", and no
// styles part gives an empty map.
std::map<std::string, std::string> read_style_names(const Package& package, const Relationships& rels) {
    std::map<std::string, std::string> style_names;
    for (const auto& [id, rel] : rels) {
        if (rel.external || !type_is(rel, "styles")) continue;
        auto styles = package.xml(rel.target);
        if (!styles) continue;  // without styles every paragraph is simply Normal
        for (pugi::xml_node s : (*styles)->document_element().children())
            if (is(s, "style")) style_names[std::string(attr(s, "styleId"))] = std::string(attr(child(s, "name"), "val"));
    }
    return style_names;
}

// The styles and list definitions of the document, for the editor to resolve formatting and
// number lists; the parts themselves stay in the kept package.
void read_formatting(const Package& package, const std::string& main_part, Carried& extra) {
    // The numbering goes into "numbering" and the styles into "styles"; other parts are skipped.
    auto rels = package.relationships(main_part);
    if (!rels) return;
    for (const auto& [id, rel] : *rels) {
        if (rel.external) continue;
        bool styles = type_is(rel, "styles"), numbering = type_is(rel, "numbering");
        if (!styles && !numbering) continue;
        auto xml = package.xml(rel.target);
        if (!xml) continue;
        pugi::xml_node root = (*xml)->document_element();
        if (numbering) {
            set_carried(extra, "numbering", docx_styles::read_numbering(root));
            continue;
        }
        // Each paragraph style that stands for a model style other than Normal, or that is the
        // default, records it as "canonical": a default style named "Normal" gets "Normal".
        Carried view = docx_styles::read_styles(root);
        std::map<std::string, std::string> names;
        for (const auto& [style_id, style] : view["paragraph"].items())
            if (style.contains("name") && style["name"].is_string()) names[style_id] = style["name"].get<std::string>();
        // Which built-in style of the model each of the file's styles stands for.
        for (auto& [style_id, style] : view["paragraph"].items())
            if (std::string c = canonical_style(style_id, names); c != "Normal" || style.contains("default"))
                style["canonical"] = c;
        set_carried(extra, "styles", std::move(view));
    }
}

// The text of a header or footer paragraph; page number and page count fields become "{PAGE}"
// and "{NUMPAGES}" (their cached results would show one number on every page).
void field_text(const pugi::xml_node& node, std::string& out, int& state, int depth) {
    // state: 0 text, 1 in a field's instructions, 2 in the result of a page field, 3 in another result
    if (depth > 64) return;
    // Traced on a PAGE field: begin sets 1; the instruction " PAGE " writes "{PAGE}" and sets 2;
    // separate leaves 2, since the state is not 1; the cached "3" is skipped; end resets to 0. Any
    // other field's separate sets 3, so its result is shown. NUMPAGES is tested first because it
    // also contains "PAGE".
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        std::string_view local = local_name(c.name());
        if (local == "fldSimple") {
            std::string instr(attr(c, "instr"));
            if (instr.find("NUMPAGES") != std::string::npos) out += "{NUMPAGES}";
            else if (instr.find("PAGE") != std::string::npos) out += "{PAGE}";
            else field_text(c, out, state, depth + 1);
        } else if (local == "fldChar") {
            std::string_view type = attr(c, "fldCharType");
            if (type == "begin") state = 1;
            else if (type == "separate" && state == 1) state = 3;
            else if (type == "end") state = 0;
        } else if (local == "instrText") {
            std::string instr = c.child_value();
            if (state == 1 && instr.find("NUMPAGES") != std::string::npos) out += "{NUMPAGES}", state = 2;
            else if (state == 1 && instr.find("PAGE") != std::string::npos) out += "{PAGE}", state = 2;
        } else if (local == "t") {
            if (state == 0 || state == 3) out += c.child_value();
        } else if (local == "tab") {
            if (state == 0 || state == 3) out += '\t';
        } else if (local != "rPr" && local != "pPr" && local != "del" && local != "delText") {
            field_text(c, out, state, depth + 1);
        }
    }
}

// Headers and footers of the last section, for the editor to show on its pages:
// {"headers": {"default" | "first" | "even": [{"text", "align"}, ...]}, "footers": {...}, "titlePage": true}.
Carried read_headers_footers(const Package& package, const std::string& main_part, const pugi::xml_node& sect) {
    // Only the references of the given section are read. A reference without a type is "default";
    // each type keeps its lines, its part and its key.
    Carried out = Carried::object();
    auto rels = package.relationships(main_part);
    if (!rels || !sect) return out;
    for (pugi::xml_node ref : sect.children()) {
        bool header = is(ref, "headerReference");
        if (!header && !is(ref, "footerReference")) continue;
        auto it = rels->find(std::string(rel_attr(ref, "id")));
        if (it == rels->end() || it->second.external) continue;
        auto xml = package.xml(it->second.target);
        if (!xml) continue;
        Carried lines = Carried::array();
        for (pugi::xml_node p : (*xml)->document_element().children()) {
            if (!is(p, "p")) continue;
            Carried line = Carried::object();
            std::string text;
            int state = 0;
            field_text(p, text, state, 0);
            line["text"] = text;
            std::string_view jc = attr(path(p, {"pPr", "jc"}), "val");
            line["align"] = jc == "center" ? "center" : jc == "right" || jc == "end" ? "right" : "left";
            lines.push_back(std::move(line));
        }
        std::string type(attr(ref, "type"));
        if (type.empty()) type = "default";
        // Which part the lines came from, and what they were: a save rewrites only changed ones.
        out["parts"][header ? "headers" : "footers"][type] = {{"part", it->second.target}, {"key", lines_key(lines)}};
        out[header ? "headers" : "footers"][type] = std::move(lines);
    }
    // The settings part's evenAndOddHeaders is recorded twice: as the wanted switch and, under
    // "parts", as what was read.
    if (on_off(child(sect, "titlePg"))) out["titlePage"] = true;
    for (const auto& [id, rel] : *rels)
        if (!rel.external && type_is(rel, "settings"))
            if (auto xml = package.xml(rel.target); xml && on_off(child((*xml)->document_element(), "evenAndOddHeaders"))) {
                out["evenOdd"] = true;
                out["parts"]["evenOdd"] = true;
            }
    return out;
}

// The footnotes and endnotes of the document by "footnote:2", in the form their references carry
// them: {"kind", "id", "blocks", "xml", "xmlKey"}; separator notes stay in the kept part.
std::map<std::string, Carried> read_notes(const Package& package, const Relationships& main_rels, Media& media,
                                          const std::map<std::string, std::string>& style_names) {
    // Each notes part gets a reader with that part's own relationships. Only normal notes are
    // kept, under "kind:id"; their paragraphs are settled, and each note keeps its markup with
    // note_key.
    std::map<std::string, Carried> out;
    WordDocument scratch;
    DocxWriter settler(scratch, media);
    for (const auto& [rid, rel] : main_rels) {
        if (rel.external) continue;
        std::string kind = type_is(rel, "footnotes") ? "footnote" : type_is(rel, "endnotes") ? "endnote" : "";
        if (kind.empty()) continue;
        auto bytes = package.bytes(rel.target);
        if (!bytes) continue;
        auto xml = Package::parse(*bytes, rel.target);
        if (!xml) continue;
        auto rels = package.relationships(rel.target);
        DocxReader reader(package, *bytes, rels ? std::move(*rels) : Relationships{}, media, style_names);
        for (pugi::xml_node n : (*xml)->document_element().children()) {
            std::string_view type = attr(n, "type");
            if (!is(n, kind) || !(type.empty() || type == "normal")) continue;
            std::vector<CellBlock> blocks;
            std::string after;
            reader.read_blocks(n, blocks, after, 0);
            for (CellBlock& b : blocks)
                if (auto* p = std::get_if<Paragraph>(&b)) settler.settle_markup(*p, style_names);
            Carried note = Carried::object();
            note["kind"] = kind;
            note["id"] = std::string(attr(n, "id"));
            note["blocks"] = blocks_to_json(blocks);
            if (!after.empty()) note["after"] = after;
            carry_original_xml(note, reader.fragment(n), note_key(blocks));
            out[kind + ":" + std::string(attr(n, "id"))] = std::move(note);
        }
    }
    return out;
}

// How notes are numbered ({"footnote": {"fmt", "start"}, "endnote": ...}): the section's own
// settings over the document's.
Carried read_note_numbering(const Package& package, const Relationships& rels, const pugi::xml_node& sect) {
    // The document's settings are read first and the section's own last, so the section's win. A
    // negative start is ignored.
    Carried out = Carried::object();
    auto take = [&](const pugi::xml_node& holder) {
        for (const char* kind : {"footnote", "endnote"}) {
            pugi::xml_node pr = child(holder, std::string(kind) + "Pr");
            if (std::string_view fmt = attr(child(pr, "numFmt"), "val"); !fmt.empty()) out[kind]["fmt"] = std::string(fmt);
            double start = 0;
            if (parse_number(attr(child(pr, "numStart"), "val"), start) && start >= 0) out[kind]["start"] = start;
        }
    };
    for (const auto& [id, rel] : rels)
        if (!rel.external && type_is(rel, "settings"))
            if (auto xml = package.xml(rel.target)) take((*xml)->document_element());
    take(sect);
    return out;
}

}  // namespace

// Notes are read before the body, so that their references can carry them. A writer then settles
// each paragraph in source mode with the same style names.
Result<WordDocument> read_docx(const Package& package, const std::string& main_part, Media& media) {
    auto bytes = package.bytes(main_part);
    if (!bytes) return fail(bytes.error());
    auto xml = Package::parse(*bytes, main_part);
    if (!xml) return fail(xml.error());
    auto rels = package.relationships(main_part);
    if (!rels) return fail(rels.error());
    std::map<std::string, std::string> style_names = read_style_names(package, *rels);

    pugi::xml_node body = child((*xml)->document_element(), "body");
    if (!body) return fail("the document part '" + main_part + "' has no body");

    WordDocument doc;
    // The reader keeps a pointer to `notes`, which stays alive until reading ends.
    std::map<std::string, Carried> notes = read_notes(package, *rels, media, style_names);
    Carried note_numbering = read_note_numbering(package, *rels, child(body, "sectPr"));
    DocxReader reader(package, *bytes, std::move(*rels), media, style_names);
    reader.set_notes(&notes);
    std::string after;
    reader.read_blocks(body, doc.body, after, 0);
    DocxWriter writer(doc, media);
    writer.begin_settling(style_names);
    for (Block& block : doc.body) {
        if (auto* p = std::get_if<Paragraph>(&block)) writer.settle_markup(*p);
        else if (auto* table = std::get_if<Table>(&block))
            for (auto& row : table->rows)
                for (TableCell& cell : row)
                    for (CellBlock& b : cell.blocks)
                        if (auto* cp = std::get_if<Paragraph>(&b)) writer.settle_markup(*cp);
    }
    // Markers after the last block (a bookmark's end) ride on it.
    if (!after.empty()) set_carried(doc.extra, "bodyAfter", after);

    pugi::xml_node sect = child(body, "sectPr");
    double v = 0;
    // The page size is converted from twips to points; a size of zero or below is ignored.
    if (pugi::xml_node size = child(sect, "pgSz")) {
        if (parse_number(attr(size, "w"), v) && v > 0) doc.page.width = round_points(v / kTwipsPerPoint);
        if (parse_number(attr(size, "h"), v) && v > 0) doc.page.height = round_points(v / kTwipsPerPoint);
    }
    if (pugi::xml_node margin = child(sect, "pgMar")) {
        // The top and bottom margins are stored by magnitude; the left and right margins as read.
        if (parse_number(attr(margin, "top"), v)) doc.page.margin_top = round_points(std::fabs(v) / kTwipsPerPoint);
        if (parse_number(attr(margin, "right"), v)) doc.page.margin_right = round_points(v / kTwipsPerPoint);
        if (parse_number(attr(margin, "bottom"), v)) doc.page.margin_bottom = round_points(std::fabs(v) / kTwipsPerPoint);
        if (parse_number(attr(margin, "left"), v)) doc.page.margin_left = round_points(v / kTwipsPerPoint);
    }
    if (Carried props = read_document_properties(package); !props.empty()) set_carried(doc.extra, "properties", std::move(props));
    read_formatting(package, main_part, doc.extra);
    if (!note_numbering.empty()) set_carried(doc.extra, "noteNumbering", std::move(note_numbering));
    if (Carried hf = read_headers_footers(package, main_part, sect); hf.contains("headers") || hf.contains("footers"))
        set_carried(doc.extra, "headerFooter", std::move(hf));
    // The model always has at least one block.
    if (doc.body.empty()) doc.body.emplace_back(Paragraph{});
    return doc;
}

// Patches the kept package when one of the same kind is given, and otherwise writes a fresh
// package.
Result<std::string> write_docx(const WordDocument& doc, const Media& media, const ooxml::SourcePackage* source) {
    DocxWriter writer(doc, media);
    if (source) {
        return writer.patch(*source);
    }
    return writer.write();
}

}  // namespace x2t
