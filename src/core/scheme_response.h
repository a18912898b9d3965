#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vz {

// What a custom-scheme handler answers; the window layer turns it into the web view's response.
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

} // namespace vz
