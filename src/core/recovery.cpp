#include "recovery.h"

#include <cstdlib>
#include <fstream>

#include "app_state.h"
#include "config.h"
#include "result.h"

namespace vz {

namespace fs = std::filesystem;

fs::path user_data_folder()
{
    fs::path base;
    if (char const* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (char const* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    return base / config::kAppIdentifier;
}

fs::path recovery_root(fs::path const& data_folder)
{
    return data_folder.empty() ? fs::path {} : data_folder / "recover";
}

std::set<std::string> protected_instance_ids(fs::path const& root)
{
    std::set<std::string> ids;
    if (root.empty())
        return ids;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(root, error)) {
        std::ifstream file(entry.path() / "doc.info", std::ios::binary);
        if (!file)
            continue;
        auto info = Json::parse(file, nullptr, false);
        if (info.is_discarded() || !info.is_object())
            continue;
        auto instance = info.find("instance");
        if (instance != info.end() && instance->is_string())
            ids.insert(instance->get<std::string>());
    }
    return ids;
}

bool end_active_recovery_session(AppState& state, DiscardFolder discard)
{
    auto session = state.recovery.take();
    if (!session)
        return false;
    session->lock.reset();
    if (discard == DiscardFolder::Yes) {
        std::error_code error;
        fs::remove_all(session->folder, error);
    }
    return true;
}

} // namespace vz
