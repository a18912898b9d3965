/*
 * Decides where a PDF run may write its renderer files and, when the resource folder may not be
 * written, keeps a per-user mirror of it. renderer_resource_folder asks renderer_files_writability
 * first and only on ReadOnly calls sync_resource_mirror. That function holds a lock beside the
 * mirror for a while and walks the resource tree with mirror_folder. mirror_folder recurses only
 * into spine folders, copies each written file once, and links every other entry to the installed
 * one, so the mirror shares everything except the files a run changes.
 */
#include "resource_mirror.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "file_lock.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

bool is_written_file(std::string_view relative)
{
    // Exact match on the full relative path: "binaries/AllFonts.js" matches, a bare "AllFonts.js"
    // does not.
    return std::ranges::find(kRendererWrittenFiles, relative) != std::end(kRendererWrittenFiles);
}

// A folder on the way to a written file: it must be a real folder in the mirror.
bool is_spine_folder(std::string_view relative)
{
    return std::ranges::any_of(kRendererWrittenFiles, [relative](std::string_view file) {
        // The slash test rejects mere prefixes, so "binaries" is a spine folder but "bin" is not,
        // and a written file is never its own spine folder.
        return file.size() > relative.size() && file.starts_with(relative) && file[relative.size()] == '/';
    });
}

std::string join(std::string const& relative, std::string const& name)
{
    // The root level is the empty path, so names below it carry no leading slash, matching the
    // form of kRendererWrittenFiles.
    return relative.empty() ? name : relative + "/" + name;
}

// The spine folders directly below relative.
std::set<std::string> spine_children(std::string const& relative)
{
    std::set<std::string> children;
    auto prefix = relative.empty() ? std::string() : relative + "/";
    for (std::string_view file : kRendererWrittenFiles) {
        if (!file.starts_with(prefix))
            continue;
        // For relative "editors" the rest is "sdkjs/common/AllFonts.js", giving child "sdkjs"; a
        // rest without a slash is a written file, not a folder, and adds nothing.
        auto rest = file.substr(prefix.size());
        if (auto slash = rest.find('/'); slash != std::string_view::npos)
            children.emplace(rest.substr(0, slash));
    }
    return children;
}

bool may_write(path const& entry)
{
    struct stat info {};
    // An entry that cannot be stat'ed counts as not writable.
    if (::stat(entry.c_str(), &info) != 0)
        return false;
    EntryAccess access { .mode = info.st_mode & 07777, .owner = info.st_uid, .access_granted = ::access(entry.c_str(), W_OK) == 0 };
    return may_write_entry(access, ::geteuid());
}

// Brings one level of the mirror in line with source; relative is this level's path below the
// resource root. Returns at the first entry that fails, with its error text.
Result<void> mirror_folder(path const& source, path const& mirror, std::string const& relative)
{
    std::error_code error;
    // Whatever stands where a real folder belongs (a link of an older layout) makes way for it.
    if (fs::is_symlink(mirror, error) || (fs::exists(mirror, error) && !fs::is_directory(mirror, error)))
        fs::remove_all(mirror, error);
    fs::create_directories(mirror, error);
    if (error)
        return fail(fmt::format("Cannot create {}: {}", mirror.string(), error.message()));

    std::set<std::string> installed;
    // If source cannot be listed the loop runs zero times and the error is reported after it.
    for (auto const& entry : fs::directory_iterator(source, error)) {
        auto name = entry.path().filename().string();
        auto inner = join(relative, name);
        auto target = mirror / name;
        // Every source name is recorded so the later passes can tell which mirror entries still
        // have a source.
        installed.insert(name);
        std::error_code step;
        if (is_written_file(inner)) {
            // Never write through a link into the installed tree: the mirror holds its own copy.
            if (fs::is_symlink(target, step))
                fs::remove(target, step);
            // An existing copy is kept, so a file written by an earlier run survives a sync; only
            // a missing one is copied, and only from a regular file.
            if (!fs::exists(target, step) && entry.is_regular_file(step))
                fs::copy_file(entry.path(), target, step);
            if (step)
                return fail(fmt::format("Cannot copy {} to {}: {}", entry.path().string(), target.string(), step.message()));
            continue;
        }
        // A spine name that is not a directory in the source falls through and is linked like any
        // other entry.
        if (is_spine_folder(inner) && entry.is_directory(step)) {
            if (auto done = mirror_folder(entry.path(), target, inner); !done)
                return done;
            continue;
        }
        // A link already pointing at the source entry is left alone, so a repeated sync does
        // nothing for unchanged entries.
        if (fs::is_symlink(target, step) && fs::read_symlink(target, step) == entry.path())
            continue;
        // Whatever else stands at the target is removed first; remove_all takes away a link
        // itself, not what it points to.
        fs::remove_all(target, step);
        fs::create_symlink(entry.path(), target, step);
        if (step)
            return fail(fmt::format("Cannot link {} to {}: {}", target.string(), entry.path().string(), step.message()));
    }
    if (error)
        return fail(fmt::format("Cannot list {}: {}", source.string(), error.message()));

    // The written files need their folders even where the installation has none.
    for (auto const& name : spine_children(relative)) {
        // If the installation has no binaries/fonts, the folder is created here so
        // binaries/fonts/font_selection.bin can still be written in the mirror.
        if (!installed.contains(name)) {
            fs::create_directories(mirror / name, error);
            if (error)
                return fail(fmt::format("Cannot create {}: {}", (mirror / name).string(), error.message()));
        }
    }
    // Links to entries the installation no longer has would only dangle.
    for (auto const& entry : fs::directory_iterator(mirror, error)) {
        auto name = entry.path().filename().string();
        std::error_code step;
        // Only links are removed; real folders, such as spine folders created above, and copied
        // files stay.
        if (!installed.contains(name) && entry.is_symlink(step))
            fs::remove(entry.path(), step);
    }
    return {};
}

// The lock is held only while the links are checked, which is quick; a holder that takes much
// longer is stuck, and the links are safe to check without it.
std::optional<FileLock> lock_for_a_while(path const& file)
{
    // Up to 100 tries 50 ms apart, about five seconds, retried only while the lock is busy; any
    // other failure gives up at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto lock = FileLock::acquire(file);
        if (lock)
            return std::move(*lock);
        if (!lock.error().busy)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

} // namespace

path user_converter_mirror_folder()
{
    path base;
    // Only an absolute XDG_CACHE_HOME counts; a relative or empty one falls back to HOME, and
    // without HOME the empty path means no mirror.
    if (char const* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (char const* home = std::getenv("HOME"); home && *home)
        base = path(home) / ".cache";
    else
        return {};
    return base / config::kAppIdentifier / "converter";
}

bool may_write_entry(EntryAccess const& entry, unsigned user)
{
    if ((entry.mode & 0222) == 0 || !entry.access_granted)
        return false;
    // With user 0, a file of uid 1000 with mode 0644 and access granted gives false, the same file
    // owned by root gives true; any other user passes once the earlier test does.
    return user != 0 || entry.owner == 0;
}

Writability renderer_files_writability(path const& resources)
{
    std::error_code error;
    // The marker alone makes the folder read-only, whatever its permissions.
    if (fs::exists(resources / kInstalledTreeMarker, error))
        return Writability::ReadOnly;
    for (std::string_view relative : kRendererWrittenFiles) {
        // A file not there yet is created in the nearest folder that exists.
        path entry = resources / relative;
        // If binaries/fonts is missing, binaries/fonts/font_selection.bin is judged at binaries,
        // or higher, never above resources.
        while (!fs::exists(entry, error) && entry != resources && entry.has_parent_path())
            entry = entry.parent_path();
        if (!may_write(entry))
            return Writability::ReadOnly;
    }
    return Writability::Writable;
}

Result<void> sync_resource_mirror(path const& resources, path const& mirror)
{
    std::error_code error;
    fs::create_directories(mirror.parent_path(), error);
    if (error)
        return fail(fmt::format("Cannot create {}: {}", mirror.parent_path().string(), error.message()));
    // Going on without the lock is accepted; the lock variable lives until the return, so when
    // held it covers the whole walk. The resources path is made absolute so the links resolve from
    // inside the mirror.
    auto lock = lock_for_a_while(path(mirror.string() + ".lock"));
    return mirror_folder(fs::absolute(resources, error), mirror, "");
}

Result<path> renderer_resource_folder(path const& resources, path const& mirror)
{
    if (renderer_files_writability(resources) == Writability::Writable)
        return resources;
    if (mirror.empty())
        return fail(fmt::format("The converter folder {} is read-only and there is no per-user folder for its copy", resources.string()));
    if (auto synced = sync_resource_mirror(resources, mirror); !synced)
        return fail(synced.error());
    return mirror;
}

} // namespace vz
