#!/usr/bin/env bash
# Copies the libraries the cell editor runs on from node_modules (versions pinned by
# package-lock.json) into <root>/sdkjs/cell/vendor/, with their licences. The staging step calls
# it for the served root; `npm ci` calls it for src-dist/ so the editor pages open from the
# repository and in the front-end tests. The served editors never read node_modules.
set -euo pipefail

root=$1
repo=$(cd "$(dirname "$0")/.." && pwd)
modules=$repo/node_modules
out=$root/sdkjs/cell/vendor

for f in hyperformula/dist/hyperformula.full.min.js hyperformula/LICENSE.txt ssf/ssf.js ssf/LICENSE; do
  if [[ ! -f $modules/$f ]]; then
    echo "vendor-libs: $modules/$f is missing; run npm ci" >&2
    exit 1
  fi
done
mkdir -p "$out"
cp "$modules/hyperformula/dist/hyperformula.full.min.js" "$out/hyperformula.js"
cp "$modules/hyperformula/LICENSE.txt" "$out/HYPERFORMULA-LICENSE.txt"
cp "$modules/ssf/ssf.js" "$out/ssf.js"
cp "$modules/ssf/LICENSE" "$out/SSF-LICENSE.txt"
