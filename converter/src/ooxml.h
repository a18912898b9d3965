#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "common.h"
#include "editor_bin.h"
#include "media.h"
#include "zip_package.h"

// Shared pieces of the three Office Open XML formats: reading packages (parts, relationships,
// content types) and writing them.
namespace x2t::ooxml {

// ---- reading XML without caring which prefix a producer chose ----

std::string_view local_name(const char* qualified);
bool is(const pugi::xml_node& node, std::string_view local);
pugi::xml_node child(const pugi::xml_node& node, std::string_view local);
pugi::xml_node path(pugi::xml_node node, std::initializer_list<std::string_view> locals);
// First element with this local name below `node`, depth first.
pugi::xml_node descendant(const pugi::xml_node& node, std::string_view local);
std::string_view attr(const pugi::xml_node& node, std::string_view local);
bool has_attr(const pugi::xml_node& node, std::string_view local);
// An attribute in the relationships namespace (r:id, r:embed), told apart from a plain "id".
std::string_view rel_attr(const pugi::xml_node& node, std::string_view local);
// The on/off convention: an element present without a value, or "true"/"1"/"on".
bool on_off(const pugi::xml_node& element);
// Position of the '>' that ends the tag scanned from `from` (quoted attribute values may hold
// '>'), or npos when the tag is cut short.
std::size_t tag_close(std::string_view s, std::size_t from);
// Length attribute in EMU converted to points.
double emu_attr(const pugi::xml_node& node, std::string_view local);

inline constexpr double kEmuPerPoint = 12700;
long long points_to_emu(double points);

// Elements of mc:AlternateContent that we read: the first choice only, so nothing is read twice.
pugi::xml_node alternate_choice(const pugi::xml_node& alternate);

struct Relationship {
    std::string type;    // full type URI
    std::string target;  // resolved part name, or the raw target when external
    bool external = false;
};
using Relationships = std::map<std::string, Relationship>;

// True when the relationship type's last segment equals `tail` ("officeDocument", "image", ...).
bool type_is(const Relationship& rel, std::string_view tail);

class Package {
public:
    static Result<Package> open(const std::filesystem::path& path);
    // A package held in memory (a document's kept source); `bytes` must outlive the package.
    static Result<Package> open_bytes(std::string_view bytes);
    const ZipReader& zip() const { return m_zip; }

    Result<std::unique_ptr<pugi::xml_document>> xml(const std::string& part) const;
    // Parses a part's bytes already read with bytes(), under the same bounds as xml(): a part
    // needed both as bytes and as a tree is inflated, and counted against the budget, once.
    static Result<std::unique_ptr<pugi::xml_document>> parse(std::string_view bytes, const std::string& part);
    Result<std::string> bytes(const std::string& part) const { return m_zip.read(part); }
    bool contains(const std::string& part) const { return m_zip.contains(part); }
    // Relationships of a part ("" for the package); a missing relationships part is empty.
    Result<Relationships> relationships(const std::string& part) const;
    // The main document part named by the package relationships, with its content type.
    Result<std::string> main_part() const;
    std::string content_type(const std::string& part) const;

private:
    explicit Package(ZipReader zip) : m_zip(std::move(zip)) {}
    static Result<Package> from_zip(ZipReader zip, const std::string& label);
    ZipReader m_zip;
    std::map<std::string, std::string> m_defaults;   // extension (lower case) -> type
    std::map<std::string, std::string> m_overrides;  // part name (lower case) -> type
};

std::string resolve_part(const std::string& source_part, std::string_view target);
// The relationships part of a part ("" for the package): "word/document.xml" -> "word/_rels/document.xml.rels".
std::string rels_part_of(const std::string& part);

// Pictures of a package as media files: one media name per package part.
class PictureCollector {
public:
    explicit PictureCollector(const Package& package, Media& media) : m_package(package), m_media(media) {}
    // Media name for an image relationship of `part`, or "" when it cannot be read.
    std::string picture(const Relationships& rels, std::string_view rel_id);

private:
    const Package& m_package;
    Media& m_media;
    std::map<std::string, std::string> m_names;
};

// ---- writing ----

// Escapes text for element content and attribute values, dropping characters XML cannot carry.
std::string escape(std::string_view text);

class ContentTypes {
public:
    void add_default(const std::string& extension, const std::string& type) { m_defaults[extension] = type; }
    void add_override(const std::string& part, const std::string& type) { m_overrides.emplace_back(part, type); }
    // Adds a Default for every picture extension in the media set.
    void add_media_defaults(const Media& media);
    std::string xml() const;

private:
    std::map<std::string, std::string> m_defaults;
    std::vector<std::pair<std::string, std::string>> m_overrides;
};

class RelationshipsWriter {
public:
    std::string add(const std::string& type, const std::string& target, bool external = false);
    std::string xml() const;

private:
    struct Entry {
        std::string type, target;
        bool external = false;
    };
    std::vector<Entry> m_entries;
};

inline constexpr const char* kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kRelHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
inline constexpr const char* kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kRelTheme = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr const char* kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

std::string media_extension(const std::string& name);

}  // namespace x2t::ooxml

namespace x2t::ooxml {
// Part name for a picture inside a package: the media name when it is a safe URI segment,
// otherwise a generated one, so that relationship targets never need escaping.
std::string package_media_name(const std::string& media_name, int index);
}  // namespace x2t::ooxml
