/*
 * Inspects, removes or restores the separator and continuation-separator notes in a docx package's
 * footnotes and endnotes parts, editing the XML as text instead of parsing it.
 * transform_note_separators opens the package from memory and skips any part that is not valid
 * UTF-8 or has no numbered note. It then applies string edits, and only when a part's text changed
 * does rebuild_package write a new archive that copies every other entry.
 * apply_note_separator_action reads the file and replaces it. The registered command adds the
 * window's write lock and, for edits, a changed-on-disk check, then records the file's new
 * identity.
 */
#include "note_separator.h"

#include <charconv>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "app_state.h"
#include "commands.h"
#include "durable_file.h"
#include "file_ops.h"
#include "utf8.h"
#include "file_read.h"

namespace vz {

namespace fs = std::filesystem;

// The match is exact, so "Remove" or "" gives nullopt, which the command reports as an unknown
// action.
std::optional<NoteSeparatorAction> parse_note_separator_action(std::string_view text)
{
    if (text == "inspect")
        return NoteSeparatorAction::Inspect;
    if (text == "remove")
        return NoteSeparatorAction::Remove;
    if (text == "restore")
        return NoteSeparatorAction::Restore;
    return std::nullopt;
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

struct SeparatorKind {
    std::string_view type;
    std::string_view element;
    std::string_view created_id;
};

// created_id is the w:id given to a note built from scratch. Both ids, -1 and 0, are not positive,
// so is_numbered_id never counts these notes as numbered.
constexpr SeparatorKind kKinds[] = {
    { "separator", "w:separator", "-1" },
    { "continuationSeparator", "w:continuationSeparator", "0" },
};

// Counts tab through carriage return, space, NEL, no-break space, the U+2000–U+200A spaces, line
// and paragraph separators, narrow and medium spaces and ideographic space. The zero-width space
// U+200B lies outside these ranges and does not count.
bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028
        || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `at` and its length; an invalid sequence reads as one byte U+FFFD.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte sets the length: below 0x80 it is 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4. A continuation byte or any other lead gives 0 and reads as one U+FFFD
    // byte, as does a sequence cut off by the end of the text.
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return { 0xFFFD, 1 };
    if (length == 1)
        return { lead, 1 };
    // 0x7F >> length keeps the lead's payload bits; for a 3-byte lead, 0x7F >> 3 = 0x0F keeps its
    // low four bits. Each following byte then adds six bits.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return { code, length };
}

bool space_at(std::string_view text, std::size_t at)
{
    return at < text.size() && is_unicode_space(decode_at(text, at).first);
}

// Whether the code point that ends just before `at` is white space.
bool space_before(std::string_view text, std::size_t at)
{
    if (at == 0)
        return false;
    auto start = at - 1;
    // The loop steps back over continuation bytes, to at most four bytes before `at`. The code
    // point counts only if its decoded length ends exactly at `at`, so a stray continuation byte
    // never reads as a space.
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    auto [code, length] = decode_at(text, start);
    return start + length == at && is_unicode_space(code);
}

// Where an element named `name` starts at or after `from` and before `limit`: "<" + name followed
// by white space, "/" or ">", so that "w:r" does not match "w:rPr".
std::size_t find_element(std::string_view text, std::string_view name, std::size_t from, std::size_t limit = npos)
{
    std::string opener = fmt::format("<{}", name);
    // After a miss, the search resumes one byte further on. Only the opener's start is compared
    // with limit, so a match may begin before limit and run past it.
    for (auto at = text.find(opener, from); at != npos && at < limit; at = text.find(opener, at + 1)) {
        auto after = at + opener.size();
        if (after < text.size() && (text[after] == '/' || text[after] == '>' || space_at(text, after)))
            return at;
    }
    return npos;
}

// The value of an attribute in a start tag: the first occurrence of the name preceded by white
// space and followed by "=" and a quoted value (white space allowed around the "=").
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name)
{
    for (auto at = tag.find(name); at != npos; at = tag.find(name, at + 1)) {
        // The name must follow white space, so a search for w:id does not match the tail of a
        // longer attribute name ending in "w:id".
        if (!space_before(tag, at))
            continue;
        auto cursor = at + name.size();
        while (space_at(tag, cursor))
            cursor += decode_at(tag, cursor).second;
        if (cursor >= tag.size() || tag[cursor] != '=')
            continue;
        ++cursor;
        while (space_at(tag, cursor))
            cursor += decode_at(tag, cursor).second;
        if (cursor >= tag.size() || (tag[cursor] != '"' && tag[cursor] != '\''))
            continue;
        // The value runs to the next copy of its own quote character, so a value in single quotes
        // may contain a double quote and the other way round.
        auto close = tag.find(tag[cursor], cursor + 1);
        if (close == npos)
            continue;
        return tag.substr(cursor + 1, close - cursor - 1);
    }
    return std::nullopt;
}

std::string_view trim_unicode(std::string_view text)
{
    while (!text.empty() && space_at(text, 0))
        text.remove_prefix(decode_at(text, 0).second);
    // This drops the last code point: it steps back from the final byte over continuation bytes to
    // the lead byte and cuts from there.
    while (!text.empty() && space_before(text, text.size())) {
        auto start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

bool is_numbered_id(std::string_view id)
{
    id = trim_unicode(id);
    bool negative = false;
    // A leading '+' is stripped here because from_chars does not accept it, and '-' is stripped
    // too but remembered. Examples: " 3 " trims to 3 and counts. "-1", "-5" and "0" do not count.
    // "1a" fails because parsing stops before the end. A value beyond long long fails with an
    // error.
    if (!id.empty() && (id[0] == '+' || id[0] == '-')) {
        negative = id[0] == '-';
        id.remove_prefix(1);
    }
    if (id.empty())
        return false;
    long long value = 0;
    auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error != std::errc {} || end != id.data() + id.size())
        return false;
    return !negative && value >= 1;
}

// One note element: where it starts, where its start tag ends (just after ">"), and where it
// ends (just after its closing tag, or the end of the text when it has none).
struct NoteSpan {
    std::size_t start;
    std::size_t tag_end;
    std::size_t end;
    // The start tag, as a view into the searched text. It and the offsets stay valid only while
    // that text is unchanged, so the editing functions search again after each insert or erase.
    std::string_view tag;
};

std::vector<NoteSpan> find_notes(std::string_view text, std::string_view note)
{
    std::vector<NoteSpan> notes;
    auto closing = fmt::format("</{}>", note);
    // The next search starts one byte after this note's start, so each later note of that name is
    // found once, in text order.
    for (auto at = find_element(text, note, 0); at != npos; at = find_element(text, note, at + 1)) {
        auto gt = text.find('>', at);
        if (gt == npos)
            break;
        auto close = text.find(closing, at);
        auto end = close == npos ? text.size() : close + closing.size();
        notes.push_back({ at, gt + 1, end, text.substr(at, gt + 1 - at) });
    }
    return notes;
}

std::optional<NoteSpan> separator_note(std::string_view text, std::string_view note, SeparatorKind const& kind)
{
    for (auto const& span : find_notes(text, note)) {
        // A note without w:type gives nullopt and never matches; the first note whose type equals
        // kind.type wins.
        if (attribute(span.tag, "w:type") == kind.type)
            return span;
    }
    return std::nullopt;
}

bool note_has_element(std::string_view text, NoteSpan const& span, std::string_view element)
{
    return find_element(text, element, span.start, span.end) != npos;
}

void remove_one_kind(std::string& text, std::string_view note, SeparatorKind const& kind)
{
    auto span = separator_note(text, note, kind);
    if (!span)
        return;
    auto separator = find_element(text, kind.element, span->start, span->end);
    if (separator == npos)
        return;
    std::size_t run = npos;
    // The run that holds the separator is taken to be the last w:r starting before the separator
    // element. Example: <w:footnote w:type="separator"
    // w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote> becomes <w:footnote
    // w:type="separator" w:id="-1"><w:p></w:p></w:footnote>, and the note element itself stays.
    for (auto at = find_element(text, "w:r", span->start, separator); at != npos; at = find_element(text, "w:r", at + 1, separator))
        run = at;
    if (run == npos)
        return;
    static constexpr std::string_view kRunEnd = "</w:r>";
    auto run_end = text.find(kRunEnd, separator);
    if (run_end == npos || run_end + kRunEnd.size() > span->end)
        return;
    // The erase runs from the run's start through the first </w:r> after the separator. It happens
    // only when that closing tag lies inside the note, checked above.
    text.erase(run, run_end + kRunEnd.size() - run);
}

void restore_in_existing_note(std::string& text, NoteSpan const& span, SeparatorKind const& kind)
{
    // A note that already holds its element is left unchanged. A second restore therefore changes
    // nothing and yields "already_present".
    if (note_has_element(text, span, kind.element))
        return;
    auto paragraph = find_element(text, "w:p", span.start, span.end);
    if (paragraph == npos)
        return;
    auto paragraph_gt = text.find('>', paragraph);
    if (paragraph_gt == npos || paragraph_gt >= span.end)
        return;
    auto insert_at = paragraph_gt + 1;
    // The new run goes after the paragraph properties, whether written as <w:pPr .../> or
    // <w:pPr>...</w:pPr>, so that the properties stay ahead of it. With no w:pPr, the run goes
    // right after the <w:p ...> start tag.
    auto properties = find_element(text, "w:pPr", insert_at, span.end);
    if (properties != npos) {
        auto properties_gt = text.find('>', properties);
        if (properties_gt == npos || properties_gt >= span.end)
            return;
        if (text[properties_gt - 1] == '/') {
            insert_at = properties_gt + 1;
        } else {
            static constexpr std::string_view kPropertiesEnd = "</w:pPr>";
            auto properties_end = text.find(kPropertiesEnd, properties_gt);
            if (properties_end == npos || properties_end + kPropertiesEnd.size() > span.end)
                return;
            insert_at = properties_end + kPropertiesEnd.size();
        }
    }
    text.insert(insert_at, fmt::format("<w:r><{}/></w:r>", kind.element));
}

void create_note(std::string& text, std::string_view note, SeparatorKind const& kind)
{
    // The built note is one paragraph with no space after and line spacing 240 (auto). Its
    // separator element sits in the middle one of three runs; the first and last runs are empty.
    auto created = fmt::format(R"(<{} w:type="{}" w:id="{}"><w:p><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr>)"
                               R"(<w:r></w:r><w:r><{}/></w:r><w:r></w:r></w:p></{}>)",
                               note, kind.type, kind.created_id, kind.element, note);
    std::optional<NoteSpan> existing[2];
    for (std::size_t k = 0; k < 2; ++k)
        existing[k] = separator_note(text, note, kKinds[k]);
    std::size_t insert_at = npos;
    // Absent kinds take npos in the minimum and 0 in the maximum, so only present notes decide the
    // spot. A separator goes before the earlier existing one, and a continuation separator goes
    // after the later end.
    if (existing[0] || existing[1]) {
        if (kind.type == "separator") {
            insert_at = std::min(existing[0] ? existing[0]->start : npos, existing[1] ? existing[1]->start : npos);
        } else {
            insert_at = std::max(existing[0] ? existing[0]->end : 0, existing[1] ? existing[1]->end : 0);
        }
    } else {
        // With neither kind present, the note goes before the first numbered note. Failing that,
        // it goes just after the root start tag, named by note plus "s" (w:footnote gives
        // w:footnotes). With no such root either, it goes at the end of the text.
        for (auto const& span : find_notes(text, note)) {
            if (auto id = attribute(span.tag, "w:id"); id && is_numbered_id(*id)) {
                insert_at = span.start;
                break;
            }
        }
        if (insert_at == npos) {
            auto root = find_element(text, fmt::format("{}s", note), 0);
            auto root_gt = root == npos ? npos : text.find('>', root);
            insert_at = root_gt == npos ? text.size() : root_gt + 1;
        }
    }
    text.insert(insert_at, created);
}

} // namespace

// Only a note with a positive w:id counts as numbered, so a part that holds nothing but separator
// notes counts as having no notes.
bool holds_numbered_note(std::string_view xml, std::string_view note)
{
    for (auto const& span : find_notes(xml, note)) {
        if (auto id = attribute(span.tag, "w:id"); id && is_numbered_id(*id))
            return true;
    }
    return false;
}

bool has_separator_element(std::string_view xml, std::string_view note)
{
    for (auto const& kind : kKinds) {
        // The result is true if either kind's first matching note still contains its element.
        // Example: removing only the separator leaves the continuation separator, so inspect still
        // reports "present".
        if (auto span = separator_note(xml, note, kind); span && note_has_element(xml, *span, kind.element))
            return true;
    }
    return false;
}

std::string remove_note_separators(std::string_view xml, std::string_view note)
{
    std::string text(xml);
    for (auto const& kind : kKinds)
        remove_one_kind(text, note, kind);
    return text;
}

std::string restore_note_separators(std::string_view xml, std::string_view note)
{
    std::string text(xml);
    // Separator comes before continuation separator in kKinds. So when both are missing, the
    // separator is created first, and the continuation separator then finds it in existing[0] and
    // is inserted right after its end.
    for (auto const& kind : kKinds) {
        if (auto span = separator_note(text, note, kind))
            restore_in_existing_note(text, *span, kind);
        else
            create_note(text, note, kind);
    }
    return text;
}

namespace {

struct ZipCloser {
    // zip_discard closes without writing anything. rebuild_package calls zip_close itself and then
    // releases the pointer so that this deleter does not run.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// An entry's bytes, decompressed.
Result<std::string> read_entry(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        return fail(zip_strerror(archive));
    ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file)
        return fail(zip_strerror(archive));
    std::string bytes;
    // The stat size is only a capacity hint; reading always continues until zip_fread returns 0.
    if (stat.valid & ZIP_STAT_SIZE)
        bytes.reserve(stat.size);
    char buffer[65536];
    for (;;) {
        auto count = zip_fread(file.get(), buffer, sizeof buffer);
        if (count < 0)
            return fail(zip_file_strerror(file.get()));
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

bool is_directory_entry(zip_t* archive, zip_uint64_t index, std::string_view name)
{
    if (name.ends_with('/'))
        return true;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    // Unix archives keep the file mode in the upper 16 bits of the external attributes. Other
    // systems are read as DOS attributes, where 0x10 marks a directory. If the attributes cannot
    // be read, the entry counts as a file.
    if (system == ZIP_OPSYS_UNIX)
        return S_ISDIR(attributes >> 16);
    return (attributes & 0x10) != 0;
}

// The date field of 1980-01-01 in the archive's DOS form; the time field is 0 (midnight).
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;

// entry is the name of a notes part in the archive; text is its edited XML, which replaces that
// entry's bytes.
struct ChangedPart {
    std::string_view entry;
    std::string text;
};

Result<std::string> rebuild_package(zip_t* source, std::vector<ChangedPart> const& changed)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        auto text = std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(fmt::format("Cannot finish package: {}", text));
    }
    // The buffer must outlive the archive written into it, so that its bytes can be read after.
    zip_source_keep(buffer);
    // On every return path this owner frees the extra reference taken by zip_source_keep,
    // including on the failures below.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer_owner(buffer, &zip_source_free);
    ZipArchive target(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!target) {
        auto text = std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(fmt::format("Cannot finish package: {}", text));
    }
    zip_error_fini(&error);

    // The archive reads its sources only when it is closed.
    std::deque<std::string> contents;
    // contents is a deque because push_back never moves earlier elements. The pointers given to
    // zip_source_buffer must stay valid until zip_close reads them.
    auto count = zip_get_num_entries(source, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(source, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            return fail(fmt::format("Cannot read entry {}: {}", i, zip_strerror(source)));
        std::string name = stat.name;
        if (is_directory_entry(source, index, name)) {
            // Directory entries are copied by name only and get the same fixed date as file
            // entries.
            auto added = zip_dir_add(target.get(), name.c_str(), ZIP_FL_ENC_GUESS);
            if (added < 0)
                return fail(fmt::format("Cannot copy directory {}: {}", i, zip_strerror(target.get())));
            zip_file_set_dostime(target.get(), static_cast<zip_uint64_t>(added), 0, kDosDate1980, 0);
            continue;
        }
        // A changed part takes its new text. Every other entry is decompressed from the source and
        // added again, so the whole archive is rewritten in source order.
        auto replacement = std::ranges::find(changed, std::string_view(name), &ChangedPart::entry);
        if (replacement != changed.end()) {
            contents.push_back(replacement->text);
        } else {
            auto bytes = read_entry(source, index);
            if (!bytes)
                return fail(fmt::format("Cannot read entry {}: {}", i, bytes.error()));
            contents.push_back(std::move(*bytes));
        }
        auto const& data = contents.back();
        zip_source_t* entry_source = zip_source_buffer(target.get(), data.data(), data.size(), 0);
        if (!entry_source)
            return fail(fmt::format("Cannot write {}: {}", name, zip_strerror(target.get())));
        auto added = zip_file_add(target.get(), name.c_str(), entry_source, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(entry_source);
            return fail(fmt::format("Cannot write {}: {}", name, zip_strerror(target.get())));
        }
        // An entry that the source kept uncompressed stays uncompressed; every other entry is
        // deflated, whatever method it used before. Each entry gets the fixed 1980 date instead of
        // the time of the rebuild.
        bool stored = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_STORE;
        auto added_index = static_cast<zip_uint64_t>(added);
        if (zip_set_file_compression(target.get(), added_index, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0
            || zip_file_set_dostime(target.get(), added_index, 0, kDosDate1980, 0) != 0)
            return fail(fmt::format("Cannot write {}: {}", name, zip_strerror(target.get())));
    }
    if (zip_close(target.get()) != 0)
        return fail(fmt::format("Cannot finish package: {}", zip_strerror(target.get())));
    // A successful zip_close has already freed the archive, so the pointer is released instead of
    // being handed to the deleter.
    target.release();

    zip_stat_t written;
    zip_stat_init(&written);
    // The kept buffer source now holds the finished archive. It is stat'ed for its size, opened,
    // and read in a single call into a string of exactly that size.
    if (zip_source_stat(buffer, &written) != 0 || zip_source_open(buffer) != 0)
        return fail(fmt::format("Cannot finish package: {}", zip_error_strerror(zip_source_error(buffer))));
    std::string bytes(static_cast<std::size_t>(written.size), '\0');
    auto read = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    // A short read counts as failure, so a partial archive is never returned.
    if (read < 0 || static_cast<zip_uint64_t>(read) != written.size)
        return fail(fmt::format("Cannot finish package: {}", zip_error_strerror(zip_source_error(buffer))));
    return bytes;
}

} // namespace

Result<NoteSeparatorOutcome> transform_note_separators(std::string_view package, NoteSeparatorAction action)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer opens as an empty archive; a 0-byte file is no docx, not one without notes.
    if (package.empty()) {
        zip_error_set(&error, ZIP_ER_NOZIP, 0);
        auto text = std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(fmt::format("Not a readable docx: {}", text));
    }
    // freep is 0, so the bytes stay owned by the caller, and package must stay alive while the
    // archive is open. Only copies of it leave this function.
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    ZipArchive archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!archive) {
        // When the open fails, the source still belongs to this function and is freed here; on
        // success it belongs to the archive.
        if (source)
            zip_source_free(source);
        auto text = std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(fmt::format("Not a readable docx: {}", text));
    }
    zip_error_fini(&error);

    bool handled = false;
    bool present = false;
    std::vector<ChangedPart> changed;
    for (auto const& part : { kFootnotesPart, kEndnotesPart }) {
        auto index = zip_name_locate(archive.get(), std::string(part.entry).c_str(), 0);
        if (index < 0)
            continue;
        auto text = read_entry(archive.get(), static_cast<zip_uint64_t>(index));
        if (!text)
            return fail(fmt::format("Cannot read {}: {}", part.entry, text.error()));
        if (!is_valid_utf8(*text))
            return fail(fmt::format("{} is not valid UTF-8", part.entry));
        // A missing part or one without a numbered note is skipped for every action; handled stays
        // false only if no part has a numbered note.
        if (!holds_numbered_note(*text, part.note))
            continue;
        handled = true;
        switch (action) {
        case NoteSeparatorAction::Inspect:
            // For inspect, the result is "present" if either notes part still has a separator
            // element.
            present = present || has_separator_element(*text, part.note);
            break;
        case NoteSeparatorAction::Remove:
        case NoteSeparatorAction::Restore: {
            auto updated = action == NoteSeparatorAction::Remove ? remove_note_separators(*text, part.note)
                                                                 : restore_note_separators(*text, part.note);
            // Only parts whose text actually changed are rebuilt. If neither changed, the outcome
            // is one of the "already_" results and no package is returned.
            if (updated != *text)
                changed.push_back({ part.entry, std::move(updated) });
            break;
        }
        }
    }
    // Outcomes: "no_notes" when no part has a numbered note. For inspect, "present" or "removed".
    // Otherwise "already_removed" or "already_present" when nothing changed, else "removed" or
    // "restored" together with the rebuilt bytes.
    if (!handled)
        return NoteSeparatorOutcome { "no_notes", std::nullopt };
    if (action == NoteSeparatorAction::Inspect)
        return NoteSeparatorOutcome { present ? "present" : "removed", std::nullopt };
    bool removing = action == NoteSeparatorAction::Remove;
    if (changed.empty())
        return NoteSeparatorOutcome { removing ? "already_removed" : "already_present", std::nullopt };
    auto rebuilt = rebuild_package(archive.get(), changed);
    if (!rebuilt)
        return fail(rebuilt.error());
    return NoteSeparatorOutcome { removing ? "removed" : "restored", std::move(*rebuilt) };
}

namespace {

bool has_docx_extension(fs::path const& document)
{
    auto extension = document.extension().string();
    // The comparison folds ASCII case, so "report.DOCX" passes while "report.doc" and
    // "report.docm" fail.
    if (extension.size() != 5)
        return false;
    static constexpr std::string_view kDocx = ".docx";
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kDocx[i])
            return false;
    }
    return true;
}

} // namespace

Result<std::string> apply_note_separator_action(fs::path const& document, NoteSeparatorAction action)
{
    auto bytes = read_regular_file(document);
    if (!bytes)
        return fail(bytes.error());
    auto outcome = transform_note_separators(*bytes, action);
    if (!outcome)
        return fail(outcome.error());
    // The file is handed to replace_file only when a rebuilt package came back; inspect and the
    // "already_" outcomes leave it untouched.
    if (outcome->package) {
        if (auto replaced = replace_file(document, *outcome->package); !replaced)
            return fail(replaced.error());
    }
    return outcome->result;
}

void register_note_separator_commands(CommandTable& table)
{
    table.add({
        .name = "remove_note_separator",
        .args = { { "action", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto const& text = args.at("action").get_ref<std::string const&>();
            auto action = parse_note_separator_action(text);
            if (!action)
                return fail(fmt::format("unknown note separator action: {}", text));
            // With no open file or a non-docx file, the command answers "no_file" or "not_docx" as
            // an ordinary result, not a failure.
            auto current = context.state.current_path.get();
            if (!current)
                return Json("no_file");
            if (!has_docx_extension(*current))
                return Json("not_docx");
            // Handlers already run on the worker pool, off the window's thread; an abnormal end of
            // the work still gets its own text.
            try {
                // A save of this window must not land between the check and the rewrite.
                std::lock_guard writes(context.state.document_writes);
                // Another window may have saved the file since; its content is not ours to rewrite.
                if (*action != NoteSeparatorAction::Inspect) {
                    if (auto unchanged = check_unchanged_on_disk(context.state, *current); !unchanged)
                        return fail(unchanged.error());
                }
                auto result = apply_note_separator_action(*current, *action);
                if (!result)
                    return fail(result.error());
                // The identity is recorded after inspect as well as after a rewrite, so the next
                // check_unchanged_on_disk compares against the file as it now is.
                remember_disk_identity(context.state, *current);
                return Json(*result);
            } catch (std::exception const& error) {
                return fail(fmt::format("note separator task failed: {}", error.what()));
            }
        },
    });
}

} // namespace vz
