/*
 * Checks a save target and commits a finished save to it. resolve_save_target follows links to the
 * real file, and check_save_target names why it cannot be written with a save_cause prefix. The
 * document is first written as a hidden copy named by save_copy_path beside the target;
 * commit_save_copy then renames it over the target, or for a file with several hard links writes
 * its bytes into the target in place. save_error_text and explain_conversion_failure put failures
 * into the same "cause: text" form, and remove_stray_save_copies deletes copies left by processes
 * that have ended.
 */
#include "save_target.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "file_lock.h"
#include "log.h"

namespace vz {

namespace fs = std::filesystem;

std::optional<DiskIdentity> disk_identity_of(path const& file)
{
    // stat follows links, so the identity is that of the file a link points to; nothing when stat
    // fails.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    // modified_ns joins seconds and nanoseconds: 1 s and 5 ns give 1000000005.
    return DiskIdentity {
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
    };
}

path resolve_save_target(path const& target)
{
    path current = target;
    // The kernel's own bound on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)) || error)
            break;
        auto next = fs::read_symlink(current, error);
        if (error)
            break;
        // A relative link target is relative to the link's folder: /a/doc.docx pointing to
        // ../b/x.docx becomes /a/../b/x.docx.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    std::error_code error;
    // Only the folder is canonicalised, so a file that does not exist yet still gets a real path;
    // an unresolvable folder yields the lexically normalised path instead.
    auto real_folder = fs::canonical(current.parent_path().empty() ? path(".") : current.parent_path(), error);
    return error ? current.lexically_normal() : real_folder / current.filename();
}

namespace {

// A bare file name has an empty parent, shown as ".".
std::string folder_text(path const& file)
{
    auto folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

std::string caused(std::string_view cause, std::string detail)
{
    return fmt::format("{}: {}", cause, detail);
}

} // namespace

Result<void> check_save_target(path const& real_target)
{
    auto const& name = real_target.string();
    struct stat info {};
    // lstat does not follow a link, so a link still standing at this path fails the regular-file
    // test.
    if (::lstat(real_target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return fail(caused(save_cause::kNotAFile, fmt::format("Cannot save {}: it is a folder, not a file", name)));
        if (!S_ISREG(info.st_mode))
            return fail(caused(save_cause::kNotAFile, fmt::format("Cannot save {}: it is not a regular file", name)));
        // A file without any write bit is refused even when access would grant writing, as for
        // root.
        if ((info.st_mode & 0222) == 0 || ::access(real_target.c_str(), W_OK) != 0)
            return fail(caused(save_cause::kReadOnly, fmt::format("Cannot save {}: the file is read-only", name)));
    } else if (errno != ENOENT) {
        return fail(save_error_text(real_target, std::error_code(errno, std::generic_category())));
    }
    auto folder = real_target.parent_path();
    struct stat folder_info {};
    if (::stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode))
        return fail(caused(save_cause::kNoFolder, fmt::format("Cannot save {}: the folder {} does not exist", name, folder_text(real_target))));
    // Creating an entry in a folder needs search permission as well as write. errno is saved at
    // once because the formatting calls below may change it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        int reason = errno;
        if (reason == EROFS)
            return fail(caused(save_cause::kNoPermission, fmt::format("Cannot save {}: {} is on a read-only file system", name, folder_text(real_target))));
        return fail(caused(save_cause::kNoPermission, fmt::format("Cannot save {}: no permission to write in {}", name, folder_text(real_target))));
    }
    return {};
}

path save_copy_path(path const& real_target, std::uint32_t pid, std::uint64_t number)
{
    // /d/report.docx with pid 42 and number 3 gives /d/.report.vl-save-42-3.docx: hidden, and in
    // the same folder so the later rename stays on one file system.
    return real_target.parent_path() /
           fmt::format(".{}.vl-save-{}-{}{}", real_target.stem().string(), pid, number, real_target.extension().string());
}

namespace {

// The process id of a hidden copy of `stem` by its name, or nothing when the name is not one.
std::optional<std::uint32_t> stray_copy_owner(std::string_view name, std::string_view stem)
{
    // Reverses save_copy_path: ".report.vl-save-42-3.docx" with stem "report" gives 42. After the
    // number only the end or an extension starting with "." may follow; pid 0 or above 32 bits is
    // rejected.
    auto prefix = fmt::format(".{}.vl-save-", stem);
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    auto digits = [&name](std::uint64_t& value) {
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
        // from_chars takes no sign or space, and an end at the start means no digits were read.
        if (error != std::errc {} || end == name.data())
            return false;
        name.remove_prefix(static_cast<std::size_t>(end - name.data()));
        return true;
    };
    std::uint64_t pid = 0;
    std::uint64_t number = 0;
    if (!digits(pid) || !name.starts_with('-'))
        return std::nullopt;
    name.remove_prefix(1);
    if (!digits(number) || (!name.empty() && !name.starts_with('.')) || pid == 0 || pid > 0xFFFF'FFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

bool process_alive(std::uint32_t pid)
{
    // EPERM: it exists and belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::size_t remove_stray_save_copies(path const& document)
{
    auto stem = document.stem().string();
    auto folder = document.parent_path().empty() ? path(".") : document.parent_path();
    auto own = static_cast<std::uint32_t>(::getpid());
    std::size_t removed = 0;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        auto owner = stray_copy_owner(name, stem);
        std::error_code ignored;
        // Copies of this process and of live processes are kept, as their saves may still be
        // running; only regular files are removed. An unlistable folder ends the loop with nothing
        // removed.
        if (!owner || *owner == own || process_alive(*owner) || !entry.is_regular_file(ignored))
            continue;
        if (fs::remove(entry.path(), ignored))
            ++removed;
    }
    if (removed > 0)
        log_line(fmt::format("[SAVE] removed {} copies left by ended saves beside {}", removed, document.string()));
    return removed;
}

std::string save_error_text(path const& target, std::error_code error)
{
    auto name = target.string();
    auto detail = fmt::format("Cannot save {}: {}", name, error.message());
    // errno values map to a save_cause; any other error is returned as plain text without a cause.
    switch (error.value()) {
    case EACCES:
    case EPERM:
    case EROFS:
        return caused(save_cause::kNoPermission, detail);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return caused(save_cause::kNoSpace, detail);
    case EISDIR:
    case ENOTDIR:
        return caused(save_cause::kNotAFile, detail);
    case ENOENT:
        return caused(save_cause::kNoFolder, detail);
    default:
        return detail;
    }
}

std::string explain_conversion_failure(path const& real_target, std::string const& converter_error)
{
    auto no_space = std::error_code(ENOSPC, std::generic_category()).message();
    struct statvfs disk {};
    // Full means no blocks free for unprivileged users; a failing statvfs does not count as full,
    // leaving only the converter's text to show it.
    bool full = ::statvfs(folder_text(real_target).c_str(), &disk) == 0 && disk.f_bavail == 0;
    if (full || converter_error.find(no_space) != std::string::npos)
        return caused(save_cause::kNoSpace, fmt::format("Cannot save {}: no space left on the disk ({})", real_target.string(), converter_error));
    return converter_error;
}

LinkCount link_count_of(path const& file)
{
    struct stat info {};
    // lstat: a link itself counts as One; only a regular file with more than one hard link is
    // Many.
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1 ? LinkCount::Many : LinkCount::One;
}

namespace {

// Copies copy's bytes over target's content in place, keeping target's inode, so every hard link
// to it sees the new document.
Result<void> write_into(path const& copy, path const& target)
{
    auto errno_error = [] { return std::error_code(errno, std::generic_category()); };
    UniqueFd in(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return fail(save_error_text(target, errno_error()));
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return fail(save_error_text(target, errno_error()));
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!out)
        return fail(save_error_text(target, errno_error()));
    // Reserve first: past this point only a failing disk can leave the file half-written.
    if (info.st_size > 0) {
        // posix_fallocate returns its error rather than setting errno; EOPNOTSUPP and EINVAL mean
        // no reservation is possible there, and writing goes on without it.
        int reserved = ::posix_fallocate(out.get(), 0, info.st_size);
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
            return fail(save_error_text(target, std::error_code(reserved, std::generic_category())));
    }
    char buffer[1 << 16];
    off_t offset = 0;
    for (;;) {
        auto count = ::read(in.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(save_error_text(target, errno_error()));
        if (count == 0)
            break;
        for (ssize_t done = 0; done < count;) {
            // pwrite at an explicit offset, looping over short writes until the whole chunk is
            // out.
            auto written = ::pwrite(out.get(), buffer + done, static_cast<std::size_t>(count - done), offset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return fail(save_error_text(target, errno_error()));
            done += written;
            offset += written;
        }
    }
    // Truncating to the written length cuts off the tail of a longer old document before the data
    // is flushed.
    if (::ftruncate(out.get(), offset) != 0 || ::fsync(out.get()) != 0)
        return fail(save_error_text(target, errno_error()));
    return {};
}

} // namespace

Result<void> commit_save_copy(path const& copy, path const& real_target)
{
    auto discard = [&] {
        std::error_code ignored;
        fs::remove(copy, ignored);
    };
    // A rename would give the name a new inode and leave the other hard links on the old content,
    // so such files are written in place; the copy is removed either way.
    if (link_count_of(real_target) == LinkCount::Many) {
        auto written = write_into(copy, real_target);
        discard();
        return written;
    }
    struct stat original {};
    // The copy takes the old file's permission bits; for a new target it keeps its own.
    if (::stat(real_target.c_str(), &original) == 0)
        ::chmod(copy.c_str(), original.st_mode & 07777);
    // The copy is on the disk before it takes the file's name, so a power cut leaves the old
    // document or the new one, never an empty file.
    UniqueFd flushed(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
    if (!flushed || ::fsync(flushed.get()) != 0) {
        std::error_code error(errno, std::generic_category());
        discard();
        return fail(save_error_text(real_target, error));
    }
    flushed.reset();
    std::error_code error;
    fs::rename(copy, real_target, error);
    if (error) {
        discard();
        return fail(save_error_text(real_target, error));
    }
    // Flushing the folder makes the rename itself survive a power cut.
    sync_folder(real_target.parent_path());
    return {};
}

} // namespace vz
