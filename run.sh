#!/usr/bin/env bash
# Installs what is missing, builds the optimised viewer (with its two help documents) and
# lumora-batch in build-app/, apart from the test build in build/, and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake --preset app >/dev/null
cmake --build --preset app
exec build-app/bin/lumora "$@"
