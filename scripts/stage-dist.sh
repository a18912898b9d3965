#!/usr/bin/env bash
# Builds the front-end root that is packed into the executable: our page and editors from
# src-dist/, the libraries the cell editor bundles from node_modules, plus the fonts and spelling
# dictionaries taken from the system's Debian packages, the program's version and its licence texts
# (the About panel shows them).
set -euo pipefail

src=$1
out=$2
version=${3:-unknown}
repo=${4:-$(cd "$src/.." && pwd)}

rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cp -a "$src/." "$out.tmp/"

# The interface languages are kept one file per language; the pages load them as one script.
locale="$out.tmp/web-apps/apps/common/main/locale"
cat "$locale"/langs/*.js >> "$locale/strings.js"
rm -r "$locale/langs"

# The cell editor's formula engine and number formats, from the pinned npm packages.
"$(dirname "$0")/vendor-libs.sh" "$out.tmp"

# The one version, from the build's configuration.
printf 'window._vlVersion = "%s";\n' "$version" > "$out.tmp/version.js"
for page in index.html web-apps/apps/api/documents/api.js; do
  sed -i "s/@VELORA_VERSION@/$version/g" "$out.tmp/$page"
done
cp "$repo/LICENSE" "$out.tmp/LICENSE.txt"
cp "$repo/THIRD-PARTY-NOTICES.md" "$out.tmp/THIRD-PARTY-NOTICES.md"

fonts="$out.tmp/fonts"
mkdir -p "$fonts"
for style in Regular Bold Italic BoldItalic; do
  cp -L "/usr/share/fonts/truetype/crosextra/Carlito-$style.ttf" "$fonts/"
  for family in Mono Sans Serif; do
    cp -L "/usr/share/fonts/truetype/liberation2/Liberation$family-$style.ttf" "$fonts/"
  done
done

dicts="$out.tmp/dictionaries"
mkdir -p "$dicts"
declare -A packages=([en_US]=hunspell-en-us [es_ES]=hunspell-es)
for lang in en_US es_ES; do
  mkdir -p "$dicts/$lang"
  cp -L "/usr/share/hunspell/$lang.aff" "/usr/share/hunspell/$lang.dic" "$dicts/$lang/"
  cp -L "/usr/share/hyphen/hyph_$lang.dic" "$dicts/$lang/"
  cp -L "/usr/share/doc/${packages[$lang]}/copyright" "$dicts/$lang/LICENSE.txt"
  version=$(dpkg-query -W -f='${Version}' "${packages[$lang]}" 2>/dev/null || echo unknown)
  printf '{"lang": "%s", "package": "%s", "version": "%s"}\n' "$lang" "${packages[$lang]}" "$version" > "$dicts/$lang/$lang.json"
  printf 'Hunspell dictionary %s from the Debian package %s %s.\n' "$lang" "${packages[$lang]}" "$version" > "$dicts/$lang/README.txt"
done

rm -rf "$out"
mv "$out.tmp" "$out"
