#pragma once

#include <filesystem>
#include <string>

#include "file_lock.h"
#include "result.h"

namespace vz {

// Opens a regular file for reading. The open does not block, so a named pipe or a device fails at
// once with "not a regular file" instead of holding the caller.
Result<UniqueFd> open_regular_file(std::filesystem::path const& file);

// Refuses a path that names something other than a regular file ("Cannot open <path>: not a
// regular file"), before a reader that would block on it (the converter, a detector) gets it.
// A path that cannot be looked at passes, so that the reader reports its own error.
Result<void> refuse_special_file(std::filesystem::path const& file);

// Everything left to read from an open file.
Result<std::string> read_rest(UniqueFd const& fd);

// The whole content of a regular file; directories, devices and pipes are not read. The error is
// the system's text ("No such file or directory", ...), without the path.
Result<std::string> read_whole_file(std::filesystem::path const& file);

// The same, with the error "Cannot read <path>: <reason>".
Result<std::string> read_regular_file(std::filesystem::path const& file);

} // namespace vz
