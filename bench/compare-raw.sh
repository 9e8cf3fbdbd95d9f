#!/usr/bin/env bash
# Developing one camera raw file, side by side in one run: Lumora's development (lumora-develop:
# Variety::LoadImageFile, what lumora-batch does with a raw file before it enhances it) against
# LibRaw's own sample program dcraw_emu at the same settings (camera white balance, camera
# matrix into sRGB, highlights clipped, no automatic brightening, the sRGB curve, 16 bits out,
# the file read into memory, the result written to /dev/null), at full and at half size; and a
# whole lumora-batch run (develop, enhance, JPEG q92) for scale. LibRaw spreads the demosaic over
# the cores with OpenMP, which a busy machine disturbs: the pair is timed again with one thread
# (OMP_NUM_THREADS=1). Prints median wall and mean CPU times, the ratios and the target
# (development <= 1.1x dcraw_emu).
#
#   bench/compare-raw.sh [RAW_FILE]
#
# Without RAW_FILE, a 20 MP DNG (5472 x 3648, 14 bits) is made by lumora-make-dng.
# Environment: LUMORA_BIN (default build/bin of the release preset, built when missing),
# RUNS (default 5, after one warm-up run), WORK (scratch folder; default a temporary one).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
runs=${RUNS:-5}

need=()
for pair in hyperfine:hyperfine libraw-bin:dcraw_emu python3:python3; do
  pkg=${pair%%:*} cmd=${pair#*:}
  command -v "$cmd" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "compare-raw: installing ${need[*]}" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null 2>&1 || {
    $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; }
fi

bin=${LUMORA_BIN:-$repo/build/bin}
if [ ! -x "$bin/lumora-batch" ] || [ ! -x "$bin/lumora-develop" ] || [ ! -x "$bin/lumora-make-dng" ]; then
  [ -z "${LUMORA_BIN:-}" ] || { echo "compare-raw: no lumora-batch/lumora-develop in $bin" >&2; exit 1; }
  (cd "$repo" && cmake --preset release >/dev/null &&
     cmake --build --preset release --target lumora-batch lumora-develop lumora-make-dng)
fi

if [ -n "${WORK:-}" ]; then work=$WORK; mkdir -p "$work"; else
  work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-compare-raw-XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
if [ $# -ge 1 ]; then
  raw=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  raw="$work/IMG_0001.dng"
  "$bin/lumora-make-dng" "$raw"
fi
mkdir -p "$work/in" "$work/out"
ln -sf "$raw" "$work/in/$(basename "$raw")"

size=$("$bin/lumora-develop" "$raw" | sed 's/.*: //')
echo "compare-raw: $(basename "$raw") ($size); $runs runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
settings="-w -o 1 -H 0 -W -g 2.4 12.92 -6 -mem -Z -"
hyperfine -i -w 1 -r "$runs" --export-json "$work/raw.json" \
  -n develop "'$bin/lumora-develop' '$raw'" \
  -n dcraw_emu "dcraw_emu $settings '$raw' > /dev/null" \
  -n "develop fast" "'$bin/lumora-develop' --fast '$raw'" \
  -n "dcraw_emu -h" "dcraw_emu -h $settings '$raw' > /dev/null" \
  -n "develop, one thread" "OMP_NUM_THREADS=1 '$bin/lumora-develop' '$raw'" \
  -n "dcraw_emu, one thread" "OMP_NUM_THREADS=1 dcraw_emu $settings '$raw' > /dev/null" \
  -n lumora-batch "'$bin/lumora-batch' --from '$work/in' --to '$work/out' --quiet --jobs 1" \
  >"$work/hyperfine.log" 2>&1

python3 - "$work/raw.json" <<'PY'
import json, sys
t = {r["command"]: (r["median"], r["user"] + r["system"]) for r in json.load(open(sys.argv[1]))["results"]}
print("\nDeveloping one raw file: median wall / mean CPU (user + system) in ms")
for name, (wall, cpu) in t.items():
    print(f"  {name:22} {wall * 1000:8.0f} {cpu * 1000:8.0f}")
def line(ours, theirs):
    w = t[ours][0] / t[theirs][0]
    c = t[ours][1] / t[theirs][1]
    verdict = "MET" if w <= 1.1 else "MISSED"
    print(f"  {ours} / {theirs}: wall {w:.2f} [CPU {c:.2f}]  target <= 1.1  {verdict}")
print("\nRatios")
line("develop", "dcraw_emu")
line("develop fast", "dcraw_emu -h")
line("develop, one thread", "dcraw_emu, one thread")
PY
