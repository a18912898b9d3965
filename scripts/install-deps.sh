#!/usr/bin/env bash
# Installs what the build and the tests need. Safe to run again: it asks apt only for missing
# packages, refreshes the package lists at most once per run, and keeps node_modules when the
# lock file has not changed.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev webkit2gtk-driver
  cups-client libfmt-dev libbrotli-dev brotli libicu-dev libzip-dev zlib1g-dev nlohmann-json3-dev libcurl4-openssl-dev libcups2-dev
  libfontconfig-dev libfreetype-dev libcairo2-dev libpango1.0-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool xclip x11-utils libx11-dev imagemagick poppler-utils
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  fonts-crosextra-carlito fonts-liberation2
  hunspell-en-us hunspell-es hyphen-en-us hyphen-es
  hunspell librsvg2-bin appstream desktop-file-utils dpkg-dev
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# nodejs/npm may come from outside Debian's packages on a developer machine; a working node is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ $p == nodejs || $p == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "install-deps: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Test tooling for the front-end and end-to-end tiers, pinned by the committed lock file.
cd "$here"
stamp=node_modules/.package-lock.json
if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
  npm ci --no-audit --no-fund
fi
