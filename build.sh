#!/usr/bin/env bash
# Installs what is missing and builds, starting nothing, so it needs no display (servers, CI):
# the optimised viewer, lumora-batch and everything they install into build-app/, or with --cli
# lumora-batch alone, without Qt, into build-cli/. `cpack -G DEB` in that folder then packages
# it.
set -euo pipefail
cd "$(dirname "$0")"
case "${1-}" in
  "") preset=app ;;
  --cli) preset=cli ;;
  *) echo "usage: ./build.sh [--cli]" >&2; exit 2 ;;
esac
bash scripts/setup.sh ${1-}
cmake --preset "$preset" >/dev/null
# Everything the configuration holds (man pages, icons, manuals too), as a package needs.
cmake --build "build-$preset"
