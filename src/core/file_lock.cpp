/*
 * Wraps descriptors so each is closed once, flushes a folder's entries, and takes or probes an
 * exclusive, non-blocking flock on a lock file. acquire opens the file, creating it if needed, and
 * moves the locked descriptor into the FileLock it returns, so the lock lasts exactly as long as
 * that object. lock_is_held opens a descriptor of its own and lets go at once of any lock it
 * manages to take.
 */
#include "file_lock.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vz {

void sync_folder(std::filesystem::path const& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

UniqueFd::~UniqueFd()
{
    reset();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        reset();
        // Leaves other at -1 so its destructor closes nothing. The self-check stops a self-move
        // from closing the descriptor it is about to keep.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void UniqueFd::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::expected<FileLock, LockError> FileLock::acquire(std::filesystem::path const& path)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
        return std::unexpected(LockError { false, fmt::format("Cannot open {}: {}", path.string(), std::strerror(errno)) });
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Any flock failure other than EWOULDBLOCK reports busy as false.
        bool busy = errno == EWOULDBLOCK;
        return std::unexpected(LockError { busy, fmt::format("Cannot lock {}: {}", path.string(), std::strerror(errno)) });
    }
    return FileLock(path, std::move(fd));
}

bool lock_is_held(std::filesystem::path const& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return false;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        return errno != ENOENT;
    // The probe's own descriptor conflicts even with a lock this process holds elsewhere.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return true;
    ::flock(fd.get(), LOCK_UN);
    return false;
}

} // namespace vz
