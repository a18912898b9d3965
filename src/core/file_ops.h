#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace vz {

struct AppState;
struct Context;
class CommandTable;

using std::filesystem::path;

// Clears the instance folder of the previous document (keeping the images of the three latest
// earlier documents under previous/<n>) and advances the document sequence number.
Result<void> reset_for_new_document(AppState& state);

enum class RecordRecent { No, Yes };

// Converts a user file (or, for an empty office file, the blank template of its kind) into the
// instance folder's Editor.bin and answers it as base64.
Result<std::string> open_document(Context& context, path const& file, RecordRecent record);

// Records the document file's identity on disk after this process opened or wrote it.
void remember_disk_identity(AppState& state, path const& file);
// Fails with the "changed on disk" cause when the file is no longer the one last opened or
// written by this process (another program or window wrote it meanwhile).
Result<void> check_unchanged_on_disk(AppState& state, path const& file);

// A base64 document payload longer than this is refused before decoding (512 MiB decoded).
inline constexpr std::size_t kMaxPayloadCharacters = 715'827'883;
Result<void> check_document_payload(std::size_t characters);

// "<instance id>/<document sequence number>".
std::string document_key(AppState& state);
std::string media_address(std::string_view key, std::string_view media_name);

// Stores a file's bytes in the media folder under its own name or the next free numbered one.
Result<std::string> copy_into_media(path const& source, path const& media_folder);

void register_file_commands(CommandTable& table);

} // namespace vz
