// Packages written to hurt the converter: bombs, parts that lie about their size, paths that
// leave the package, damaged and missing parts, and XML or pictures past the converter's bounds.
// Each must end in a clear one-line reason or the part carried as it is: never a crash, never a
// file written outside the target's folder.
#include <functional>

#include <zlib.h>

#include "read_limits.h"
#include "support.h"
#include "zip_package.h"

namespace x2t_test {
namespace {

// One entry as it is stored: the bytes after compression and what the headers claim about them.
struct RawEntry {
    std::string name;
    // The bytes placed after the local header, already compressed when method is 8. Their length
    // is written as the compressed size.
    std::string stored;
    std::uint16_t method = 8;  // 8 deflate, 0 store
    // Written into both headers as it is. It stays zero when a case does not compute it.
    std::uint32_t crc = 0;
    // Written as the uncompressed size in both headers, whatever stored actually inflates to.
    std::uint32_t claimed_size = 0;
};

// Appends v least significant byte first, the order ZIP fields use. put32 is built from two put16
// calls, so put32(0x11223344) appends 44 33 22 11.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// windowBits -15 asks zlib for a raw deflate stream with no zlib header or checksum, the form a
// ZIP stores. With Z_FINISH the stream ends in a final block. Z_FULL_FLUSH instead ends on a byte
// boundary with no final block and the history reset, so such outputs can be concatenated and
// still decode. The buffer is deflateBound plus 16 bytes and is cut down to what was written.
std::string raw_deflate(const std::string& bytes, int flush = Z_FINISH) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// An entry whose CRC and claimed size match its real bytes.
RawEntry honest(std::string name, const std::string& bytes) {
    return {std::move(name), raw_deflate(bytes), 8,
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size())),
            static_cast<std::uint32_t>(bytes.size())};
}

// A deflate stream of `megabytes` of zeros that stays about a thousandth of that size: one
// self-contained block of a megabyte repeated, then an empty final block. Its headers claim
// `claimed` bytes.
RawEntry bomb(std::string name, std::uint32_t megabytes, std::uint32_t claimed) {
    // Each copy of block decodes on its own because the full flush reset the history. The CRC is
    // left at zero.
    std::string block = raw_deflate(std::string(1 << 20, '\0'), Z_FULL_FLUSH);
    std::string stored;
    // Room for every copy plus the two closing bytes.
    stored.reserve(block.size() * megabytes + 2);
    for (std::uint32_t i = 0; i < megabytes; ++i) stored += block;
    stored += std::string("\x03\x00", 2);
    return {std::move(name), std::move(stored), 8, 0, claimed};
}

// A ZIP archive written byte by byte, so that its headers can say what a hostile producer likes.
std::string raw_zip(const std::vector<RawEntry>& entries) {
    // Entries are written in order, each as a local header followed by its data. Each also adds a
    // central record to directory, which is appended after the last entry and followed by the end
    // record.
    std::string out, directory;
    for (const RawEntry& e : entries) {
        // Offset of this entry's local header, taken before the header is written, because the
        // central record must store it.
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // Writes the fields both kinds of record share, in their order. The central record adds a
        // version-made-by field before them and five more fields after the extra length. The
        // compressed size comes from stored and the uncompressed size from claimed_size, so both
        // headers carry the same claim, true or not.
        auto header = [&](std::string& to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central) put16(to, 20);
            put16(to, 20);
            put16(to, 0x0800);  // names are UTF-8
            put16(to, e.method);
            put32(to, 0);  // time and date
            put32(to, e.crc);
            put32(to, static_cast<std::uint32_t>(e.stored.size()));
            put32(to, e.claimed_size);
            put16(to, static_cast<std::uint16_t>(e.name.size()));
            // Extra field length: there are no extra fields.
            put16(to, 0);
            if (central) {
                // Comment length, disk number, internal attributes, external attributes, then the
                // offset of the local header.
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to += e.name;
        };
        header(out, false);
        out += e.stored;
        header(directory, true);
    }
    // The end record finds the directory by this offset and by its size.
    std::uint32_t directory_at = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    // Both disk numbers, two 16-bit zeros written as one 32-bit zero.
    put32(out, 0);
    // Entry count on this disk and in total, the same value because the archive is one disk.
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_at);
    // Archive comment length.
    put16(out, 0);
    return out;
}

const char* kNs = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                  R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
                  R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

// Ids are numbered from rId1 in list order, so {{"image", a}, {"image", b}} gives a the id rId1
// and b the id rId2. Targets are pasted in unescaped.
std::string rels(const std::vector<std::pair<std::string, std::string>>& typed_targets) {
    std::string out = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    int id = 0;
    for (const auto& [type, target] : typed_targets)
        out += "<Relationship Id=\"rId" + std::to_string(++id) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
               "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// Wraps shape XML in a slide whose shape tree already has its group header. shapes is inserted
// raw.
std::string slide_with(const std::string& shapes) {
    return std::string(R"(<?xml version="1.0"?><p:sld )") + kNs +
           R"(><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
           R"(<p:grpSpPr/>)" + shapes + "</p:spTree></p:cSld></p:sld>";
}

// A text box with the text pasted in unescaped.
std::string text_shape(const std::string& text) {
    return R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>)"
           R"(<a:off x="0" y="0"/><a:ext cx="2540000" cy="635000"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/>)"
           "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// A picture embedding the given relationship id, so its image comes from the slide's
// relationships.
std::string picture_shape(const std::string& rel) {
    return R"(<p:pic><p:nvPicPr><p:cNvPr id="3" name="Pic"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>)"
           R"(<a:blip r:embed=")" + rel + R"("/></p:blipFill><p:spPr><a:xfrm><a:off x="0" y="0"/>)"
           R"(<a:ext cx="635000" cy="635000"/></a:xfrm></p:spPr></p:pic>)";
}

// A one-slide presentation; `slide` and its relationships may be replaced by hostile entries.
std::vector<RawEntry> presentation(const std::string& slide, const std::string& slide_rels,
                                   std::vector<RawEntry> extra = {}) {
    // The slide's relationships come before the slide. When slide_rels is empty, an empty
    // Relationships part takes their place, so the package still has that part.
    std::vector<RawEntry> entries = {
        honest("[Content_Types].xml",
               R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
               R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
               R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
               R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
               R"(<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>)"
               R"(</Types>)"),
        honest("_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}})),
        honest("ppt/presentation.xml", std::string(R"(<?xml version="1.0"?><p:presentation )") + kNs +
                                           R"(><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>)"
                                           R"(<p:sldSz cx="9144000" cy="6858000"/></p:presentation>)"),
        honest("ppt/_rels/presentation.xml.rels", rels({{"slide", "slides/slide1.xml"}})),
        honest("ppt/slides/_rels/slide1.xml.rels", slide_rels.empty() ? rels({}) : slide_rels),
        honest("ppt/slides/slide1.xml", slide),
    };
    // An extra entry whose name is already present replaces that entry in place, keeping the entry
    // order; new names go at the end. Cases pass an empty slide and supply their real slide here.
    for (RawEntry& e : extra) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const RawEntry& o) { return o.name == e.name; });
        if (same != entries.end()) *same = std::move(e);
        else entries.push_back(std::move(e));
    }
    return entries;
}

// A PNG header that claims the given size; nothing is decoded before the size is checked.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    // Width and height are written big-endian, as PNG stores integers, so 20000 becomes 00 00 4E
    // 20.
    std::string ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xFF);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    std::string body = "IHDR" + ihdr;
    std::string png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
    png += body;
    // The chunk CRC covers the chunk type and data but not the length. No image data chunk follows
    // the header.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
    return png + std::string("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
}

// Nests depth a:x elements inside p:extLst. The slide's sld, cSld, spTree and extLst add four more
// levels above the first a:x. The bound cases keep margins of +10 and -20 so that this offset does
// not decide them.
std::string nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) open += "<a:x>", close += "</a:x>";
    return slide_with("<p:extLst>" + open + close + "</p:extLst>");
}

// A slide with `millions` million empty elements, deflated without building the whole text: the
// same self-contained block of a million elements is repeated between the slide's head and tail.
RawEntry many_elements(std::uint32_t millions) {
    std::string slide = slide_with("<p:extLst>@</p:extLst>");
    // Splits the slide at the marker into the text before it and the text after it.
    std::string head = slide.substr(0, slide.find('@')), tail = slide.substr(slide.find('@') + 1);
    std::string million;
    // Six bytes per element, so million is 6,000,000 bytes long.
    for (int i = 0; i < 1'000'000; ++i) million += "<a:e/>";
    std::string block = raw_deflate(million, Z_FULL_FLUSH);
    // The head is flushed too, so the repeated blocks can follow it directly in one stream.
    RawEntry e{"ppt/slides/slide1.xml", raw_deflate(head, Z_FULL_FLUSH), 8, 0, 0};
    // The CRC is chained over the head, each copy of million and the tail, in stream order, so it
    // matches the inflated text.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), head.size());
    for (std::uint32_t i = 0; i < millions; ++i) {
        e.stored += block;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(million.data()), million.size());
    }
    e.stored += raw_deflate(tail);
    e.crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), tail.size()));
    // The size claim is honest: for millions = 3 it is the head plus 18,000,000 bytes plus the
    // tail.
    e.claimed_size = static_cast<std::uint32_t>(head.size() + million.size() * millions + tail.size());
    return e;
}

// A relationship rId1 to ../media/pic.png. Each case decides whether that part exists.
const std::string kPictureRels = rels({{"image", "../media/pic.png"}});

// One hostile package, the target it is converted to, and the end the conversion must reach.
struct HostileCase {
    const char* name;
    std::function<std::string()> package;
    unsigned format;           // target
    const char* target_name;
    const char* reason_part;   // empty: the conversion succeeds
};

// The first case stores one megabyte but claims 0x60000000 bytes, 1.5 GiB. The second inflates to
// 1100 MiB while claiming 4096. MoreElementsThanTheBound uses kMaxXmlElements / 1,000,000 + 1
// blocks, which always exceeds the bound: a bound of 5,500,000 gives 6 blocks, or 6,000,000
// elements.
std::vector<HostileCase> hostile_cases() {
    return {
        {"PartWhoseHeaderClaimsMoreThanTheBound",
         [] { return raw_zip(presentation("", "", {bomb("ppt/slides/slide1.xml", 1, 0x60000000)})); },
         8192, "out/Editor.bin", "inflates to more than"},
        {"BombWhoseHeaderClaimsASmallPart",
         [] { return raw_zip(presentation("", "", {bomb("ppt/slides/slide1.xml", 1100, 4096)})); },
         8192, "out/Editor.bin", "larger than its header says"},
        {"PartShorterThanItsHeaderSays",
         [] {
             // An honest entry whose claim is then raised 100 bytes above what it inflates to.
             RawEntry e = honest("ppt/slides/slide1.xml", slide_with(text_shape("short")));
             e.claimed_size += 100;
             return raw_zip(presentation("", "", {e}));
         },
         8192, "out/Editor.bin", "truncated"},
        {"BrokenSlideXml", [] { return raw_zip(presentation(slide_with("<p:sp>"), "")); }, 8192, "out/Editor.bin",
         "not valid XML"},
        {"MissingSlidePart",
         [] {
             auto entries = presentation(slide_with(text_shape("gone")), "");
             // Drops the slide part while the presentation's relationships and content types still
             // name it.
             std::erase_if(entries, [](const RawEntry& e) { return e.name == "ppt/slides/slide1.xml"; });
             return raw_zip(entries);
         },
         8192, "out/Editor.bin", "missing"},
        {"NestingPastTheBound", [] { return raw_zip(presentation(nested(x2t::kMaxXmlDepth + 10), "")); }, 8192,
         "out/Editor.bin", "nests elements"},
        {"NestingWithinTheBound", [] { return raw_zip(presentation(nested(x2t::kMaxXmlDepth - 20), "")); }, 8192,
         "out/Editor.bin", ""},
        {"MoreElementsThanTheBound", [] { return raw_zip(presentation("", "", {many_elements(x2t::kMaxXmlElements / 1'000'000 + 1)})); },
         8192, "out/Editor.bin", "elements"},
        {"RelationshipToAMissingPicture",
         [] { return raw_zip(presentation(slide_with(text_shape("kept") + picture_shape("rId1")), kPictureRels)); },
         8192, "out/Editor.bin", ""},
        {"PictureTooLargeToDraw",
         [] {
             // The picture claims 20000 by 20000, which is 400 million pixels, but holds no image
             // data.
             return raw_zip(presentation(slide_with(picture_shape("rId1")), kPictureRels,
                                         {honest("ppt/media/pic.png", png_claiming(20000, 20000))}));
         },
         513, "out.pdf", "pixels"},
    };
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePackage : public ConverterTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackage, EndsInAClearReasonOrAWholeResult) {
    const HostileCase& c = GetParam();
    write(path("in/deck.pptx"), c.package());
    RunResult r = convert(path("in/deck.pptx"), path(c.target_name), c.format);
    // An empty reason_part means success: exit status 0 and a target that exists, with nothing
    // checked about err.
    if (std::string_view(c.reason_part).empty()) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::exists(path(c.target_name)));
        return;
    }
    // Otherwise the run must give a single-line reason and leave no target.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.reason_part), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path(c.target_name)));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePackage, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using HostilePaths = ConverterTest;

// Four entries named with .. segments or absolute paths, and two relationships reaching out of the
// package, must not become files outside the target's folder. The conversion must still succeed,
// and the shape text must survive.
TEST_F(HostilePaths, PartNamesThatLeaveThePackageNeverBecomeFilesOutsideTheTarget) {
    // Entries named like paths out of any folder they are unpacked into, and relationships that
    // try to reach them.
    const std::string png = tiny_png(90);
    auto entries = presentation(
        slide_with(text_shape("still here") + picture_shape("rId1") + picture_shape("rId2")),
        rels({{"image", "../../../../escaped.png"}, {"image", "/" + (m_dir / "absolute.png").string()}}),
        {honest("../../escaped.png", png), honest("../escaped.png", png), honest(m_dir.string() + "/absolute.png", png),
         honest("/absolute.png", png)});
    write(path("in/deck.pptx"), raw_zip(entries));

    // Converted into the model and back out again, so that both reading and writing face the
    // hostile names.
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);
    // No file named like the hostile entries may appear anywhere under m_dir, and any folder named
    // media must be work/media, beside the intermediate model.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "escaped.png" && name != "absolute.png") << "written outside: " << entry.path();
        if (entry.path().parent_path().filename() == "media") {
            EXPECT_EQ(entry.path().parent_path(), path("work/media")) << entry.path();
        }
    }
    // Also checks the parent of m_dir, which the entries' .. segments could reach.
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escaped.png"));
    EXPECT_NE(model(path("work/Editor.bin"), "PPTY").dump().find("still here"), std::string::npos);

    // What we write never names a part outside the package, whatever the source held.
    auto written = x2t::ZipReader::open(path("out/deck.pptx"));
    ASSERT_TRUE(written.has_value()) << written.error();
    for (const std::string& name : written->names()) EXPECT_TRUE(x2t::is_safe_part_name(name)) << name;
}

TEST(PartNames, OnlyRelativeNamesThatStayInsideArePlain) {
    struct Case {
        const char* name;
        bool safe;
    };
    // The rejected names are, in turn: a leading .., a .. that climbs above the root, a . segment,
    // an absolute path, an empty segment, backslashes, a trailing slash, the empty name and a
    // control character.
    for (auto [name, safe] : std::initializer_list<Case>{{"ppt/slides/slide1.xml", true},
                                                         {"[Content_Types].xml", true},
                                                         {"../x", false},
                                                         {"ppt/../../x", false},
                                                         {"ppt/./x", false},
                                                         {"/etc/passwd", false},
                                                         {"ppt//x", false},
                                                         {"ppt\\..\\x", false},
                                                         {"ppt/", false},
                                                         {"", false},
                                                         {"a\nb", false}})
        EXPECT_EQ(x2t::is_safe_part_name(name), safe) << name;
}

}  // namespace
}  // namespace x2t_test
