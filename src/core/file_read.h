#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace vz {

// The whole content of a file. The error is the system's text ("Is a directory", "No such file
// or directory", ...), without the path: callers add what they were doing.
Result<std::string> read_whole_file(std::filesystem::path const& file);

} // namespace vz
