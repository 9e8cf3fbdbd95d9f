#!/usr/bin/env bash
# The 16-bit path side by side with the 8-bit one, in one hyperfine run: the same picture as a
# 16-bit TIFF written as 16-bit TIFF, and as an 8-bit TIFF written as 8-bit TIFF; then the peak
# memory (maximum resident set) of each, and the 16-bit PNG -> 16-bit PNG run with its CPU use.
#
#   bench/compare-16bit.sh SOURCE_IMAGE
#
# The inputs are made from SOURCE_IMAGE (for the target: a 20 MP photo) with ImageMagick
# (/usr/bin/convert): 16 bits with a small offset so that the low byte is used, and 8 bits.
# Environment: LUMORA_BIN (folder with lumora-batch; default build/bin), RUNS (default 5).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${LUMORA_BIN:-$here/../build/bin}
runs=${RUNS:-5}
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/convert "$source" -depth 16 -evaluate add 0.3% -compress zip \
  -define tiff:predictor=2 "$work/in16.tif"
/usr/bin/convert "$source" -depth 8 -compress zip -define tiff:predictor=2 "$work/in8.tif"
/usr/bin/convert "$work/in16.tif" "$work/in16.png"

batch="$bin/lumora-batch --jobs 1 --quiet"
hyperfine -N --warmup 1 --runs "$runs" \
  -n "8-bit TIFF -> 8-bit TIFF" "$batch $work/in8.tif -o $work/out8.tif" \
  -n "16-bit TIFF -> 16-bit TIFF" "$batch $work/in16.tif -o $work/out16.tif"

# Width times height in the shell: ImageMagick's fx prints large products in e-notation.
read -r width height < <(identify -format '%w %h\n' "$work/in16.tif")
pixels=$((width * height))
for name in in8.tif in16.tif; do
  rss=$(/usr/bin/time -f '%M' $batch "$work/$name" -o "$work/rss-$name" 2>&1 >/dev/null | tail -n1)
  echo "$name: peak resident $((rss / 1024)) MiB for $pixels pixels"
done
echo "limit for the 16-bit image: 3 x 6 bytes x pixels + 64 MiB =" \
  "$(( (3 * 6 * pixels) / 1048576 + 64 )) MiB"
/usr/bin/time -f '16-bit PNG -> 16-bit PNG: %e s wall, %U s user, %S s system (%P CPU)' \
  $batch "$work/in16.png" -o "$work/out16.png"
