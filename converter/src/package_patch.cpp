/*
 * Saves a document back into the package it was opened from. At open, keep_source copies the
 * package without the pictures that only owned parts point at, and carry_source and source_of
 * store that copy base64-encoded in the model's "source" member. At save, PicturePlacer::rel_id
 * places each picture the rewritten parts use and records parts, relationships and content-type
 * defaults in a PackageEdit, and finish() then keeps or removes the pictures nobody placed.
 * patch_package applies the edit entry by entry, rewriting relationships parts and
 * [Content_Types].xml as text through amend_flat_xml so that untouched entries keep their bytes.
 * Part names are compared case-insensitively throughout.
 */
#include "package_patch.h"

#include <cctype>
#include <functional>

namespace x2t::ooxml {
namespace {

// The part a relationships part belongs to: "word/_rels/document.xml.rels" -> "word/document.xml",
// "_rels/.rels" -> "". nullopt for a name that is no relationships part.
std::optional<std::string> owner_of_rels(const std::string& name) {
    // Matching runs on a lower-cased copy, but the result is cut from `name`, so the owner keeps
    // its original case; ascii_lower keeps the length, so the offsets agree. Trace
    // "word/_rels/document.xml.rels" (28 characters): marker is 5, file is the 12 characters from
    // 11, "document.xml", and the result is "word/document.xml".
    std::string lower = ascii_lower(name);
    if (!lower.ends_with(".rels")) return std::nullopt;
    auto marker = lower.rfind("_rels/");
    // "_rels/" must start the name or follow a '/', so a folder such as "x_rels/" is not taken for
    // one.
    if (marker == std::string::npos || (marker != 0 && lower[marker - 1] != '/')) return std::nullopt;
    std::string file = name.substr(marker + 6, name.size() - marker - 6 - 5);
    // Only a file directly inside the _rels folder names an owner; "a/_rels/b/c.rels" gives
    // nullopt.
    if (file.find('/') != std::string::npos) return std::nullopt;
    return name.substr(0, marker) + file;
}

// The target of a relationship as written, relative to its source part when it lies below the
// source's folder, else absolute.
std::string relative_target(const std::string& source_part, const std::string& part) {
    auto slash = source_part.rfind('/');
    // dir keeps its trailing slash. A package-level source ("") gives an empty dir, so every part
    // comes out relative. From "xl/worksheets/sheet1.xml", "xl/worksheets/media/a.png" gives
    // "media/a.png" while "xl/media/a.png" gives "/xl/media/a.png".
    std::string dir = slash == std::string::npos ? "" : source_part.substr(0, slash + 1);
    if (part.starts_with(dir)) return part.substr(dir.size());
    return "/" + part;
}

// Rewrites a flat XML part (relationships, content types) keeping every byte outside the child
// elements that `drop` selects, and puts `added` before the root's end tag.
Result<std::string> amend_flat_xml(std::string_view text, std::string_view child_name,
                                   const std::function<bool(const pugi::xml_node&)>& drop, const std::string& added,
                                   const std::string& part) {
    std::string out;
    std::size_t pos = 0;
    // Elements are found by the literal name given, so an element written with a prefix is not
    // matched.
    std::string open = "<" + std::string(child_name);
    for (;;) {
        std::size_t start = text.find(open, pos);
        if (start == std::string_view::npos) break;
        char next = start + open.size() < text.size() ? text[start + open.size()] : '\0';
        // The name must end here: "<Relationships" also begins with "<Relationship", so such a
        // match is copied through its '<' and the search resumes just after it.
        if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '/' && next != '>') {
            out.append(text.substr(pos, start + 1 - pos));
            pos = start + 1;
            continue;
        }
        // tag_close skips a '>' inside quoted attribute values; after the increment, end points
        // one past the start tag.
        std::size_t end = tag_close(text, start + 1);
        if (end == std::string_view::npos) return fail("package part '" + part + "' is not valid XML");
        ++end;
        // A start tag that does not end in "/>" has content, so the element is taken to run
        // through the first following end tag of that name.
        if (text[end - 2] != '/') {
            std::string close = "</" + std::string(child_name) + ">";
            std::size_t close_at = text.find(close, end);
            if (close_at == std::string_view::npos) return fail("package part '" + part + "' is not valid XML");
            end = close_at + close.size();
        }
        out.append(text.substr(pos, start - pos));
        pugi::xml_document element;
        // Each element is parsed on its own so that `drop` can read its attributes; the bytes
        // before it, such as whitespace, are always kept, and a dropped element leaves none of its
        // own.
        if (!element.load_buffer(text.data() + start, end - start))
            return fail("package part '" + part + "' is not valid XML");
        if (!drop(element.document_element())) out.append(text.substr(start, end - start));
        pos = end;
    }
    // After the last child, the root's end tag is the last "</" in the remainder, and `added` goes
    // right before it.
    std::string_view rest = text.substr(pos);
    std::size_t root_end = rest.rfind("</");
    if (root_end == std::string_view::npos) {
        // A root without children: <Relationships .../>
        std::size_t self_close = rest.rfind("/>");
        if (self_close == std::string_view::npos) return fail("package part '" + part + "' is not valid XML");
        // pos + self_close is where "/>" sits in the whole text.
        std::size_t name_start = text.rfind('<', pos + self_close);
        std::string root_name;
        for (std::size_t i = name_start + 1; i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
                                             text[i] != '/' && text[i] != '>';
             ++i)
            root_name += text[i];
        out.append(rest.substr(0, self_close));
        out += ">" + added + "</" + root_name + ">";
        out.append(rest.substr(self_close + 2));
        return out;
    }
    out.append(rest.substr(0, root_end));
    out += added;
    out.append(rest.substr(root_end));
    return out;
}

void add_part(ZipWriter& writer, const std::string& name, const NewPart& part) {
    // Shared bytes, a picture held in media, take precedence over the part's own bytes; the
    // compression comes from the part either way.
    if (part.shared) writer.add_view(name, *part.shared, part.compression);
    else writer.add_view(name, part.bytes, part.compression);
}

// Case-insensitive set of part names: names are lower-cased both on insert and on lookup.
struct Lower {
    std::set<std::string> names;
    explicit Lower(const std::set<std::string>& from) {
        for (const auto& n : from) names.insert(ascii_lower(n));
    }
    bool contains(const std::string& name) const { return names.contains(ascii_lower(name)); }
};

}  // namespace

std::string package_format(const Package& package, const std::string& main_part) {
    // A template type gives "" even when macro-enabled, and "macroenabled" anywhere picks the m
    // variant. For example "application/vnd.ms-word.document.macroEnabled.main+xml" lowers to
    // contain both "ms-word.document" and "macroenabled", giving "docm".
    std::string type = ascii_lower(package.content_type(main_part));
    bool macros = type.find("macroenabled") != std::string::npos;
    if (type.find("template") != std::string::npos) return {};
    if (type.find("wordprocessingml.document") != std::string::npos || type.find("ms-word.document") != std::string::npos)
        return macros ? "docm" : "docx";
    if (type.find("spreadsheetml.sheet") != std::string::npos || type.find("ms-excel.sheet") != std::string::npos)
        return macros ? "xlsm" : "xlsx";
    if (type.find("presentationml.presentation") != std::string::npos ||
        type.find("ms-powerpoint.presentation") != std::string::npos)
        return macros ? "pptm" : "pptx";
    return {};
}

Result<SourcePackage> keep_source(const Package& package, std::string format, const Media& media,
                                  const std::vector<std::string>& referenced, const std::set<std::string>& owned_parts) {
    const ZipReader& zip = package.zip();
    std::vector<std::string> names = zip.names();
    Lower owned(owned_parts);
    // Which parts point at each part: a picture shared with a part the model does not own stays.
    std::map<std::string, std::set<std::string>> pointed_from;  // target (lower case) -> source parts
    for (const std::string& name : names) {
        auto owner = owner_of_rels(name);
        if (!owner) continue;
        auto rels = package.relationships(*owner);
        if (!rels) continue;  // a broken relationships part is simply kept as it is
        for (const auto& [id, rel] : *rels)
            if (!rel.external) pointed_from[ascii_lower(rel.target)].insert(*owner);
    }
    SourcePackage source;
    source.format = std::move(format);
    std::set<std::string> left_out;
    for (const std::string& name : referenced) {
        auto origin = media.origins.find(name);
        if (origin == media.origins.end()) continue;
        // operator[] on a target nothing points at gives an empty set, which leaves only_owned
        // false, so such a picture stays in the package.
        const auto& sources = pointed_from[ascii_lower(origin->second)];
        // A picture is left out only when at least one part points at it and every such part is
        // owned. One also used by a part outside owned_parts stays in the zip and is not listed in
        // pictures.
        bool only_owned = !sources.empty();
        for (const auto& s : sources) only_owned = only_owned && owned.contains(s);
        if (!only_owned) continue;
        // pictures records the part each left-out picture came from, so PicturePlacer can write it
        // back under the same name.
        source.pictures.emplace(name, origin->second);
        left_out.insert(ascii_lower(origin->second));
    }
    ZipWriter writer;
    // Entries are copied by index in names() order, so the kept zip keeps the original entry
    // order.
    for (std::size_t i = 0; i < names.size(); ++i)
        // A name that would leave the package when unpacked is not carried into what we write.
        if (!left_out.contains(ascii_lower(names[i])) && is_safe_part_name(names[i]))
            writer.copy(zip, static_cast<std::int64_t>(i), names[i]);
    auto bytes = writer.finish();
    if (!bytes) return fail(bytes.error());
    source.zip = std::move(*bytes);
    return source;
}

Result<std::optional<SourcePackage>> source_of(const Carried& document_extra) {
    // A missing "source" member, or a document_extra that is no object, is not an error: it gives
    // an empty optional, meaning no package was kept.
    if (!document_extra.is_object() || !document_extra.contains("source")) return std::optional<SourcePackage>();
    const Carried& s = document_extra["source"];
    auto damaged = [](const char* what) { return fail(std::string("the document's kept source package is damaged: ") + what); };
    // format and package must both be strings; pictures is optional but, when present, must map
    // each media name to a string.
    if (!s.is_object() || !s.contains("format") || !s["format"].is_string() || !s.contains("package") ||
        !s["package"].is_string())
        return damaged("it needs a format and a package");
    SourcePackage out;
    out.format = s["format"].get<std::string>();
    auto zip = base64_decode(s["package"].get_ref<const std::string&>());
    if (!zip) return damaged("the package is not base64");
    out.zip = std::move(*zip);
    if (s.contains("pictures")) {
        if (!s["pictures"].is_object()) return damaged("'pictures' is not an object");
        for (auto it = s["pictures"].begin(); it != s["pictures"].end(); ++it) {
            if (!it.value().is_string()) return damaged("a picture's part name is not a text");
            out.pictures.emplace(it.key(), it.value().get<std::string>());
        }
    }
    return std::optional<SourcePackage>(std::move(out));
}

void carry_source(Carried& document_extra, const SourcePackage& source) {
    Carried s = Carried::object();
    s["format"] = source.format;
    s["package"] = base64_encode(source.zip);
    // An empty pictures map is not written; source_of reads its absence as empty, so the round
    // trip holds.
    if (!source.pictures.empty()) {
        Carried pictures = Carried::object();
        for (const auto& [name, part] : source.pictures) pictures[name] = part;
        s["pictures"] = std::move(pictures);
    }
    set_carried(document_extra, "source", std::move(s));
}

Result<std::string> patch_package(const Package& kept, const PackageEdit& edit) {
    const ZipReader& zip = kept.zip();
    std::vector<std::string> names = zip.names();
    // Besides the removed parts, removed_rels holds each removed part's own relationships part,
    // lower case, so that part goes too.
    Lower removed(edit.removed);
    std::set<std::string> removed_rels;
    for (const auto& part : edit.removed) removed_rels.insert(ascii_lower(rels_part_of(part)));
    // Both maps are keyed lower case, so edit names match package entries regardless of case.
    std::map<std::string, const NewPart*> replaced;  // lower-case name -> new bytes
    for (const auto& [name, part] : edit.parts) replaced.emplace(ascii_lower(name), &part);
    std::map<std::string, const std::vector<NewRelationship>*> added_rels;  // lower-case rels part -> additions
    for (const auto& [owner, rels] : edit.relationships) added_rels.emplace(ascii_lower(rels_part_of(owner)), &rels);

    // Builds Relationship elements for a list, escaping every value; TargetMode="External" is
    // written only for external ones.
    auto relationships_xml = [](const std::vector<NewRelationship>& rels) {
        std::string out;
        for (const auto& r : rels)
            out += "<Relationship Id=\"" + escape(r.id) + "\" Type=\"" + escape(r.type) + "\" Target=\"" +
                   escape(r.target) + "\"" + (r.external ? " TargetMode=\"External\"" : "") + "/>";
        return out;
    };

    ZipWriter writer;
    std::set<std::string> written;
    // Entries go out in the kept order. Each is dropped, replaced in place, amended or copied as
    // stored, and `written` records which names now exist so that the loops after this one only
    // append what is new.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty()) continue;
        std::string lower = ascii_lower(name);
        // Removal is checked before replacement, so a part that is both removed and replaced is
        // dropped.
        if (removed.contains(name) || removed_rels.contains(lower)) continue;
        written.insert(lower);
        if (auto it = replaced.find(lower); it != replaced.end()) {
            add_part(writer, name, *it->second);
            continue;
        }
        auto owner = owner_of_rels(name);
        auto additions = added_rels.find(lower);
        // Compared lower case, so "[Content_Types].xml" is found in any case.
        if (lower == "[content_types].xml") {
            auto text = zip.read(name);
            if (!text) return fail(text.error());
            std::set<std::string> known_defaults, known_overrides;
            // drop never removes a Default. For an Override it strips the leading '/' from
            // PartName and drops it only when that part is removed. Both kinds are recorded as
            // known, lower case.
            auto drop = [&](const pugi::xml_node& n) {
                if (local_name(n.name()) == std::string_view("Default")) {
                    known_defaults.insert(ascii_lower(attr(n, "Extension")));
                    return false;
                }
                std::string part(attr(n, "PartName"));
                if (!part.empty() && part.front() == '/') part.erase(0, 1);
                known_overrides.insert(ascii_lower(part));
                return removed.contains(part);
            };
            // First pass learns what is there; the second writes with the additions.
            if (auto probe = amend_flat_xml(*text, "Default", drop, "", name); !probe) return fail(probe.error());
            if (auto probe = amend_flat_xml(*text, "Override", drop, "", name); !probe) return fail(probe.error());
            std::string added;
            // Only missing entries are added, compared lower case: a default for "png" is not
            // added again when the package already has "PNG".
            for (const auto& [ext, type] : edit.defaults)
                if (!known_defaults.contains(ascii_lower(ext)))
                    added += "<Default Extension=\"" + escape(ext) + "\" ContentType=\"" + escape(type) + "\"/>";
            for (const auto& [part, type] : edit.overrides)
                if (!known_overrides.contains(ascii_lower(part)))
                    added += "<Override PartName=\"/" + escape(part) + "\" ContentType=\"" + escape(type) + "\"/>";
            bool removes = false;
            for (const auto& part : known_overrides) removes = removes || removed.contains(part);
            // With nothing to add and no override naming a removed part, the entry is copied as
            // stored.
            if (added.empty() && !removes) {
                writer.copy(zip, static_cast<std::int64_t>(i), name);
                continue;
            }
            // The final pass drops the overrides of removed parts and inserts `added` before the
            // root's end tag; Default elements are not scanned in it and stay as they were.
            auto amended = amend_flat_xml(*text, "Override", drop, added, name);
            if (!amended) return fail(amended.error());
            writer.add(name, std::move(*amended));
            continue;
        }
        // An existing relationships part is rewritten only when a kept internal relationship
        // targets a removed part, relationships are added for its owner, or some are retargeted;
        // otherwise it falls through to the plain copy.
        if (owner) {
            auto rels = kept.relationships(*owner);
            bool drops = false;
            if (rels)
                for (const auto& [id, rel] : *rels) drops = drops || (!rel.external && removed.contains(rel.target));
            auto moved = edit.retargeted.find(*owner);
            std::set<std::string> moved_ids;
            if (moved != edit.retargeted.end())
                for (const auto& r : moved->second) moved_ids.insert(r.id);
            if (drops || additions != added_rels.end() || !moved_ids.empty()) {
                auto text = zip.read(name);
                if (!text) return fail(text.error());
                // Drops retargeted ids, whose replacements are appended below with the new target
                // under the same id, and internal relationships whose target, resolved against the
                // owner with resolve_part, is a removed part.
                auto drop = [&](const pugi::xml_node& n) {
                    if (moved_ids.contains(std::string(attr(n, "Id")))) return true;
                    return !iequals(attr(n, "TargetMode"), "External") &&
                           removed.contains(resolve_part(*owner, attr(n, "Target")));
                };
                std::string added = additions != added_rels.end() ? relationships_xml(*additions->second) : "";
                if (!moved_ids.empty()) added += relationships_xml(moved->second);
                auto amended = amend_flat_xml(*text, "Relationship", drop, added, name);
                if (!amended) return fail(amended.error());
                writer.add(name, std::move(*amended));
                continue;
            }
        }
        writer.copy(zip, static_cast<std::int64_t>(i), name);
    }
    // New parts not already written over a kept entry are appended after all kept entries.
    for (const auto& [name, part] : edit.parts)
        if (!written.contains(ascii_lower(name))) {
            add_part(writer, name, part);
            written.insert(ascii_lower(name));
        }
    // An owner whose relationships part was not written gets a fresh one holding only its
    // additions; an existing one was amended in the loop above.
    for (const auto& [owner, rels] : edit.relationships) {
        std::string rels_part = rels_part_of(owner);
        if (written.contains(ascii_lower(rels_part))) continue;
        std::string xml = kXmlHeader;
        xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
               relationships_xml(rels) + "</Relationships>";
        writer.add(rels_part, std::move(xml));
    }
    return writer.finish();
}

// The placer holds references, so kept, source, media and edit must outlive it, and media must
// outlive the edit, whose parts point at its bytes.
PicturePlacer::PicturePlacer(const Package& kept, const SourcePackage& source, const Media& media,
                             std::string media_folder, PackageEdit& edit)
    : m_kept(kept), m_source(source), m_media(media), m_folder(std::move(media_folder)), m_edit(edit) {}

std::string PicturePlacer::rel_id(const std::string& owner_part, const std::string& media_name) {
    // Without bytes in media no part or relationship is made, and "" is returned.
    const std::string* bytes = m_media.find(media_name);
    if (!bytes) return {};
    auto placed = m_part_of.find(media_name);
    // The part for a media name is chosen on first use; later calls from any owner reuse it.
    if (placed == m_part_of.end()) {
        std::string part;
        // A picture taken from the kept package goes back under its old part name, so existing
        // relationships to it stay valid.
        if (auto origin = m_source.pictures.find(media_name); origin != m_source.pictures.end()) {
            part = origin->second;
        } else {
            // A new picture gets a name in the media folder. On a clash with a kept part, a part
            // already placed, or a part in the edit, a counter prefix is tried until the name is
            // free. If folder is "word/media/", file is "a.png", "word/media/a.png" exists and
            // m_next is 1, the loop tries "word/media/image2_a.png".
            std::string file = package_media_name(media_name, ++m_next);
            part = m_folder + file;
            while (m_kept.contains(part) || m_parts_in_use.contains(ascii_lower(part)) ||
                   m_edit.parts.contains(part))
                part = m_folder + "image" + std::to_string(++m_next) + "_" + file;
            std::string ext = media_extension(file);
            // emplace leaves an existing mapping for the extension alone, and patch_package also
            // skips extensions the package already declares.
            m_edit.defaults.emplace(ext, content_type_for_extension(ext));
        }
        // The part refers to media's bytes through `shared` and is stored without compression.
        m_edit.parts[part] = NewPart{{}, Compression::Store, bytes};
        m_parts_in_use.insert(ascii_lower(part));
        placed = m_part_of.emplace(media_name, part).first;
    }
    const std::string& part = placed->second;
    // Keyed by owner and lower-case part, so a picture used several times in one owner shares one
    // relationship.
    auto key = std::make_pair(owner_part, ascii_lower(part));
    if (auto known = m_ids.find(key); known != m_ids.end()) return known->second;

    // An owner's kept relationships are read once and cached; a missing or unreadable
    // relationships part counts as empty.
    auto rels = m_rels.find(owner_part);
    if (rels == m_rels.end()) {
        auto read = m_kept.relationships(owner_part);
        rels = m_rels.emplace(owner_part, read ? std::move(*read) : Relationships{}).first;
    }
    std::string id;
    // An existing internal image relationship to the part is reused, the last in id order winning,
    // so a picture put back keeps its old id.
    for (const auto& [rid, rel] : rels->second)
        if (!rel.external && type_is(rel, "image") && iequals(rel.target, part)) id = rid;
    // Otherwise a fresh "rIdPic<N>" from the shared counter is used, skipping ids already present.
    // It goes into the cache so later calls see it, and into the edit with a target relative to
    // the owner.
    if (id.empty()) {
        do id = "rIdPic" + std::to_string(++m_next);
        while (rels->second.contains(id));
        rels->second.emplace(id, Relationship{kRelImage, part, false});
        m_edit.relationships[owner_part].push_back({id, kRelImage, relative_target(owner_part, part)});
    }
    m_ids.emplace(key, id);
    return id;
}

// Scans every relationships part whose owner is not removed. For each internal relationship to
// `part`, it searches the owner's markup for the id in double or single quotes, taking the
// rewritten bytes from the edit when present, else the kept bytes. As a text search, "rId5"
// matches r:embed="rId5" and any other attribute with that value.
bool PicturePlacer::still_shown(const std::string& part) const {
    // Rebuilt on each call, since finish() grows m_edit.removed between calls.
    Lower removed(m_edit.removed);
    for (const std::string& name : m_kept.zip().names()) {
        auto owner = owner_of_rels(name);
        if (!owner || removed.contains(*owner)) continue;
        auto rels = m_kept.relationships(*owner);
        if (!rels) continue;
        for (const auto& [id, rel] : *rels) {
            if (rel.external || !iequals(rel.target, part)) continue;
            auto refers = [&](std::string_view markup) {
                return markup.find("\"" + id + "\"") != std::string_view::npos ||
                       markup.find("'" + id + "'") != std::string_view::npos;
            };
            auto written = m_edit.parts.find(*owner);
            if (written != m_edit.parts.end()) {
                if (refers(written->second.shared ? *written->second.shared : written->second.bytes)) return true;
            } else if (auto bytes = m_kept.bytes(*owner); bytes && refers(*bytes)) {
                return true;
            }
        }
    }
    return false;
}

// Pictures placed by rel_id are already written. Any other picture from the source is restored
// from media when still_shown finds markup using it; otherwise it goes into removed, which makes
// patch_package drop the part, its override and every relationship to it. still_shown reads the
// edit's parts, so this must run after every rewritten owned part is in the edit.
void PicturePlacer::finish() {
    for (const auto& [name, part] : m_source.pictures) {
        if (m_parts_in_use.contains(ascii_lower(part))) continue;
        // The model no longer shows the picture, but markup it carries (a text box, a group) may:
        // then the part stays, from media/, so that its relationship does not dangle.
        if (const std::string* bytes = m_media.find(name); bytes && still_shown(part)) {
            m_edit.parts[part] = NewPart{{}, Compression::Store, bytes};
            m_parts_in_use.insert(ascii_lower(part));
            continue;
        }
        m_edit.removed.insert(part);
    }
}

}  // namespace x2t::ooxml
