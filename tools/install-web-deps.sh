#!/bin/sh
# What the WebAssembly build needs: Debian's emscripten and Node.js, brotli
# and python3 for the folder's compressed copies and its server, npm
# (which NodeSource's nodejs carries itself, so Debian's npm is asked for only
# when there is none), and the npm packages of package-lock.json, installed
# afresh whenever the lock file changes.  With --browser, also Debian's
# chromium, for the page's test and benchmark.
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
packages="emscripten nodejs brotli python3"
[ "${1:-}" = "--browser" ] && packages="$packages chromium"
command -v npm >/dev/null 2>&1 || packages="$packages npm"
# shellcheck disable=SC2086
"$root/tools/install-packages.sh" "the web build" $packages

cd "$root"
if ! cmp -s package-lock.json node_modules/.ahn-package-lock.json; then
    npm ci --no-audit --no-fund
    cp package-lock.json node_modules/.ahn-package-lock.json
fi
