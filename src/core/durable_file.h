#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

#include "result.h"

namespace vz {

// The one way files are written to disk: every byte, then flushed, then put in place by a rename,
// so a crash or a power cut leaves the old content or the new one, never a mixture.

using WriteCall = ssize_t (*)(int fd, void const* data, std::size_t size);

// Writes every byte, going on after short writes and interrupted calls. Returns 0, or the errno
// of the call that failed.
int write_all(int fd, std::string_view bytes, WriteCall write = nullptr);

struct ReplaceOptions {
    // The mode a file that did not exist gets (the umask applies); a replaced file keeps its own.
    mode_t new_file_mode = 0644;
    // Empty: a hidden name beside the file, unique per call. A caller that writes under a lock may
    // name a fixed one instead, so a crash leaves at most one leftover, replaced on the next write.
    std::filesystem::path temporary;
    // Tests put a failing or stingy writer here; nullptr is the system's.
    WriteCall write = nullptr;
};

// Writes `bytes` to a temporary beside `file`, flushes it, renames it over `file` and flushes the
// folder. On failure `file` is untouched and no temporary is left behind; the error names `file`
// and the system's reason.
Result<void> replace_file(std::filesystem::path const& file, std::string_view bytes, ReplaceOptions const& options = {});

} // namespace vz
