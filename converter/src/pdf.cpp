/*
 * Renders a document model, in its word, cell or slide form, into PDF bytes held in memory, using
 * cairo for pages and drawing, pango for text layout and fontconfig for an extra font folder.
 * write_pdf checks the pixel cost of every referenced picture, opens one Canvas over a string, and
 * hands it to WordRenderer, render_cells or render_slides. Canvas owns the PDF surface and the
 * text machinery, and each renderer calls begin_page before drawing on a page. The word renderer
 * keeps a running y position, footnotes reserved at the page foot and endnotes queued for the end.
 * Canvas::finish must run before the string holds a complete file.
 */
#include "pdf.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "docx_styles.h"
#include "read_limits.h"

namespace x2t {
namespace {

// The family used when neither the paragraph format nor a slide's inherited base names a font.
constexpr const char* kDefaultFamily = "Carlito";
// Point size of word paragraphs whose style is not a title or heading, and of every spreadsheet
// cell.
constexpr double kDefaultSize = 11;
// Slide text without a size of its own, as the slide editor shows it.
constexpr double kSlideTextSize = 18;
// Size for slide paragraphs whose style is "Title" when their base carries no size.
constexpr double kSlideTitleSize = 36;
// Used only as the space left under a word table.
constexpr double kParagraphGap = 4;
// Inset on each side of a word table cell; cell text is laid out 2 * 4 = 8 pt narrower than its
// column.
constexpr double kCellPadding = 4;

// Deleters that let std::unique_ptr release each cairo, pango or GLib object through its own free
// call.
struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct AttrListUnref {
    void operator()(PangoAttrList* l) const { pango_attr_list_unref(l); }
};
struct IterFree {
    void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

// cairo's write callback: every chunk of PDF output is appended to the std::string passed as
// closure, so the whole file builds up in memory. It never reports an error.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Read position over an image's bytes for cairo's PNG stream reader; `at` only grows and never
// passes the end of `bytes`.
struct ReadCursor {
    std::string_view bytes;
    std::size_t at = 0;
};
// Hands cairo exactly `length` bytes or fails with a read error when fewer remain. The check
// subtracts `at` from the size, which cannot underflow because `at` only advances after a full
// copy. A failed read leaves an error surface, which draw_picture turns into a grey frame.
cairo_status_t read_from_string(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->bytes.size() - cursor->at < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(cursor->bytes.data() + cursor->at, length, data);
    cursor->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Text settings a paragraph starts from before its runs are applied. Brace initialisers fill size,
// bold and space_before in that order; family falls back to the default family, and empty color or
// align mean none.
struct StyleDefaults {
    double size;
    bool bold;
    double space_before;
    std::string family = kDefaultFamily;
    std::string color;
    std::string align;
};
// Maps word style names to size and weight. For example "Heading2" gives 14 pt bold and any
// unknown or empty style gives 11 pt regular. Names are compared exactly, so "heading1" gets the
// default.
StyleDefaults style_defaults(const std::string& style) {
    if (style == "Title") return {28, false, 0};
    if (style == "Heading1") return {16, true, 12};
    if (style == "Heading2") return {14, true, 10};
    if (style == "Heading3") return {13, true, 8};
    if (style == "Heading4") return {12, true, 6};
    if (style == "Heading5" || style == "Heading6") return {11, true, 6};
    return {kDefaultSize, false, 0};
}

// Slide text: 18 pt unless the paragraph carries what it inherits from its placeholder, layout
// and master ("base"); the slide editor shows the same sizes.
StyleDefaults slide_style_defaults(const Paragraph& p) {
    // Start from 36 pt for a "Title" paragraph and 18 pt otherwise, then let each valid member of
    // the base override. A size must be a positive number, a font a non-empty string and a colour
    // exactly six characters. Any other value is ignored.
    StyleDefaults d{p.style == "Title" ? kSlideTitleSize : kSlideTextSize, false, 0};
    auto base = p.extra.find("base");
    if (base == p.extra.end() || !base->is_object()) return d;
    if (auto v = base->find("size"); v != base->end() && v->is_number() && v->get<double>() > 0) d.size = v->get<double>();
    if (auto v = base->find("bold"); v != base->end() && v->is_boolean()) d.bold = v->get<bool>();
    if (auto v = base->find("font"); v != base->end() && v->is_string() && !v->get<std::string>().empty())
        d.family = v->get<std::string>();
    if (auto v = base->find("color"); v != base->end() && v->is_string() && v->get<std::string>().size() == 6)
        d.color = v->get<std::string>();
    if (auto v = base->find("align"); v != base->end() && v->is_string()) d.align = v->get<std::string>();
    return d;
}

// Reads the two hex digits of channel `index` (0 red, 1 green, 2 blue) and widens them to the
// 16-bit range pango uses by multiplying by 257. For example "80" becomes 128 * 257 = 32896 and
// "FF" becomes 65535. The string must have a hex pair at that position.
guint16 color_channel(const std::string& hex, int index) {
    return static_cast<guint16>(std::stoi(hex.substr(static_cast<std::size_t>(index) * 2, 2), nullptr, 16) * 257);
}

// The colour of a highlight by its name in the word format; "" for none.
std::string highlight_colour(const std::string& name) {
    // Built once on first use. Lookup is case-sensitive, so only these exact names give a colour.
    static const std::map<std::string, std::string> kColours = {
        {"yellow", "FFFF00"}, {"green", "00FF00"}, {"cyan", "00FFFF"}, {"magenta", "FF00FF"}, {"blue", "0000FF"},
        {"red", "FF0000"}, {"darkBlue", "000080"}, {"darkCyan", "008080"}, {"darkGreen", "008000"},
        {"darkMagenta", "800080"}, {"darkRed", "800000"}, {"darkYellow", "808000"}, {"darkGray", "808080"},
        {"lightGray", "C0C0C0"}, {"black", "000000"}, {"white", "FFFFFF"}};
    auto it = kColours.find(name);
    return it == kColours.end() ? std::string() : it->second;
}

// One page-producing canvas: the PDF surface, its context and a pango context at 72 dpi so
// that font sizes are in points like every other length.
class Canvas {
public:
    // Members are created in declaration order: surface, then context on it, then pango context on
    // that. The stream writes into `out`, which must outlive the canvas. The initial size only
    // matters until begin_page sets each page's own size.
    Canvas(std::string& out, double width, double height)
        : m_surface(cairo_pdf_surface_create_for_stream(append_to_string, &out, width, height)),
          m_cr(cairo_create(m_surface.get())), m_pango(pango_cairo_create_context(m_cr.get())) {
        // At 72 dpi one point of font size equals one unit of the PDF's coordinate space, so text
        // sizes and page lengths share one scale.
        pango_cairo_context_set_resolution(m_pango.get(), 72);
        cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_CREATOR, "x2t");
    }

    cairo_t* cr() const { return m_cr.get(); }

    // Opening a page first emits any page still open. The size is set before anything is drawn,
    // because a cairo PDF page takes the size in force when its drawing starts. Every renderer
    // calls this before its first drawing.
    void begin_page(double width, double height) {
        if (m_page_open) end_page();
        cairo_pdf_surface_set_size(m_surface.get(), width, height);
        m_page_open = true;
    }
    // Does nothing when no page is open, so finish and begin_page can both call it without
    // producing blank pages.
    void end_page() {
        if (!m_page_open) return;
        cairo_show_page(m_cr.get());
        m_page_open = false;
    }

    // Finishing the surface makes cairo write the rest of the file through the stream callback.
    // Only after this does the output string hold a complete PDF. Any error the surface recorded
    // while drawing is reported here.
    Result<void> finish() {
        end_page();
        cairo_surface_finish(m_surface.get());
        cairo_status_t status = cairo_surface_status(m_surface.get());
        if (status != CAIRO_STATUS_SUCCESS) return fail(std::string("PDF rendering failed: ") + cairo_status_to_string(status));
        return {};
    }

    // Widths under 1 pt are raised to 1, so a zero or negative box still gives a valid wrapping
    // width. WORD_CHAR wraps at word boundaries and breaks inside a word only when the word alone
    // is too long for a line.
    LayoutPtr new_layout(double width) const {
        LayoutPtr layout(pango_layout_new(m_pango.get()));
        pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        return layout;
    }

    // A layout for text runs of one paragraph (pictures are drawn separately).
    LayoutPtr paragraph_layout(const Paragraph& p, const std::vector<const TextRun*>& runs, double width,
                               const docx_styles::ParagraphFormat* format = nullptr) const {
        // Without resolved formatting, the word style name chooses the size and weight.
        return paragraph_layout(p, runs, width, style_defaults(p.style), format);
    }
    // A word paragraph passes its resolved formatting: its text formatting, alignment, indents, line
    // spacing and list marker; the layout then starts at the paragraph's hanging edge.
    LayoutPtr paragraph_layout(const Paragraph& p, const std::vector<const TextRun*>& runs, double width,
                               const StyleDefaults& defaults, const docx_styles::ParagraphFormat* format = nullptr) const {
        LayoutPtr layout = new_layout(width);
        std::unique_ptr<PangoFontDescription, FontDescriptionFree> font(pango_font_description_new());
        // Paragraph-wide font comes from the resolved format when it has one (its font when
        // non-empty), otherwise from the defaults. Runs can still override family, size and weight
        // over their own byte ranges.
        pango_font_description_set_family(font.get(), format && !format->font.empty() ? format->font.c_str() : defaults.family.c_str());
        pango_font_description_set_size(font.get(), static_cast<int>((format ? format->size : defaults.size) * PANGO_SCALE));
        if (format ? format->bold : defaults.bold) pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
        if (format && format->italic) pango_font_description_set_style(font.get(), PANGO_STYLE_ITALIC);
        pango_layout_set_font_description(layout.get(), font.get());
        Align align = p.align;
        // Resolved word formatting always decides the alignment, with unknown values becoming
        // left. Otherwise a paragraph already marked left may take its inherited alignment, while
        // one marked center, right or justify keeps its own. For example, a slide paragraph marked
        // left whose base says "center" is centred.
        std::string_view wanted = format ? std::string_view(format->align) : align == Align::Left ? std::string_view(defaults.align) : std::string_view();
        if (!wanted.empty() || format)
            align = wanted == "center" ? Align::Center : wanted == "right" ? Align::Right
                    : wanted == "justify" ? Align::Justify : Align::Left;
        // Justify leaves pango's alignment at its left default and only turns on justification.
        switch (align) {
            case Align::Center: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER); break;
            case Align::Right: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT); break;
            case Align::Justify: pango_layout_set_justify(layout.get(), TRUE); break;
            case Align::Left: break;
        }
        // The layout text grows by concatenation: an optional list marker first, then every run.
        // Attribute ranges are byte offsets into it.
        std::string text;
        std::unique_ptr<PangoAttrList, AttrListUnref> attrs(pango_attr_list_new());
        if (format) {
            // A negative first_line gives a hanging indent: the first line starts at the layout's
            // left edge and later lines start |first_line| points in.
            pango_layout_set_indent(layout.get(), static_cast<int>(format->first_line * PANGO_SCALE));
            // A positive value is passed to pango as the line spacing factor; zero or less keeps
            // pango's own spacing.
            if (format->line > 0) pango_layout_set_line_spacing(layout.get(), static_cast<float>(format->line));
            if (!format->marker.empty()) {
                // The marker stands in the hanging indent; a tab takes the text to the indent.
                double hanging = std::max(0.0, -format->first_line);
                // With a hanging indent of, say, 18 pt, the text becomes marker + tab and a single
                // left tab stop at 18 pt takes the first line's text to where the wrapped lines
                // start. Without a hanging indent, a space separates marker and text.
                text = format->marker + (hanging > 0 ? "\t" : " ");
                if (hanging > 0) {
                    PangoTabArray* tabs = pango_tab_array_new_with_positions(1, FALSE, PANGO_TAB_LEFT, static_cast<int>(hanging * PANGO_SCALE));
                    pango_layout_set_tabs(layout.get(), tabs);
                    pango_tab_array_free(tabs);
                }
            }
            // Paragraph-wide underline, strike and colour cover the marker too, from byte 0 to the
            // end of the text.
            auto whole = [&](PangoAttribute* a) {
                a->start_index = 0;
                a->end_index = PANGO_ATTR_INDEX_TO_TEXT_END;
                pango_attr_list_insert(attrs.get(), a);
            };
            if (format->underline) whole(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (format->strike) whole(pango_attr_strikethrough_new(TRUE));
            if (format->color.size() == 6)
                whole(pango_attr_foreground_new(color_channel(format->color, 0), color_channel(format->color, 1),
                                                color_channel(format->color, 2)));
        }
        // Each run's attributes span exactly the bytes its text added. For example, after a 2-byte
        // marker and tab, a run "abc" covers bytes 2 to 5.
        for (const TextRun* run : runs) {
            auto start = static_cast<guint>(text.size());
            text += run->text;
            auto end = static_cast<guint>(text.size());
            auto add = [&](PangoAttribute* a) {
                a->start_index = start;
                a->end_index = end;
                pango_attr_list_insert(attrs.get(), a);
            };
            if (!run->font.empty()) add(pango_attr_family_new(run->font.c_str()));
            // A slide's inherited colour is given only to runs without a six-character colour of
            // their own.
            if (run->color.size() != 6 && defaults.color.size() == 6)
                add(pango_attr_foreground_new(color_channel(defaults.color, 0), color_channel(defaults.color, 1),
                                              color_channel(defaults.color, 2)));
            if (run->size > 0) add(pango_attr_size_new(static_cast<int>(run->size * PANGO_SCALE)));
            if (run->bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
            if (run->italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
            if (run->underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (run->strike) add(pango_attr_strikethrough_new(TRUE));
            if (run->color.size() == 6)
                add(pango_attr_foreground_new(color_channel(run->color, 0), color_channel(run->color, 1),
                                              color_channel(run->color, 2)));
            // A note's number stands raised.
            if (run->extra.is_object() && run->extra.contains("raised")) add(pango_attr_rise_new(4 * PANGO_SCALE));
            // An empty or unknown highlight name maps to "" and adds no background.
            if (std::string h = highlight_colour(carried_text(run->extra, "highlight")); !h.empty())
                add(pango_attr_background_new(color_channel(h, 0), color_channel(h, 1), color_channel(h, 2)));
        }
        // Pango wants valid UTF-8; the model's texts are, but guard against damaged input anyway.
        if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
            // The repaired text can differ in length from the original, so the run attributes,
            // whose byte offsets were taken before repair, are not attached to this layout.
            gchar* fixed = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
            text = fixed;
            g_free(fixed);
            pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
            return layout;
        }
        pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
        pango_layout_set_attributes(layout.get(), attrs.get());
        return layout;
    }

    // Draws the layout with its top-left corner at (x, y) in the current cairo source colour,
    // except where run colour attributes set their own.
    void show_layout(PangoLayout* layout, double x, double y) const {
        cairo_move_to(m_cr.get(), x, y);
        pango_cairo_show_layout(m_cr.get(), layout);
    }

private:
    // Declared in creation order so destruction runs the other way: the pango context, then the
    // cairo context, then the surface they were made from.
    SurfacePtr m_surface;
    std::unique_ptr<cairo_t, ContextDestroy> m_cr;
    std::unique_ptr<PangoContext, GObjectUnref> m_pango;
    // Tracks whether begin_page has started a page that end_page has not emitted yet.
    bool m_page_open = false;
};

// The layout's logical height in points, including every wrapped line; the width is read and
// discarded.
double layout_height(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
}

// Draws a picture scaled into the box; pictures cairo cannot decode become a grey frame.
void draw_picture(cairo_t* cr, const std::string* bytes, double x, double y, double w, double h) {
    // save/restore keeps the translate, scale and source set below from reaching later drawing.
    cairo_save(cr);
    SurfacePtr image;
    if (bytes) {
        // Only PNG and JPEG get an image surface; any other kind, a missing picture or a failed
        // decode ends in the grey frame.
        ImageKind kind = image_kind(*bytes);
        if (kind == ImageKind::Png) {
            ReadCursor cursor{*bytes, 0};
            image.reset(cairo_image_surface_create_from_png_stream(read_from_string, &cursor));
        } else if (kind == ImageKind::Jpeg) {
            // A JPEG needs a header-readable size within 1 to 30000 pixels on each side, or no
            // surface is made.
            if (auto size = image_size(*bytes); size && size->width > 0 && size->height > 0 &&
                                                size->width <= 30000 && size->height <= 30000) {
                // This RGB24 surface is never filled with decoded pixels. It gives the image its
                // pixel size, and the attached JPEG data is what the PDF backend embeds.
                image.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size->width, size->height));
                // The PDF keeps the JPEG stream as it is; the pixel surface only carries its size.
                // The surface owns the copy from here on and frees it through the callback.
                auto copy = std::make_unique<std::string>(*bytes);
                auto* data = reinterpret_cast<const unsigned char*>(copy->data());
                std::size_t length = copy->size();
                // cairo keeps the data pointer, so the bytes must live as long as the surface. The
                // released copy is deleted by the lambda when cairo drops the mime data.
                cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_JPEG, data, length,
                                            [](void* owned) { delete static_cast<std::string*>(owned); },
                                            copy.release());
            }
        }
    }
    if (image && cairo_surface_status(image.get()) == CAIRO_STATUS_SUCCESS) {
        int iw = cairo_image_surface_get_width(image.get()), ih = cairo_image_surface_get_height(image.get());
        // Scaling each axis on its own stretches the image to the box. For example, a 300x150
        // pixel image in a 150x75 box is scaled by 0.5 on both axes.
        if (iw > 0 && ih > 0 && w > 0 && h > 0) {
            cairo_translate(cr, x, y);
            cairo_scale(cr, w / iw, h / ih);
            cairo_set_source_surface(cr, image.get(), 0, 0);
            cairo_paint(cr);
        }
    } else {
        // Placeholder: a thin mid-grey outline of the box.
        cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        cairo_set_line_width(cr, 0.5);
        cairo_rectangle(cr, x, y, w, h);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Content the model keeps only as XML is shown by its visible text.
Paragraph opaque_paragraph(const Opaque& opaque) {
    // A paragraph with one text run carrying the opaque content's text and default formatting
    // otherwise.
    Paragraph p;
    p.runs.emplace_back(TextRun{.text = opaque.text});
    return p;
}

// ---- word ----

class WordRenderer {
public:
    // The page setup is copied so unusable sizes can be replaced. The four text edges are kept as
    // coordinates, not margin widths.
    WordRenderer(Canvas& canvas, const WordDocument& doc, const Media& media)
        : m_canvas(canvas), m_doc(doc), m_media(media), m_page(doc.page) {
        // A page under 72 pt in either direction falls back to the default PageSetup.
        if (m_page.width < 72 || m_page.height < 72) m_page = PageSetup{};
        // Each margin is clamped to between 0 and a third of the page. For example, on a 612 pt
        // wide page a 1000 pt right margin becomes 204, so m_right is 408.
        m_left = std::clamp(m_page.margin_left, 0.0, m_page.width / 3);
        m_right = m_page.width - std::clamp(m_page.margin_right, 0.0, m_page.width / 3);
        m_top = std::clamp(m_page.margin_top, 0.0, m_page.height / 3);
        m_bottom = m_page.height - std::clamp(m_page.margin_bottom, 0.0, m_page.height / 3);
    }

    void render() {
        // Opens the first page before any block is drawn. It also handles the empty-body case,
        // since nothing else would begin a page.
        new_page();
        for (const Block& block : m_doc.body) {
            if (const auto* p = std::get_if<Paragraph>(&block)) paragraph(*p, m_left, m_right - m_left);
            else if (const auto* t = std::get_if<Table>(&block)) table(*t);
            else paragraph(opaque_paragraph(std::get<OpaqueBlock>(block)), m_left, m_right - m_left);
        }
        // Draws the footnotes referenced on the last page onto that page before the endnotes add
        // anything.
        draw_footnotes();
        // Endnotes follow the text, after a short rule.
        if (m_endnotes.empty()) return;
        m_y += kNoteGap;
        // If even the rule would not fit above the bottom edge, the endnotes start on a fresh
        // page.
        if (m_y + kNoteGap > m_bottom) new_page();
        rule(m_y);
        m_y += kNoteGap;
        for (const auto& [note, label] : m_endnotes)
            for (const Paragraph& p : note_paragraphs(*note, label)) paragraph(p, m_left, m_right - m_left);
    }

private:
    // Space between the text and the note rule, and again between the rule and the first note.
    static constexpr double kNoteGap = 6;
    // Size of note text without a size of its own; reference marks inside notes are 0.7 of it, 6.3
    // pt.
    static constexpr double kNoteSize = 9;

    void new_page() {
        // Footnotes are drawn first because begin_page emits the current page, and they belong on
        // the page whose references reserved them.
        draw_footnotes();
        m_canvas.begin_page(m_page.width, m_page.height);
        m_y = m_top;
    }

    // A thin black rule from the left text edge, 144 pt long or the text width if narrower.
    void rule(double y) {
        cairo_t* cr = m_canvas.cr();
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 0.5);
        cairo_move_to(cr, m_left, y);
        cairo_line_to(cr, m_left + std::min(144.0, m_right - m_left), y);
        cairo_stroke(cr);
    }

    // A note's paragraphs as drawn: its number mark shows the label, text without a size of
    // its own is small.
    std::vector<Paragraph> note_paragraphs(const Carried& note, const std::string& label) const {
        std::vector<Paragraph> out;
        std::vector<CellBlock> blocks;
        try {
            // Notes without "blocks" give no paragraphs. Any exception from reading the blocks
            // also gives an empty list, so a damaged note simply draws nothing.
            if (note.contains("blocks")) blocks = blocks_from_json(note["blocks"]);
        } catch (const std::exception&) {
            return out;
        }
        for (CellBlock& b : blocks) {
            Paragraph p = std::holds_alternative<Paragraph>(b) ? std::get<Paragraph>(std::move(b)) : opaque_paragraph(std::get<OpaqueBlock>(b));
            for (Run& run : p.runs) {
                // The note's own reference mark, kept only as XML, is replaced by a raised text
                // run showing the label the reference in the body received.
                if (auto* o = std::get_if<OpaqueRun>(&run); o && (o->xml.find("footnoteRef/") != std::string::npos ||
                                                                o->xml.find("endnoteRef/") != std::string::npos)) {
                    TextRun mark{.text = label, .size = kNoteSize * 0.7};
                    set_carried(mark.extra, "raised", true);
                    run = std::move(mark);
                } else if (auto* t = std::get_if<TextRun>(&run); t && t->size <= 0) {
                    t->size = kNoteSize;
                }
            }
            out.push_back(std::move(p));
        }
        return out;
    }

    // The label of the next reference of a note's kind, numbered as the file says.
    std::string next_label(const std::string& kind) {
        // Per-kind numbering rules come from the document's "noteNumbering" member. Missing or
        // wrongly typed parts fall back to a start of 1 and "decimal".
        const Carried& rules = m_doc.extra.is_object() && m_doc.extra.contains("noteNumbering") ? m_doc.extra["noteNumbering"] : Carried();
        const Carried& rule = rules.is_object() && rules.contains(kind) ? rules[kind] : Carried();
        long long start = rule.is_object() && rule.contains("start") && rule["start"].is_number() ? rule["start"].get<long long>() : 1;
        std::string fmt = rule.is_object() && rule.contains("fmt") && rule["fmt"].is_string() ? rule["fmt"].get<std::string>() : "decimal";
        // The count for this kind is read and then incremented, so with start 1 the third footnote
        // gets number 3. Footnotes and endnotes are counted separately.
        return docx_styles::number_text(start + m_note_count[kind]++, fmt);
    }

    // A footnote referenced on this page: laid out now, its space taken from the page's foot.
    void reserve_footnote(const Carried& note, const std::string& label) {
        // Footnotes are laid out as soon as they are referenced, at the full text width, so their
        // height is known while the page is still being filled.
        double width = m_right - m_left, height = 0;
        std::vector<LayoutPtr> layouts;
        for (const Paragraph& p : note_paragraphs(note, label)) {
            std::vector<const TextRun*> runs;
            for (const Run& r : p.runs)
                if (const auto* t = std::get_if<TextRun>(&r)) runs.push_back(t);
            // No resolved format is passed, so note paragraphs use the style name's defaults, with
            // the sizes note_paragraphs gave their runs.
            layouts.push_back(m_canvas.paragraph_layout(p, runs, width));
            height += layout_height(layouts.back().get());
        }
        // The first footnote of a page also reserves room for the rule above the notes.
        if (m_footnotes.empty()) height += kNoteGap;
        // The body's bottom edge moves up by the notes' height but stays at least 36 pt below the
        // top. For example, a 22 pt first note under a 720 pt bottom edge moves it to 720 - 28 =
        // 692.
        m_bottom = std::max(m_top + 36, m_bottom - height);
        for (LayoutPtr& l : layouts) m_footnotes.push_back(std::move(l));
    }

    void draw_footnotes() {
        if (m_footnotes.empty()) return;
        // Notes start one gap below the reduced bottom edge, with the rule halfway into that gap.
        double y = m_bottom + kNoteGap;
        rule(y - kNoteGap / 2);
        for (const LayoutPtr& layout : m_footnotes) {
            m_canvas.show_layout(layout.get(), m_left, y);
            y += layout_height(layout.get());
        }
        m_footnotes.clear();
        // Restores the full bottom edge for the next page, since the reservations belonged to this
        // page.
        m_bottom = m_page.height - std::clamp(m_page.margin_bottom, 0.0, m_page.height / 3);
    }

    void paragraph(const Paragraph& p, double x, double width) {
        // The formatting the editor shows: the same styles, spacing, indents and list markers.
        docx_styles::ParagraphFormat format = m_formats.next(p);
        // A page break before the paragraph, or space before it, applies only when something
        // already stands on the page, so a paragraph at the top starts flush.
        if (format.page_break_before && m_y > m_top + 0.01) new_page();
        if (m_y > m_top + 0.01) m_y += format.before;
        // With left 36 and first_line -18, the hanging indent is 18. The layout then starts 18 pt
        // in, where the marker stands, and is 18 pt plus the right indent narrower than the
        // column, but never under 12 pt.
        double hanging = std::max(0.0, -format.first_line);
        double text_x = x + std::max(0.0, format.left - hanging);
        double text_width = std::max(12.0, width - std::max(0.0, format.left - hanging) - std::max(0.0, format.right));
        std::vector<const TextRun*> runs;
        std::deque<TextRun> stand_ins;  // the visible text of opaque inlines, flowing with the runs
        bool drew = false;
        auto flush_text = [&] {
            // Pending runs are laid out and flowed as one layout. An empty call is skipped once
            // something was drawn, but still runs for an empty paragraph so it takes one line's
            // height.
            if (runs.empty() && drew) return;
            LayoutPtr layout = m_canvas.paragraph_layout(p, runs, text_width, &format);
            // Cleared after the first layout, so text continuing after a picture or page break
            // carries no second marker.
            format.marker.clear();  // only the paragraph's first line has it
            flow_layout(layout.get(), text_x);
            runs.clear();
            drew = true;
        };
        for (const Run& run : p.runs) {
            if (const auto* t = std::get_if<TextRun>(&run)) {
                runs.push_back(t);
                continue;
            }
            // A page break inside a paragraph ends the text so far, on the old page, before the
            // new page starts.
            if (const auto* opaque = std::get_if<OpaqueRun>(&run); opaque && is_page_break(*opaque)) {
                flush_text();
                new_page();
                continue;
            }
            if (const auto* opaque = std::get_if<OpaqueRun>(&run)) {
                const Carried* note = opaque->extra.is_object() && opaque->extra.contains("note") ? &opaque->extra["note"] : nullptr;
                std::string kind = note ? carried_text(*note, "kind") : "";
                if (kind == "footnote" || kind == "endnote") {
                    // The reference shows the note's number, raised; the note goes to the page's foot
                    // or after the text.
                    std::string label = next_label(kind);
                    // The reference mark is 0.7 of the paragraph's size but at least 6 pt; an 11
                    // pt paragraph gets 7.7 pt.
                    TextRun mark{.text = label, .size = std::max(6.0, format.size * 0.7)};
                    set_carried(mark.extra, "raised", true);
                    runs.push_back(&stand_ins.emplace_back(std::move(mark)));
                    // A footnote takes its space at once on the page being filled. An endnote
                    // keeps a pointer into the run's data and its label until render draws it
                    // after the body.
                    if (kind == "footnote") reserve_footnote(*note, label);
                    else m_endnotes.emplace_back(note, label);
                    continue;
                }
                // Any other opaque inline flows as its plain visible text among the runs.
                runs.push_back(&stand_ins.emplace_back(TextRun{.text = opaque->text}));
                continue;
            }
            // Pictures and other non-text runs end the current line of text. Only pictures are
            // drawn, and either way the paragraph counts as having drawn something.
            if (!runs.empty()) flush_text();
            if (const auto* pic = std::get_if<PictureRun>(&run)) picture(*pic, x, width);
            drew = true;
        }
        if (!runs.empty() || !drew) flush_text();
        m_y += format.after;
    }

    static bool is_page_break(const OpaqueRun& o) {
        // Looks for a break element and then for a page type anywhere after it in the run's XML.
        std::size_t br = o.xml.find(":br ");
        return br != std::string::npos && o.xml.find("w:type=\"page\"", br) != std::string::npos;
    }

    // Places a layout line by line, moving to a new page where a line does not fit.
    void flow_layout(PangoLayout* layout, double x) {
        std::unique_ptr<PangoLayoutIter, IterFree> iter(pango_layout_get_iter(layout));
        // The layout is placed line by line. page_start is where the layout's y of `offset` sits
        // on the current page, so a line at layout y `top` lands at page_start + top - offset.
        double offset = 0;  // layout y that sits at m_y on the current page
        double page_start = m_y;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
            double top = static_cast<double>(logical.y) / PANGO_SCALE;
            double bottom = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
            // A line moves to a new page only when its bottom passes the bottom edge and its top
            // is not already at the page top. A line taller than the page is therefore drawn once
            // instead of moving forever. For example, a line from 30 to 45 with page_start 700 and
            // bottom 740 moves. It then sits at the top with offset 30.
            if (page_start + (bottom - offset) > m_bottom && page_start + (top - offset) > m_top + 0.01) {
                new_page();
                page_start = m_y;
                offset = top;
            }
            double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter.get())) / PANGO_SCALE;
            // cairo places a layout line by its baseline origin. logical.x carries the line's
            // alignment and indent within the layout.
            cairo_move_to(m_canvas.cr(), x + static_cast<double>(logical.x) / PANGO_SCALE,
                          page_start + baseline - offset);
            pango_cairo_show_layout_line(m_canvas.cr(), pango_layout_iter_get_line_readonly(iter.get()));
            // m_y always ends at the bottom of the last placed line, so the next block starts
            // right under it.
            m_y = page_start + bottom - offset;
        } while (pango_layout_iter_next_line(iter.get()));
    }

    void picture(const PictureRun& pic, double x, double width) {
        const std::string* bytes = m_media.find(pic.picture);
        double w = pic.width, h = pic.height;
        // A picture without a usable size takes its natural size from the image data, and failing
        // that 72 x 72 pt.
        if ((w <= 0 || h <= 0) && bytes) natural_size_points(*bytes, w, h);
        if (w <= 0 || h <= 0) w = h = 72;
        // Pictures only shrink, to fit the column width and the page's text height. For example,
        // 600 x 300 in a 468 pt column is scaled by 0.78 to 468 x 234.
        double scale = std::min({1.0, width / w, (m_bottom - m_top) / h});
        w *= scale;
        h *= scale;
        // A picture that does not fit moves to the next page unless the page has nothing on it
        // yet. Pictures stand at the column's left edge.
        if (m_y + h > m_bottom && m_y > m_top) new_page();
        double left = x;
        draw_picture(m_canvas.cr(), bytes, left, m_y, w, h);
        m_y += h;
    }

    void table(const Table& t) {
        // The column count is the larger of the declared widths and the longest row, so ragged
        // rows still get a full grid.
        std::size_t columns = t.col_widths.size();
        for (const auto& row : t.rows) columns = std::max(columns, row.size());
        if (columns == 0) return;
        double available = m_right - m_left;
        std::vector<double> widths = t.col_widths;
        widths.resize(columns, available / static_cast<double>(columns));
        double total = 0;
        // Missing or non-positive widths get an even share, and the total only shrinks, in
        // proportion. For example, 3 columns in 468 pt with widths {200, 0} become {200, 156,
        // 156}. Their total of 512 is then scaled by 468/512.
        for (double& w : widths) total += (w = w > 0 ? w : available / static_cast<double>(columns));
        if (total > available)
            for (double& w : widths) w *= available / total;
        cairo_t* cr = m_canvas.cr();
        for (const auto& row : t.rows) {
            // Each cell's paragraphs are laid out first so the row's height, the tallest cell plus
            // padding, is known before anything is drawn.
            std::vector<std::vector<LayoutPtr>> cells;
            double height = 0;
            for (std::size_t c = 0; c < row.size(); ++c) {
                std::vector<LayoutPtr> layouts;
                double h = 0;
                for (const CellBlock& block : row[c].blocks) {
                    const auto* para = std::get_if<Paragraph>(&block);
                    // An opaque block is turned into a temporary paragraph that lives through this
                    // iteration. Its runs are only used before the layout is made.
                    const Paragraph& p = para ? *para : opaque_paragraph(std::get<OpaqueBlock>(block));
                    std::vector<const TextRun*> runs;
                    for (const Run& r : p.runs)
                        if (const auto* tr = std::get_if<TextRun>(&r)) runs.push_back(tr);
                    docx_styles::ParagraphFormat format = m_formats.next(p);
                    // Cell paragraphs drop list markers and first-line indents, and their spacing
                    // before and after is not applied.
                    format.marker.clear();
                    format.first_line = 0;
                    layouts.push_back(m_canvas.paragraph_layout(p, runs, widths[c] - 2 * kCellPadding, &format));
                    h += layout_height(layouts.back().get());
                }
                height = std::max(height, h);
                cells.push_back(std::move(layouts));
            }
            height += 2 * kCellPadding;
            // A row is never split. It moves whole to a new page if it does not fit and the page
            // already has content.
            if (m_y + height > m_bottom && m_y > m_top + 0.01) new_page();
            double x = m_left;
            // Every column of the grid gets a black frame, even past the last cell of a short row.
            for (std::size_t c = 0; c < columns; ++c) {
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_set_line_width(cr, 0.5);
                cairo_rectangle(cr, x, m_y, widths[c], height);
                cairo_stroke(cr);
                if (c < cells.size()) {
                    double y = m_y + kCellPadding;
                    for (const LayoutPtr& layout : cells[c]) {
                        m_canvas.show_layout(layout.get(), x + kCellPadding, y);
                        y += layout_height(layout.get());
                    }
                }
                x += widths[c];
            }
            m_y += height;
        }
        m_y += kParagraphGap;
    }

    Canvas& m_canvas;
    const WordDocument& m_doc;
    docx_styles::FormatResolver m_formats{m_doc.extra};
    const Media& m_media;
    PageSetup m_page;
    double m_left, m_right, m_top, m_bottom, m_y = 0;
    std::map<std::string, long long> m_note_count;                    // references drawn, by note kind
    std::vector<LayoutPtr> m_footnotes;                               // the footnotes of the current page
    std::vector<std::pair<const Carried*, std::string>> m_endnotes;  // the endnotes, with their labels
};

// ---- cell ----

void render_cells(Canvas& canvas, const CellDocument& doc) {
    // One fixed portrait page size, margin and row height for every sheet; column widths come from
    // the sheet.
    constexpr double kPageWidth = 595.3, kPageHeight = 841.9, kMargin = 36, kRowHeight = 18;
    bool any_page = false;
    cairo_t* cr = canvas.cr();
    for (const Sheet& sheet : doc.sheets) {
        int rows = 0, cols = 0;
        // The used range reaches from cell 0,0 to the highest row and column any cell has. A sheet
        // without cells makes no page.
        for (const SheetCell& c : sheet.cells) rows = std::max(rows, c.row + 1), cols = std::max(cols, c.col + 1);
        if (rows == 0) continue;
        auto width_of = [&](int col) {
            auto it = sheet.col_widths.find(col);
            double w = it == sheet.col_widths.end() ? kDefaultColumnWidth : it->second;
            // Each column is kept between 4 pt and the printable width, so every column fits on a
            // page by itself.
            return std::clamp(w, 4.0, kPageWidth - 2 * kMargin);
        };
        // Column groups that fit across a page, then row groups that fit down a page.
        std::vector<std::pair<int, int>> column_groups;
        for (int start = 0; start < cols;) {
            double w = 0;
            int end = start;
            while (end < cols && (end == start || w + width_of(end) <= kPageWidth - 2 * kMargin)) w += width_of(end++);
            column_groups.emplace_back(start, end);
            start = end;
        }
        // (841.9 - 72) / 18 truncates to 42 rows per page.
        int rows_per_page = static_cast<int>((kPageHeight - 2 * kMargin) / kRowHeight);
        std::size_t first_cell = 0;
        // Pages go across all column groups of one band of rows before moving down to the next
        // band.
        for (int row_start = 0; row_start < rows; row_start += rows_per_page) {
            int row_end = std::min(rows, row_start + rows_per_page);
            while (first_cell < sheet.cells.size() && sheet.cells[first_cell].row < row_start) ++first_cell;
            for (auto [col_start, col_end] : column_groups) {
                canvas.begin_page(kPageWidth, kPageHeight);
                any_page = true;
                std::vector<double> xs{kMargin};
                for (int c = col_start; c < col_end; ++c) xs.push_back(xs.back() + width_of(c));
                cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
                cairo_set_line_width(cr, 0.3);
                // Light grey grid: one horizontal line per row boundary and one vertical line per
                // column boundary, stroked together below.
                for (int r = row_start; r <= row_end; ++r) {
                    double y = kMargin + (r - row_start) * kRowHeight;
                    cairo_move_to(cr, xs.front(), y);
                    cairo_line_to(cr, xs.back(), y);
                }
                for (double x : xs) {
                    cairo_move_to(cr, x, kMargin);
                    cairo_line_to(cr, x, kMargin + (row_end - row_start) * kRowHeight);
                }
                cairo_stroke(cr);
                for (std::size_t i = first_cell; i < sheet.cells.size() && sheet.cells[i].row < row_end; ++i) {
                    const SheetCell& cell = sheet.cells[i];
                    if (cell.col < col_start || cell.col >= col_end) continue;
                    // A cell without a cached value shows its formula text after "=".
                    std::string text = cell.value ? *cell.value : "=" + cell.formula;
                    Paragraph p;
                    // Number cells are right-aligned, everything else left-aligned.
                    p.align = cell.type == CellType::Number ? Align::Right : Align::Left;
                    TextRun run{.text = text};
                    double x = xs[static_cast<std::size_t>(cell.col - col_start)];
                    double w = width_of(cell.col);
                    // Laid out 4 pt narrower than the column and drawn 2 pt in, leaving a 2 pt gap
                    // on each side.
                    LayoutPtr layout = canvas.paragraph_layout(p, {&run}, w - 4);
                    // Long texts wrap below the row and are cut by the cell's clip, like a grid shows them.
                    double y = kMargin + (cell.row - row_start) * kRowHeight;
                    cairo_save(cr);
                    cairo_rectangle(cr, x, y, w, kRowHeight);
                    cairo_clip(cr);
                    cairo_set_source_rgb(cr, 0, 0, 0);
                    // A text shorter than the row is centred vertically, so a 14 pt layout sits 2
                    // pt down. A taller one starts at the row's top and is cut by the clip.
                    canvas.show_layout(layout.get(), x + 2, y + (kRowHeight - std::min(kRowHeight, layout_height(layout.get()))) / 2);
                    cairo_restore(cr);
                }
            }
        }
    }
    // An empty workbook still gets one blank page, so the PDF is never without pages.
    if (!any_page) canvas.begin_page(kPageWidth, kPageHeight);
}

// ---- slide ----

std::string member_text(const Carried& extra, const char* name) {
    // The named member when it is a string, otherwise "".
    auto it = extra.find(name);
    return it != extra.end() && it->is_string() ? it->get<std::string>() : "";
}

void set_hex_source(cairo_t* cr, const std::string& hex) {
    // Each 16-bit channel divided by 65535 gives the byte over 255. For example, "FF8000" becomes
    // 1, 0.502, 0.
    cairo_set_source_rgb(cr, color_channel(hex, 0) / 65535.0, color_channel(hex, 1) / 65535.0, color_channel(hex, 2) / 65535.0);
}

// Exactly six hexadecimal digits in either case.
bool is_hex_color(const std::string& v) {
    return v.size() == 6 && v.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// The outline of a preset geometry in a w x h box at the origin (the slide editor draws the same).
void preset_path(cairo_t* cr, const std::string& geometry, double w, double h) {
    auto poly = [&](std::initializer_list<std::pair<double, double>> points) {
        bool first = true;
        // The comma operator resets `first` after every point, so only the first point starts the
        // path and the rest draw lines to it.
        for (auto [x, y] : points) first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y), first = false;
        cairo_close_path(cr);
    };
    // Half the shorter side is the arrowhead's length. For a 100 x 40 right arrow the shaft runs
    // from y 10 to 30 up to x 80 and the tip is at 100, 20.
    double m = std::min(w, h) / 2;
    if (geometry == "roundRect") {
        // Corner radius is about a sixth of the shorter side; the four arcs run clockwise from the
        // top-right corner.
        double r = std::min(w, h) * 0.1667;
        cairo_new_sub_path(cr);
        cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
        cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
        cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    } else if (geometry == "ellipse") {
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        // A unit circle scaled to the half-axes. The 0.01 floor keeps the matrix invertible for a
        // zero-width or zero-height box, which cairo would otherwise reject.
        cairo_scale(cr, std::max(w, 0.01) / 2, std::max(h, 0.01) / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // Restoring the matrix keeps the ellipse already added to the path, since cairo stores the
        // path in device space.
        cairo_restore(cr);
    } else if (geometry == "triangle") {
        poly({{w / 2, 0}, {w, h}, {0, h}});
    } else if (geometry == "rightArrow") {
        poly({{0, h / 4}, {w - m, h / 4}, {w - m, 0}, {w, h / 2}, {w - m, h}, {w - m, h * 3 / 4}, {0, h * 3 / 4}});
    } else if (geometry == "leftArrow") {
        poly({{w, h / 4}, {m, h / 4}, {m, 0}, {0, h / 2}, {m, h}, {m, h * 3 / 4}, {w, h * 3 / 4}});
    } else if (geometry == "upArrow") {
        poly({{w / 4, h}, {w / 4, m}, {0, m}, {w / 2, 0}, {w, m}, {w * 3 / 4, m}, {w * 3 / 4, h}});
    } else if (geometry == "downArrow") {
        poly({{w / 4, 0}, {w / 4, h - m}, {0, h - m}, {w / 2, h}, {w, h - m}, {w * 3 / 4, h - m}, {w * 3 / 4, 0}});
    } else if (geometry == "line" || geometry == "straightConnector1") {
        // Lines run corner to corner, top-left to bottom-right of the box.
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, w, h);
    } else {
        // Any other or empty geometry name is drawn as the box's rectangle.
        cairo_rectangle(cr, 0, 0, w, h);
    }
}

// The bullet labels of a text shape's paragraphs, as the slide editor shows them: a character, or
// a number counted per level since a paragraph of a lower level or without numbering.
std::vector<std::string> bullet_labels(const std::vector<Paragraph>& paragraphs) {
    std::vector<std::string> out;
    std::vector<long long> counters;
    for (const Paragraph& p : paragraphs) {
        long long level = 0;
        // Levels outside 0 to 8 are clamped; non-integer levels count as 0.
        if (auto it = p.extra.find("level"); it != p.extra.end() && it->is_number_integer()) level = std::clamp(it->get<long long>(), 0ll, 8ll);
        Carried bullet;
        // The paragraph's own bullet wins; otherwise the one it inherits from its base is used.
        if (auto it = p.extra.find("bullet"); it != p.extra.end()) bullet = *it;
        else if (auto base = p.extra.find("base"); base != p.extra.end() && base->is_object() && base->contains("bullet")) bullet = (*base)["bullet"];
        // Resizing drops the counters of deeper levels, so going back to a lower level restarts
        // numbering below it. Levels 0, 1, 1, 0 with "arabicPeriod" then "alphaLcParenR" give
        // "1.", "a)", "b)", "2.".
        counters.resize(static_cast<std::size_t>(level) + 1, 0);
        auto& n = counters[static_cast<std::size_t>(level)];
        if (bullet.is_object() && bullet.contains("auto") && bullet["auto"].is_string()) {
            long long start = bullet.contains("start") && bullet["start"].is_number_integer() ? bullet["start"].get<long long>() : 1;
            // The first numbered paragraph of a run takes the start value, then each next one adds
            // 1. Letters wrap after 26.
            n = n ? n + 1 : start;
            std::string kind = bullet["auto"].get<std::string>(), label;
            if (kind.starts_with("alphaLc")) label = std::string(1, static_cast<char>('a' + (n - 1) % 26));
            else if (kind.starts_with("alphaUc")) label = std::string(1, static_cast<char>('A' + (n - 1) % 26));
            else label = std::to_string(n);
            out.push_back(label + (kind.ends_with("ParenR") || kind.ends_with("ParenBoth") ? ")" : "."));
        } else {
            // A paragraph without auto-numbering resets its level's count and shows its bullet
            // character, or no bullet at all.
            n = 0;
            out.push_back(bullet.is_object() && bullet.contains("char") && bullet["char"].is_string() ? bullet["char"].get<std::string>() : "");
        }
    }
    return out;
}

// A text shape's geometry with its fill and outline, turned by its rotation about its centre.
void draw_shape_look(cairo_t* cr, const TextShape& shape) {
    std::string geometry = member_text(shape.extra, "geometry"), fill = member_text(shape.extra, "fill");
    auto outline = shape.extra.find("outline");
    bool has_line = outline != shape.extra.end() && outline->is_object() && is_hex_color(outline->value("color", ""));
    bool line_only = geometry == "line" || geometry == "straightConnector1";
    // A shape with neither a valid fill nor a valid outline colour draws nothing here; its text is
    // still drawn by the caller.
    if (!is_hex_color(fill) && !has_line) return;
    cairo_save(cr);
    // Clears any leftover path so only the shape's outline is filled or stroked.
    cairo_new_path(cr);
    // Moves to the box centre, rotates by the angle in degrees, then moves back, so the shape
    // turns about its centre.
    cairo_translate(cr, shape.x + shape.width / 2, shape.y + shape.height / 2);
    if (auto rot = shape.extra.find("rotation"); rot != shape.extra.end() && rot->is_number())
        cairo_rotate(cr, rot->get<double>() * M_PI / 180);
    cairo_translate(cr, -shape.width / 2, -shape.height / 2);
    preset_path(cr, geometry, shape.width, shape.height);
    // Lines and connectors are never filled. fill_preserve keeps the path when an outline is
    // stroked after the fill.
    if (is_hex_color(fill) && !line_only) {
        set_hex_source(cr, fill);
        has_line ? cairo_fill_preserve(cr) : cairo_fill(cr);
    }
    if (has_line) {
        set_hex_source(cr, outline->value("color", "000000"));
        // Outline width defaults to 0.75 pt and is never thinner than 0.25 pt.
        double w = (*outline).contains("width") && (*outline)["width"].is_number() ? (*outline)["width"].get<double>() : 0.75;
        cairo_set_line_width(cr, std::max(0.25, w));
        cairo_stroke(cr);
    }
    // Leaves no path behind for the next drawing, then restores the matrix.
    cairo_new_path(cr);
    cairo_restore(cr);
}

// Paragraphs of a text box or a table cell from (x, y), `width` wide, with their list levels and
// bullets; answers the height they took.
double draw_slide_paragraphs(Canvas& canvas, const std::vector<Paragraph>& paragraphs, double x, double y, double width) {
    cairo_t* cr = canvas.cr();
    double top = y;
    // Labels are computed for all paragraphs first, since numbering depends on the paragraphs
    // before each one.
    std::vector<std::string> labels = bullet_labels(paragraphs);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const Paragraph& p = paragraphs[i];
        std::vector<const TextRun*> runs;
        for (const Run& r : p.runs)
            if (const auto* t = std::get_if<TextRun>(&r)) runs.push_back(t);
        // List levels indent by half an inch; a bullet hangs before the text, as in the editor.
        double indent = 0;
        // Each list level adds 36 pt, up to 8 levels.
        if (auto it = p.extra.find("level"); it != p.extra.end() && it->is_number_integer())
            indent = 36.0 * static_cast<double>(std::clamp(it->get<long long>(), 0ll, 8ll));
        StyleDefaults defaults = slide_style_defaults(p);
        if (!labels[i].empty()) {
            Paragraph mark;
            TextRun label{.text = labels[i]};
            StyleDefaults left = defaults;
            left.align.clear();
            // The bullet is laid out left-aligned in a 200 pt box with the paragraph's size,
            // weight, font and colour. The text then starts 0.9 of the size further in, so level 1
            // at 18 pt puts the bullet at 36 and the text at 52.2.
            LayoutPtr bullet = canvas.paragraph_layout(mark, {&label}, 200, left);
            cairo_set_source_rgb(cr, 0, 0, 0);
            canvas.show_layout(bullet.get(), x + indent, y);
            indent += defaults.size * 0.9;
        }
        LayoutPtr layout = canvas.paragraph_layout(p, runs, std::max(1.0, width - indent), defaults);
        // Text without a colour attribute is drawn in black.
        cairo_set_source_rgb(cr, 0, 0, 0);
        canvas.show_layout(layout.get(), x + indent, y);
        // Paragraphs stack directly; no spacing is added between them.
        y += layout_height(layout.get());
    }
    return y - top;
}

void draw_border_line(cairo_t* cr, const Carried& border, double x1, double y1, double x2, double y2) {
    // Nothing is drawn for a border without a valid six-digit colour; its width defaults to 1 pt
    // and is at least 0.25 pt.
    if (!border.is_object() || !is_hex_color(border.value("color", ""))) return;
    set_hex_source(cr, border.value("color", "000000"));
    double w = border.contains("width") && border["width"].is_number() ? border["width"].get<double>() : 1;
    cairo_set_line_width(cr, std::max(0.25, w));
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

// A table as the slide editor shows it: cells with their fills, borders and text; merged cells
// span the columns and rows they cover.
void draw_table(Canvas& canvas, const TableShape& table) {
    cairo_t* cr = canvas.cr();
    // xs and ys hold every column and row edge, each one the previous edge plus a width or height.
    std::vector<double> xs{table.x}, ys{table.y};
    for (double c : table.columns) xs.push_back(xs.back() + c);
    for (const SlideTableRow& row : table.rows) ys.push_back(ys.back() + row.height);
    auto span = [](const Carried& extra, const char* name) {
        auto it = extra.find(name);
        // Spans that are missing, non-integer or below 1 count as 1.
        return it != extra.end() && it->is_number_integer() ? static_cast<std::size_t>(std::max(1ll, it->get<long long>())) : std::size_t{1};
    };
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& cells = table.rows[r].cells;
        // Cells past the last declared column are not drawn.
        for (std::size_t c = 0; c < cells.size() && c + 1 < xs.size(); ++c) {
            const SlideTableCell& cell = cells[c];
            // Covered cells are marked "merged" and skipped; the cell that spans them draws the
            // whole area.
            if (!member_text(cell.extra, "merged").empty()) continue;
            double x1 = xs[c], y1 = ys[r];
            // A span is cut off at the table's last edge.
            double x2 = xs[std::min(xs.size() - 1, c + span(cell.extra, "span"))];
            double y2 = ys[std::min(ys.size() - 1, r + span(cell.extra, "rowSpan"))];
            if (std::string fill = member_text(cell.extra, "fill"); is_hex_color(fill)) {
                set_hex_source(cr, fill);
                cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
                cairo_fill(cr);
            }
            if (auto b = cell.extra.find("borders"); b != cell.extra.end() && b->is_object()) {
                draw_border_line(cr, b->value("t", Carried()), x1, y1, x2, y1);
                draw_border_line(cr, b->value("b", Carried()), x1, y2, x2, y2);
                draw_border_line(cr, b->value("l", Carried()), x1, y1, x1, y2);
                draw_border_line(cr, b->value("r", Carried()), x2, y1, x2, y2);
            }
            cairo_save(cr);
            cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
            cairo_clip(cr);
            // Cell text is inset 7.2 pt left and right and 3.6 pt from the top, as in text boxes,
            // and clipped to the cell.
            draw_slide_paragraphs(canvas, cell.paragraphs, x1 + 7.2, y1 + 3.6, std::max(1.0, x2 - x1 - 14.4));
            cairo_restore(cr);
        }
    }
}

void draw_slide_shape(Canvas& canvas, const Shape& shape, const Media& media) {
    cairo_t* cr = canvas.cr();
    if (const auto* pic = std::get_if<PictureShape>(&shape)) {
        draw_picture(cr, media.find(pic->picture), pic->x, pic->y, pic->width, pic->height);
    } else if (const auto* opaque = std::get_if<OpaqueShape>(&shape)) {
        // What cannot be drawn as itself shows its text inside its box.
        Paragraph p = opaque_paragraph(*opaque);
        // opaque_paragraph always makes exactly one text run, so front() holds a TextRun.
        const TextRun* run = &std::get<TextRun>(p.runs.front());
        LayoutPtr layout = canvas.paragraph_layout(p, {run}, std::max(1.0, opaque->width - 14.4), slide_style_defaults(p));
        cairo_save(cr);
        cairo_rectangle(cr, opaque->x, opaque->y, opaque->width, opaque->height);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        canvas.show_layout(layout.get(), opaque->x + 7.2, opaque->y + 3.6);
        cairo_restore(cr);
    } else if (const auto* table = std::get_if<TableShape>(&shape)) {
        draw_table(canvas, *table);
    } else if (const auto* group = std::get_if<GroupShape>(&shape)) {
        // Group children are drawn in order with their own coordinates, recursing through nested
        // groups.
        for (const Shape& c : group->children) draw_slide_shape(canvas, c, media);
    } else {
        const auto& text = std::get<TextShape>(shape);
        draw_shape_look(cr, text);
        // Text shape text is not clipped to its box; each paragraph layout is at least 1 pt wide.
        draw_slide_paragraphs(canvas, text.paragraphs, text.x + 7.2, text.y + 3.6, text.width - 14.4);
    }
}

void render_slides(Canvas& canvas, const SlideDocument& doc, const Media& media) {
    // Slides without a positive size use 720 x 405 pt; each slide becomes one page of that size.
    double width = doc.width > 0 ? doc.width : 720, height = doc.height > 0 ? doc.height : 405;
    for (const Slide& slide : doc.slides) {
        canvas.begin_page(width, height);
        for (const Shape& shape : slide.shapes) draw_slide_shape(canvas, shape, media);
    }
    // A presentation without slides still gets one blank page.
    if (doc.slides.empty()) canvas.begin_page(width, height);
}

}  // namespace

Result<std::string> write_pdf(const Document& doc, const Media& media, const PdfOptions& options) {
    // Fonts in the given folder are added to fontconfig's current configuration, so pango can find
    // them. A missing folder or a filesystem error is ignored.
    if (options.font_dir) {
        std::error_code ec;
        if (std::filesystem::is_directory(*options.font_dir, ec))
            FcConfigAppFontAddDir(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(options.font_dir->c_str()));
    }
    // Pictures are decoded to pixels for drawing; their headers decide whether that is affordable.
    for (const std::string& name : referenced_pictures(doc))
        if (const std::string* bytes = media.find(name))
            if (auto affordable = check_picture_pixels(*bytes, name); !affordable) return fail(affordable.error());
    std::string out;
    {
        double w = 595.3, h = 841.9;
        // The first page size only seeds the surface; every renderer sets each page's size itself.
        if (const auto* slides = std::get_if<SlideDocument>(&doc)) w = slides->width, h = slides->height;
        Canvas canvas(out, w, h);
        if (cairo_status(canvas.cr()) != CAIRO_STATUS_SUCCESS) return fail("PDF rendering could not start");
        if (const auto* word = std::get_if<WordDocument>(&doc)) WordRenderer(canvas, *word, media).render();
        else if (const auto* cells = std::get_if<CellDocument>(&doc)) render_cells(canvas, *cells);
        else render_slides(canvas, std::get<SlideDocument>(doc), media);
        // Any error cairo recorded while drawing surfaces here and the partial output is
        // discarded.
        if (auto done = canvas.finish(); !done) return fail(done.error());
    }
    return out;
}

}  // namespace x2t
