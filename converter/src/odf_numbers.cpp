/*
 * Converts between OpenDocument data styles and spreadsheet number format codes such as
 * "#,##0.00;[Red]-#,##0.00". Reading collects every number:*-style element of a container by name
 * and turns each into a code. It follows style:map links, so that a style and the styles it
 * applies become one code with several sections. Writing splits a code into sections, tokenizes
 * each one and emits one data style per section. The first and second sections come first as
 * volatile styles suffixed P0 and P1, and the main style maps value conditions onto them, a layout
 * that code_of reads back in the same section order.
 */
#include "odf_numbers.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "ooxml.h"

namespace x2t::odf_numbers {
namespace {

using pugi::xml_node;

// The eight colour names a format code can put in brackets, each with the fo:color value it stands
// for; reading and writing both use this one table.
constexpr std::pair<const char*, const char*> kColors[] = {
    {"Black", "#000000"}, {"Blue", "#0000FF"}, {"Cyan", "#00FFFF"}, {"Green", "#00FF00"},
    {"Magenta", "#FF00FF"}, {"Red", "#FF0000"}, {"White", "#FFFFFF"}, {"Yellow", "#FFFF00"}};

bool is_long(const xml_node& n) { return std::string_view(n.attribute("number:style").value()) == "long"; }

// A missing attribute gives `fallback`. A present one is read with atoi, so text without leading
// digits counts as 0, and the result is clamped to 0..30.
int int_attr(const xml_node& n, const char* name, int fallback) {
    const char* v = n.attribute(name).value();
    if (!*v) return fallback;
    return std::clamp(std::atoi(v), 0, 30);
}

// Text shown as is: characters a code may hold without quotes stay bare (in dates also the points
// and commas that would be separators in a number), the rest is quoted.
std::string literal(std::string_view text, bool percent_style, bool dates) {
    std::string out, quoted;
    auto flush = [&] {
        if (!quoted.empty()) out += "\"" + quoted + "\"";
        quoted.clear();
    };
    for (char c : text) {
        // Separators and signs stay bare, as do '%' in a percentage style and '.' or ',' in dates.
        // A double quote becomes \" and every other run of characters is quoted, so kg (net)
        // becomes "kg" ("net").
        if (std::string_view("$-+/():!^&'~{}<>= ").find(c) != std::string_view::npos || (percent_style && c == '%') || (dates && (c == '.' || c == ','))) {
            flush();
            out += c;
        } else if (c == '"') {
            flush();
            out += "\\\"";
        } else {
            quoted += c;
        }
    }
    flush();
    return out;
}

// Builds the digit pattern: leading '#' characters, then min-integer-digits zeros, padded to four
// places when grouping so that a comma fits before the last three. With one integer digit,
// grouping and two decimal places this gives "#,##0.00"; three decimal places with a minimum of 1
// give ".0##"; no attributes give "#".
std::string number_part(const xml_node& n) {
    int min_int = int_attr(n, "number:min-integer-digits", 0);
    bool grouping = std::string_view(n.attribute("number:grouping").value()) == "true";
    int decimals = int_attr(n, "number:decimal-places", 0);
    int min_dec = int_attr(n, "number:min-decimal-places", decimals);
    std::string digits;
    int length = grouping ? std::max(4, min_int) : std::max(1, min_int);
    for (int i = 0; i < length; ++i) digits += i >= length - min_int ? '0' : '#';
    if (grouping) digits.insert(digits.size() - 3, ",");
    if (decimals > 0) digits += "." + std::string(static_cast<std::size_t>(std::min(min_dec, decimals)), '0') +
                                std::string(static_cast<std::size_t>(decimals - std::min(min_dec, decimals)), '#');
    return digits;
}

// One section: the elements of one data style.
std::string section(const xml_node& style) {
    std::string_view kind = style.name();
    bool percent = kind == "number:percentage-style";
    bool dates = kind == "number:date-style" || kind == "number:time-style";
    // truncate-on-overflow="false" marks elapsed time, which brackets the hours, as in "[hh]".
    bool elapsed = std::string_view(style.attribute("number:truncate-on-overflow").value()) == "false";
    std::string out;
    // A text colour survives only when it equals one of the eight table entries, ignoring case; it
    // then appears as a bracketed name in front of the section. Any other colour is dropped.
    if (xml_node props = style.child("style:text-properties")) {
        std::string color = props.attribute("fo:color").value();
        for (char& c : color) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& [name, hex] : kColors)
            if (color == hex) out += std::string("[") + name + "]";
    }
    for (xml_node c : style.children()) {
        std::string_view name = c.name();
        if (name == "number:number") out += number_part(c);
        else if (name == "number:scientific-number")
            out += number_part(c) + "E+" + std::string(static_cast<std::size_t>(std::max(1, int_attr(c, "number:min-exponent-digits", 2))), '0');
        else if (name == "number:fraction") {
            int num = std::max(1, int_attr(c, "number:min-numerator-digits", 1));
            int den = std::max(1, int_attr(c, "number:min-denominator-digits", 1));
            out += "# " + std::string(static_cast<std::size_t>(num), '?') + "/";
            if (const char* v = c.attribute("number:denominator-value").value(); *v) out += v;
            else out += std::string(static_cast<std::size_t>(den), '?');
        } else if (name == "number:text") out += literal(c.child_value(), percent, dates);
        else if (name == "number:currency-symbol") {
            std::string symbol = c.child_value();
            // An empty currency symbol adds nothing.
            if (!symbol.empty()) out += "\"" + symbol + "\"";
        } else if (name == "number:text-content") out += "@";
        else if (name == "number:day") out += is_long(c) ? "dd" : "d";
        else if (name == "number:month") {
            bool textual = std::string_view(c.attribute("number:textual").value()) == "true";
            out += textual ? (is_long(c) ? "mmmm" : "mmm") : (is_long(c) ? "mm" : "m");
        } else if (name == "number:year") out += is_long(c) ? "yyyy" : "yy";
        else if (name == "number:day-of-week") out += is_long(c) ? "dddd" : "ddd";
        else if (name == "number:hours") {
            // Only the first hours element gets brackets. Minutes below are written m or mm, like
            // months, and are told apart in a code by the hours or seconds beside them, which is
            // how tokens reads them back.
            std::string h = is_long(c) ? "hh" : "h";
            out += elapsed ? "[" + h + "]" : h;
            elapsed = false;
        } else if (name == "number:minutes") out += is_long(c) ? "mm" : "m";
        else if (name == "number:seconds") {
            out += is_long(c) ? "ss" : "s";
            if (int d = int_attr(c, "number:decimal-places", 0); d > 0) out += "." + std::string(static_cast<std::size_t>(d), '0');
        } else if (name == "number:am-pm") out += "AM/PM";
        else if (name == "number:boolean") out += "\"TRUE\"";
    }
    return out;
}

// Builds the full code of style `name`: its own section comes last, after the codes of the styles
// its value() maps apply. depth stops the recursion after five levels, which also ends maps that
// lead back into themselves; an unknown name gives "".
std::string code_of(const std::string& name, const std::map<std::string, xml_node>& styles, int depth) {
    auto it = styles.find(name);
    if (it == styles.end() || depth > 4) return "";
    const xml_node& style = it->second;
    std::string own = section(style);
    std::vector<std::pair<std::string, std::string>> maps;
    for (xml_node m : style.children("style:map")) {
        std::string condition = m.attribute("style:condition").value();
        // Only conditions on value() are kept, with that prefix cut off, so "value()>=0" is stored
        // as ">=0".
        if (!condition.starts_with("value()")) continue;
        maps.emplace_back(condition.substr(7), code_of(m.attribute("style:apply-style-name").value(), styles, depth + 1));
    }
    // The two layouts that write produces read back as plain sections: one >=0 map gives
    // "positive;own", and maps >0 then <0 give "positive;negative;own". Any other set of maps
    // keeps its conditions in brackets before the own section.
    if (maps.size() == 1 && maps[0].first == ">=0") return maps[0].second + ";" + own;
    if (maps.size() == 2 && maps[0].first == ">0" && maps[1].first == "<0") return maps[0].second + ";" + maps[1].second + ";" + own;
    std::string out;
    for (const auto& [condition, code] : maps) out += "[" + condition + "]" + code + ";";
    return out + own;
}

// ---- Writing ---------------------------------------------------------------------------------

struct Token {
    enum Kind { Literal, Currency, Number, Percent, Text, Date, AmPm, Color, Elapsed } kind;
    std::string text;  // literal text, date letters, colour hex
    // Digit counts of a Number token. decimals also holds the fractional-second digits of an 's'
    // Date token, and exponent counts the exponent zeros, with 0 meaning not scientific.
    int min_int = 0, decimals = 0, min_dec = 0, exponent = 0;
    bool grouping = false;
};

bool is_currency(std::string_view text) {
    for (std::string_view s : {"$", "€", "£", "¥", "₹", "₽", "CHF", "kr", "zł"})
        if (text == s) return true;
    return false;
}

// Splits a code at semicolons that are outside quotes and not escaped by a backslash. There is
// always at least one section, so "" gives one empty section and a trailing ';' gives an empty
// last section.
std::vector<std::string> sections(const std::string& code) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '"') quoted = !quoted;
        if (c == '\\' && i + 1 < code.size() && !quoted) {
            out.back() += code.substr(i, 2);
            ++i;
            continue;
        }
        if (c == ';' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// Returns the tokens of one section and sets `dates`. The first pass only decides `dates`,
// skipping quoted text, escaped characters, and bracketed parts other than those starting with h,
// m or s.
std::vector<Token> tokens(const std::string& code, bool& dates) {
    // Dates first: their letters decide what '.' and ',' mean.
    dates = false;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
        if (code[i] == '"') quoted = !quoted;
        else if (code[i] == '[' && !quoted && i + 1 < code.size() && std::string_view("hms").find(static_cast<char>(std::tolower(code[i + 1]))) != std::string_view::npos)
            dates = true;
        else if (code[i] == '[' && !quoted) i = std::min(code.find(']', i), code.size());
        else if (code[i] == '\\') ++i;
        else if (!quoted && std::string_view("ymdhs").find(c) != std::string_view::npos) dates = true;
    }
    std::vector<Token> out;
    auto add_literal = [&](std::string text) {
        if (!out.empty() && out.back().kind == Token::Literal) out.back().text += text;
        else out.push_back({Token::Literal, std::move(text)});
    };
    for (std::size_t i = 0; i < code.size();) {
        char c = code[i];
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '"') {
            std::size_t end = code.find('"', i + 1);
            if (end == std::string::npos) end = code.size();
            std::string text = code.substr(i + 1, end - i - 1);
            if (is_currency(text)) out.push_back({Token::Currency, text});
            else add_literal(text);
            i = end + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            // A backslash keeps the next character as text, '_' and the character after it become
            // one space, and '*' is dropped together with its fill character.
            if (i + 1 < code.size() && c != '*') add_literal(c == '_' ? " " : code.substr(i + 1, 1));
            i += 2;
        } else if (c == '[') {
            std::size_t end = std::min(code.find(']', i), code.size());
            std::string inner = code.substr(i + 1, end - i - 1);
            // [$€-407] yields the currency "€", the text before the '-', while [$-409] has no
            // symbol and adds nothing.
            if (inner.starts_with("$")) {
                std::string symbol = inner.substr(1, inner.find('-') == std::string::npos ? std::string::npos : inner.find('-') - 1);
                if (!symbol.empty()) out.push_back({Token::Currency, symbol});
            } else if (!inner.empty() && std::string_view("hmsHMS").find(inner[0]) != std::string_view::npos) {
                // Brackets that start with h, m or s are elapsed times, kept in lowercase. Colour
                // names match regardless of case, and anything else, such as the condition [>=0],
                // is dropped.
                out.push_back({Token::Elapsed, ascii_lower(inner)});
            } else {
                for (const auto& [name, hex] : kColors)
                    if (ascii_lower(inner) == ascii_lower(name)) out.push_back({Token::Color, hex});
            }
            i = end + 1;
        } else if (!dates && (c == '0' || c == '#' || c == '?' || ((c == '.' || c == ',') && i + 1 < code.size() && std::string_view("0#?").find(code[i + 1]) != std::string_view::npos))) {
            Token t{Token::Number, ""};
            bool after_point = false;
            while (i < code.size() && std::string_view("0#?,.").find(code[i]) != std::string_view::npos) {
                char d = code[i++];
                // "#,##0.00" gives grouping, min_int 1, decimals 2 and min_dec 2, while "0.0##"
                // gives min_int 1, decimals 3 and min_dec 1. A comma after the point does not set
                // grouping, and '?' counts like '#'.
                if (d == '.') after_point = true;
                else if (d == ',') t.grouping = t.grouping || !after_point;
                else if (after_point) {
                    ++t.decimals;
                    if (d == '0') ++t.min_dec;
                } else if (d == '0') ++t.min_int;
            }
            // E+ or E- followed by zeros makes the number scientific with at least one exponent
            // digit, so "0.00E+00" gives exponent 2.
            if (i + 1 < code.size() && (code[i] == 'E' || code[i] == 'e') && (code[i + 1] == '+' || code[i + 1] == '-')) {
                i += 2;
                while (i < code.size() && code[i] == '0') { ++t.exponent; ++i; }
                t.exponent = std::max(t.exponent, 1);
            }
            out.push_back(std::move(t));
        } else if (c == '%') {
            out.push_back({Token::Percent, "%"});
            ++i;
        } else if (c == '@') {
            out.push_back({Token::Text, "@"});
            ++i;
        } else if (dates && (code.compare(i, 5, "AM/PM") == 0 || code.compare(i, 5, "am/pm") == 0)) {
            out.push_back({Token::AmPm, ""});
            i += 5;
        } else if (dates && std::string_view("ymdhs").find(lower) != std::string_view::npos) {
            // A run of one date letter, ignoring case, becomes one lowercase token, so "YYYY"
            // gives "yyyy". Seconds take a following ".0..." as decimals, so "ss.00" is "ss" with
            // decimals 2.
            std::size_t end = i;
            while (end < code.size() && std::tolower(static_cast<unsigned char>(code[end])) == lower) ++end;
            Token t{Token::Date, std::string(end - i, lower)};
            i = end;
            if (lower == 's' && i + 1 < code.size() && code[i] == '.' && code[i + 1] == '0') {
                ++i;
                while (i < code.size() && code[i] == '0') { ++t.decimals; ++i; }
            }
            out.push_back(std::move(t));
        } else if (code.compare(i, 7, "General") == 0 || code.compare(i, 7, "general") == 0) {
            out.push_back({Token::Number, ""});
            out.back().min_int = 1;
            i += 7;
        } else {
            add_literal(std::string(1, c));
            ++i;
        }
    }
    // 'm' next to hours or seconds is minutes.
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (out[k].kind != Token::Date || out[k].text[0] != 'm' || out[k].text.size() > 2) continue;
        // Steps from token k in one direction past non-date tokens, and compares the first Date or
        // Elapsed token it meets with `letter`.
        auto near = [&](int step, char letter) {
            for (long j = static_cast<long>(k) + step; j >= 0 && j < static_cast<long>(out.size()); j += step) {
                if (out[j].kind == Token::Elapsed) return out[j].text[0] == letter;
                if (out[j].kind == Token::Date) return out[j].text[0] == letter;
            }
            return false;
        };
        // In "h:mm", "[h]:mm:ss" and "mm:ss" the m run becomes n or nn, which section_style writes
        // as minutes, while in "dd/mm/yy" it stays a month.
        if (near(-1, 'h') || near(1, 's')) out[k].text = out[k].text == "m" ? "n" : "nn";
    }
    return out;
}

std::string text_element(const std::string& text) { return "<number:text>" + ooxml::escape(text) + "</number:text>"; }

// One data style for one section; `tail` is put last (the maps of a conditional style).
std::string section_style(const std::string& code, const std::string& name, bool is_volatile, const std::string& tail) {
    bool dates = false;
    std::vector<Token> list = tokens(code, dates);
    auto any = [&](Token::Kind kind) { return std::ranges::any_of(list, [&](const Token& t) { return t.kind == kind; }); };
    std::string element;
    // The element is chosen in priority order: any '@' makes a text style, then come dates,
    // percentage, currency and plain number. A dates section with any y, d or month m is a date
    // style; otherwise it is a time style.
    if (any(Token::Text)) element = "number:text-style";
    else if (dates) {
        bool date = std::ranges::any_of(list, [](const Token& t) { return t.kind == Token::Date && std::string_view("ymd").find(t.text[0]) != std::string_view::npos; });
        element = date ? "number:date-style" : "number:time-style";
    } else if (any(Token::Percent)) element = "number:percentage-style";
    else if (any(Token::Currency)) element = "number:currency-style";
    else element = "number:number-style";
    std::string attrs = " style:name=\"" + ooxml::escape(name) + "\"";
    if (is_volatile) attrs += " style:volatile=\"true\"";
    // This is what makes section bracket the hours again when reading.
    if (any(Token::Elapsed)) attrs += " number:truncate-on-overflow=\"false\"";
    std::string body;
    for (const Token& t : list) {
        switch (t.kind) {
            // The colour is placed in front of the whole body, so text-properties is the first
            // child wherever the colour stood in the code.
            case Token::Color: body = "<style:text-properties fo:color=\"" + t.text + "\"/>" + body; break;
            case Token::Literal: body += text_element(t.text); break;
            case Token::Percent: body += text_element("%"); break;
            case Token::Currency:
                body += element == "number:currency-style" ? "<number:currency-symbol>" + ooxml::escape(t.text) + "</number:currency-symbol>"
                                                           : text_element(t.text);
                break;
            case Token::Text: body += "<number:text-content/>"; break;
            case Token::AmPm: body += "<number:am-pm/>"; break;
            case Token::Number: {
                std::string a = " number:decimal-places=\"" + std::to_string(t.decimals) + "\" number:min-integer-digits=\"" +
                                std::to_string(t.min_int) + "\"";
                // Left out when it equals decimal-places, which is the default number_part assumes
                // on reading.
                if (t.min_dec != t.decimals) a += " number:min-decimal-places=\"" + std::to_string(t.min_dec) + "\"";
                if (t.grouping) a += " number:grouping=\"true\"";
                if (t.exponent > 0) body += "<number:scientific-number" + a + " number:min-exponent-digits=\"" + std::to_string(t.exponent) + "\"/>";
                else body += "<number:number" + a + "/>";
                break;
            }
            case Token::Elapsed:
            case Token::Date: {
                std::string_view letters = t.text;
                if (t.kind == Token::Elapsed) letters = letters.substr(0, letters.find_first_not_of(letters[0]));
                // Two letters mean the long style for days, months, hours, minutes and seconds,
                // while years need more than two. Three or more letters turn days into weekdays
                // and months into names, and four or more make those long.
                std::string style = letters.size() >= 2 ? " number:style=\"long\"" : "";
                switch (letters[0]) {
                    case 'y': body += "<number:year" + std::string(letters.size() > 2 ? " number:style=\"long\"" : "") + "/>"; break;
                    case 'd':
                        if (letters.size() >= 3) body += "<number:day-of-week" + std::string(letters.size() > 3 ? " number:style=\"long\"" : "") + "/>";
                        else body += "<number:day" + style + "/>";
                        break;
                    case 'm':
                        if (letters.size() >= 3) body += "<number:month" + std::string(letters.size() > 3 ? " number:style=\"long\"" : "") + " number:textual=\"true\"/>";
                        else body += "<number:month" + style + "/>";
                        break;
                    case 'n': body += "<number:minutes" + style + "/>"; break;
                    case 'h': body += "<number:hours" + style + "/>"; break;
                    case 's':
                        body += "<number:seconds" + style + (t.decimals > 0 ? " number:decimal-places=\"" + std::to_string(t.decimals) + "\"" : "") + "/>";
                        break;
                }
                break;
            }
        }
    }
    return "<" + element + attrs + ">" + body + tail + "</" + element + ">";
}

}  // namespace

// Maps every number:*-style child of `container` by style:name, where a later duplicate replaces
// an earlier one. Each style, P0 and P1 styles included, then gets its code in `codes`.
void read(const pugi::xml_node& container, std::map<std::string, std::string>& codes) {
    std::map<std::string, xml_node> styles;
    for (xml_node s : container.children()) {
        std::string_view name = s.name();
        if (name.starts_with("number:") && name.ends_with("-style")) styles[s.attribute("style:name").value()] = s;
    }
    for (const auto& [name, node] : styles) codes[name] = code_of(name, styles, 0);
}

std::string write(const std::string& code, const std::string& name) {
    if (code.empty() || ascii_lower(code) == "general") return "";
    std::vector<std::string> parts = sections(code);
    if (parts.size() == 1) return section_style(parts[0], name, false, "");
    // Two sections: the first, for values of 0 or more, becomes volatile style nameP0, and the
    // second is the main style that maps onto it. For "0.00;[Red]-0.00" named N1, this gives N1P0
    // holding 0.00, and N1 holding red, a '-' and 0.00 with a value()>=0 map to N1P0.
    if (parts.size() == 2)
        return section_style(parts[0], name + "P0", true, "") +
               section_style(parts[1], name, false, "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"" + name + "P0\"/>");
    // Three or more sections: positive goes in P0, negative in P1, and the third, for zero, is the
    // main style. Sections after the third are not written.
    return section_style(parts[0], name + "P0", true, "") + section_style(parts[1], name + "P1", true, "") +
           section_style(parts[2], name, false,
                         "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"" + name +
                             "P0\"/><style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"" + name + "P1\"/>");
}

// Judged on the first section only. Date and time codes give float, as do plain numbers, while a
// percent or currency token gives percentage or currency.
std::string value_type(const std::string& code) {
    std::string first = sections(code)[0];
    bool dates = false;
    std::vector<Token> list = tokens(first, dates);
    if (dates) return "float";
    if (std::ranges::any_of(list, [](const Token& t) { return t.kind == Token::Percent; })) return "percentage";
    if (std::ranges::any_of(list, [](const Token& t) { return t.kind == Token::Currency; })) return "currency";
    return "float";
}

}  // namespace x2t::odf_numbers
