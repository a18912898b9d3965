/*
 * Builds a fake converter for the tests: a shell script that works out its resource folder as the
 * parent of its own folder. Each run appends its arguments and working folder to runs.log there. A
 * normal run takes the m_sFileTo target from the parameter file given as the first argument with
 * sed, keeps that file as last-params.xml and writes "converted" to the target. The
 * -create-allfonts form writes two font files into the folder given as its second argument
 * instead. install_renderer_files puts a stub at each kRendererFiles path below editors.
 */
#include "fake_converter.h"

#include "test_support.h"
#include "x2t_task.h"

namespace vz::test {

namespace fs = std::filesystem;

fs::path install_fake_converter(fs::path const& resources)
{
    auto script = resources / "binaries" / "x2t";
    write_file(script, R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")/.." && pwd)
echo "$* cwd=$(pwd)" >> "$here/runs.log"
case "${FAKE_X2T_MODE:-}" in
  fail) echo "bad input: cannot parse" >&2; exit 3 ;;
  killed) echo "dying" >&2; kill -9 $$ ;;
  silent) exit 0 ;;
  full) echo "cannot write the package: No space left on device" >&2; exit 1 ;;
  sleep) echo $$ > "$here/x2t.pid"; sleep 30 & echo $! > "$here/sleeper.pid"; wait ;;
  copy) source=$(sed -n 's:.*<m_sFileFrom>\(.*\)</m_sFileFrom>.*:\1:p' "$1"); target=$(sed -n 's:.*<m_sFileTo>\(.*\)</m_sFileTo>.*:\1:p' "$1"); cp "$source" "$target"; exit 0 ;;
  warn) printf 'warning: only the active sheet is written to CSV\r\nnot a warning line\nwarning:   formulas are written as their values\n' >&2 ;;
  partial) target=$(sed -n 's:.*<m_sFileTo>\(.*\)</m_sFileTo>.*:\1:p' "$1"); printf 'half' > "$target"; echo "disk full" >&2; exit 3 ;;
esac
if [ "$1" = "-create-allfonts" ]; then
  printf 'window["__fonts_files"] = ["/usr/share/fonts/a.ttf"];' > "$2/AllFonts.js"
  printf 'SELECTION' > "$2/font_selection.bin"
  exit 0
fi
target=$(sed -n 's:.*<m_sFileTo>\(.*\)</m_sFileTo>.*:\1:p' "$1")
cp "$1" "$here/last-params.xml"
printf 'converted' > "$target"
if [ -n "${FAKE_X2T_MEDIA:-}" ]; then
  mkdir -p "$(dirname "$target")/media"
  for picture in $FAKE_X2T_MEDIA; do cp "$picture" "$(dirname "$target")/media/"; done
fi
)SH");
    // Mode 0744: only the owner can execute it, which is enough for the test process that launches
    // it.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // Creates binaries/fonts as an empty folder beside the script.
    fs::create_directories(resources / "binaries" / "fonts");
    return script;
}

void install_renderer_files(fs::path const& resources)
{
    // kRendererFiles comes from x2t_task.h; each stub is non-empty, as the header promises.
    for (auto relative : kRendererFiles)
        write_file(resources / "editors" / relative, "// renderer\n");
}

} // namespace vz::test
