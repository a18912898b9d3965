#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace vz {

struct AppState;
class CommandTable;

// The rules above footnotes and endnotes of a Word document are drawn by special separator
// notes in the file; these functions report, take out or put back the runs that draw them.
enum class NoteSeparatorAction { Inspect, Remove, Restore };

// "inspect", "remove" or "restore", exactly.
std::optional<NoteSeparatorAction> parse_note_separator_action(std::string_view text);

// One note part: the note element's name, e.g. "w:footnote" (the root is that name plus "s").
struct NotePart {
    std::string_view entry;
    std::string_view note;
};

inline constexpr NotePart kFootnotesPart { "word/footnotes.xml", "w:footnote" };
inline constexpr NotePart kEndnotesPart { "word/endnotes.xml", "w:endnote" };

// Text splices on one part's XML; the text is never parsed into a tree.
bool holds_numbered_note(std::string_view xml, std::string_view note);
bool has_separator_element(std::string_view xml, std::string_view note);
std::string remove_note_separators(std::string_view xml, std::string_view note);
std::string restore_note_separators(std::string_view xml, std::string_view note);

struct NoteSeparatorOutcome {
    std::string result;
    // The rebuilt package, when the file must be replaced.
    std::optional<std::string> package;
};

// The whole package in, the answer and possibly a rebuilt package out.
Result<NoteSeparatorOutcome> transform_note_separators(std::string_view package, NoteSeparatorAction action);

// Reads the document, transforms it and replaces it through a temporary file and a rename.
Result<std::string> apply_note_separator_action(std::filesystem::path const& document, NoteSeparatorAction action);

void register_note_separator_commands(CommandTable& table);

} // namespace vz
