/*
 * Tests separator-note handling in DOCX footnote and endnote parts, first on XML text and then
 * through the remove_note_separator command. The text functions decide whether a part holds a
 * numbered user note, cut the runs holding w:separator and w:continuationSeparator, and put them
 * back or recreate missing separator notes. The command takes an inspect, remove or restore
 * action, reads the package at the current path, rewrites the note parts and writes the package
 * back. It refuses a file that changed on disk since it was remembered. Packages are built and
 * read back in memory with libzip so that entry order, compression and times can be checked.
 */
#include "note_separator.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <zip.h>

#include "app_state.h"
#include "commands.h"
#include "file_ops.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// XML declaration with its newline; it is placed before the root element both in built parts and
// in expected strings.
constexpr std::string_view kHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                   "\n";

// A notes part the way word processors write it: both separator notes, then user notes.
std::string notes_part(std::string_view note, std::string_view user_notes)
{
    // {0} is the declaration, {1} is the note element name (the root adds an "s") and {2} is the
    // user notes. The separator note has id -1 and the continuation note id 0, and each holds its
    // marker in its own run after the paragraph properties.
    return fmt::format(R"({0}<{1}s xmlns:w="urn:w"><{1} w:type="separator" w:id="-1"><w:p><w:pPr><w:spacing w:after="0"/></w:pPr>)"
                       R"(<w:r><w:separator/></w:r></w:p></{1}><{1} w:type="continuationSeparator" w:id="0"><w:p><w:pPr>)"
                       R"(<w:spacing w:after="0"/></w:pPr><w:r><w:continuationSeparator/></w:r></w:p></{1}>{2}</{1}s>)",
                       kHead, note, user_notes);
}

// The id appears both as the w:id attribute and in the note text, for example id "2" gives the
// text "Note 2".
std::string user_note(std::string_view note, std::string_view id)
{
    return fmt::format(R"(<{0} w:id="{1}"><w:p><w:r><w:rPr/><w:t>Note {1}</w:t></w:r></w:p></{0}>)", note, id);
}

TEST(NoteSeparatorTextTest, NumberedNotesNeedAnIdOfOneOrMore)
{
    struct Case {
        std::string_view id;
        bool numbered;
    };
    // A leading plus sign and surrounding whitespace, including a no-break space, are accepted.
    // Zero, negatives, bare signs, trailing letters, decimals and the empty string are not. The
    // 20-digit id is above the 64-bit unsigned maximum (about 1.8e19), so it does not count as a
    // number.
    Case const cases[] = {
        { "1", true },    { "+3", true },  { " 3 ", true },  { "\u00a03", true }, { "0", false },         { "-1", false },
        { "-", false },   { "+", false },  { "abc", false }, { "3a", false },     { "", false },          { "1.0", false },
        { "99999999999999999999", false },
    };
    for (auto const& c : cases) {
        auto xml = notes_part("w:footnote", user_note("w:footnote", c.id));
        EXPECT_EQ(holds_numbered_note(xml, "w:footnote"), c.numbered) << c.id;
    }
    // The element name must end where the rules say: w:footnotes is not a w:footnote.
    EXPECT_FALSE(holds_numbered_note(R"(<w:footnotes w:id="5"></w:footnotes>)", "w:footnote"));
    // A tab after the element name, spaces around '=' and single quotes still form a w:id
    // attribute.
    EXPECT_TRUE(holds_numbered_note("<w:footnote\tw:id = '7'></w:footnote>", "w:footnote"));
    // An attribute whose name only ends in w:id does not count.
    EXPECT_FALSE(holds_numbered_note(R"(<w:footnote xw:id="7"></w:footnote>)", "w:footnote"));
}

TEST(NoteSeparatorTextTest, RemovingCutsTheSeparatorRunsAndRestoringPutsThemBack)
{
    auto original = notes_part("w:footnote", user_note("w:footnote", "1"));
    // Only the runs holding the markers go; the separator notes, their ids and their paragraph
    // properties stay.
    auto removed = remove_note_separators(original, "w:footnote");
    EXPECT_EQ(removed, fmt::format(R"({}<w:footnotes xmlns:w="urn:w"><w:footnote w:type="separator" w:id="-1"><w:p><w:pPr>)"
                                   R"(<w:spacing w:after="0"/></w:pPr></w:p></w:footnote><w:footnote w:type="continuationSeparator" )"
                                   R"(w:id="0"><w:p><w:pPr><w:spacing w:after="0"/></w:pPr></w:p></w:footnote>{}</w:footnotes>)",
                                   kHead, user_note("w:footnote", "1")));
    // Removal and restoration are both idempotent, and restoring a removed part gives back the
    // exact original bytes.
    EXPECT_FALSE(has_separator_element(removed, "w:footnote"));
    EXPECT_EQ(remove_note_separators(removed, "w:footnote"), removed);
    EXPECT_EQ(restore_note_separators(removed, "w:footnote"), original);
    EXPECT_EQ(restore_note_separators(original, "w:footnote"), original);
}

TEST(NoteSeparatorTextTest, RemovalTakesTheWholeRunAroundTheSeparator)
{
    // The separator run carries attributes and run properties. It is still cut from its opening
    // tag to its closing tag, while the text run before it and the empty run after it stay.
    std::string xml = R"(<w:endnotes><w:endnote w:type="separator" w:id="-1"><w:p><w:r><w:t>a</w:t></w:r>)"
                      R"(<w:r w:rsidR="00AB"><w:rPr><w:b/></w:rPr><w:separator/></w:r><w:r/></w:p></w:endnote>)"
                      R"(<w:endnote w:id="1"/></w:endnotes>)";
    EXPECT_EQ(remove_note_separators(xml, "w:endnote"), R"(<w:endnotes><w:endnote w:type="separator" w:id="-1"><w:p><w:r><w:t>a</w:t></w:r>)"
                                                        R"(<w:r/></w:p></w:endnote><w:endnote w:id="1"/></w:endnotes>)");
}

TEST(NoteSeparatorTextTest, RestoringInsertsAfterTheParagraphProperties)
{
    struct Case {
        std::string name;
        std::string note_body;
        std::string restored_body;
    };
    // The restored run goes right after the paragraph properties, whether they are self-closing or
    // have content, or right after the paragraph's opening tag when it has none. A note with no
    // paragraph is left as it is. The continuation note in wrap already holds its marker, so only
    // the separator note changes.
    Case const cases[] = {
        { "self-closing properties", R"(<w:p><w:pPr/><w:r/></w:p>)", R"(<w:p><w:pPr/><w:r><w:separator/></w:r><w:r/></w:p>)" },
        { "no properties", R"(<w:p w:rsidR="1"><w:r/></w:p>)", R"(<w:p w:rsidR="1"><w:r><w:separator/></w:r><w:r/></w:p>)" },
        { "properties with content", R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)",
          R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:separator/></w:r></w:p>)" },
        { "no paragraph", R"(<w:tbl/>)", R"(<w:tbl/>)" },
    };
    for (auto const& c : cases) {
        auto wrap = [](std::string const& body) {
            return fmt::format(R"(<w:footnotes><w:footnote w:type="separator" w:id="-1">{}</w:footnote><w:footnote )"
                               R"(w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)"
                               R"(<w:footnote w:id="1"/></w:footnotes>)",
                               body);
        };
        EXPECT_EQ(restore_note_separators(wrap(c.note_body), "w:footnote"), wrap(c.restored_body)) << c.name;
    }
}

TEST(NoteSeparatorTextTest, MissingSeparatorNotesAreCreatedBeforeTheFirstUserNote)
{
    // Shape of a separator note the restore creates: zero spacing after and single line spacing,
    // with the marker in the middle of three runs.
    auto note = [](std::string_view type, std::string_view id, std::string_view element) {
        return fmt::format(R"(<w:footnote w:type="{}" w:id="{}"><w:p><w:pPr><w:spacing w:after="0" w:line="240" )"
                           R"(w:lineRule="auto"/></w:pPr><w:r></w:r><w:r><{}/></w:r><w:r></w:r></w:p></w:footnote>)",
                           type, id, element);
    };
    auto separator = note("separator", "-1", "w:separator");
    auto continuation = note("continuationSeparator", "0", "w:continuationSeparator");
    auto users = user_note("w:footnote", "1") + user_note("w:footnote", "2");

    // With neither separator note present, both are created before the first user note, separator
    // first.
    EXPECT_EQ(restore_note_separators("<w:footnotes>" + users + "</w:footnotes>", "w:footnote"),
              "<w:footnotes>" + separator + continuation + users + "</w:footnotes>");
    // With only one of them present, the other goes on the right side of it.
    EXPECT_EQ(restore_note_separators("<w:footnotes>" + continuation + users + "</w:footnotes>", "w:footnote"),
              "<w:footnotes>" + separator + continuation + users + "</w:footnotes>");
    EXPECT_EQ(restore_note_separators("<w:footnotes>" + separator + users + "</w:footnotes>", "w:footnote"),
              "<w:footnotes>" + separator + continuation + users + "</w:footnotes>");
    // With no numbered note either, they go just inside the root, or at the very end.
    EXPECT_EQ(restore_note_separators("<w:footnotes a=\"1\"></w:footnotes>", "w:footnote"),
              "<w:footnotes a=\"1\">" + separator + continuation + "</w:footnotes>");
    // Text with no closing root tag gets both notes appended at the end.
    EXPECT_EQ(restore_note_separators("junk", "w:footnote"), "junk" + separator + continuation);
}

// A DOCX package built entry by entry.
struct Entry {
    std::string name;
    std::string content;
    bool stored = false;
    bool directory = false;
};

// Builds the archive in a memory buffer. zip_source_keep adds a reference so the buffer outlives
// zip_close, which writes the archive and drops the archive's reference. The bytes are then read
// back and the buffer is freed. Entry buffers are added with no free flag, so entries must stay
// alive until zip_close.
std::string make_package(std::vector<Entry> const& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (auto const& entry : entries) {
        if (entry.directory) {
            zip_dir_add(archive, entry.name.c_str(), 0);
            continue;
        }
        auto* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        auto index = zip_file_add(archive, entry.name.c_str(), source, 0);
        // Compression is set per entry by the index zip_file_add returned.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    zip_close(archive);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    std::string bytes(stat.size, '\0');
    zip_source_open(buffer);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// method is the compression method and mtime the modification time, as libzip reports them for an
// entry.
struct ReadEntry {
    std::string name;
    std::string content;
    std::uint16_t method;
    std::time_t mtime;
};

// Opens the bytes read-only and returns entries in archive order; a package that does not open
// yields an empty list. Zero-size entries are not opened. zip_discard closes without writing
// anything back.
std::vector<ReadEntry> read_package(std::string const& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    auto* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    auto* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::vector<ReadEntry> entries;
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string content(stat.size, '\0');
        if (stat.size > 0) {
            auto* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            zip_fread(file, content.data(), content.size());
            zip_fclose(file);
        }
        entries.push_back({ stat.name, content, stat.comp_method, stat.mtime });
    }
    zip_discard(archive);
    return entries;
}

// An absent entry and an empty one both give an empty string.
std::string entry_text(std::vector<ReadEntry> const& entries, std::string_view name)
{
    for (auto const& entry : entries) {
        if (entry.name == name)
            return entry.content;
    }
    return {};
}

// m_dispatcher is declared after the table, state and fakes it refers to, so it is constructed
// after them. SetUp fills the same table the dispatcher already holds.
class NoteSeparatorTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        register_note_separator_commands(m_table);
    }

    Result<Json> act(std::string const& action) { return m_dispatcher.run({ "remove_note_separator", { { "action", action } } }); }

    // Setting the current path and remembering the disk identity mirrors an open, so the command's
    // check for outside changes sees this file as unchanged.
    fs::path put_document(std::vector<Entry> const& entries, std::string const& name = "report.docx")
    {
        auto document = folder() / "docs" / name;
        write_file(document, make_package(entries));
        // As an open does.
        m_state.current_path.set(document);
        remember_disk_identity(m_state, document);
        return document;
    }

    AppState m_state;
    CommandTable m_table;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::InlineExecutor m_inline;
    Dispatcher m_dispatcher { m_table, { m_state, m_window, m_app }, m_inline, m_inline };
};

// A package with a stored content-types entry, a directory entry, deflated XML, two numbered
// footnotes, one numbered endnote and a stored binary entry, in that order.
std::vector<Entry> full_document()
{
    return {
        { "[Content_Types].xml", "<Types/>", true },
        { "word/", "", false, true },
        { "word/document.xml", "<w:document/>" },
        { "word/footnotes.xml", notes_part("w:footnote", user_note("w:footnote", "1") + user_note("w:footnote", "2")) },
        { "word/endnotes.xml", notes_part("w:endnote", user_note("w:endnote", "1")) },
        { "word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8), true },
    };
}

// The original entries are read before any action so the restore can be compared entry by entry.
TEST_F(NoteSeparatorTest, RemovalAndRestorationRoundTripThroughThePackage)
{
    auto document = put_document(full_document());
    auto original = read_package(read_file(document));

    EXPECT_EQ(act("inspect"), Json("present"));
    EXPECT_EQ(act("remove"), Json("removed"));
    auto removed = read_package(read_file(document));
    for (auto const* part : { "word/footnotes.xml", "word/endnotes.xml" }) {
        auto text = entry_text(removed, part);
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("<w:separator/>"))) << part;
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("<w:continuationSeparator/>"))) << part;
        // The separator notes themselves remain; only their marker runs are gone.
        EXPECT_THAT(text, ::testing::HasSubstr(R"(w:type="separator")")) << part;
    }
    EXPECT_EQ(act("remove"), Json("already_removed"));
    EXPECT_EQ(act("inspect"), Json("removed"));

    EXPECT_EQ(act("restore"), Json("restored"));
    auto restored = read_package(read_file(document));
    // Restoration must give the same entry count, order, content and compression method as the
    // original package.
    ASSERT_EQ(restored.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(restored[i].name, original[i].name);
        EXPECT_EQ(restored[i].content, original[i].content) << original[i].name;
        EXPECT_EQ(restored[i].method, original[i].method) << original[i].name;
    }
    EXPECT_EQ(act("restore"), Json("already_present"));
    EXPECT_EQ(act("inspect"), Json("present"));
    // Only the temporary file's rename touched the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(document.parent_path()), fs::directory_iterator {}), 1);
}

// The rewrite keeps entry order, the directory entry, each entry's compression method and the
// binary bytes.
TEST_F(NoteSeparatorTest, TheRebuiltPackageKeepsEntriesStoredDirectoriesAndAFixedTime)
{
    auto document = put_document(full_document());
    ASSERT_EQ(act("remove"), Json("removed"));
    auto rebuilt = read_package(read_file(document));
    std::vector<std::string> names;
    for (auto const& entry : rebuilt)
        names.push_back(entry.name);
    EXPECT_THAT(names, ::testing::ElementsAre("[Content_Types].xml", "word/", "word/document.xml", "word/footnotes.xml",
                                              "word/endnotes.xml", "word/media/image1.png"));
    EXPECT_EQ(rebuilt[0].method, ZIP_CM_STORE);
    EXPECT_EQ(rebuilt[2].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(rebuilt[5].method, ZIP_CM_STORE);
    EXPECT_EQ(rebuilt[5].content, std::string("\x89PNG\r\n\x1a\n", 8));
    for (auto const& entry : rebuilt) {
        std::tm local {};
        localtime_r(&entry.mtime, &local);
        // Every entry gets 1980-01-01 00:00, the earliest time a ZIP DOS date can hold, read back
        // in local time.
        EXPECT_EQ(std::tuple(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min), std::tuple(1980, 1, 1, 0, 0))
            << entry.name;
    }
}

TEST_F(NoteSeparatorTest, PartsWithoutNumberedNotesAreNeverTouched)
{
    struct Case {
        std::string name;
        std::vector<Entry> entries;
    };
    // None of these parts has a user note with an id of one or more, so all three actions answer
    // no_notes and the file bytes stay the same.
    Case const cases[] = {
        { "only separator notes", { { "word/footnotes.xml", notes_part("w:footnote", "") } } },
        { "ids that are not numbers", { { "word/footnotes.xml", notes_part("w:footnote", user_note("w:footnote", "abc") + user_note("w:footnote", "-")) } } },
        { "no note parts", { { "word/document.xml", "<w:document/>" } } },
    };
    for (auto const& c : cases) {
        auto document = put_document(c.entries);
        auto before = read_file(document);
        for (auto const* action : { "inspect", "remove", "restore" })
            EXPECT_EQ(act(action), Json("no_notes")) << c.name << " " << action;
        EXPECT_EQ(read_file(document), before) << c.name;
    }
    // Footnotes without user notes stay as they are while the endnotes are changed.
    auto document = put_document({ { "word/footnotes.xml", notes_part("w:footnote", "") },
                                   { "word/endnotes.xml", notes_part("w:endnote", user_note("w:endnote", "+3")) } });
    ASSERT_EQ(act("remove"), Json("removed"));
    auto entries = read_package(read_file(document));
    EXPECT_EQ(entry_text(entries, "word/footnotes.xml"), notes_part("w:footnote", ""));
    EXPECT_FALSE(has_separator_element(entry_text(entries, "word/endnotes.xml"), "w:endnote"));
}

// A footnotes part with no separator notes at all inspects as removed, and restore recreates both
// before the user note.
TEST_F(NoteSeparatorTest, DeletedSeparatorNotesComeBackInOrder)
{
    auto users = user_note("w:footnote", "1");
    auto document = put_document({ { "word/footnotes.xml", "<w:footnotes>" + users + "</w:footnotes>" } });
    EXPECT_EQ(act("inspect"), Json("removed"));
    EXPECT_EQ(act("restore"), Json("restored"));
    auto text = entry_text(read_package(read_file(document)), "word/footnotes.xml");
    auto separator = text.find(R"(w:type="separator" w:id="-1")");
    auto continuation = text.find(R"(w:type="continuationSeparator" w:id="0")");
    auto user = text.find(R"(w:id="1")");
    ASSERT_NE(separator, std::string::npos);
    EXPECT_LT(separator, continuation);
    EXPECT_LT(continuation, user);
    EXPECT_EQ(act("inspect"), Json("present"));
}

TEST_F(NoteSeparatorTest, TheCommandChecksActionPathAndPackage)
{
    // The action is matched case-sensitively and is checked before the path.
    EXPECT_EQ(act("Remove").error(), "unknown note separator action: Remove");
    EXPECT_EQ(act("inspect"), Json("no_file"));
    // The file does not exist, yet the answer is not_docx, so the extension is checked before any
    // read.
    m_state.current_path.set(folder() / "notes.doc");
    EXPECT_EQ(act("remove"), Json("not_docx"));
    // The action is checked before anything else.
    EXPECT_EQ(act("").error(), "unknown note separator action: ");

    // The .docx extension is matched regardless of case.
    put_document(full_document(), "REPORT.DOCX");
    EXPECT_EQ(act("inspect"), Json("present"));

    m_state.current_path.set(folder() / "missing.docx");
    EXPECT_THAT(act("inspect").error(), ::testing::StartsWith(fmt::format("Cannot read {}: ", (folder() / "missing.docx").string())));

    auto document = folder() / "docs" / "plain.docx";
    write_file(document, "this is not a zip package");
    m_state.current_path.set(document);
    // A package that does not open is reported and left untouched.
    EXPECT_THAT(act("remove").error(), ::testing::StartsWith("Not a readable docx: "));
    EXPECT_EQ(read_file(document), "this is not a zip package");
    write_file(document, "");
    EXPECT_EQ(act("inspect").error(), "Not a readable docx: Not a zip archive");

    // A byte that cannot start UTF-8 makes the command fail with an error naming the part.
    put_document({ { "word/footnotes.xml", "<w:footnotes>\xff</w:footnotes>" } });
    EXPECT_EQ(act("inspect").error(), "word/footnotes.xml is not valid UTF-8");
}

TEST_F(NoteSeparatorTest, AFileAnotherWindowSavedIsNotRewritten)
{
    auto document = put_document(full_document());
    // Its own rewrite is no change from outside: a second action still goes.
    ASSERT_EQ(act("remove"), Json("removed"));
    ASSERT_EQ(act("restore"), Json("restored"));

    // Sixteen trailing zero bytes make the file differ from what the last rewrite left, standing
    // for another program's save.
    auto theirs = make_package(full_document()) + std::string(16, '\0');
    write_file(document, theirs);
    auto refused = act("remove");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "save-changed-on-disk: " + document.string() + " was changed on disk since it was opened or last saved");
    EXPECT_EQ(read_file(document), theirs);
}

} // namespace
} // namespace vz
