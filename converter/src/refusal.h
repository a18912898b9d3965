#pragma once

#include <string>
#include <string_view>

#include "common.h"

namespace x2t {

// Why a conversion was refused, when the reason is not a damaged file. The exit code tells the
// application which text to show; standard error still carries the reason in words.
enum class Refusal {
    Unsupported = 3,     // a format the converter does not read or write
    Encrypted = 4,       // a password-protected document
    MissingProgram = 5,  // a helper program (LibreOffice) is not installed
    HelperFailed = 6,    // the helper program ran and failed, hung or wrote nothing
};

// A failure that carries its refusal kind; exit_code_of() finds it again in the text.
std::unexpected<std::string> refuse(Refusal kind, std::string reason);

// The exit code for a failure text (1 when it carries no refusal kind), and the text without the
// marker.
int exit_code_of(std::string_view failure);
std::string reason_of(std::string_view failure);

}  // namespace x2t
