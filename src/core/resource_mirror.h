#pragma once

#include <filesystem>
#include <string_view>

#include "result.h"

namespace vz {

using std::filesystem::path;

// A PDF run writes the font list and the renderer's settings into the converter folder and the
// editors' copy of the font list. An installed program's folder belongs to the system, so such
// runs then work in a per-user mirror of the resource folder: the folders on the way to those
// files are real, every other entry is a link to the installed one.

// Below the resource folder, the files a PDF run writes.
inline constexpr std::string_view kRendererWrittenFiles[] = {
    "binaries/AllFonts.js",
    "binaries/font_selection.bin",
    "binaries/DoctRenderer.config",
    "binaries/fonts/font_selection.bin",
    "editors/sdkjs/common/AllFonts.js",
};

// $XDG_CACHE_HOME (else ~/.cache) joined with the application identifier and "converter"; empty
// when neither is known.
path user_converter_mirror_folder();

enum class Writability { Writable, ReadOnly };

// The file the install rules put into an installed resource folder. Such a folder belongs to the
// system even when the user may write it (an administrator may write anywhere), so runs always
// work in the mirror there and the installed files stay as the package left them.
inline constexpr std::string_view kInstalledTreeMarker = "INSTALLED";

// What decides whether an entry below the resource folder may be written.
struct EntryAccess {
    unsigned mode = 0;           // permission bits
    unsigned owner = 0;          // owner's user id
    bool access_granted = false; // access(W_OK): permissions and a read-only mount
};

// Whether user may write the entry. An entry without any write bit is read-only even for an
// administrator, and an administrator writes only entries the administrator owns, so a run as
// root never leaves root-owned files in another user's folder.
bool may_write_entry(EntryAccess const& entry, unsigned user);

// Whether a PDF run may write its files below the resource folder: not in an installed folder,
// and every place written must pass may_write_entry for the effective user.
Writability renderer_files_writability(path const& resources);

// Makes mirror a mirror of resources, or brings an existing one up to date: links follow the
// installed entries, links whose entries are gone are removed, and the written files stay.
// Serialised across processes by a lock beside the mirror.
Result<void> sync_resource_mirror(path const& resources, path const& mirror);

// The resource folder a PDF run works in: resources itself when it may write there, else the
// mirror, brought up to date.
Result<path> renderer_resource_folder(path const& resources, path const& mirror);

} // namespace vz
