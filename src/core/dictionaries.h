#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace vz {

using std::filesystem::path;

class AssetTable;
class CommandTable;

// 1 to 64 ASCII letters, digits, "-" or "_".
bool is_dictionary_name(std::string_view name);

// <data folder>/dictionaries; the program never creates it. Empty when the data folder is unknown.
path user_dictionaries_folder(path const& data_folder);

// {valid: [...], skipped: [...]}: the user's folders that hold both <name>.aff and <name>.dic as
// non-empty files, and the others; both sorted.
Json list_user_dictionaries(path const& user_folder);

struct DictionaryFile {
    std::string bytes;
    std::string content_type;
};

// A "dictionaries/<folder>/<stem>.aff|.dic" request: the user's copy first, then the shipped one.
std::optional<DictionaryFile> lookup_dictionary_file(AssetTable const& assets, path const& user_folder, std::string_view request_path);

void register_dictionaries_commands(CommandTable& table);

} // namespace vz
