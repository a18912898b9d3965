#include "dictionaries.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <vector>

#include "app_state.h"
#include "assets.h"
#include "commands.h"
#include "protocol.h"
#include "protocol_limits.h"
#include "utf8.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

bool is_ascii_space(char c)
{
    // The five characters HTML treats as white space; vertical tab is not among them.
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
}

// The asset table answers its start page for names it lacks; such an answer is no dictionary.
bool looks_like_html(std::string_view bytes)
{
    // Strips white space and UTF-8 byte-order marks in any order and number before testing, so a
    // reply beginning with a newline and "<!DOCTYPE html>" is still recognised.
    for (;;) {
        if (!bytes.empty() && is_ascii_space(bytes.front()))
            bytes.remove_prefix(1);
        else if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        else
            break;
    }
    return starts_with_ignoring_case(bytes, "<!doctype") || starts_with_ignoring_case(bytes, "<html");
}

} // namespace

bool is_dictionary_name(std::string_view name)
{
    // Dots and slashes are excluded, so a name can never be ".." or reach into another folder.
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

path user_dictionaries_folder(path const& data_folder)
{
    return data_folder.empty() ? path() : data_folder / "dictionaries";
}

Json list_user_dictionaries(path const& user_folder)
{
    std::vector<std::string> valid;
    std::vector<std::string> skipped;
    std::error_code error;
    fs::directory_iterator entries;
    // An empty user folder leaves the default iterator, which equals the end, so the result is two
    // empty lists.
    if (!user_folder.empty())
        entries = fs::directory_iterator(user_folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code kind_error;
        if (!entries->is_directory(kind_error))
            continue;
        auto name = entries->path().filename().string();
        // Names that are not valid UTF-8 are left out of both lists rather than reported as
        // skipped.
        if (!is_valid_utf8(name))
            continue;
        std::set<std::string> files;
        std::error_code inner_error;
        for (fs::directory_iterator inner(entries->path(), inner_error); !inner_error && inner != fs::directory_iterator();
             inner.increment(inner_error)) {
            std::error_code size_error;
            if (!inner->is_regular_file(size_error))
                continue;
            auto size = inner->file_size(size_error);
            auto file = inner->path().filename().string();
            if (!size_error && size > 0 && is_valid_utf8(file))
                files.insert(file);
        }
        // E.g. folder en_US holding non-empty en_US.aff and en_US.dic is valid; a folder named "my
        // dict" is skipped even with both files.
        bool usable = is_dictionary_name(name) && files.contains(fmt::format("{}.aff", name)) && files.contains(fmt::format("{}.dic", name));
        (usable ? valid : skipped).push_back(name);
    }
    std::ranges::sort(valid);
    std::ranges::sort(skipped);
    return Json { { "valid", valid }, { "skipped", skipped } };
}

std::optional<DictionaryFile> lookup_dictionary_file(AssetTable const& assets, path const& user_folder, std::string_view request_path)
{
    constexpr std::string_view prefix = "dictionaries/";
    if (!request_path.starts_with(prefix))
        return std::nullopt;
    auto rest = request_path.substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto folder = rest.substr(0, slash);
    auto file = rest.substr(slash + 1);
    // For "dictionaries/en_US/en_US.dic" the folder is en_US and the stem en_US; a deeper path,
    // another extension or a bad name gives nothing. The stem need not equal the folder.
    if (file.find('/') != std::string_view::npos || !is_dictionary_name(folder))
        return std::nullopt;
    if (!file.ends_with(".aff") && !file.ends_with(".dic"))
        return std::nullopt;
    if (!is_dictionary_name(file.substr(0, file.size() - 4)))
        return std::nullopt;

    if (!user_folder.empty()) {
        if (auto bytes = read_file_inside(user_folder, path(std::string(folder)) / std::string(file)))
            return DictionaryFile { std::move(*bytes), "application/octet-stream" };
    }
    // The shipped copy is keyed with a leading slash, unlike the request path.
    auto key = fmt::format("/dictionaries/{}/{}", folder, file);
    auto shipped = assets.read(key);
    if (!shipped || looks_like_html(*shipped))
        return std::nullopt;
    return DictionaryFile { std::move(*shipped), std::string(content_type_for(key)) };
}

void register_dictionaries_commands(CommandTable& table)
{
    table.add({
        .name = "list_user_dictionaries",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            // With an unknown data folder the user folder is empty and the answer is {valid: [],
            // skipped: []}.
            return list_user_dictionaries(user_dictionaries_folder(context.state.data_folder));
        },
    });
}

} // namespace vz
