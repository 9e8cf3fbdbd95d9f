#!/usr/bin/env bash
# The banding target: a 16-bit grey ramp from 8192 to 16383 across the picture, equalised to the
# full range. Prints the largest step between neighbouring output values of the 16-bit PNG, and
# the empty levels inside the range of the same ramp written at 8 bits (--depth 8), with and
# without --dither; a baseline build (8 bits throughout) for comparison when given.
#
#   bench/ramp-16bit.sh [BASELINE_BIN_DIR]
#
# Environment: LUMORA_BIN (folder with lumora-batch; default build/bin). Needs ImageMagick
# (/usr/bin/convert) to make the ramp and read the outputs back.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${LUMORA_BIN:-$here/../build/bin}
baseline=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 8192 columns, one per input value: 8192 + x.
python3 - "$work/ramp.pgm" <<'PY'
import struct, sys
w, h = 8192, 4
row = b"".join(struct.pack(">H", 8192 + x) for x in range(w))
with open(sys.argv[1], "wb") as f:
    f.write(b"P5\n%d %d\n65535\n" % (w, h) + row * h)
PY
/usr/bin/convert "$work/ramp.pgm" -depth 16 "$work/ramp.png"

report() {  # file, bits
  /usr/bin/convert "$1" -depth "$2" -endian MSB gray:"$work/raw"
  python3 - "$work/raw" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
bits = int(sys.argv[2])
w = 8192
row = struct.unpack(">%dH" % w, data[:2 * w]) if bits == 16 else tuple(data[:w])
steps = max(abs(a - b) for a, b in zip(row, row[1:]))
levels = set(row)
empty = sum(1 for v in range(min(levels), max(levels) + 1) if v not in levels)
print("  %d-bit: values %d..%d, largest step %d, empty levels inside %d" %
      (bits, min(levels), max(levels), steps, empty))
PY
}

run() {  # name, binary folder
  echo "$1:"
  "$2/lumora-batch" "$work/ramp.png" -o "$work/out16.png" --output-range full --quiet
  report "$work/out16.png" "$(identify -format '%z' "$work/out16.png")"
  if [ "$1" != baseline ]; then
    "$2/lumora-batch" "$work/ramp.png" -o "$work/out8.png" --output-range full --depth 8 --quiet
    report "$work/out8.png" 8
    "$2/lumora-batch" "$work/ramp.png" -o "$work/out8d.png" --output-range full --depth 8 \
      --dither --quiet
    echo "  (--dither)"
    report "$work/out8d.png" 8
  fi
}

run lumora "$bin"
if [ -n "$baseline" ]; then
  run baseline "$baseline"
fi
