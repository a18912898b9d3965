#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "editor_bin.h"
#include "media.h"
#include "ooxml.h"
#include "zip_package.h"

// Saving over the package a document was opened from: the parts the model does not own go back
// byte for byte, the owned parts are replaced, and relationships and content types are amended
// only where something changed.
namespace x2t::ooxml {

// The package a document was opened from, carried in the model's top-level "source" member.
struct SourcePackage {
    std::string format;                           // "docx", "docm", "xlsx", "xlsm", "pptx" or "pptm"
    std::string zip;                              // every part except the pictures taken into media/
    std::map<std::string, std::string> pictures;  // media name -> the part it was taken from
};

// "docx"/"docm", "xlsx"/"xlsm", "pptx"/"pptm" from the main part's content type; "" when unknown.
std::string package_format(const Package& package, const std::string& main_part);

// Keeps an opened package. Pictures the model refers to (`referenced`, read into `media`) are left
// out when only relationships of `owned_parts` point at them (they come back from media/ at save);
// everything else is copied entry by entry as stored, without inflating.
Result<SourcePackage> keep_source(const Package& package, std::string format, const Media& media,
                                  const std::vector<std::string>& referenced, const std::set<std::string>& owned_parts);

// The "source" member: absent gives nullopt; a damaged one is an error.
Result<std::optional<SourcePackage>> source_of(const Carried& document_extra);
void carry_source(Carried& document_extra, const SourcePackage& source);

struct NewPart {
    std::string bytes;
    Compression compression = Compression::Deflate;
    const std::string* shared = nullptr;  // bytes owned elsewhere (a picture in media), instead of `bytes`
};

struct NewRelationship {
    std::string id;
    std::string type;    // full type URI
    std::string target;  // relative to the source part, as written in the relationships part
    bool external = false;  // a target outside the package (a web address)
};

struct PackageEdit {
    // Owned parts rewritten (written where they were), new parts (appended).
    std::map<std::string, NewPart> parts;
    // Parts that go away, with their own relationships part and content-type override; every
    // relationship that points at one of them is dropped.
    std::set<std::string> removed;
    // Relationships to add, by source part ("" for the package).
    std::map<std::string, std::vector<NewRelationship>> relationships;
    // Kept relationships that point elsewhere now (same id and type, a new target), by source part.
    std::map<std::string, std::vector<NewRelationship>> retargeted;
    std::map<std::string, std::string> defaults;   // extension (lower case) -> content type, when missing
    std::map<std::string, std::string> overrides;  // part name -> content type, when missing
};

// The kept package with `edit` applied. Parts not named by the edit keep their bytes and their
// compression; a relationships part or [Content_Types].xml is rewritten only when amended, and
// then only the amended entries change.
Result<std::string> patch_package(const Package& kept, const PackageEdit& edit);

// Places the model's pictures when saving over a kept package: a picture taken from a part goes
// back to that part under its old relationship; a new one gets a new part in `media_folder` and a
// new relationship; pictures no longer used are removed with their relationships (at finish()).
class PicturePlacer {
public:
    PicturePlacer(const Package& kept, const SourcePackage& source, const Media& media, std::string media_folder,
                  PackageEdit& edit);
    // Relationship id from `owner_part` to the picture; "" when media/ lacks it.
    std::string rel_id(const std::string& owner_part, const std::string& media_name);
    // Call once every rewritten owned part is in the edit.
    void finish();

private:
    // Whether a part still written (rewritten or kept) points at the picture part by a relationship
    // its markup uses.
    bool still_shown(const std::string& part) const;
    const Package& m_kept;
    const SourcePackage& m_source;
    const Media& m_media;
    std::string m_folder;
    PackageEdit& m_edit;
    std::map<std::string, Relationships> m_rels;                      // owner part -> its kept relationships
    std::map<std::string, std::string> m_part_of;                     // media name -> part used
    std::map<std::pair<std::string, std::string>, std::string> m_ids;  // (owner, part) -> relationship id
    std::set<std::string> m_parts_in_use;
    int m_next = 0;
};

}  // namespace x2t::ooxml
