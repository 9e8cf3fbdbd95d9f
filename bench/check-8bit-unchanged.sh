#!/usr/bin/env bash
# Runs every 8-bit image of a folder through two builds of lumora-batch, in every output format
# and method, and compares the outputs byte for byte: a change that must leave 8-bit results
# alone (the 16-bit path among them) is checked against a build without it.
#
#   bench/check-8bit-unchanged.sh INDIR BASELINE_BIN_DIR [EXTRA_OPTIONS...]
#
# Environment: LUMORA_BIN (folder with the lumora-batch under test; default build/bin).
# 16-bit inputs (told by `identify`) are left out. Exits 1 on the first difference.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${LUMORA_BIN:-$here/../build/bin}
indir=$(realpath "$1")
baseline=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for f in "$indir"/*; do
  [ -f "$f" ] || continue
  depth=$(identify -format '%z\n' "$f" 2>/dev/null | head -n1 || true)
  if [ -n "$depth" ] && [ "$depth" -le 8 ]; then
    ln -s "$f" "$work/in/"
  fi
done
echo "inputs: $(ls "$work/in" | wc -l)"
status=0
for format in jpg png gif tif bmp webp avif jxl; do
  for method in lumora gamma mixed local; do
    rm -rf "$work/a" "$work/b"
    "$baseline/lumora-batch" --from "$work/in" --to "$work/a" --format "$format" \
      --method "$method" --quiet
    "$bin/lumora-batch" --from "$work/in" --to "$work/b" --format "$format" --method "$method" \
      --quiet "$@"
    if diff -r -q "$work/a" "$work/b"; then
      echo "$format $method: identical ($(ls "$work/a" | wc -l) files)"
    else
      status=1
    fi
  done
done
exit $status
