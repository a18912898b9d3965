#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common.h"

namespace x2t {

// The names of the entries of an OLE compound file (the container of the old binary formats and
// of password-protected packages), read from its directory. Fails when the directory cannot be
// followed.
Result<std::vector<std::string>> compound_file_entries(std::string_view bytes);

bool looks_like_compound_file(std::string_view head);

}  // namespace x2t
