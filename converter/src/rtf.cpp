#include "rtf.h"

#include "docx_styles.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace x2t {
namespace {

// ---- Code pages ------------------------------------------------------------------------------

int codepage_of_charset(int charset) {
    // Maps an \fcharset value to a code page. A charset not listed gives 0, which current_codepage
    // treats as "use the document's page".
    static const std::map<int, int> kPages = {
        {0, 1252},   {77, 10000}, {128, 932}, {129, 949}, {134, 936}, {136, 950}, {161, 1253},
        {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250},
    };
    auto it = kPages.find(charset);
    return it == kPages.end() ? 0 : it->second;
}

// Encodes one code point as UTF-8 in one to four bytes chosen by its range; for example U+20AC is
// below 0x10000 and becomes the three bytes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252's upper half; the other single-byte pages go through iconv.
char32_t cp1252(unsigned char b) {
    // Only bytes 0x80 to 0x9F are looked up in the table; every other byte maps to the code point
    // of the same number, as in Latin-1.
    static const char16_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
    return b;
}

// Turns bytes in a code page into UTF-8. Pages 1252 and 0 use the built-in table. Other pages go
// through iconv, and when iconv does not know the page name the bytes fall back to the 1252 table
// instead of failing.
std::string decode_bytes(const std::string& bytes, int codepage) {
    std::string out;
    if (codepage == 1252 || codepage == 0) {
        for (unsigned char b : bytes) append_utf8(out, cp1252(b));
        return out;
    }
    std::string name = codepage == 10000 ? "MACINTOSH" : "CP" + std::to_string(codepage);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char b : bytes) append_utf8(out, cp1252(b));
        return out;
    }
    // iconv advances its input pointer through a non-const buffer, so it works on a writable copy
    // of the bytes.
    std::string input = bytes;
    char* in = input.data();
    std::size_t in_left = input.size();
    // Converts through a 1 KiB buffer. E2BIG only means the buffer filled, so the loop goes round
    // again after appending what was produced. Any other error emits a replacement mark and steps
    // one byte past the bad input, so the loop always makes progress.
    while (in_left > 0) {
        char buffer[1024];
        char* outp = buffer;
        std::size_t out_left = sizeof buffer;
        std::size_t done = iconv(cd, &in, &in_left, &outp, &out_left);
        out.append(buffer, sizeof buffer - out_left);
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // a byte the page cannot hold
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

// ---- Reading ---------------------------------------------------------------------------------

enum class Destination {
    // Where the current group's text and control words go. Each group inherits its parent's
    // destination until a control word at the group's start changes it.
    Text, Skip, FontTable, ColorTable, StyleSheet, Picture, Carried, ListText,
    ListTable, List, ListLevel, LevelText, ListOverrides, ListOverride
};

// The list number formats by their \levelnfc code, as the model names them.
const std::map<int, const char*>& list_formats() {
    // A \levelnfc code missing from this map is read as decimal by list_word. The writer builds
    // its reverse map from this one, so both directions use the same names.
    static const std::map<int, const char*> kFormats = {
        {0, "decimal"}, {1, "upperRoman"}, {2, "lowerRoman"}, {3, "upperLetter"}, {4, "lowerLetter"}, {5, "ordinal"},
        {6, "cardinalText"}, {7, "ordinalText"}, {22, "decimalZero"}, {23, "bullet"}, {255, "none"}};
    return kFormats;
}

struct ListLevelState {
    Carried level = Carried::object();
    std::string text;  // \leveltext as read: its length, then characters and level placeholders
};

// One \list from the \listtable: the \listid paragraphs' overrides point to, and its levels in the
// order they appear.
struct ListState {
    long long id = 0;
    std::vector<ListLevelState> levels;
};

// One \listoverride: the \listid it points to, the \ls number paragraphs use, and per-level start
// overrides. The level counter starts at -1, so the first \lfolevel group makes it 0.
struct OverrideState {
    long long list = 0, ls = 0;
    std::map<int, long long> starts;  // level -> start
    int level = -1;                   // the \lfolevel being read
};

// A font of -1 means none chosen. A half_points of 0 means no size was set. A color of 0 is the
// automatic colour, since text() ignores colour-table entry 0 for runs.
struct CharFormat {
    bool bold = false, italic = false, underline = false, strike = false;
    int font = -1;
    int half_points = 0;
    int color = 0;
};

struct GroupState {
    Destination dest = Destination::Text;
    CharFormat format;
    int uc = 1;
    std::size_t start = 0;  // offset of the group's "{", for carried groups
    bool pn = false;        // a \pntext marker: shown only when no \listtext stands for it
};

// A codepage of 0 means the font names none, so the document's page applies to its text.
struct FontEntry {
    std::string name;
    int codepage = 0;
};

// The goals are in points (twips divided by 20). The width and height fields hold \picscalex and
// \picscaley percentages, not sizes.
struct PictureState {
    std::string hex;
    std::string kind;  // "png", "jpeg" or "" (a kind we do not show)
    double width_goal = 0, height_goal = 0, width = 0, height = 0;
};

// Maps a stylesheet name to a model style without regard to case: "heading 3" becomes Heading3.
// Only "title" and headings 1 to 6 are recognised; everything else is Normal.
std::string style_for(const std::string& name) {
    std::string lower = ascii_lower(name);
    if (lower == "title") return "Title";
    if (lower.starts_with("heading ") && lower.size() == 9 && lower[8] >= '1' && lower[8] <= '6')
        return std::string("Heading") + lower[8];
    return "Normal";
}

// Reads RTF in one pass over a view of the caller's bytes, which must outlive read(). Decoded
// pictures go into the given Media. No state is reset, so each reader serves a single read().
class RtfReader {
public:
    RtfReader(std::string_view bytes, Media& media) : m_bytes(bytes), m_media(media) {}

    // The loop dispatches on braces, backslashes and plain bytes. After the outermost group
    // closes, only padding may follow. The rest of the document is settled after the loop.
    Result<WordDocument> read() {
        std::size_t i = 0;
        const std::size_t n = m_bytes.size();
        bool finished = false;
        while (i < n) {
            char c = m_bytes[i];
            if (finished) {
                // Producers pad files with white space or NULs after the last group.
                if (c != '\0' && !std::isspace(static_cast<unsigned char>(c)))
                    return fail("the RTF file is damaged: it goes on after its last group closed");
                ++i;
                continue;
            }
            if (c == '{') {
                flush_bytes();
                if (m_stack.size() >= kMaxRtfDepth)
                    return fail("the RTF file nests groups more than " + std::to_string(kMaxRtfDepth) + " deep");
                // A nested group inherits its parent's state, so formatting and destination flow
                // down and are undone by the pop at '}'. A group opened inside \pict is skipped,
                // so its contents never reach the picture's hex.
                GroupState next = m_stack.empty() ? GroupState{} : m_stack.back();
                next.start = i;
                if (next.dest == Destination::Picture) next.dest = Destination::Skip;
                m_stack.push_back(next);
                // Marks that nothing has come since '{', so only the first control word of a
                // group, after an optional \*, can choose its destination.
                m_group_fresh = true;
                ++i;
                continue;
            }
            // This test comes after the '{' branch so the very first brace is accepted; any other
            // byte with no open group is damage.
            if (m_stack.empty()) return fail("the RTF file is damaged: text outside its groups");
            if (c == '}') {
                flush_bytes();
                // end_group runs before the pop because it reads the closing group's own state,
                // such as the picture being built or where a carried group began.
                end_group(i);
                m_stack.pop_back();
                if (m_stack.empty()) finished = true;
                ++i;
                continue;
            }
            if (c == '\\') {
                i = control(i + 1);
                continue;
            }
            // Bare line breaks only lay out the RTF source and carry no text.
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            m_group_fresh = false;
            if (skip_fallback()) {
                ++i;
                continue;
            }
            // Inside \pict only hex digits are kept; spaces and other bytes between them are
            // ignored.
            if (dest() == Destination::Picture) {
                if (std::isxdigit(static_cast<unsigned char>(c))) m_picture.hex += c;
            } else {
                // Plain bytes wait with any \'hh bytes, so a mixed sequence is decoded together in
                // one code page when the next control word or brace flushes it.
                m_pending_bytes += c;
            }
            ++i;
        }
        if (!m_stack.empty() || !finished)
            return fail("the RTF file is damaged: its groups are not balanced (" + std::to_string(m_stack.size()) +
                        " not closed)");
        // The trailing paragraph and any open table are settled, and an empty body still gets one
        // empty paragraph, so the result always has at least one block.
        flush_bytes();
        if (!m_paragraph.runs.empty()) end_paragraph(false);
        close_table();
        if (m_doc.body.empty()) m_doc.body.emplace_back(Paragraph{});
        // Header and footer groups are stored as raw RTF under rtfHeaders. Numbering is stored
        // only when at least one override names a defined list.
        if (!m_carried.empty()) set_carried(m_doc.extra, "rtfHeaders", m_carried);
        if (Carried lists = numbering(); !lists["nums"].empty()) set_carried(m_doc.extra, "numbering", std::move(lists));
        return std::move(m_doc);
    }

private:
    Destination dest() const { return m_stack.back().dest; }
    CharFormat& format() { return m_stack.back().format; }

    bool skip_fallback() {
        if (m_skip == 0) return false;
        --m_skip;
        return true;
    }

    // Reads one control word or symbol starting after the backslash; answers where to go on.
    std::size_t control(std::size_t i) {
        const std::size_t n = m_bytes.size();
        if (i >= n) return i;
        char c = m_bytes[i];
        // The group-start flag is taken and cleared, so every control counts as content, except \*
        // which passes the flag on so the word after it can still open a destination.
        bool fresh = m_group_fresh;
        m_group_fresh = false;
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            if (c == '\'') {
                if (i + 2 < n + 0 && std::isxdigit(static_cast<unsigned char>(m_bytes[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(m_bytes[i + 2]))) {
                    int value = std::stoi(std::string(m_bytes.substr(i + 1, 2)), nullptr, 16);
                    if (!skip_fallback() && dest() != Destination::Picture) m_pending_bytes += static_cast<char>(value);
                }
                return i + 3;
            }
            if (c == '*') {
                m_star = fresh;
                m_group_fresh = fresh;
                return i + 1;
            }
            flush_bytes();
            if (skip_fallback()) return i + 1;
            switch (c) {
                case '\\': case '{': case '}': text(std::string(1, c)); break;
                case '~': text("\xC2\xA0"); break;
                case '_': text("\xE2\x80\x91"); break;
                // A backslash followed by a line break ends the paragraph.
                case '\n': case '\r': end_paragraph(false); break;
                case '\t': text("\t"); break;
                default: break;  // \- optional hyphen, \: index entries and others show nothing
            }
            return i + 1;
        }
        std::size_t start = i;
        while (i < n && std::isalpha(static_cast<unsigned char>(m_bytes[i])) && i - start < 32) ++i;
        std::string word(m_bytes.substr(start, i - start));
        bool has_param = false;
        long long param = 0;
        std::size_t digits = i;
        if (i < n && (m_bytes[i] == '-' || std::isdigit(static_cast<unsigned char>(m_bytes[i])))) {
            bool negative = m_bytes[i] == '-';
            if (negative) ++i;
            while (i < n && std::isdigit(static_cast<unsigned char>(m_bytes[i]))) {
                // Digits past the ninth stop growing the value, so a huge parameter stays below
                // 10^9 and fits the int it is cast to.
                if (param < 100000000) param = param * 10 + (m_bytes[i] - '0');
                ++i;
            }
            // A lone '-' with no digits gives no parameter.
            has_param = i > digits + (negative ? 1 : 0);
            if (negative) param = -param;
        }
        // One space after a control word is its delimiter, not text.
        if (i < n && m_bytes[i] == ' ') ++i;
        // A \* applies only to the control word right after it.
        bool star = m_star;
        m_star = false;
        word_control(word, has_param, static_cast<int>(param), fresh, star);
        return i;
    }

    void set_dest(Destination d) { m_stack.back().dest = d; }

    void word_control(const std::string& w, bool has_param, int p, bool fresh, bool star) {
        // Destinations whose contents are never shown. Children inherit Skip, so once one of these
        // opens a group, every nested group is dropped too.
        static const std::set<std::string> kSkipped = {
            "info", "filetbl", "revtbl", "rsidtbl", "generator", "xmlnstbl",
            "themedata", "colorschememapping", "latentstyles", "datastore", "pgdsctbl", "fldinst", "footnote",
            "nonshppict", "bkmkstart", "bkmkend", "object", "objdata", "pn", "annotation", "atnid",
            "atnauthor", "comment", "keywords", "subject", "title", "author", "operator", "mmathPr", "fchars",
            "lchars", "protusertbl", "userprops", "docvar", "template", "shpinst", "sp", "wgrffmtfilter"};
        // Header and footer groups are not modelled. end_group keeps each one whole as raw RTF so
        // the writer can copy it back.
        static const std::set<std::string> kCarriedGroups = {"header", "headerl", "headerr", "headerf",
                                                             "footer", "footerl", "footerr", "footerf"};
        // Destination words only count as the first control word of a group; elsewhere they fall
        // through as ordinary words.
        if (fresh) {
            if (w == "fonttbl") return set_dest(Destination::FontTable);
            if (w == "colortbl") return set_dest(Destination::ColorTable);
            if (w == "stylesheet") return set_dest(Destination::StyleSheet);
            if (w == "pict") {
                // A new picture starts from empty state, so goals and scaling from an earlier
                // \pict do not carry over.
                m_picture = {};
                return set_dest(Destination::Picture);
            }
            // Both marker kinds go to ListText; the pn flag records which of the two marker slots
            // their text fills.
            if (w == "listtext" || w == "pntext") {
                m_stack.back().pn = w == "pntext";
                return set_dest(Destination::ListText);
            }
            if (list_group(w)) return;
            if (kCarriedGroups.contains(w)) return set_dest(Destination::Carried);
            if (kSkipped.contains(w)) return set_dest(Destination::Skip);
            // An unknown \* destination is skipped whole. \shppict and \fldrslt are let through,
            // so the picture or the field's shown result inside them is read.
            if (star && w != "shppict" && w != "fldrslt") return set_dest(Destination::Skip);
        }
        Destination d = dest();
        // Skipped and carried groups ignore every control word; carried ones are copied as source
        // text when they close.
        if (d == Destination::Skip || d == Destination::Carried) return;
        if (w != "u") flush_bytes();
        if (list_word(d, w, has_param, p)) return;
        if (d == Destination::FontTable) {
            // In the font table, \f selects the entry that the following \fcharset, \cpg and name
            // bytes fill. \fcharset is converted to a page while \cpg gives one directly, so
            // whichever comes later wins.
            if (w == "f" && has_param) m_font_index = p;
            else if (w == "fcharset" && has_param) m_fonts[m_font_index].codepage = codepage_of_charset(p);
            else if (w == "cpg" && has_param) m_fonts[m_font_index].codepage = p;
            return;
        }
        if (d == Destination::ColorTable) {
            // Colour components collect until the ';' that flush_bytes sees, which closes the
            // entry.
            if (w == "red") m_color[0] = p;
            else if (w == "green") m_color[1] = p;
            else if (w == "blue") m_color[2] = p;
            return;
        }
        if (d == Destination::StyleSheet) {
            // A \s before a style's name selects the slot that the name fills at its ';'.
            if (w == "s" && has_param) m_style_index = p;
            return;
        }
        if (d == Destination::Picture) {
            if (w == "pngblip") m_picture.kind = "png";
            else if (w == "jpegblip") m_picture.kind = "jpeg";
            else if (w == "picwgoal") m_picture.width_goal = p / 20.0;
            else if (w == "pichgoal") m_picture.height_goal = p / 20.0;
            else if (w == "picscalex") m_picture.width = p;
            else if (w == "picscaley") m_picture.height = p;
            else if (w == "bin") m_picture.kind.clear();  // raw binary pictures are not read
            return;
        }
        if (w == "u" && has_param) {
            flush_bytes();
            char32_t unit = static_cast<char32_t>(p < 0 ? p + 65536 : p);
            // The next uc characters (bytes, \'hh escapes or symbols) are the fallback for readers
            // without Unicode and are dropped by skip_fallback.
            m_skip = static_cast<std::size_t>(std::max(m_stack.back().uc, 0));
            // A high surrogate waits for its low half, and a pair joins into one code point: D83D
            // then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone low half becomes
            // U+FFFD, and a pending high half followed by anything else is lost.
            if (unit >= 0xD800 && unit < 0xDC00) {
                m_high_surrogate = unit;
                return;
            }
            if (unit >= 0xDC00 && unit < 0xE000 && m_high_surrogate) {
                unit = 0x10000 + ((m_high_surrogate - 0xD800) << 10) + (unit - 0xDC00);
            } else if (unit >= 0xD800 && unit < 0xE000) {
                unit = 0xFFFD;
            }
            m_high_surrogate = 0;
            std::string s;
            append_utf8(s, unit);
            return text(s);
        }
        flush_bytes();
        CharFormat& f = format();
        // A toggle with no parameter or a non-zero one switches on; \b0 switches off.
        bool on = !has_param || p != 0;
        if (w == "uc") m_stack.back().uc = std::clamp(p, 0, 8);
        else if (w == "deff" && has_param) m_default_font = p;
        else if (w == "ansicpg" && has_param) m_codepage = p;
        else if (w == "mac") m_codepage = 10000;
        else if (w == "par" || w == "sect") end_paragraph(false);
        else if (w == "pard") {
            // \pard resets paragraph properties, including table membership and list, but leaves
            // character format alone.
            m_para_style = "Normal";
            m_align = Align::Left;
            m_in_table = false;
            m_ls = 0;
            m_ilvl = 0;
        } else if (w == "ls" && has_param) m_ls = p;
        else if (w == "ilvl" && has_param) m_ilvl = std::clamp(p, 0, 8); else if (w == "plain") f = CharFormat{};
        else if (w == "b") f.bold = on;
        else if (w == "i") f.italic = on;
        else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth") f.underline = on;
        else if (w == "ulnone") f.underline = false;
        else if (w == "strike" || w == "striked") f.strike = on;
        else if (w == "fs" && has_param) f.half_points = std::clamp(p, 0, 3276);
        else if (w == "f" && has_param) f.font = p;
        else if (w == "cf" && has_param) f.color = p;
        else if (w == "ql") m_align = Align::Left;
        else if (w == "qc") m_align = Align::Center;
        else if (w == "qr") m_align = Align::Right;
        else if (w == "qj") m_align = Align::Justify;
        else if (w == "s" && has_param) m_para_style = m_styles.contains(p) ? m_styles[p] : "Normal";
        else if (w == "tab") text("\t");
        else if (w == "line") text("\n");
        else if (w == "emdash") text("\xE2\x80\x94");
        else if (w == "endash") text("\xE2\x80\x93");
        else if (w == "bullet") text("\xE2\x80\xA2");
        else if (w == "lquote") text("\xE2\x80\x98");
        else if (w == "rquote") text("\xE2\x80\x99");
        else if (w == "ldblquote") text("\xE2\x80\x9C");
        else if (w == "rdblquote") text("\xE2\x80\x9D");
        else if (w == "emspace" || w == "enspace" || w == "qmspace") text(" ");
        else if (w == "paperw" && has_param) m_doc.page.width = round_points(p / 20.0);
        else if (w == "paperh" && has_param) m_doc.page.height = round_points(p / 20.0);
        else if (w == "margl" && has_param) m_doc.page.margin_left = round_points(p / 20.0);
        else if (w == "margr" && has_param) m_doc.page.margin_right = round_points(p / 20.0);
        else if (w == "margt" && has_param) m_doc.page.margin_top = round_points(p / 20.0);
        else if (w == "margb" && has_param) m_doc.page.margin_bottom = round_points(p / 20.0);
        else if (w == "intbl") m_in_table = true;
        else if (w == "trowd") m_cell_edges.clear();
        else if (w == "cellx" && has_param) m_cell_edges.push_back(p / 20.0);
        else if (w == "cell" || w == "nestcell") end_cell();
        else if (w == "row" || w == "nestrow") end_row();
        else if (w == "page") end_paragraph(false);
    }

    bool in_lists(Destination d) const {
        return d == Destination::ListTable || d == Destination::List || d == Destination::ListLevel || d == Destination::LevelText ||
               d == Destination::ListOverrides || d == Destination::ListOverride;
    }

    // A group opening inside the list tables; answers whether it was one of theirs.
    bool list_group(const std::string& w) {
        Destination d = dest();
        // The two list tables open wherever they appear as the first word of a group, not only
        // inside other list destinations.
        if (w == "listtable") return set_dest(Destination::ListTable), true;
        if (w == "listoverridetable") return set_dest(Destination::ListOverrides), true;
        if (!in_lists(d)) return false;
        if (d == Destination::ListTable && w == "list") {
            m_lists.emplace_back();
            set_dest(Destination::List);
        } else if (d == Destination::List && w == "listlevel") {
            m_lists.back().levels.emplace_back();
            set_dest(Destination::ListLevel);
        } else if (d == Destination::ListLevel && w == "leveltext") {
            set_dest(Destination::LevelText);
        } else if (d == Destination::ListOverrides && w == "listoverride") {
            m_overrides.emplace_back();
            set_dest(Destination::ListOverride);
        } else if (d == Destination::ListOverride && w == "lfolevel") {
            // \lfolevel groups keep the override's destination; each one only advances the level
            // that a following \levelstartat applies to.
            ++m_overrides.back().level;
        } else {
            set_dest(Destination::Skip);  // names, level numbers, pictures of bullets
        }
        return true;
    }

    // A control word inside the list tables; answers whether it was taken.
    bool list_word(Destination d, const std::string& w, bool has_param, int p) {
        if (!in_lists(d)) return false;
        if (d == Destination::List && w == "listid" && has_param) m_lists.back().id = p;
        // Level properties go into the level's Carried object under the model's keys. Indents are
        // twips converted to points, and \fi is kept only when negative, as a hanging indent.
        if (d == Destination::ListLevel && has_param) {
            Carried& lv = m_lists.back().levels.back().level;
            if (w == "levelnfc") {
                auto it = list_formats().find(p);
                lv["fmt"] = it == list_formats().end() ? "decimal" : it->second;
            } else if (w == "levelstartat") {
                lv["start"] = p;
            } else if (w == "leveljc") {
                lv["align"] = p == 1 ? "center" : p == 2 ? "right" : "left";
            } else if (w == "li") {
                lv["left"] = round_points(p / 20.0);
            } else if (w == "fi" && p < 0) {
                lv["hanging"] = round_points(-p / 20.0);
            } else if (w == "f") {
                // A level's font is recorded only when the font table read earlier names it.
                if (auto it = m_fonts.find(p); it != m_fonts.end() && !it->second.name.empty()) lv["font"] = it->second.name;
            }
        }
        if (d == Destination::ListOverride && has_param) {
            OverrideState& o = m_overrides.back();
            if (w == "listid") o.list = p;
            else if (w == "ls") o.ls = p;
            else if (w == "levelstartat" && o.level >= 0) o.starts[std::min(o.level, 8)] = p;
        }
        // Inside a level's text, characters still come as \'hh and \u.
        return d != Destination::LevelText || w != "u";
    }

    // A level's text: its length, then characters where codes 0 to 8 stand for the levels' numbers.
    static std::string level_text(const std::string& raw) {
        std::string out;
        // The first byte is the declared character count, and the loop stops at that count or at
        // the end of the text. Each UTF-8 sequence counts as one character, and codes 0 to 8
        // become %1 to %9: the bytes 2, 0, '.' give "%1.".
        if (raw.empty()) return out;
        std::size_t length = static_cast<unsigned char>(raw[0]);
        for (std::size_t i = 1, n = 0; i < raw.size() && n < length; ++n) {
            auto c = static_cast<unsigned char>(raw[i]);
            std::size_t size = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (c < 9) out += "%" + std::to_string(c + 1);
            else out += raw.substr(i, size);
            i += size;
        }
        return out;
    }

    // The list a paragraph's \ls names, as the model's list id; "" when the file does not define it.
    std::string list_id(int ls) const {
        if (ls <= 0) return "";
        // Only overrides whose \listid matches a \list that was read count. The model's id is the
        // \ls number itself, so \ls3 becomes "3".
        for (const auto& o : m_overrides)
            if (o.ls == ls && std::ranges::any_of(m_lists, [&](const ListState& l) { return l.id == o.list; })) return std::to_string(ls);
        return "";
    }

    // Builds the model's numbering. "abstract" maps each \listid to its levels, with their text
    // converted. "nums" maps each usable \ls to its abstract id and per-level start overrides. Two
    // lists with the same \listid overwrite one another.
    Carried numbering() const {
        Carried out = {{"abstract", Carried::object()}, {"nums", Carried::object()}};
        for (const auto& l : m_lists) {
            Carried levels = Carried::array();
            for (const auto& lv : l.levels) {
                Carried level = lv.level;
                level["text"] = level_text(lv.text);
                levels.push_back(std::move(level));
            }
            out["abstract"][std::to_string(l.id)] = {{"levels", std::move(levels)}};
        }
        for (const auto& o : m_overrides) {
            // Overrides pointing at an undefined list are dropped, which matches what list_id
            // answers for paragraphs.
            if (list_id(static_cast<int>(o.ls)).empty()) continue;
            Carried def = {{"abstract", std::to_string(o.list)}};
            for (const auto& [level, start] : o.starts) def["overrides"][std::to_string(level)] = {{"start", start}};
            out["nums"][std::to_string(o.ls)] = std::move(def);
        }
        return out;
    }

    // Decodes the pending bytes for the current destination. They are taken out of m_pending_bytes
    // before use, so the buffer is empty again whatever the destination does with them.
    void flush_bytes() {
        if (m_pending_bytes.empty()) return;
        std::string bytes;
        bytes.swap(m_pending_bytes);
        // A font name can arrive over several flushes (plain bytes, then \'hh, then more), so it
        // accumulates until ';' ends it; trailing spaces are trimmed.
        if (dest() == Destination::FontTable) {
            m_font_name += decode_bytes(bytes, current_codepage());
            auto semicolon = m_font_name.find(';');
            if (semicolon != std::string::npos) {
                std::string name = m_font_name.substr(0, semicolon);
                while (!name.empty() && name.back() == ' ') name.pop_back();
                m_fonts[m_font_index].name = name;
                m_font_name.clear();
            }
            return;
        }
        if (dest() == Destination::ColorTable) {
            // In the colour table only the ';' separators matter; each closes an entry. An entry
            // with no \red stays at -1 and is stored as an empty string, so the leading ';' of
            // "{\colortbl;" makes entry 0 the automatic colour.
            for (char c : bytes)
                if (c == ';') {
                    m_colors.push_back(m_color[0] < 0 ? std::string() : color_hex());
                    m_color = {-1, -1, -1};
                }
            return;
        }
        if (dest() == Destination::StyleSheet) {
            // Style names are not decoded; only the ASCII names style_for knows change the result.
            m_style_name += bytes;
            auto semicolon = m_style_name.find(';');
            if (semicolon != std::string::npos) {
                m_styles[m_style_index] = style_for(m_style_name.substr(0, semicolon));
                m_style_name.clear();
                // The slot returns to 0 after each entry, so a style with no \s fills slot 0.
                m_style_index = 0;
            }
            return;
        }
        text(decode_bytes(bytes, current_codepage()));
    }

    // Renders the collected red, green and blue as six upper-case hex digits, each clamped to 0 to
    // 255: 255, 128, 0 gives FF8000.
    std::string color_hex() const {
        static const char* kHex = "0123456789ABCDEF";
        std::string out;
        for (int v : m_color) {
            v = std::clamp(v, 0, 255);
            out += kHex[v >> 4];
            out += kHex[v & 15];
        }
        return out;
    }

    // The code page of the group's font wins over the document's \ansicpg. A font with no page, or
    // a font number the table does not define, falls back to the document's page.
    int current_codepage() const {
        if (!m_stack.empty()) {
            auto it = m_fonts.find(m_stack.back().format.font);
            if (it != m_fonts.end() && it->second.codepage != 0) return it->second.codepage;
        }
        return m_codepage;
    }

    // Routes decoded text by destination. Level text is collected raw for level_text. Body and
    // list-marker text become runs carrying the group's format. Any other destination drops the
    // text.
    void text(const std::string& s) {
        Destination d = dest();
        if (d == Destination::LevelText) {
            m_lists.back().levels.back().text += s;
            return;
        }
        if (d != Destination::Text && d != Destination::ListText) return;
        if (s.empty()) return;
        const CharFormat& f = format();
        TextRun run;
        run.text = s;
        run.bold = f.bold;
        run.italic = f.italic;
        run.underline = f.underline;
        run.strike = f.strike;
        // Text in the \deff font leaves the run's font unset, so it takes the document default.
        if (auto it = m_fonts.find(f.font); it != m_fonts.end() && f.font != m_default_font) run.font = it->second.name;
        // Half-points become points; with no \fs the size is 0.
        run.size = f.half_points / 2.0;
        // Colour index 0, and indexes past the table, leave the run's colour unset.
        if (f.color > 0 && static_cast<std::size_t>(f.color) < m_colors.size()) run.color = m_colors[f.color];
        // A list's marker text is shown only for a paragraph that is not in one of the file's lists.
        if (d == Destination::ListText) m_markers[m_stack.back().pn ? 1 : 0].append_text(std::move(run));
        else m_paragraph.append_text(std::move(run));
    }

    // Called before the group is popped, with the offset of its '}'.
    void end_group(std::size_t close) {
        GroupState& g = m_stack.back();
        if (g.dest == Destination::Picture) add_picture();
        // A carried group is stored once as its exact source text from '{' to '}'. Carried groups
        // nested inside it travel within their outermost one.
        bool parent_carried = m_stack.size() >= 2 && m_stack[m_stack.size() - 2].dest == Destination::Carried;
        if (g.dest == Destination::Carried && !parent_carried)
            m_carried.push_back(std::string(m_bytes.substr(g.start, close + 1 - g.start)));
        // Only the close of the font table itself clears the name buffer, so an unterminated name
        // at the table's end cannot run into later text; closing an entry group does not clear it.
        if (g.dest == Destination::FontTable && m_stack.size() >= 2 &&
            m_stack[m_stack.size() - 2].dest != Destination::FontTable) {
            m_font_name.clear();
        }
    }

    void add_picture() {
        // Only PNG and JPEG pictures with at least 16 hex digits (8 bytes) are kept; an odd final
        // digit is dropped.
        if (m_picture.kind.empty() || m_picture.hex.size() < 16) return;
        std::string bytes;
        bytes.reserve(m_picture.hex.size() / 2);
        for (std::size_t k = 0; k + 1 < m_picture.hex.size(); k += 2)
            bytes += static_cast<char>(std::stoi(m_picture.hex.substr(k, 2), nullptr, 16));
        double natural_w = 0, natural_h = 0;
        natural_size_points(bytes, natural_w, natural_h);
        PictureRun run;
        // The size is the goal in points when given, else the image's natural size, then scaled by
        // percentage: \picwgoal2880 with \picscalex50 gives 144 × 50 / 100 = 72 points.
        run.width = m_picture.width_goal > 0 ? m_picture.width_goal : natural_w;
        run.height = m_picture.height_goal > 0 ? m_picture.height_goal : natural_h;
        if (m_picture.width > 0) run.width = run.width * m_picture.width / 100.0;
        if (m_picture.height > 0) run.height = run.height * m_picture.height / 100.0;
        run.width = round_points(run.width);
        run.height = round_points(run.height);
        // The picture's bytes go to the media store under a name chosen by kind, and the run keeps
        // what the store returns for it.
        run.picture = m_media.add(m_picture.kind == "png" ? "image.png" : "image.jpeg", std::move(bytes));
        m_paragraph.runs.emplace_back(std::move(run));
    }

    // Closes the paragraph being read with the current \pard properties. A paragraph in a defined
    // list gets a num reference. Otherwise a \listtext marker, or failing that a \pntext one, is
    // put in front of its runs as plain text.
    void end_paragraph(bool in_cell) {
        flush_bytes();
        Paragraph p = std::move(m_paragraph);
        m_paragraph = Paragraph{};
        p.style = m_para_style;
        p.align = m_align;
        if (std::string id = list_id(m_ls); !id.empty()) {
            set_carried(p.extra, "props", Carried{{"num", {{"id", id}, {"lvl", m_ilvl}}}});
        } else if (Paragraph& marker = m_markers[m_markers[0].runs.empty() ? 1 : 0]; !marker.runs.empty()) {
            for (auto& run : p.runs) {
                if (auto* t = std::get_if<TextRun>(&run)) marker.append_text(std::move(*t));
                else marker.runs.push_back(std::move(run));
            }
            p.runs = std::move(marker.runs);
        }
        // Markers belong to one paragraph, so both slots are cleared whether or not they were
        // used.
        m_markers[0] = Paragraph{};
        m_markers[1] = Paragraph{};
        // Inside a table the paragraph goes to the current cell. Otherwise any open table is
        // closed first, so the paragraph follows the table in the body.
        if (in_cell || m_in_table) {
            m_cell.blocks.emplace_back(std::move(p));
            return;
        }
        close_table();
        m_doc.body.emplace_back(std::move(p));
    }

    void end_cell() {
        // \cell always ends a paragraph, even an empty one, so every cell ended this way has at
        // least one block.
        end_paragraph(true);
        m_row.push_back(std::move(m_cell));
        m_cell = TableCell{};
    }

    void end_row() {
        // Text after the last \cell but before \row becomes one more cell.
        if (!m_paragraph.runs.empty()) end_cell();
        // A cell holding paragraphs but never ended by \cell is dropped.
        m_cell = TableCell{};
        if (m_row.empty()) return;
        if (!m_table) m_table = std::make_unique<Table>();
        // Column widths come from the first row that has \cellx edges. Each width is the gap
        // between edges, at least 1 point: edges 100 and 250 give widths 100 and 150.
        if (m_table->col_widths.empty() && !m_cell_edges.empty()) {
            double left = 0;
            for (double edge : m_cell_edges) {
                m_table->col_widths.push_back(round_points(std::max(edge - left, 1.0)));
                left = edge;
            }
        }
        for (auto& cell : m_row)
            if (cell.blocks.empty()) cell.blocks.emplace_back(Paragraph{});
        m_table->rows.push_back(std::move(m_row));
        m_row.clear();
        // The row clears table membership; the next row's \intbl sets it again.
        m_in_table = false;
    }

    void close_table() {
        if (!m_table) return;
        std::size_t columns = 0;
        for (const auto& row : m_table->rows) columns = std::max(columns, row.size());
        // When the widths do not match the widest row, every column gets an even share of 468
        // points: three columns get 156 each.
        if (m_table->col_widths.size() != columns) m_table->col_widths.assign(columns, round_points(468.0 / std::max<std::size_t>(columns, 1)));
        m_doc.body.emplace_back(std::move(*m_table));
        m_table.reset();
    }

    std::string_view m_bytes;
    Media& m_media;
    WordDocument m_doc;
    std::vector<GroupState> m_stack;
    bool m_group_fresh = false;
    bool m_star = false;
    std::size_t m_skip = 0;
    char32_t m_high_surrogate = 0;
    std::string m_pending_bytes;
    // The document's code page until \ansicpg or \mac changes it.
    int m_codepage = 1252;
    std::map<int, FontEntry> m_fonts;
    // The font-table entry that \fcharset, \cpg and name bytes currently fill.
    int m_font_index = 0;
    // The \deff font number. Its starting value matches no font entry until \deff appears.
    int m_default_font = -2;
    std::string m_font_name;
    // Colours by \cf number; an empty string is the automatic colour.
    std::vector<std::string> m_colors;
    // Red, green and blue of the colour entry being read; -1 means not given.
    std::array<int, 3> m_color{-1, -1, -1};
    std::map<int, std::string> m_styles;
    int m_style_index = 0;
    std::string m_style_name;
    PictureState m_picture;
    Paragraph m_paragraph;
    std::string m_para_style = "Normal";
    Align m_align = Align::Left;
    int m_ls = 0, m_ilvl = 0;
    std::vector<ListState> m_lists;
    std::vector<OverrideState> m_overrides;
    Paragraph m_markers[2];  // \listtext and \pntext of the paragraph being read
    // Set by \intbl and cleared by \pard and \row. While set, ended paragraphs go to the current
    // cell.
    bool m_in_table = false;
    std::vector<double> m_cell_edges;
    TableCell m_cell;
    std::vector<TableCell> m_row;
    std::unique_ptr<Table> m_table;
    // Raw header and footer groups, in file order, as a JSON array of strings.
    nlohmann::ordered_json m_carried = nlohmann::ordered_json::array();
};

// ---- Writing ---------------------------------------------------------------------------------

class RtfWriter {
public:
    // Renders a WordDocument as RTF and adds its warnings to the caller's vector. Fonts, colours
    // and list numbers are assigned while the body is written, so a writer serves a single
    // write().
    RtfWriter(const WordDocument& doc, const Media& media, std::vector<std::string>& warnings)
        : m_doc(doc), m_media(media), m_warnings(warnings) {}

    std::string write() {
        std::string body;
        // The body is rendered first because it registers the fonts, colours and list numbers the
        // header tables need. list_tables also registers level fonts, so it runs before the font
        // table is written.
        for (const auto& block : m_doc.body) write_block(block, body);
        std::string lists = list_tables();
        // Font 0 is the writer's default font, and \deff0 names it.
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (std::size_t i = 0; i < m_fonts.size(); ++i)
            out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 " + escape(m_fonts[i]) + ";}";
        // The colour table opens with an empty entry, so the \cf numbers from color_index start at
        // 1.
        out += "}\n{\\colortbl;";
        for (const auto& c : m_colors) {
            // Each stored colour is six hex digits, split into three two-digit channels.
            auto channel = [&](int at) { return std::to_string(std::stoi(c.substr(at, 2), nullptr, 16)); };
            out += "\\red" + channel(0) + "\\green" + channel(2) + "\\blue" + channel(4) + ";";
        }
        // A fixed stylesheet whose \s numbers match the kStyles map in write_paragraph.
        out += "}\n{\\stylesheet{\\s0 Normal;}{\\s1\\b\\fs32 heading 1;}{\\s2\\b\\fs26 heading 2;}{\\s3\\b\\fs24 heading 3;}"
               "{\\s4\\b\\fs22 heading 4;}{\\s5\\b\\fs22 heading 5;}{\\s6\\b\\fs22 heading 6;}{\\s7\\fs56 Title;}}\n";
        out += lists;
        const PageSetup& page = m_doc.page;
        out += "\\paperw" + twips(page.width) + "\\paperh" + twips(page.height) + "\\margl" + twips(page.margin_left) +
               "\\margr" + twips(page.margin_right) + "\\margt" + twips(page.margin_top) + "\\margb" +
               twips(page.margin_bottom) + "\n";
        // Header and footer groups kept by the reader are written back verbatim, before the body.
        if (const auto* carried = m_doc.extra.is_object() && m_doc.extra.contains("rtfHeaders")
                                      ? &m_doc.extra["rtfHeaders"] : nullptr;
            carried && carried->is_array()) {
            for (const auto& group : *carried)
                if (group.is_string()) out += group.get<std::string>() + "\n";
        }
        out += body;
        out += "}\n";
        return out;
    }

private:
    // Points to rounded twips: 12.5 points gives 250.
    static std::string twips(double points) { return std::to_string(static_cast<long long>(std::lround(points * 20))); }

    // RTF text: the three special characters escaped, everything outside ASCII as \u with "?"
    // for readers that do not know it.
    static std::string escape(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            // Tabs and line breaks become \tab and \line; other control characters below 0x20 are
            // dropped.
            if (c < 0x80) {
                if (c == '\\' || c == '{' || c == '}') out += '\\';
                if (c == '\t') out += "\\tab ";
                else if (c == '\n') out += "\\line ";
                else if (c >= 0x20) out += static_cast<char>(c);
                ++i;
                continue;
            }
            // A UTF-8 sequence's length comes from its lead byte, and a stray continuation byte
            // becomes U+FFFD. A sequence cut short by the end of the text is decoded from the
            // bytes that are there.
            int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            char32_t cp = length == 1 ? 0xFFFD : c & (0x3F >> (length - 1));
            for (int k = 1; k < length && i + k < text.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += length;
            auto unit = [&](char32_t u) {
                int value = static_cast<int>(u);
                if (value > 32767) value -= 65536;
                out += "\\u" + std::to_string(value) + "?";
            };
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
        return out;
    }

    // Font 0 is the default font; named fonts start at 1.
    int font_index(const std::string& name) {
        // The search starts at 1, so a run naming the default font's name still gets its own
        // entry.
        auto it = std::find(m_fonts.begin() + 1, m_fonts.end(), name);
        if (it != m_fonts.end()) return static_cast<int>(it - m_fonts.begin());
        m_fonts.push_back(name);
        return static_cast<int>(m_fonts.size()) - 1;
    }

    // Equal colours share one entry. Indexes start at 1 because entry 0 of the written table is
    // the automatic colour.
    int color_index(const std::string& hex) {
        auto it = std::find(m_colors.begin(), m_colors.end(), hex);
        if (it != m_colors.end()) return static_cast<int>(it - m_colors.begin()) + 1;
        m_colors.push_back(hex);
        return static_cast<int>(m_colors.size());
    }

    // The model's lists as a list table and its overrides: one \\list per definition, one \\ls per
    // list; paragraphs name them and carry their marker as \\listtext for readers without lists.
    std::string list_tables() {
        const Carried& n = m_doc.extra.is_object() && m_doc.extra.contains("numbering") ? m_doc.extra["numbering"] : Carried();
        // Nothing is written unless a paragraph referenced a list while the body was written, so
        // this must run after the body.
        if (m_list_numbers.empty() || !n.is_object() || !n.contains("abstract") || !n["abstract"].is_object()) return "";
        std::map<std::string, int> ids;
        std::set<int> taken;
        std::string lists = "{\\*\\listtable";
        for (const auto& [id, def] : n["abstract"].items()) {
            // Each abstract id becomes a \listid: the model's own number when it is free and from
            // 1 to 2^30, else the lowest free number.
            int listid = number_for(id, taken, 1 << 30);
            ids[id] = listid;
            lists += "\n{\\list\\listtemplateid" + std::to_string(listid);
            const Carried& levels = def.is_object() && def.contains("levels") && def["levels"].is_array() ? def["levels"] : Carried::array();
            if (levels.size() == 1) lists += "\\listsimple";
            // At least one and at most nine levels are written; a missing or non-object level is
            // written with defaults.
            for (std::size_t i = 0; i < std::max<std::size_t>(levels.size(), 1) && i < 9; ++i)
                lists += list_level(i < levels.size() && levels[i].is_object() ? levels[i] : Carried::object(), static_cast<int>(i));
            lists += "{\\listname ;}\\listid" + std::to_string(listid) + "}";
        }
        std::string overrides = "{\\*\\listoverridetable";
        // One \listoverride for each list the body used, in the map's order of model ids, skipping
        // any whose abstract definition was not written.
        for (const auto& [id, ls] : m_list_numbers) {
            const Carried& def = n["nums"][id];
            auto abstract = ids.find(def.is_object() && def.contains("abstract") && def["abstract"].is_string() ? def["abstract"].get<std::string>() : "");
            if (abstract == ids.end()) continue;
            // Overridden levels are given in order from the first, the others empty.
            std::map<int, long long> starts;
            if (def.contains("overrides") && def["overrides"].is_object())
                for (const auto& [lvl, o] : def["overrides"].items()) {
                    long long level = 0;
                    if (o.is_object() && o.contains("start") && o["start"].is_number() && parse_int(lvl, level) && level >= 0 && level < 9)
                        starts[static_cast<int>(level)] = std::llround(o["start"].get<double>());
                }
            std::string levels;
            // The count covers levels up to the highest overridden one: starts at levels 0 and 2
            // give a count of 3, with an empty \lfolevel for level 1.
            int count = starts.empty() ? 0 : starts.rbegin()->first + 1;
            for (int level = 0; level < count; ++level)
                levels += starts.contains(level) ? "{\\lfolevel\\listoverridestartat\\levelstartat" + std::to_string(starts[level]) + "}" : "{\\lfolevel}";
            overrides += "\n{\\listoverride\\listid" + std::to_string(abstract->second) + "\\listoverridecount" + std::to_string(count) +
                         levels + "\\ls" + std::to_string(ls) + "}";
        }
        return lists + "}\n" + overrides + "}\n";
    }

    // Writes one \listlevel: format code, alignment, start value, the level text with its
    // \levelnumbers, then font and indents.
    std::string list_level(const Carried& lv, int at) {
        // The reverse of list_formats; a format name it does not hold is written as code 0.
        static const std::map<std::string, int> kCodes = [] {
            std::map<std::string, int> codes;
            for (const auto& [code, name] : list_formats()) codes[name] = code;
            return codes;
        }();
        auto text_of = [&](const char* key, const std::string& fallback) {
            return lv.contains(key) && lv[key].is_string() ? lv[key].get<std::string>() : fallback;
        };
        std::string fmt = text_of("fmt", "decimal");
        int code = kCodes.contains(fmt) ? kCodes.at(fmt) : 0;
        std::string out = "\n{\\listlevel\\levelnfc" + std::to_string(code) + "\\levelnfcn" + std::to_string(code);
        if (lv.contains("align") && lv["align"].is_string()) {
            std::string a = lv["align"].get<std::string>();
            int jc = a == "center" ? 1 : a == "right" || a == "end" ? 2 : 0;
            out += "\\leveljc" + std::to_string(jc) + "\\leveljcn" + std::to_string(jc);
        }
        out += "\\levelfollow0";
        if (lv.contains("start") && lv["start"].is_number()) out += "\\levelstartat" + std::to_string(std::llround(lv["start"].get<double>()));
        // The level text: its length in characters, placeholders as codes 0 to 8.
        std::string pattern = text_of("text", fmt == "bullet" ? "\xE2\x80\xA2" : "%" + std::to_string(at + 1) + ".");
        std::string units, numbers;
        int length = 0;
        // Each %1 to %9 becomes a code 0 to 8, and its 1-based position goes into \levelnumbers;
        // every other UTF-8 character counts as one. For "%1.%2." the length is 4 and the numbers
        // are \'01\'03.
        for (std::size_t i = 0; i < pattern.size();) {
            if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
                units += "\\'0" + std::string(1, static_cast<char>(pattern[i + 1] - 1));
                numbers += "\\'" + hex2(length + 1);
                i += 2;
            } else {
                auto c = static_cast<unsigned char>(pattern[i]);
                std::size_t size = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                units += escape(pattern.substr(i, size));
                i += size;
            }
            ++length;
        }
        // \leveltext opens with the length byte, matching what level_text reads back.
        out += "{\\leveltext\\'" + hex2(length) + units + ";}{\\levelnumbers" + numbers + ";}";
        if (lv.contains("font") && lv["font"].is_string() && !lv["font"].get<std::string>().empty())
            out += "\\f" + std::to_string(font_index(lv["font"].get<std::string>()));
        // A hanging indent is written as a negative \fi, and the left indent as \li.
        if (lv.contains("hanging") && lv["hanging"].is_number()) out += "\\fi-" + twips(lv["hanging"].get<double>());
        if (lv.contains("left") && lv["left"].is_number()) out += "\\li" + twips(lv["left"].get<double>());
        return out + "}";
    }

    // The model's id when it is a number the format allows and not yet used, else the next free one.
    static int number_for(const std::string& id, std::set<int>& taken, long long limit) {
        long long value = 0;
        if (!parse_int(id, value) || value < 1 || value > limit || taken.contains(static_cast<int>(value)))
            for (value = 1; taken.contains(static_cast<int>(value));) ++value;
        taken.insert(static_cast<int>(value));
        return static_cast<int>(value);
    }

    // Two lower-case hex digits for a value clamped to 0 to 255: 10 gives "0a".
    static std::string hex2(int value) {
        static const char* kHex = "0123456789abcdef";
        value = std::clamp(value, 0, 255);
        return {kHex[value >> 4], kHex[value & 15]};
    }

    // The \\ls number of a paragraph's list, or 0; lists are numbered in the order paragraphs use them.
    int list_number(const Paragraph& p) {
        const Carried& n = m_doc.extra.is_object() && m_doc.extra.contains("numbering") ? m_doc.extra["numbering"] : Carried();
        if (!p.extra.is_object() || !p.extra.contains("props") || !p.extra["props"].is_object() || !p.extra["props"].contains("num")) return 0;
        const Carried& num = p.extra["props"]["num"];
        std::string id = num.is_object() && num.contains("id") && num["id"].is_string() ? num["id"].get<std::string>() : "";
        // A paragraph names a list only through props.num.id that is present in numbering.nums; an
        // id of "0" means no list.
        if (id.empty() || id == "0" || !n.is_object() || !n.contains("nums") || !n["nums"].is_object() || !n["nums"].contains(id)) return 0;
        auto it = m_list_numbers.find(id);
        // Each new id gets an \ls number up to 2000: its own number when free, else the lowest
        // free one.
        if (it == m_list_numbers.end()) it = m_list_numbers.emplace(id, number_for(id, m_taken_ls, 2000)).first;
        return it->second;
    }

    void write_paragraph(const Paragraph& p, std::string& out, bool in_table) {
        static const std::map<std::string, int> kStyles = {{"Heading1", 1}, {"Heading2", 2}, {"Heading3", 3},
                                                           {"Heading4", 4}, {"Heading5", 5}, {"Heading6", 6},
                                                           {"Title", 7}};
        // The resolver is asked once for each paragraph written, in document order. It supplies
        // the indents and the list marker text used below.
        docx_styles::ParagraphFormat format = m_formats.next(p);
        std::string marker;
        // Every paragraph starts from \pard\plain, so no property carries over from the previous
        // one.
        out += "\\pard\\plain";
        if (in_table) out += "\\intbl";
        if (int ls = list_number(p); ls > 0) {
            // The level is read as a number with default 0 and clamped to 0 to 8.
            long long lvl = std::llround(std::clamp(p.extra["props"]["num"].value("lvl", 0.0), 0.0, 8.0));
            out += "\\ls" + std::to_string(ls) + "\\ilvl" + std::to_string(lvl);
            // Indents are written only for list paragraphs.
            if (format.first_line != 0) out += "\\fi" + std::to_string(std::lround(format.first_line * 20));
            if (format.left != 0) out += "\\li" + twips(format.left);
            // The marker is repeated as \listtext for readers that do not build list numbers; this
            // file's reader shows such text only when the list is undefined.
            marker = "{\\listtext " + escape(format.marker) + "\\tab}";
        }
        auto style = kStyles.find(p.style);
        if (style != kStyles.end()) out += "\\s" + std::to_string(style->second);
        switch (p.align) {
            case Align::Center: out += "\\qc"; break;
            case Align::Right: out += "\\qr"; break;
            case Align::Justify: out += "\\qj"; break;
            case Align::Left: break;
        }
        // The space ends the last paragraph control word before the text begins.
        out += ' ' + marker;
        for (const auto& run : p.runs) {
            if (const auto* t = std::get_if<TextRun>(&run)) {
                std::string controls;
                if (t->bold) controls += "\\b";
                if (t->italic) controls += "\\i";
                if (t->underline) controls += "\\ul";
                if (t->strike) controls += "\\strike";
                if (!t->font.empty()) controls += "\\f" + std::to_string(font_index(t->font));
                // Points become half-points for \fs: 10.5 points gives 21.
                if (t->size > 0) controls += "\\fs" + std::to_string(static_cast<int>(std::lround(t->size * 2)));
                if (t->color.size() == 6) controls += "\\cf" + std::to_string(color_index(t->color));
                // The space after a control word ends it; without controls it would be text.
                out += controls.empty() ? escape(t->text) : '{' + controls + ' ' + escape(t->text) + '}';
            } else if (const auto* pic = std::get_if<PictureRun>(&run)) {
                write_picture(*pic, out);
            } else if (const auto* o = std::get_if<OpaqueRun>(&run)) {
                out += escape(o->text);
                m_objects = true;
            }
        }
        // Cell paragraphs get no \par; write_block separates them and ends the cell.
        out += in_table ? "" : "\\par\n";
    }

    // Writes a PNG or JPEG as a hex \pict, with the pixel size when known and the display size in
    // twips. Anything else, or a picture missing from media, is left out with a warning.
    void write_picture(const PictureRun& pic, std::string& out) {
        const std::string* bytes = m_media.find(pic.picture);
        if (!bytes) {
            m_warnings.push_back("picture '" + pic.picture + "' is missing from media/; left out");
            return;
        }
        ImageKind kind = image_kind(*bytes);
        if (kind != ImageKind::Png && kind != ImageKind::Jpeg) {
            m_warnings.push_back("picture '" + pic.picture + "' is neither PNG nor JPEG; RTF leaves it out");
            return;
        }
        static const char* kHex = "0123456789abcdef";
        out += "{\\pict";
        out += kind == ImageKind::Png ? "\\pngblip" : "\\jpegblip";
        auto size = image_size(*bytes);
        if (size) out += "\\picw" + std::to_string(size->width) + "\\pich" + std::to_string(size->height);
        out += "\\picwgoal" + twips(pic.width) + "\\pichgoal" + twips(pic.height) + "\n";
        std::size_t column = 0;
        for (unsigned char c : *bytes) {
            out += kHex[c >> 4];
            out += kHex[c & 15];
            // A line break after every 64 bytes (128 hex digits) keeps lines short; the reader
            // above skips line breaks.
            if (++column % 64 == 0) out += '\n';
        }
        out += "}";
    }

    void write_block(const Block& block, std::string& out) {
        if (const auto* p = std::get_if<Paragraph>(&block)) return write_paragraph(*p, out, false);
        if (const auto* o = std::get_if<OpaqueBlock>(&block)) {
            m_objects = true;
            out += "\\pard\\plain " + escape(o->text) + "\\par\n";
            return;
        }
        // Each row repeats its \trowd definition with running \cellx edges from col_widths, using
        // 72 points for a column without a width: widths 100 and 50 give edges 2000 and 3000
        // twips.
        const auto& table = std::get<Table>(block);
        for (const auto& row : table.rows) {
            out += "\\trowd\\trgaph108";
            double edge = 0;
            for (std::size_t c = 0; c < row.size(); ++c) {
                edge += c < table.col_widths.size() ? table.col_widths[c] : 72;
                out += "\\cellx" + twips(edge);
            }
            out += '\n';
            for (const auto& cell : row) {
                bool first = true;
                for (const auto& block : cell.blocks) {
                    // Paragraphs within a cell are separated by \par, and the last one is ended by
                    // \cell.
                    if (!first) out += "\\par ";
                    first = false;
                    if (const auto* p = std::get_if<Paragraph>(&block)) write_paragraph(*p, out, true);
                    else out += "\\pard\\plain\\intbl " + escape(plain_text(block));
                }
                // An empty cell still gets a \pard\intbl, so \cell closes a table paragraph.
                if (first) out += "\\pard\\plain\\intbl ";
                out += "\\cell\n";
            }
            out += "\\row\n";
        }
    }

    const WordDocument& m_doc;
    const Media& m_media;
    std::vector<std::string>& m_warnings;
    std::vector<std::string> m_fonts{"Carlito"};
    std::vector<std::string> m_colors;
    // The resolver is built from the document's extra data and yields format details for each
    // paragraph in turn.
    docx_styles::FormatResolver m_formats{m_doc.extra};
    std::map<std::string, int> m_list_numbers;  // the model's list id -> \\ls
    std::set<int> m_taken_ls;

public:
    // Public so write_rtf can warn after write() when any object was written as text.
    bool m_objects = false;
};

}  // namespace

// Only the opening signature is checked; the version number after it is not.
bool looks_like_rtf(std::string_view head) { return head.starts_with("{\\rtf"); }

Result<WordDocument> read_rtf(std::string_view bytes, Media& media) {
    if (!looks_like_rtf(bytes)) return fail("the file is not RTF: it does not begin with {\\rtf");
    return RtfReader(bytes, media).read();
}

// Writes the document, then warns about content written as text only, and about documents whose
// extra data names a source package, whose other parts RTF does not keep.
std::string write_rtf(const WordDocument& doc, const Media& media, std::vector<std::string>& warnings) {
    RtfWriter writer(doc, media, warnings);
    std::string out = writer.write();
    if (writer.m_objects) warnings.push_back("objects (fields, text boxes, charts and similar) are written as their text only");
    if (doc.extra.is_object() && doc.extra.contains("source"))
        warnings.push_back("headers, footers, notes and other parts of the opened file are not kept in rtf");
    return out;
}

}  // namespace x2t
