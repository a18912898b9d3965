/*
 * Reads and writes Office Open XML packages. Helpers match elements and attributes by local name
 * whatever the prefix. Package opens a zip and indexes [Content_Types].xml into defaults by
 * extension and overrides by part name. It parses parts under size and depth limits and resolves
 * relationship targets to package-relative part names. PictureCollector copies each internal image
 * part into a Media set once and caches the name it got. On the writing side, escape makes text
 * fit for XML 1.0, and ContentTypes and RelationshipsWriter build the [Content_Types].xml and
 * .rels documents.
 */
#include "ooxml.h"
#include "text_scan.h"

#include <array>
#include <cctype>
#include <cmath>

namespace x2t::ooxml {
namespace {

// The strict-conformance relationships namespace, which rel_attr accepts alongside kRelNs.
constexpr std::string_view kStrictRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Parts of OOXML packages nest shallowly; a deeper tree is damaged or hostile.
constexpr int kMaxSearchDepth = 64;

// Searches in document order: each child is tested, then its own subtree, before the next sibling.
// Below kMaxSearchDepth levels it returns a null node, so a very deep tree cannot exhaust the
// stack.
pugi::xml_node descendant_at(const pugi::xml_node& node, std::string_view local, int depth) {
    if (depth > kMaxSearchDepth) return {};
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (local_name(c.name()) == local) return c;
        if (pugi::xml_node found = descendant_at(c, local, depth + 1)) return found;
    }
    return {};
}

// Walks from node up through its ancestors, so the innermost xmlns:prefix declaration wins.
// Returns empty when no ancestor declares the prefix.
std::string namespace_of_prefix(pugi::xml_node node, std::string_view prefix) {
    std::string key = "xmlns:" + std::string(prefix);
    for (; node; node = node.parent())
        if (pugi::xml_attribute a = node.attribute(key.c_str())) return a.value();
    return {};
}

// Decodes %XX escapes in a relationship target, so "a%20b" becomes "a b". A '%' without two hex
// digits after it is kept as it is, so "50%" stays "50%".
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Names the relationships part for a part: "word/document.xml" gives
// "word/_rels/document.xml.rels", "x.xml" gives "_rels/x.xml.rels", and the empty name for the
// package itself gives "_rels/.rels".
std::string rels_part_of(const std::string& part) {
    if (part.empty()) return "_rels/.rels";
    auto slash = part.rfind('/');
    std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return dir + "_rels/" + file + ".rels";
}

// Cuts at the first colon, so "w:t" gives "t". The view points into qualified and lives only as
// long as that string.
std::string_view local_name(const char* qualified) {
    std::string_view name(qualified);
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is(const pugi::xml_node& node, std::string_view local) {
    return node.type() == pugi::node_element && local_name(node.name()) == local;
}

// Returns the first direct element child with that local name, in any namespace; null when there
// is none.
pugi::xml_node child(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (is(c, local)) return c;
    return {};
}

// Takes one child step per name in order. Once a step is missing, the node stays null, so
// path(body, {"sectPr", "pgSz"}) is null if either is absent.
pugi::xml_node path(pugi::xml_node node, std::initializer_list<std::string_view> locals) {
    for (std::string_view local : locals) {
        if (!node) return {};
        node = child(node, local);
    }
    return node;
}

pugi::xml_node descendant(const pugi::xml_node& node, std::string_view local) {
    return descendant_at(node, local, 0);
}

// Skips xmlns: declarations so that attr(n, "w") does not return a namespace URI. An absent
// attribute and an empty one both give an empty view; has_attr tells them apart.
std::string_view attr(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local && std::string_view(a.name()).substr(0, 6) != "xmlns:") return a.value();
    return {};
}

bool has_attr(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local) return true;
    return false;
}

// Only prefixed attributes count. The prefix must resolve to one of the two relationships
// namespaces, or, when no ancestor declares it, be literally "r".
std::string_view rel_attr(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name(a.name());
        auto colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != local) continue;
        std::string ns = namespace_of_prefix(node, name.substr(0, colon));
        if (ns == kRelNs || ns == kStrictRelNs || (ns.empty() && name.substr(0, colon) == "r")) return a.value();
    }
    return {};
}

// Returns the index of the '>' that ends a tag, ignoring any '>' inside single- or double-quoted
// attribute values. Returns npos when the tag never closes.
std::size_t tag_close(std::string_view s, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// A missing element is off and an element without val is on. Otherwise val is compared
// case-insensitively with true, 1 and on, so "0", "false", "off" or any other value is off.
bool on_off(const pugi::xml_node& element) {
    if (!element) return false;
    if (!has_attr(element, "val")) return true;
    std::string v = ascii_lower(attr(element, "val"));
    return v == "true" || v == "1" || v == "on";
}

// Converts an EMU attribute to points with round_points. An absent or unparsable value gives 0.
double emu_attr(const pugi::xml_node& node, std::string_view local) {
    double v = 0;
    if (!parse_number(attr(node, local), v)) return 0;
    return round_points(v / kEmuPerPoint);
}

// The inverse of emu_attr, rounded to the nearest whole EMU.
long long points_to_emu(double points) { return std::llround(points * kEmuPerPoint); }

// For mc:AlternateContent, the first Choice is preferred, then Fallback. The result is null when
// neither exists.
pugi::xml_node alternate_choice(const pugi::xml_node& alternate) {
    if (pugi::xml_node choice = child(alternate, "Choice")) return choice;
    return child(alternate, "Fallback");
}

// Compares only the last segment of the type URI, so type URIs that differ only in their base
// match the same tail.
bool type_is(const Relationship& rel, std::string_view tail) {
    auto slash = rel.type.rfind('/');
    std::string_view last = slash == std::string::npos ? std::string_view(rel.type)
                                                        : std::string_view(rel.type).substr(slash + 1);
    return last == tail;
}

// A leading '/' resolves the target from the package root; otherwise it resolves from the source
// part's directory. Empty and "." segments are dropped, and ".." pops one segment but never climbs
// above the root. Example: "word/document.xml" with "../media/a%20b.png" gives "media/a b.png".
// Decoding happens before splitting, so an encoded slash becomes a separator.
std::string resolve_part(const std::string& source_part, std::string_view raw_target) {
    std::string target = percent_decode(raw_target);
    std::vector<std::string> segments;
    std::string joined;
    if (!target.empty() && target.front() == '/') {
        joined = target.substr(1);
    } else {
        auto slash = source_part.rfind('/');
        joined = (slash == std::string::npos ? "" : source_part.substr(0, slash + 1)) + target;
    }
    std::size_t start = 0;
    // The '<=' lets the segment after the last slash be handled; when end reaches the size, start
    // becomes size + 1 and the loop ends.
    while (start <= joined.size()) {
        auto end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        std::string seg = joined.substr(start, end - start);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& seg : segments) out += (out.empty() ? "" : "/") + seg;
    return out;
}

Result<Package> Package::open(const std::filesystem::path& file) {
    auto zip = ZipReader::open(file);
    if (!zip) return fail(zip.error());
    return from_zip(std::move(*zip), quoted(file));
}

Result<Package> Package::open_bytes(std::string_view bytes) {
    auto zip = ZipReader::open_bytes(bytes);
    if (!zip) return fail(zip.error());
    return from_zip(std::move(*zip), "the kept source package");
}

// Defaults are keyed by lowercased extension, and overrides by lowercased part name without its
// leading slash, which is the form content_type looks up. A repeated key overwrites the earlier
// entry.
Result<Package> Package::from_zip(ZipReader zip, const std::string& label) {
    Package package(std::move(zip));
    if (!package.m_zip.contains("[Content_Types].xml"))
        return fail(label + " is not an Office Open XML package: [Content_Types].xml is missing");
    auto types = package.xml("[Content_Types].xml");
    if (!types) return fail(types.error());
    pugi::xml_node root = (*types)->document_element();
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (is(n, "Default"))
            package.m_defaults[ascii_lower(attr(n, "Extension"))] = std::string(attr(n, "ContentType"));
        else if (is(n, "Override")) {
            std::string part(attr(n, "PartName"));
            if (!part.empty() && part.front() == '/') part.erase(0, 1);
            package.m_overrides[ascii_lower(part)] = std::string(attr(n, "ContentType"));
        }
    }
    return package;
}

Result<std::unique_ptr<pugi::xml_document>> Package::xml(const std::string& part) const {
    auto data = m_zip.read(part);
    if (!data) return fail(data.error());
    return parse(*data, part);
}

// The size check runs before parsing and the depth check after it, so neither an oversized buffer
// nor an overly nested tree is returned.
Result<std::unique_ptr<pugi::xml_document>> Package::parse(std::string_view data, const std::string& part) {
    if (auto sized = check_xml_size(data, part); !sized) return fail(sized.error());
    auto doc = std::make_unique<pugi::xml_document>();
    // Whitespace-only text such as <w:t xml:space="preserve"> </w:t> is content and must stay.
    pugi::xml_parse_result parsed =
        doc->load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) return fail("package part '" + part + "' is not valid XML: " + parsed.description());
    if (auto shallow = check_xml_depth(*doc, part); !shallow) return fail(shallow.error());
    return doc;
}

// A part without a .rels part has no relationships, which is not an error. Internal targets become
// part names resolved against this part; external targets are kept verbatim.
Result<Relationships> Package::relationships(const std::string& part) const {
    Relationships rels;
    std::string rels_part = rels_part_of(part);
    if (!m_zip.contains(rels_part)) return rels;
    auto doc = xml(rels_part);
    if (!doc) return fail(doc.error());
    for (pugi::xml_node n = (*doc)->document_element().first_child(); n; n = n.next_sibling()) {
        if (!is(n, "Relationship")) continue;
        Relationship rel;
        rel.type = std::string(attr(n, "Type"));
        rel.external = iequals(attr(n, "TargetMode"), "External");
        rel.target = rel.external ? std::string(attr(n, "Target")) : resolve_part(part, attr(n, "Target"));
        rels.emplace(std::string(attr(n, "Id")), std::move(rel));
    }
    return rels;
}

// Reads the root relationships and returns the first internal officeDocument target in the order
// Relationships iterates.
Result<std::string> Package::main_part() const {
    auto rels = relationships("");
    if (!rels) return fail(rels.error());
    for (const auto& [id, rel] : *rels)
        if (!rel.external && type_is(rel, "officeDocument")) return rel.target;
    return fail("the package names no main document part");
}

// An override for the exact part wins over the default for its extension, and both lookups are
// case-insensitive. For example, "word/media/a.PNG" uses the png default when no override names
// it. Returns empty when nothing matches.
std::string Package::content_type(const std::string& part) const {
    if (auto it = m_overrides.find(ascii_lower(part)); it != m_overrides.end()) return it->second;
    auto dot = part.rfind('.');
    if (dot != std::string::npos)
        if (auto it = m_defaults.find(ascii_lower(part.substr(dot + 1))); it != m_defaults.end()) return it->second;
    return {};
}

std::string PictureCollector::picture(const Relationships& rels, std::string_view rel_id) {
    auto it = rels.find(std::string(rel_id));
    if (it == rels.end() || it->second.external) return {};
    const std::string& part = it->second.target;
    if (auto known = m_names.find(part); known != m_names.end()) return known->second;
    auto data = m_package.bytes(part);
    if (!data) return {};
    auto slash = part.rfind('/');
    std::string name = m_media.add(slash == std::string::npos ? part : part.substr(slash + 1), std::move(*data));
    m_names.emplace(part, name);
    m_media.origins.emplace(name, part);
    return name;
}

// Drops control bytes other than tab, LF and CR. CR is written as &#13; so a parser keeps it. The
// byte sequences for U+FFFE and U+FFFF are dropped whole. All other bytes, including UTF-8
// multibyte sequences, are copied unchanged.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain characters go over in spans.
        static constexpr auto kPlain = [] {
            std::array<bool, 256> plain{};
            for (int c = 0x20; c < 256; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != 0xEF;
            return plain;
        }();
        std::size_t plain = skip_plain_ascii(text, i, "&<>\"");
        while (plain < text.size() && kPlain[static_cast<unsigned char>(text[plain])]) ++plain;
        out.append(text.substr(i, plain - i));
        i = plain;
        if (i == text.size()) break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': case '\n': out += static_cast<char>(c); break;
            case '\r': out += "&#13;"; break;
            default:
                if (c < 0x20) break;  // not allowed in XML 1.0
                // U+FFFE and U+FFFF (EF BF BE/BF) are not allowed either.
                if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                    // i now sits on the last byte of the three, and the loop's ++i moves past it,
                    // so nothing is written for the sequence.
                    i += 2;
                    break;
                }
                out += static_cast<char>(c);
        }
    }
    return out;
}

// Gives the lowercased text after the last dot, so "a.tar.GZ" gives "gz". A name without a dot
// gives "bin", and a name ending in a dot gives "".
std::string media_extension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string("bin") : ascii_lower(name.substr(dot + 1));
}

// Only extensions not yet present get a default, so types set earlier are kept.
void ContentTypes::add_media_defaults(const Media& media) {
    for (const auto& [name, bytes] : media.files) {
        std::string ext = media_extension(name);
        if (!m_defaults.contains(ext)) m_defaults[ext] = content_type_for_extension(ext);
    }
}

// Part names are held without a leading slash; the slash is added here as PartName is written.
std::string ContentTypes::xml() const {
    std::string out = kXmlHeader;
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [ext, type] : m_defaults)
        out += "<Default Extension=\"" + escape(ext) + "\" ContentType=\"" + escape(type) + "\"/>";
    for (const auto& [part, type] : m_overrides)
        out += "<Override PartName=\"/" + escape(part) + "\" ContentType=\"" + escape(type) + "\"/>";
    out += "</Types>";
    return out;
}

// The id is the 1-based position of the entry, which xml() regenerates the same way, so the
// returned id matches the written Relationship. Entries are not deduplicated.
std::string RelationshipsWriter::add(const std::string& type, const std::string& target, bool external) {
    m_entries.push_back({type, target, external});
    return "rId" + std::to_string(m_entries.size());
}

std::string RelationshipsWriter::xml() const {
    std::string out = kXmlHeader;
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        out += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + escape(m_entries[i].type) +
               "\" Target=\"" + escape(m_entries[i].target) + "\"" +
               (m_entries[i].external ? " TargetMode=\"External\"" : "") + "/>";
    out += "</Relationships>";
    return out;
}

}  // namespace x2t::ooxml

namespace x2t::ooxml {
// A name is kept when it is 1 to 128 letters, digits, '.', '_' or '-' and does not start with a
// dot. Any other name becomes "image<index>.<ext>", so "my photo.JPG" with index 3 gives
// "image3.jpg".
std::string package_media_name(const std::string& media_name, int index) {
    bool safe = !media_name.empty() && media_name.size() <= 128 && media_name.front() != '.';
    for (char c : media_name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') safe = false;
    if (safe) return media_name;
    return "image" + std::to_string(index) + "." + media_extension(media_name);
}
}  // namespace x2t::ooxml
