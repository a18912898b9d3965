#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vz {

// Errors travel as the texts the user and the log see; there are no error codes.
template<typename T>
using Result = std::expected<T, std::string>;

using Json = nlohmann::json;

inline std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

} // namespace vz
