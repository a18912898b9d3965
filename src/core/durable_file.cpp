#include "durable_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_lock.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_temporary_counter { 0 };

} // namespace

int write_all(int fd, std::string_view bytes, WriteCall write)
{
    if (write == nullptr)
        write = ::write;
    while (!bytes.empty()) {
        auto written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A zero-byte write of a non-empty buffer would spin forever; treat it as the disk refusing.
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

Result<void> replace_file(fs::path const& file, std::string_view bytes, ReplaceOptions const& options)
{
    // Unless the caller names one, the temporary is hidden and unique per process and call, so two
    // writers of one file never share it.
    auto temporary = options.temporary;
    if (temporary.empty())
        temporary = file.parent_path() / fmt::format(".{}.{}-{}.vl-tmp", file.filename().string(), ::getpid(), g_temporary_counter.fetch_add(1));
    else
        ::unlink(temporary.c_str()); // a leftover of a crashed write; O_EXCL below refuses anything else in the way
    auto failed = [&](std::string_view verb, int reason) -> Result<void> {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(fmt::format("Cannot {} {}: {}", verb, file.string(), std::strerror(reason)));
    };

    struct stat original {};
    bool replacing = ::stat(file.c_str(), &original) == 0;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.new_file_mode);
    if (fd < 0)
        return fail(fmt::format("Cannot write {}: {}", file.string(), std::strerror(errno)));
    // Closed here rather than by a guard: a failing close can be the first report of a lost write.
    auto close_failed = [&](std::string_view verb, int reason) {
        ::close(fd);
        return failed(verb, reason);
    };
    if (replacing && ::fchmod(fd, original.st_mode & 07777) != 0)
        return close_failed("keep the permissions of", errno);
    if (int reason = write_all(fd, bytes, options.write); reason != 0)
        return close_failed("write", reason);
    if (::fsync(fd) != 0)
        return close_failed("write", errno);
    if (::close(fd) != 0)
        return failed("write", errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        return failed("replace", errno);
    sync_folder(file.parent_path().empty() ? fs::path(".") : file.parent_path());
    return {};
}

} // namespace vz
