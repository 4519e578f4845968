# Shared by the scripts beside it: moves to the repository root and names the download cache.
# shellcheck shell=bash

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# cmake/mingw.cmake looks in the same place.
export KESTORIN_CACHE=${KESTORIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestorin-sftp}

# Runs wine or wineserver on our own prefix, as cmake/mingw.cmake has the tests do.
in_wine_prefix() {
  env -u TMPDIR WINEPREFIX="$KESTORIN_CACHE/wine" WINEDEBUG=-all LC_ALL=C.UTF-8 "$@"
}

step() { printf '\n== %s\n' "$*"; }
