#!/usr/bin/env bash
# Times one PNG -> PNG side by side in one hyperfine run: lumora-batch --jobs 1 (and a baseline
# build of it, when given), libvips hist_equal and ImageMagick -equalize at zlib level 3.
# Prints hyperfine's table with the ratios to the first command.
#
#   bench/compare-png.sh PNG_FILE [BASELINE_BIN_DIR]
#
# Environment: LUMORA_BIN (folder with lumora-batch; default build/bin), RUNS (default 5).
# libvips and ImageMagick are timed when installed (libvips-tools, imagemagick).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${LUMORA_BIN:-$here/../build/bin}
runs=${RUNS:-5}
input=$(realpath "$1")
baseline=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out" "$work/base" "$work/peers"
cp "$input" "$work/in/"

commands=(-n lumora "$bin/lumora-batch --from $work/in --to $work/out --format png --jobs 1 --quiet")
if [ -n "$baseline" ]; then
  commands+=(-n baseline
             "$baseline/lumora-batch --from $work/in --to $work/base --format png --jobs 1 --quiet")
fi
if command -v vips >/dev/null 2>&1; then
  commands+=(-n vips "vips hist_equal $input $work/peers/vips.png")
fi
if [ -x /usr/bin/convert ]; then
  commands+=(-n imagemagick
             "/usr/bin/convert $input -equalize -define png:compression-level=3 $work/peers/im.png")
fi
hyperfine -N --warmup 1 --runs "$runs" "${commands[@]}"
