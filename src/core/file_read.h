#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace vz {

// The whole content of a regular file; directories, devices and pipes are not read. The error is
// the system's text ("No such file or directory", ...), without the path.
Result<std::string> read_whole_file(std::filesystem::path const& file);

// The same, with the error "Cannot read <path>: <reason>".
Result<std::string> read_regular_file(std::filesystem::path const& file);

} // namespace vz
