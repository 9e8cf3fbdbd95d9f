#!/usr/bin/env bash
# Installs what is missing, builds the optimised viewer (with its two help documents) and
# starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target lumora lumora-batch
exec build/bin/lumora "$@"
