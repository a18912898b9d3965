#include "refusal.h"

namespace x2t {
namespace {

// A control character no reason text contains starts the marker: "\x1e<code>".
constexpr char kMarker = '\x1e';

}  // namespace

std::unexpected<std::string> refuse(Refusal kind, std::string reason) {
    std::string text(1, kMarker);
    text += static_cast<char>('0' + static_cast<int>(kind));
    return fail(text + reason);
}

int exit_code_of(std::string_view failure) {
    if (failure.size() >= 2 && failure[0] == kMarker && failure[1] >= '3' && failure[1] <= '9') return failure[1] - '0';
    return 1;
}

std::string reason_of(std::string_view failure) {
    if (exit_code_of(failure) != 1) failure.remove_prefix(2);
    return std::string(failure);
}

}  // namespace x2t
