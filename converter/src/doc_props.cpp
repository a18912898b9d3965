/*
 * Reads a package's core properties into carried data and builds the two property parts that every
 * fresh package gets. read_document_properties keeps up to five known values from each
 * core-properties part the package relationships name, matched by the element's local name.
 * document_properties registers docProps/core.xml and docProps/app.xml with the given content
 * types and package relationships. It then returns their bytes, which the caller must add to its
 * zip: core.xml is built from the carried "properties" member, and app.xml from the part titles.
 */
#include "doc_props.h"

#include <chrono>
#include <ctime>

namespace x2t::ooxml {
namespace {

// The core-property elements that are carried, by local name; any other child of the part is
// ignored.
constexpr const char* kProperties[] = {"title", "creator", "lastModifiedBy", "created", "modified"};

// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ", the W3CDTF form the dates are typed with; its
// 20 characters fit the buffer. gmtime_r is the POSIX form that is safe across threads.
std::string now_stamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

std::string core_xml(const Carried& props) {
    // A missing key, a value that is not a string, or props that are not an object all give "",
    // and an empty value writes no element.
    auto text = [&](const char* key) {
        return props.is_object() && props.contains(key) && props[key].is_string() ? props[key].get<std::string>() : std::string();
    };
    std::string out = kXmlHeader;
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    if (auto v = text("title"); !v.empty()) out += "<dc:title>" + escape(v) + "</dc:title>";
    if (auto v = text("creator"); !v.empty()) out += "<dc:creator>" + escape(v) + "</dc:creator>";
    if (auto v = text("lastModifiedBy"); !v.empty()) out += "<cp:lastModifiedBy>" + escape(v) + "</cp:lastModifiedBy>";
    // Other programs show the dates; a document that never had them is made now.
    std::string created = text("created"), modified = text("modified");
    // Dates are stamped only when both are missing: a document with only a creation date keeps it
    // and gets no modified date.
    if (created.empty() && modified.empty()) created = modified = now_stamp();
    if (!created.empty()) out += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + escape(created) + "</dcterms:created>";
    if (!modified.empty()) out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + escape(modified) + "</dcterms:modified>";
    return out + "</cp:coreProperties>";
}

// The heading pair and the titles list are written only for a non-empty heading. Both vectors
// carry the count: heading "Worksheets" with titles "A" and "B" gives an i4 of 2 and a titles
// vector of size 2.
std::string app_xml(const PartTitles& titles) {
    std::string out = kXmlHeader;
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Velora Zedi</Application>";
    if (!titles.heading.empty()) {
        std::string count = std::to_string(titles.titles.size());
        out += "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>" + escape(titles.heading) +
               "</vt:lpstr></vt:variant><vt:variant><vt:i4>" + count + "</vt:i4></vt:variant></vt:vector></HeadingPairs>"
               "<TitlesOfParts><vt:vector size=\"" + count + "\" baseType=\"lpstr\">";
        for (const std::string& title : titles.titles) out += "<vt:lpstr>" + escape(title) + "</vt:lpstr>";
        out += "</vt:vector></TitlesOfParts>";
    }
    return out + "</Properties>";
}

}  // namespace

Carried read_document_properties(const Package& package) {
    // No root relationships gives an empty object. External and non-core relationships are
    // skipped, values from a later part replace earlier ones, and empty values are never carried.
    Carried props = Carried::object();
    auto rels = package.relationships("");
    if (!rels) return props;
    for (const auto& [id, rel] : *rels) {
        if (rel.external || !type_is(rel, "core-properties")) continue;
        auto xml = package.xml(rel.target);
        if (!xml) continue;  // damaged properties are simply not carried
        for (pugi::xml_node n : (*xml)->document_element().children()) {
            std::string_view local = local_name(n.name());
            for (const char* key : kProperties)
                if (local == key && *n.child_value()) props[key] = n.child_value();
        }
    }
    return props;
}

std::vector<std::pair<std::string, std::string>> document_properties(ContentTypes& types, RelationshipsWriter& package_rels,
                                                                     const Carried& document_extra,
                                                                     const PartTitles& titles) {
    // Both parts are registered whatever the carried data holds, so the bytes returned must always
    // be added.
    types.add_override("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    types.add_override("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    package_rels.add("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                     "docProps/core.xml");
    package_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
                     "docProps/app.xml");
    // A document_extra that is not an object, or that has no "properties", gives a null value:
    // every text is then empty and both dates are stamped.
    const Carried& props = document_extra.is_object() && document_extra.contains("properties")
                               ? document_extra["properties"]
                               : Carried();
    return {{"docProps/core.xml", core_xml(props)}, {"docProps/app.xml", app_xml(titles)}};
}

}  // namespace x2t::ooxml
