/*
 * Registers the page's native dialog and window commands and turns their loose JSON arguments into
 * typed calls on the context's Dialogs and WindowControl. The channel's schema check only
 * guarantees types and presence, so each handler validates the contents itself: button labels,
 * filter lists and default paths. Every dialog handler first fails when the context has no
 * Dialogs, and each one turns a platform error into a failed result and a cancelled dialog into
 * JSON null.
 */
#include "dialog_commands.h"

#include <fmt/format.h>

#include "commands.h"
#include "utf8.h"

namespace vz {

namespace {

// Dialogs is null when there is no window to own a dialog; every dialog command fails with this
// text before reading its other arguments.
Result<Dialogs*> dialogs_of(Context& context)
{
    if (!context.dialogs)
        return fail("Cannot show a dialog: no window");
    return context.dialogs;
}

// Absent, null or non-string values all read as empty, so an optional title or kind never fails a
// call.
std::string text_or_empty(Json const& args, char const* name)
{
    return args.contains(name) && args.at(name).is_string() ? args.at(name).get<std::string>() : std::string();
}

DialogKind kind_of(Json const& args)
{
    // An empty kind, e.g. when none was sent, shows as information.
    return dialog_kind_from_text(text_or_empty(args, "kind"));
}

} // namespace

DialogKind dialog_kind_from_text(std::string_view text)
{
    if (text == "error")
        return DialogKind::Error;
    if (text == "warning")
        return DialogKind::Warning;
    return DialogKind::Info;
}

Result<std::vector<FileFilter>> filters_from_json(Json const& filters)
{
    std::vector<FileFilter> out;
    // A null list means no filter and yields an empty vector; callers pass null when the key is
    // absent.
    if (filters.is_null())
        return out;
    if (!filters.is_array())
        return fail("Invalid dialog filters: not a list");
    // Both limits are checked before any entry is copied, so an oversized list is refused without
    // building anything.
    if (filters.size() > kMaxDialogFilters)
        return fail(fmt::format("Invalid dialog filters: {} filters, at most {} are allowed", filters.size(), kMaxDialogFilters));
    out.reserve(filters.size());
    for (std::size_t i = 0; i < filters.size(); ++i) {
        auto const& entry = filters[i];
        // Each entry must look like {"name": "Documents", "extensions": ["docx", "odt"]}; errors
        // name the zero-based index so the page can find the bad entry.
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("extensions") || !entry["extensions"].is_array())
            return fail(fmt::format("Invalid dialog filter {}: it needs a name and a list of extensions", i));
        if (entry["extensions"].size() > kMaxFilterExtensions)
            return fail(fmt::format("Invalid dialog filter {}: {} extensions, at most {} are allowed", i, entry["extensions"].size(), kMaxFilterExtensions));
        FileFilter filter { entry["name"].get<std::string>(), {} };
        filter.extensions.reserve(entry["extensions"].size());
        for (auto const& extension : entry["extensions"]) {
            // Empty extensions are refused with the same message as non-text ones; the filter name
            // itself may be empty.
            if (!extension.is_string() || extension.get<std::string>().empty())
                return fail(fmt::format("Invalid dialog filter {}: an extension is not a text", i));
            filter.extensions.push_back(extension.get<std::string>());
        }
        out.push_back(std::move(filter));
    }
    return out;
}

void register_dialog_commands(CommandTable& table)
{
    table.add({
        .name = "dialog_message",
        .args = { { "text", ArgType::String }, { "title", ArgType::String, Presence::Optional }, { "kind", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto dialogs = dialogs_of(context);
            if (!dialogs)
                return fail(dialogs.error());
            auto shown = (*dialogs)->message(args.at("text").get<std::string>(), text_or_empty(args, "title"), kind_of(args));
            if (!shown)
                return fail(shown.error());
            return Json(nullptr);
        },
    });
    table.add({
        .name = "dialog_confirm",
        .args = { { "text", ArgType::String }, { "title", ArgType::String, Presence::Optional }, { "kind", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto dialogs = dialogs_of(context);
            if (!dialogs)
                return fail(dialogs.error());
            auto accepted = (*dialogs)->confirm(args.at("text").get<std::string>(), text_or_empty(args, "title"), kind_of(args));
            if (!accepted)
                return fail(accepted.error());
            return Json(*accepted);
        },
    });
    table.add({
        .name = "dialog_choose",
        .args = { { "text", ArgType::String }, { "buttons", ArgType::Array }, { "title", ArgType::String, Presence::Optional },
                  { "kind", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto dialogs = dialogs_of(context);
            if (!dialogs)
                return fail(dialogs.error());
            // The schema only checks that buttons is an array; its elements are checked here, and
            // an empty array is refused after the loop.
            std::vector<std::string> buttons;
            for (auto const& button : args.at("buttons")) {
                if (!button.is_string() || button.get<std::string>().empty())
                    return fail("Invalid dialog buttons: every button needs a label");
                buttons.push_back(button.get<std::string>());
            }
            if (buttons.empty())
                return fail("Invalid dialog buttons: a choice needs at least one button");
            auto chosen = (*dialogs)->choose(args.at("text").get<std::string>(), text_or_empty(args, "title"), kind_of(args), buttons);
            if (!chosen)
                return fail(chosen.error());
            // An empty choice or an index at or past buttons.size() becomes null; e.g. buttons
            // ["Save", "Discard"] with index 1 answers 1.
            if (!*chosen || **chosen >= buttons.size())
                return Json(nullptr);
            return Json(**chosen);
        },
    });
    table.add({
        .name = "dialog_open",
        .args = { { "multiple", ArgType::Boolean, Presence::Optional }, { "filters", ArgType::Array, Presence::Optional, Nullable::Yes } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto dialogs = dialogs_of(context);
            if (!dialogs)
                return fail(dialogs.error());
            // value() gives null for an absent key, which filters_from_json treats as no filter,
            // the same as an explicit null.
            auto filters = filters_from_json(args.value("filters", Json()));
            if (!filters)
                return fail(filters.error());
            bool multiple = args.value("multiple", false);
            auto chosen = (*dialogs)->open_files(*filters, multiple);
            if (!chosen)
                return fail(chosen.error());
            // A cancelled dialog and an empty selection both answer null, so the page never
            // receives an empty list.
            if (!*chosen || (*chosen)->empty())
                return Json(nullptr);
            // The answer's shape follows the request: one path string without multiple, an array
            // of strings with it, even for a single chosen file.
            if (!multiple)
                return Json(utf8_lossy((*chosen)->front().string()));
            Json paths = Json::array();
            for (auto const& file : **chosen)
                paths.push_back(utf8_lossy(file.string()));
            return paths;
        },
    });
    table.add({
        .name = "dialog_save",
        .args = { { "filters", ArgType::Array, Presence::Optional, Nullable::Yes }, { "defaultPath", ArgType::String, Presence::Optional, Nullable::Yes } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto dialogs = dialogs_of(context);
            if (!dialogs)
                return fail(dialogs.error());
            auto filters = filters_from_json(args.value("filters", Json()));
            if (!filters)
                return fail(filters.error());
            std::optional<std::filesystem::path> start;
            // A missing, null or empty defaultPath leaves the dialog at its own starting place.
            if (args.contains("defaultPath") && args["defaultPath"].is_string() && !args["defaultPath"].get<std::string>().empty())
                start = std::filesystem::path(args["defaultPath"].get<std::string>());
            auto chosen = (*dialogs)->save_file(*filters, start);
            if (!chosen)
                return fail(chosen.error());
            if (!*chosen)
                return Json(nullptr);
            return Json(utf8_lossy((*chosen)->string()));
        },
    });
    table.add({
        .name = "window_set_fullscreen",
        .args = { { "on", ArgType::Boolean } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            // Answers null on success; the flag is passed through unchanged, so false leaves full
            // screen.
            auto done = context.window.set_fullscreen(args.at("on").get<bool>());
            if (!done)
                return fail(done.error());
            return Json(nullptr);
        },
    });
    table.add({
        .name = "window_set_always_on_top",
        .args = { { "on", ArgType::Boolean } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            // Same contract as window_set_fullscreen, mapped to keeping the window above others.
            auto done = context.window.set_keep_above(args.at("on").get<bool>());
            if (!done)
                return fail(done.error());
            return Json(nullptr);
        },
    });
}

} // namespace vz
