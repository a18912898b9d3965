/*
 * Turns the process arguments and one environment variable into start-up choices, and hands
 * pending start-up requests to the page. parse_arguments collects the title-bar flags, the first
 * new-document option and the first other argument. decide_title_bar merges the flags with the
 * environment value, and the command line wins. associated_file checks that the candidate names
 * something on disk. The two registered commands give the page what the pending file and pending
 * new-document holders in the shared state keep.
 */
#include "startup.h"

#include <fmt/format.h>

#include "app_state.h"
#include "commands.h"
#include "utf8.h"
#include "text.h"

namespace vz {

namespace {

// The match is exact and case-sensitive. The returned view points into the constant option table,
// so it outlives the argument.
std::optional<std::string_view> new_document_kind_of(std::string_view argument)
{
    for (auto const& [option, kind] : kNewDocumentOptions) {
        if (argument == option)
            return kind;
    }
    return std::nullopt;
}

} // namespace

StartupArguments parse_arguments(std::span<std::string const> arguments)
{
    StartupArguments parsed;
    // Index 0 is the program. Any argument that is neither a title-bar flag nor a new-document
    // option is a candidate, dashes included, and only the first is kept: for "prog --foo a.txt"
    // the candidate is "--foo", which associated_file then refuses, and "a.txt" is not looked at.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        auto const& argument = arguments[i];
        if (argument == "--no-title-bar")
            parsed.no_title_bar = true;
        else if (argument == "--system-title-bar")
            parsed.system_title_bar = true;
        else if (auto kind = new_document_kind_of(argument)) {
            // The first new-document option wins: "--new-spreadsheet --new-document" gives "cell".
            if (!parsed.new_document_kind)
                parsed.new_document_kind = std::string(*kind);
        } else if (!parsed.candidate_path)
            parsed.candidate_path = argument;
    }
    return parsed;
}

namespace {


} // namespace

TitleBarDecision decide_title_bar(StartupArguments const& arguments, std::optional<std::string_view> environment_value)
{
    TitleBarDecision decision;

    std::optional<TitleBarMode> command_line;
    if (arguments.no_title_bar && arguments.system_title_bar) {
        command_line = TitleBarMode::None;
        decision.warnings.push_back("both --system-title-bar and --no-title-bar given, using --no-title-bar");
    } else if (arguments.no_title_bar) {
        command_line = TitleBarMode::None;
    } else if (arguments.system_title_bar) {
        command_line = TitleBarMode::System;
    }

    std::optional<TitleBarMode> environment;
    if (environment_value) {
        // The value is trimmed and compared case-sensitively. " none " counts as none, "None" is
        // warned about and ignored, and a blank value is ignored silently.
        auto value = trim_white_space(*environment_value);
        if (value == "none")
            environment = TitleBarMode::None;
        else if (value == "system")
            environment = TitleBarMode::System;
        else if (!value.empty())
            decision.warnings.push_back(fmt::format("ignoring {}={}: expected \"system\" or \"none\"", kTitleBarVariable, value));
    }

    if (command_line) {
        decision.mode = command_line;
        // An unrecognised environment value is already nothing here, so it draws no second
        // warning. With --system-title-bar and the variable set to none, the mode is System and
        // this warning is added.
        if (environment && environment != command_line)
            decision.warnings.push_back(fmt::format("the command line option overrides {}", kTitleBarVariable));
    } else {
        decision.mode = environment;
    }
    return decision;
}

std::optional<std::string> associated_file(std::optional<std::string> const& candidate,
                                           std::optional<std::filesystem::path> const& current_folder)
{
    // An argument starting with a dash is taken for an option, not a file. An absolute candidate
    // replaces the current folder in the join below.
    if (!candidate || (!candidate->empty() && candidate->starts_with('-')))
        return std::nullopt;
    std::filesystem::path resolved = current_folder ? *current_folder / *candidate : std::filesystem::path(*candidate);
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // existing.
    auto status = std::filesystem::symlink_status(resolved, error);
    if (error || !std::filesystem::exists(status))
        return std::nullopt;
    auto text = resolved.string();
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

void register_startup_commands(CommandTable& table)
{
    table.add({
        .name = "take_pending_open_file",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            auto pending = context.state.pending_open_file.take();
            return pending ? Json(*pending) : Json(nullptr);
        },
    });
    table.add({
        .name = "take_pending_new_document",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            auto pending = context.state.pending_new_document.take();
            return pending ? Json(*pending) : Json(nullptr);
        },
    });
}

} // namespace vz
