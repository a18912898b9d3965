#include "docx.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace x2t {
namespace {

using namespace ooxml;

constexpr int kMaxNesting = 32;
constexpr double kTwipsPerPoint = 20;

// Style ids differ between producers and languages; the style's name is what says "heading 1".
std::string canonical_style(std::string_view id, const std::map<std::string, std::string>& names) {
    auto normalise = [](std::string_view text) {
        std::string out;
        for (char c : ascii_lower(text))
            if (c != ' ') out += c;
        return out;
    };
    for (std::string candidate : {std::string(id), names.contains(std::string(id)) ? names.at(std::string(id)) : ""}) {
        std::string n = normalise(candidate);
        if (n == "title") return "Title";
        if (n.size() == 8 && n.starts_with("heading") && n[7] >= '1' && n[7] <= '6')
            return std::string("Heading") + n[7];
    }
    return "Normal";
}

class DocxReader {
public:
    DocxReader(const Package& package, Relationships rels, Media& media,
               std::map<std::string, std::string> style_names)
        : m_rels(std::move(rels)), m_media(media), m_pictures(package, media),
          m_style_names(std::move(style_names)) {}

    void read_blocks(const pugi::xml_node& container, std::vector<Block>& out, int depth) {
        if (depth > kMaxNesting) return;
        for (pugi::xml_node n = container.first_child(); n; n = n.next_sibling()) {
            if (is(n, "p")) out.emplace_back(read_paragraph(n));
            else if (is(n, "tbl")) out.emplace_back(read_table(n, depth + 1));
            else if (is(n, "sdt")) read_blocks(child(n, "sdtContent"), out, depth + 1);
            else if (is(n, "customXml") || is(n, "ins")) read_blocks(n, out, depth + 1);
            else if (is(n, "AlternateContent")) read_blocks(alternate_choice(n), out, depth + 1);
        }
    }

private:
    Paragraph read_paragraph(const pugi::xml_node& p) {
        Paragraph out;
        pugi::xml_node ppr = child(p, "pPr");
        out.style = canonical_style(attr(child(ppr, "pStyle"), "val"), m_style_names);
        std::string_view jc = attr(child(ppr, "jc"), "val");
        if (jc == "center") out.align = Align::Center;
        else if (jc == "right" || jc == "end") out.align = Align::Right;
        else if (jc == "both" || jc == "distribute") out.align = Align::Justify;
        read_runs(p, out, 0);
        return out;
    }

    void read_runs(const pugi::xml_node& container, Paragraph& out, int depth) {
        if (depth > kMaxNesting) return;
        for (pugi::xml_node n = container.first_child(); n; n = n.next_sibling()) {
            if (is(n, "r")) read_run(n, out);
            else if (is(n, "hyperlink") || is(n, "smartTag") || is(n, "ins") || is(n, "customXml") ||
                     is(n, "fldSimple") || is(n, "moveTo") || is(n, "bdo") || is(n, "dir"))
                read_runs(n, out, depth + 1);
            else if (is(n, "sdt")) read_runs(child(n, "sdtContent"), out, depth + 1);
            else if (is(n, "AlternateContent")) read_runs(alternate_choice(n), out, depth + 1);
            // Deleted and moved-away text is not part of the document's current text.
        }
    }

    static TextRun run_format(const pugi::xml_node& rpr) {
        TextRun run;
        run.bold = on_off(child(rpr, "b"));
        run.italic = on_off(child(rpr, "i"));
        pugi::xml_node u = child(rpr, "u");
        run.underline = u && attr(u, "val") != "none" && attr(u, "val") != "0";
        run.strike = on_off(child(rpr, "strike")) || on_off(child(rpr, "dstrike"));
        pugi::xml_node fonts = child(rpr, "rFonts");
        for (std::string_view key : {"ascii", "hAnsi", "eastAsia", "cs"}) {
            std::string_view font = attr(fonts, key);
            if (!font.empty()) {
                run.font = std::string(font);
                break;
            }
        }
        double half_points = 0;
        if (parse_number(attr(child(rpr, "sz"), "val"), half_points) && half_points > 0)
            run.size = round_points(half_points / 2);
        std::string color(attr(child(rpr, "color"), "val"));
        if (color.size() == 6 && color != "auto") {
            for (char& c : color) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (color.find_first_not_of("0123456789ABCDEF") == std::string::npos) run.color = color;
        }
        return run;
    }

    void read_run(const pugi::xml_node& r, Paragraph& out) {
        TextRun format = run_format(child(r, "rPr"));
        std::string text;
        auto flush = [&] {
            if (text.empty()) return;
            TextRun piece = format;
            piece.text = std::move(text);
            text.clear();
            out.append_text(std::move(piece));
        };
        read_run_content(r, format, text, flush, out, 0);
        flush();
    }

    template <class Flush>
    void read_run_content(const pugi::xml_node& r, const TextRun& format, std::string& text, Flush& flush,
                          Paragraph& out, int depth) {
        if (depth > 4) return;
        for (pugi::xml_node n = r.first_child(); n; n = n.next_sibling()) {
            if (is(n, "t")) text += n.child_value();
            else if (is(n, "tab") || is(n, "ptab")) text += '\t';
            else if (is(n, "br")) {
                std::string_view type = attr(n, "type");
                if (type.empty() || type == "textWrapping") text += '\n';
            } else if (is(n, "cr")) text += '\n';
            else if (is(n, "noBreakHyphen")) text += '-';
            else if (is(n, "drawing")) {
                flush();
                read_drawing(n, out);
            } else if (is(n, "pict")) {
                pugi::xml_node data = descendant(n, "imagedata");
                std::string name = data ? m_pictures.picture(m_rels, rel_attr(data, "id")) : "";
                if (!name.empty()) {
                    flush();
                    PictureRun pic{name, 0, 0};
                    natural_size_points(*m_media.find(name), pic.width, pic.height);
                    out.runs.emplace_back(pic);
                }
            } else if (is(n, "AlternateContent")) {
                read_run_content(alternate_choice(n), format, text, flush, out, depth + 1);
            }
        }
    }

    void read_drawing(const pugi::xml_node& drawing, Paragraph& out) {
        pugi::xml_node frame = child(drawing, "inline");
        if (!frame) frame = child(drawing, "anchor");
        if (!frame) return;
        pugi::xml_node blip = descendant(frame, "blip");
        if (!blip) return;
        std::string name = m_pictures.picture(m_rels, rel_attr(blip, "embed"));
        if (name.empty()) return;
        pugi::xml_node extent = child(frame, "extent");
        out.runs.emplace_back(PictureRun{name, emu_attr(extent, "cx"), emu_attr(extent, "cy")});
    }

    Table read_table(const pugi::xml_node& tbl, int depth) {
        Table table;
        for (pugi::xml_node g : path(tbl, {"tblGrid"}).children()) {
            double twips = 0;
            if (is(g, "gridCol") && parse_number(attr(g, "w"), twips)) table.col_widths.push_back(round_points(twips / kTwipsPerPoint));
        }
        for (pugi::xml_node tr = tbl.first_child(); tr; tr = tr.next_sibling()) {
            if (!is(tr, "tr")) continue;
            std::vector<TableCell> row;
            for (pugi::xml_node tc = tr.first_child(); tc; tc = tc.next_sibling()) {
                if (!is(tc, "tc")) continue;
                TableCell cell;
                // The model's cells hold paragraphs only; a nested table contributes its paragraphs.
                std::vector<Block> blocks;
                read_blocks(tc, blocks, depth + 1);
                flatten(blocks, cell.blocks);
                row.push_back(std::move(cell));
            }
            table.rows.push_back(std::move(row));
        }
        return table;
    }

    static void flatten(std::vector<Block>& blocks, std::vector<CellBlock>& out) {
        for (Block& b : blocks) {
            if (auto* p = std::get_if<Paragraph>(&b)) out.emplace_back(std::move(*p));
            else if (auto* o = std::get_if<OpaqueBlock>(&b)) out.emplace_back(std::move(*o));
            else
                for (auto& row : std::get<Table>(b).rows)
                    for (TableCell& cell : row)
                        for (CellBlock& inner : cell.blocks) out.push_back(std::move(inner));
        }
    }

    Relationships m_rels;
    Media& m_media;
    PictureCollector m_pictures;
    std::map<std::string, std::string> m_style_names;
};

// ---- writing ----

std::string twips(double points) { return std::to_string(std::llround(points * kTwipsPerPoint)); }

class DocxWriter {
public:
    DocxWriter(const WordDocument& doc, const Media& media) : m_doc(doc), m_media(media) {}

    Result<std::string> write() {
        std::string body;
        for (const Block& block : m_doc.body) {
            if (const auto* p = std::get_if<Paragraph>(&block)) body += paragraph(*p);
            else if (const auto* t = std::get_if<Table>(&block)) body += table(*t);
            else body += std::get<OpaqueBlock>(block).xml;
        }
        const PageSetup& page = m_doc.page;
        body += "<w:sectPr><w:pgSz w:w=\"" + twips(page.width) + "\" w:h=\"" + twips(page.height) + "\"/>";
        body += "<w:pgMar w:top=\"" + twips(page.margin_top) + "\" w:right=\"" + twips(page.margin_right) +
                "\" w:bottom=\"" + twips(page.margin_bottom) + "\" w:left=\"" + twips(page.margin_left) +
                "\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";

        std::string document = kXmlHeader;
        document +=
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>";
        document += body + "</w:body></w:document>";

        ContentTypes types;
        types.add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
        types.add_default("xml", "application/xml");
        types.add_override("word/document.xml",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
        types.add_override("word/styles.xml",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
        Media used;
        for (const auto& [name, part] : m_part_names) used.files.emplace(part, std::string());
        types.add_media_defaults(used);

        RelationshipsWriter package_rels;
        package_rels.add(kRelOfficeDocument, "word/document.xml");

        ZipWriter zip;
        zip.add("[Content_Types].xml", types.xml());
        zip.add("_rels/.rels", package_rels.xml());
        zip.add("word/document.xml", std::move(document));
        zip.add("word/styles.xml", styles());
        zip.add("word/_rels/document.xml.rels", m_rels.xml());
        for (const auto& [name, part] : m_part_names)
            zip.add("word/media/" + part, *m_media.find(name), Compression::Store);
        return zip.finish();
    }

private:
    std::string paragraph(const Paragraph& p) {
        std::string out = "<w:p>";
        std::string ppr;
        if (p.style != "Normal" && canonical_style(p.style, {}) != "Normal")
            ppr += "<w:pStyle w:val=\"" + canonical_style(p.style, {}) + "\"/>";
        switch (p.align) {
            case Align::Center: ppr += "<w:jc w:val=\"center\"/>"; break;
            case Align::Right: ppr += "<w:jc w:val=\"right\"/>"; break;
            case Align::Justify: ppr += "<w:jc w:val=\"both\"/>"; break;
            case Align::Left: break;
        }
        if (!ppr.empty()) out += "<w:pPr>" + ppr + "</w:pPr>";
        for (const Run& run : p.runs) {
            if (const auto* t = std::get_if<TextRun>(&run)) out += text_run(*t);
            else if (const auto* pic = std::get_if<PictureRun>(&run)) out += picture_run(*pic);
            else out += std::get<OpaqueRun>(run).xml;
        }
        return out + "</w:p>";
    }

    static std::string text_run(const TextRun& t) {
        std::string rpr;
        if (!t.font.empty()) {
            std::string f = escape(t.font);
            rpr += "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:eastAsia=\"" + f + "\" w:cs=\"" + f + "\"/>";
        }
        if (t.bold) rpr += "<w:b/><w:bCs/>";
        if (t.italic) rpr += "<w:i/><w:iCs/>";
        if (t.strike) rpr += "<w:strike/>";
        if (!t.color.empty()) rpr += "<w:color w:val=\"" + t.color + "\"/>";
        if (t.size > 0) {
            std::string hp = std::to_string(std::max(1ll, std::llround(t.size * 2)));
            rpr += "<w:sz w:val=\"" + hp + "\"/><w:szCs w:val=\"" + hp + "\"/>";
        }
        if (t.underline) rpr += "<w:u w:val=\"single\"/>";
        std::string out = "<w:r>";
        if (!rpr.empty()) out += "<w:rPr>" + rpr + "</w:rPr>";
        std::string chunk;
        auto flush = [&] {
            if (!chunk.empty()) out += "<w:t xml:space=\"preserve\">" + escape(chunk) + "</w:t>";
            chunk.clear();
        };
        for (char c : t.text) {
            if (c == '\t') {
                flush();
                out += "<w:tab/>";
            } else if (c == '\n') {
                flush();
                out += "<w:br/>";
            } else if (c != '\r') {
                chunk += c;
            }
        }
        flush();
        return out + "</w:r>";
    }

    std::string picture_run(const PictureRun& pic) {
        const std::string* bytes = m_media.find(pic.picture);
        if (!bytes) return {};
        auto known = m_rel_ids.find(pic.picture);
        if (known == m_rel_ids.end()) {
            std::string part = package_media_name(pic.picture, static_cast<int>(m_part_names.size()) + 1);
            while (m_used_parts.contains(ascii_lower(part)))
                part = "image" + std::to_string(++m_generated) + "_" + part;
            m_used_parts.insert(ascii_lower(part));
            m_part_names.emplace_back(pic.picture, part);
            known = m_rel_ids.emplace(pic.picture, m_rels.add(kRelImage, "media/" + part)).first;
        }
        double w = pic.width, h = pic.height;
        if (w <= 0 || h <= 0) natural_size_points(*bytes, w, h);
        std::string cx = std::to_string(points_to_emu(w)), cy = std::to_string(points_to_emu(h));
        std::string id = std::to_string(++m_drawing_id);
        std::string name = escape(pic.picture);
        return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
               "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + id + "\" name=\"Picture " + id +
               "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
               "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"" + name +
               "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + known->second +
               "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
               "<a:ext cx=\"" + cx + "\" cy=\"" + cy +
               "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
               "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    }

    std::string table(const Table& t) {
        std::size_t columns = t.col_widths.size();
        for (const auto& row : t.rows) columns = std::max(columns, row.size());
        if (columns == 0) columns = 1;
        double text_width = m_doc.page.width - m_doc.page.margin_left - m_doc.page.margin_right;
        std::vector<double> widths = t.col_widths;
        double fallback = std::max(36.0, text_width / static_cast<double>(columns));
        widths.resize(columns, fallback);
        for (double& w : widths)
            if (w <= 0) w = fallback;

        std::string out =
            "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
            "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
            "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
            "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
            "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
            "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
            "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
            "</w:tblBorders><w:tblLook w:val=\"04A0\"/></w:tblPr><w:tblGrid>";
        for (double w : widths) out += "<w:gridCol w:w=\"" + twips(w) + "\"/>";
        out += "</w:tblGrid>";
        for (const auto& row : t.rows) {
            out += "<w:tr>";
            for (std::size_t c = 0; c < row.size(); ++c) {
                out += "<w:tc><w:tcPr><w:tcW w:w=\"" + twips(widths[c]) + "\" w:type=\"dxa\"/></w:tcPr>";
                // Every table cell must end with a paragraph.
                if (row[c].blocks.empty()) out += "<w:p/>";
                for (const CellBlock& b : row[c].blocks) {
                    if (const auto* p = std::get_if<Paragraph>(&b)) out += paragraph(*p);
                    else out += std::get<OpaqueBlock>(b).xml;
                }
                out += "</w:tc>";
            }
            // A row needs at least one cell to be valid.
            if (row.empty()) out += "<w:tc><w:tcPr><w:tcW w:w=\"" + twips(widths[0]) + "\" w:type=\"dxa\"/></w:tcPr><w:p/></w:tc>";
            out += "</w:tr>";
        }
        return out + "</w:tbl>";
    }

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
                   "\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"" + std::to_string(kSizes[level - 1]) +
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
    RelationshipsWriter m_rels;
    std::map<std::string, std::string> m_rel_ids;                   // media name -> relationship id
    std::vector<std::pair<std::string, std::string>> m_part_names;  // media name -> part file name
    std::set<std::string> m_used_parts;
    int m_drawing_id = 0;
    int m_generated = 0;
};

}  // namespace

Result<WordDocument> read_docx(const Package& package, const std::string& main_part, Media& media) {
    auto xml = package.xml(main_part);
    if (!xml) return fail(xml.error());
    auto rels = package.relationships(main_part);
    if (!rels) return fail(rels.error());

    std::map<std::string, std::string> style_names;
    for (const auto& [id, rel] : *rels) {
        if (rel.external || !type_is(rel, "styles")) continue;
        auto styles = package.xml(rel.target);
        if (!styles) continue;  // without styles every paragraph is simply Normal
        for (pugi::xml_node s : (*styles)->document_element().children())
            if (is(s, "style")) style_names[std::string(attr(s, "styleId"))] = std::string(attr(child(s, "name"), "val"));
    }

    pugi::xml_node body = child((*xml)->document_element(), "body");
    if (!body) return fail("the document part '" + main_part + "' has no body");

    WordDocument doc;
    DocxReader reader(package, std::move(*rels), media, std::move(style_names));
    reader.read_blocks(body, doc.body, 0);

    pugi::xml_node sect = child(body, "sectPr");
    double v = 0;
    if (pugi::xml_node size = child(sect, "pgSz")) {
        if (parse_number(attr(size, "w"), v) && v > 0) doc.page.width = round_points(v / kTwipsPerPoint);
        if (parse_number(attr(size, "h"), v) && v > 0) doc.page.height = round_points(v / kTwipsPerPoint);
    }
    if (pugi::xml_node margin = child(sect, "pgMar")) {
        if (parse_number(attr(margin, "top"), v)) doc.page.margin_top = round_points(std::fabs(v) / kTwipsPerPoint);
        if (parse_number(attr(margin, "right"), v)) doc.page.margin_right = round_points(v / kTwipsPerPoint);
        if (parse_number(attr(margin, "bottom"), v)) doc.page.margin_bottom = round_points(std::fabs(v) / kTwipsPerPoint);
        if (parse_number(attr(margin, "left"), v)) doc.page.margin_left = round_points(v / kTwipsPerPoint);
    }
    if (doc.body.empty()) doc.body.emplace_back(Paragraph{});
    return doc;
}

Result<std::string> write_docx(const WordDocument& doc, const Media& media, const ooxml::SourcePackage* source) {
    (void)source;
    return DocxWriter(doc, media).write();
}

}  // namespace x2t
