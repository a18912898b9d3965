#include "recent.h"

#include <chrono>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "app_state.h"
#include "commands.h"
#include "x2t_task.h"
#include "file_read.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

std::uint64_t now_seconds()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::optional<RecentStore> parse_store(std::string const& text)
{
    auto json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    RecentStore store;
    if (auto enabled = json.find("enabled"); enabled != json.end()) {
        if (!enabled->is_boolean())
            return std::nullopt;
        store.enabled = enabled->get<bool>();
    }
    if (auto files = json.find("files"); files != json.end()) {
        if (!files->is_array())
            return std::nullopt;
        for (auto const& entry : *files) {
            if (!entry.is_object())
                return std::nullopt;
            auto path = entry.find("path");
            auto opened_at = entry.find("opened_at");
            if (path == entry.end() || !path->is_string() || opened_at == entry.end() || !opened_at->is_number_unsigned())
                return std::nullopt;
            store.files.push_back({ path->get<std::string>(), opened_at->get<std::uint64_t>() });
        }
    }
    return store;
}

// ICU's lower-casing is the full mapping, including the context of a final sigma.
std::string unicode_lower(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string(text);
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::string(text);

    std::u16string lower(wide.size() + 16, u'\0');
    status = U_ZERO_ERROR;
    auto lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.assign(static_cast<std::size_t>(lower_length), u'\0');
        status = U_ZERO_ERROR;
        lower_length = u_strToLower(lower.data(), lower_length, wide.data(), length, "", &status);
    }
    if (U_FAILURE(status))
        return std::string(text);

    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &out_length, lower.data(), lower_length, &status);
    std::string out(static_cast<std::size_t>(out_length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), out_length, nullptr, lower.data(), lower_length, &status);
    return U_FAILURE(status) ? std::string(text) : out;
}

} // namespace

fs::path recent_store_file(fs::path const& data_folder)
{
    return data_folder / "recent-files.json";
}

RecentStore read_recent_store(fs::path const& data_folder)
{
    if (data_folder.empty())
        return {};
    auto text = read_whole_file(recent_store_file(data_folder));
    if (!text)
        return {};
    return parse_store(*text).value_or(RecentStore {});
}

void write_recent_store(fs::path const& data_folder, RecentStore const& store)
{
    if (data_folder.empty())
        return;
    std::error_code error;
    fs::create_directories(data_folder, error);

    nlohmann::ordered_json json;
    json["enabled"] = store.enabled;
    json["files"] = nlohmann::ordered_json::array();
    for (auto const& entry : store.files) {
        nlohmann::ordered_json item;
        item["path"] = entry.path;
        item["opened_at"] = entry.opened_at;
        json["files"].push_back(std::move(item));
    }
    auto text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    auto target = recent_store_file(data_folder);
    auto temporary = data_folder / "recent-files.json.tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string_view rest = text;
    bool written = true;
    while (!rest.empty()) {
        auto count = ::write(fd, rest.data(), rest.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            written = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
    written = ::fdatasync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (written)
        fs::rename(temporary, target, error);
    if (!written || error)
        fs::remove(temporary, error);
}

std::string recent_path_key(std::string_view path)
{
    std::string slashed(path);
    for (auto& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    return unicode_lower(slashed);
}

void record_recent_file(fs::path const& data_folder, fs::path const& file)
{
    auto store = read_recent_store(data_folder);
    if (!store.enabled)
        return;
    auto text = file.string();
    auto key = recent_path_key(text);
    std::erase_if(store.files, [&key](RecentEntry const& entry) { return recent_path_key(entry.path) == key; });
    store.files.insert(store.files.begin(), RecentEntry { text, now_seconds() });
    if (store.files.size() > kRecentFilesLimit)
        store.files.resize(kRecentFilesLimit);
    write_recent_store(data_folder, store);
}

Json recent_files_state(fs::path const& data_folder)
{
    auto store = read_recent_store(data_folder);
    auto files = Json::array();
    for (auto const& entry : store.files) {
        fs::path file(entry.path);
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            continue;
        auto name = file.filename().string();
        files.push_back({
            { "path", entry.path },
            { "name", name.empty() ? entry.path : name },
            { "openedAt", entry.opened_at },
            { "fileType", format_code_for(file) },
        });
    }
    return { { "enabled", store.enabled }, { "files", std::move(files) } };
}

void register_recent_commands(CommandTable& table)
{
    table.add({
        .name = "recent_files_state",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> { return recent_files_state(context.state.data_folder); },
    });
    table.add({
        .name = "clear_recent_files",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            auto store = read_recent_store(context.state.data_folder);
            store.files.clear();
            write_recent_store(context.state.data_folder, store);
            return Json(nullptr);
        },
    });
    table.add({
        .name = "set_recent_files_enabled",
        .args = { { "enabled", ArgType::Boolean } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto store = read_recent_store(context.state.data_folder);
            store.enabled = args.at("enabled").get<bool>();
            write_recent_store(context.state.data_folder, store);
            return Json(nullptr);
        },
    });
}

} // namespace vz
