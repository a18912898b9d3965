#pragma once

#include <filesystem>

#include "result.h"

namespace vz {

// Owns a descriptor; closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd = -1;
};

// Flushes a folder's entries (a rename or a new file in it) to disk; failures are ignored, as
// there is nothing left to undo when they happen.
void sync_folder(std::filesystem::path const& folder);

// An exclusive advisory lock held for as long as this object lives. The kernel drops it when the
// process dies, however it dies, which is what lets other processes tell live owners from dead ones.
struct LockError {
    // Another descriptor holds the lock, as opposed to the file being impossible to open.
    bool busy;
    std::string text;
};

class FileLock {
public:
    static std::expected<FileLock, LockError> acquire(std::filesystem::path const& path);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    std::filesystem::path const& path() const { return m_path; }

private:
    FileLock(std::filesystem::path path, UniqueFd fd)
        : m_path(std::move(path))
        , m_fd(std::move(fd))
    {
    }

    std::filesystem::path m_path;
    UniqueFd m_fd;
};

// True when the file exists and someone (this process included) holds its lock. A missing file
// means not held.
bool lock_is_held(std::filesystem::path const& path);

} // namespace vz
