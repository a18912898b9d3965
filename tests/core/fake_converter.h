#pragma once

#include <filesystem>
#include <string>

namespace vz::test {

// Installs a shell script as <resources>/binaries/x2t that behaves like the converter as far as
// the backend can tell: it reads the target from the parameter file and writes it, or generates
// the font files. FAKE_X2T_MODE picks a failure: "fail" (exit 3 with a reason), "killed" (dies by
// a signal), "silent" (exit 0, writes nothing), "partial" (writes part of the target, then exits 3),
// "full" (fails for want of disk space), "sleep" (writes its pid to <resources>/x2t.pid and waits
// 30 s on a helper whose pid it writes to <resources>/sleeper.pid), "copy" (copies the source to the target, so a save shows what it read),
// "warn" (converts, and names two losses on "warning:" lines among other output).
// FAKE_X2T_MEDIA lists pictures it puts into media/ beside the target. Every run appends a line
// to <resources>/runs.log.
std::filesystem::path install_fake_converter(std::filesystem::path const& resources);

// The ten renderer files, each non-empty, below <resources>/editors.
void install_renderer_files(std::filesystem::path const& resources);

} // namespace vz::test
