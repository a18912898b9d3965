#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz {

class CommandTable;

struct StartupArguments {
    bool no_title_bar = false;
    bool system_title_bar = false;
    std::optional<std::string> candidate_path;
    // The editor kind ("word", "cell" or "slide") of a new document asked for with --new-document,
    // --new-spreadsheet or --new-presentation (the desktop's launcher actions); the first counts.
    std::optional<std::string> new_document_kind;
};

// The options that start the program with a new document, and the editor kind of each.
inline constexpr std::pair<std::string_view, std::string_view> kNewDocumentOptions[] = {
    { "--new-document", "word" },
    { "--new-spreadsheet", "cell" },
    { "--new-presentation", "slide" },
};

// The first argument is the program and is skipped. Options are exact byte strings.
StartupArguments parse_arguments(std::span<std::string const> arguments);

enum class TitleBarMode { None, System };

struct TitleBarDecision {
    std::optional<TitleBarMode> mode;
    std::vector<std::string> warnings;
};

inline constexpr std::string_view kTitleBarVariable = "VELORA_ZEDI_TITLE_BAR";

// environment_value is the raw variable, or nothing when it is unset or not valid UTF-8.
TitleBarDecision decide_title_bar(StartupArguments const& arguments, std::optional<std::string_view> environment_value);

// The line start-up logs when a mode is in effect but the display cannot honour it.
inline constexpr std::string_view kTitleBarIgnored = "title bar option ignored: it only applies on Linux Wayland";

// The document to open at start, resolved against the current folder; nothing when there is no
// usable candidate.
std::optional<std::string> associated_file(std::optional<std::string> const& candidate,
                                           std::optional<std::filesystem::path> const& current_folder);

void register_startup_commands(CommandTable& table);

} // namespace vz
