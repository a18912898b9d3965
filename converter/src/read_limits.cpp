/*
 * Enforces the read bounds declared in read_limits.h on three things: raw XML text, a parsed
 * pugixml tree, and picture headers. Each check returns an empty success or a failure that names
 * the part and the bound it passed. The element count scans bytes for '<', so it can run before
 * pugixml parses the text. The depth check walks the parsed tree. The pixel check looks only at
 * the size image_size reports from the header.
 */
#include "read_limits.h"

#include <algorithm>
#include <cstring>

#include "media.h"

namespace x2t {

Result<void> check_xml_size(std::string_view text, std::string_view part) {
    // Every element starts with '<' followed by a name; end tags, comments, declarations and
    // processing instructions do not count. CDATA holding '<' can only overcount.
    std::uint64_t elements = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        const void* found = std::memchr(at, '<', static_cast<std::size_t>(end - at));
        if (!found) break;
        at = static_cast<const char*>(found) + 1;
        // The count is tested as it rises, so the scan stops at the first element past the bound
        // instead of reading the rest of the text. A '<' as the very last byte counts nothing.
        if (at < end && *at != '/' && *at != '!' && *at != '?' && ++elements > kMaxXmlElements)
            return fail("package part '" + std::string(part) + "' has more than " + std::to_string(kMaxXmlElements) +
                        " elements, more than the converter reads");
    }
    return {};
}

Result<void> check_xml_depth(const pugi::xml_document& doc, std::string_view part) {
    // Walks without recursion, so the check itself cannot exhaust the stack.
    int depth = 0;
    pugi::xml_node node = doc.first_child();
    while (node) {
        // Depth is counted from the document's first child at 0, and only element nodes are
        // tested. So an element 257 levels below the root element fails, while text under an
        // element that passed does not.
        if (node.type() == pugi::node_element && depth > kMaxXmlDepth)
            return fail("package part '" + std::string(part) + "' nests elements more than " +
                        std::to_string(kMaxXmlDepth) + " deep, more than the converter reads");
        if (pugi::xml_node first = node.first_child()) {
            node = first;
            ++depth;
            continue;
        }
        // Climbs until some ancestor has a next sibling; reaching the document node itself means
        // the whole tree was walked.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == doc) return {};
        }
        if (node) node = node.next_sibling();
    }
    return {};
}

Result<void> check_picture_pixels(std::string_view bytes, std::string_view name) {
    auto size = image_size(bytes);
    // A format image_size does not recognise yields no size and passes.
    if (!size) return {};
    // Negative sizes count as zero. Widening to 64 bits keeps, for example, 70000 by 70000 (4.9
    // billion) from overflowing int before the compare.
    std::uint64_t pixels = static_cast<std::uint64_t>(std::max(0, size->width)) *
                           static_cast<std::uint64_t>(std::max(0, size->height));
    if (pixels <= kMaxPicturePixels) return {};
    return fail("picture '" + std::string(name) + "' is " + std::to_string(size->width) + " by " +
                std::to_string(size->height) + " pixels, more than the converter draws (" +
                std::to_string(kMaxPicturePixels / 1'000'000) + " million pixels)");
}

}  // namespace x2t
