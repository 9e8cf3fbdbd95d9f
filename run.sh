#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it. Until the viewer
# exists, shows how to use the command-line batch instead.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
if [ -x build/bin/lumora ]; then
  exec build/bin/lumora "$@"
fi
build/bin/lumora-batch --help
