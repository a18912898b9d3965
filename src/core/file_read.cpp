/*
 * Reads regular files for the core while keeping pipes, devices and directories away from any read
 * that could block. open_regular_file opens without blocking, checks the opened descriptor and
 * then restores blocking reads. read_rest drains a descriptor in 64 KiB chunks. read_whole_file
 * chains the two, and read_regular_file adds the path to the error. refuse_special_file checks
 * only the path, for callers that pass the path to another reader.
 */
#include "file_read.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_lock.h"

namespace vz {

Result<UniqueFd> open_regular_file(std::filesystem::path const& file)
{
    // Non-blocking open, so that a pipe cannot hold the worker; a regular file is then read normally.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return fail(std::strerror(errno));
    struct stat info {};
    // The type is checked on the opened descriptor, not the path, so it is the type of the file
    // actually being read even if the path is swapped after the open.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("not a regular file");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Result<void> refuse_special_file(std::filesystem::path const& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return fail(fmt::format("Cannot open {}: not a regular file", file.string()));
    return {};
}

Result<std::string> read_rest(UniqueFd const& fd)
{
    struct stat info {};
    std::string bytes;
    // The size is only a capacity hint, and an empty or unsized file reserves nothing; reading
    // goes on until read returns 0, so a file that grows or shrinks meanwhile is read to its real
    // end.
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(std::strerror(errno));
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

Result<std::string> read_whole_file(std::filesystem::path const& file)
{
    auto fd = open_regular_file(file);
    if (!fd)
        return fail(fd.error());
    return read_rest(*fd);
}

Result<std::string> read_regular_file(std::filesystem::path const& file)
{
    auto bytes = read_whole_file(file);
    if (!bytes)
        return fail(fmt::format("Cannot read {}: {}", file.string(), bytes.error()));
    return bytes;
}

} // namespace vz
