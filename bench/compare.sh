#!/usr/bin/env bash
# Times lumora-batch side by side with its own decode-plus-encode floor (lumora-floor),
# libjpeg-turbo's djpeg | cjpeg, ImageMagick and GraphicsMagick, per image and for a whole
# folder, in one run. JPEG in and out at quality 92. Prints medians, ratios, peak memory and
# the targets; then developing one camera raw file against LibRaw's dcraw_emu
# (compare-raw.sh).
#
#   bench/compare.sh [PHOTO_DIR]
#
# Without PHOTO_DIR, a corpus of real photographs is built from Debian packages by
# make-corpus.sh from the shared tools folder beside the repository (kept in CORPUS, default
# /tmp/lumora-corpus, and reused when its self-check passes). Only the JPEG files of the folder
# are timed.
#
# The floor re-encodes the photo's own pixels. An enhanced photo has more contrast (and more
# visible noise), so its JPEG is larger and costs more to encode: the "bytes lum/flr" column
# shows by how much, and explains part of lum/flr on dark photos. CPU times are hyperfine's
# means of user + system time; wall times are medians. Run on a quiet machine: the load
# average is printed first.
#
# Environment:
#   LUMORA_BIN  folder with lumora-batch and lumora-floor (default: build/bin of the release
#               preset, built when missing)
#   RUNS        timed runs per command (default 5, after one warm-up run)
#   WORK        scratch folder (default: a new temporary folder, removed at the end)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
make_corpus="$(dirname "$0")/../../shared/tools/make-corpus.sh"
runs=${RUNS:-5}

# Tools (benchmark only; the build and the tests do not need them).
need=()
for pair in hyperfine:hyperfine imagemagick:/usr/bin/convert graphicsmagick:gm \
             libjpeg-turbo-progs:djpeg time:/usr/bin/time python3:python3; do
  pkg=${pair%%:*} cmd=${pair#*:}
  command -v "$cmd" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "compare: installing ${need[*]}" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null 2>&1 || {
    $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; }
fi
CONVERT=/usr/bin/convert    # the real ImageMagick binaries, not whatever else is on PATH
MOGRIFY=/usr/bin/mogrify
IDENTIFY=/usr/bin/identify

# Our programs.
bin=${LUMORA_BIN:-$repo/build/bin}
if [ ! -x "$bin/lumora-batch" ] || [ ! -x "$bin/lumora-floor" ]; then
  [ -z "${LUMORA_BIN:-}" ] || { echo "compare: no lumora-batch/lumora-floor in $bin" >&2; exit 1; }
  (cd "$repo" && cmake --preset release >/dev/null &&
     cmake --build --preset release --target lumora-batch lumora-floor)
fi

# Photos.
if [ $# -ge 1 ]; then
  photos=$(cd "$1" && pwd)
else
  photos=${CORPUS:-/tmp/lumora-corpus}
  if ! CHECK_ONLY=1 bash "$make_corpus" "$photos" >/dev/null 2>&1; then
    bash "$make_corpus" "$photos"
  fi
fi
mapfile -t jpegs < <(find "$photos" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | LC_ALL=C sort)
[ ${#jpegs[@]} -gt 0 ] || { echo "compare: no JPEG files in $photos" >&2; exit 1; }

if [ -n "${WORK:-}" ]; then work=$WORK; mkdir -p "$work"; else
  work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-compare-XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work/json" "$work/folder" "$work/single"
log="$work/hyperfine.log"
: > "$log"
q=92

echo "compare: ${#jpegs[@]} JPEG photos from $photos; $runs runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# Peak resident memory in KiB of one run of a shell command line.
peak_kib() {
  /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

# Per image.
# djpeg | cjpeg runs as two processes that overlap on two cores; it is pinned to one core so
# that it gets the same CPU budget as lumora-batch --jobs 1 and the floor. ImageMagick runs as
# users run it (its OpenMP threads on every core) and again limited to one thread.
: > "$work/images.tsv"
for f in "${jpegs[@]}"; do
  name=$(basename "$f"); stem=${name%.*}
  mkdir -p "$work/single/$stem" "$work/out/$stem"/{lumora,floor,dc,im,im1,gm}
  ln -sf "$f" "$work/single/$stem/$name"
  read -r w h < <("$IDENTIFY" -quiet -format '%w %h\n' "$f[0]" | head -1)
  o="$work/out/$stem"
  cmd_lumora="'$bin/lumora-batch' --from '$work/single/$stem' --to '$o/lumora' --jobs 1 --quality $q --quiet"
  cmd_floor="'$bin/lumora-floor' --to '$o/floor' --quality $q '$f'"
  cmd_dc="taskset -c 0 sh -c \"djpeg '$f' | cjpeg -quality $q > '$o/dc/$stem.jpg'\""
  cmd_im="'$CONVERT' '$f' -equalize -quality $q '$o/im/$stem.jpg'"
  cmd_im1="MAGICK_THREAD_LIMIT=1 '$CONVERT' '$f' -equalize -quality $q '$o/im1/$stem.jpg'"
  cmd_gm="gm convert '$f' -equalize -quality $q '$o/gm/$stem.jpg'"
  echo "compare: timing $name (${w}x$h)" >&2
  hyperfine -i -w 1 -r "$runs" --export-json "$work/json/$stem.json" \
    -n lumora-batch "$cmd_lumora" -n floor "$cmd_floor" -n djpeg-cjpeg "$cmd_dc" \
    -n im-equalize "$cmd_im" -n im1-equalize "$cmd_im1" -n gm-equalize "$cmd_gm" >>"$log" 2>&1
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$w" "$h" \
    "$(peak_kib "$cmd_lumora")" "$(peak_kib "$cmd_floor")" "$(peak_kib "$cmd_dc")" \
    "$(peak_kib "$cmd_im")" "$(stat -c %s "$o/lumora/$stem.jpg")" "$(stat -c %s "$o/floor/$stem.jpg")" \
    >> "$work/images.tsv"
  ln -sf "$f" "$work/folder/$name"
done

# Whole folder.
fo="$work/out/folder"
mkdir -p "$fo"/{j1,j1c,j2,floor,dc,mog,gmm}
echo "compare: timing the whole folder" >&2
hyperfine -i -w 1 -r "$runs" --export-json "$work/json/folder.json" \
  -n "lumora-batch --jobs 1" "'$bin/lumora-batch' --from '$work/folder' --to '$fo/j1' --jobs 1 --quality $q --quiet" \
  -n "lumora-batch --jobs 1, one core" "taskset -c 0 '$bin/lumora-batch' --from '$work/folder' --to '$fo/j1c' --jobs 1 --quality $q --quiet" \
  -n "lumora-batch --jobs 2" "'$bin/lumora-batch' --from '$work/folder' --to '$fo/j2' --jobs 2 --quality $q --quiet" \
  -n "floor" "'$bin/lumora-floor' --to '$fo/floor' --quality $q '$work/folder'/*" \
  -n "djpeg-cjpeg" "for f in '$work/folder'/*; do djpeg \"\$f\" | cjpeg -quality $q > '$fo/dc/'\$(basename \"\$f\"); done" \
  -n "im-mogrify" "'$MOGRIFY' -path '$fo/mog' -equalize -quality $q '$work/folder'/*" \
  -n "gm-mogrify" "cd '$work/folder' && gm mogrify -output-directory '$fo/gmm' -equalize -quality $q *" \
  >>"$log" 2>&1

# Report.
python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]

# Per command: (median wall seconds, mean CPU seconds = user + system), None when it failed.
def load(path):
    out = {}
    for r in json.load(open(path))["results"]:
        failed = any(c != 0 for c in (r.get("exit_codes") or []))
        out[r["command"]] = None if failed else (r["median"], r["user"] + r["system"])
    return out

def wall(v):
    return None if v is None else v[0]

def cpu(v):
    return None if v is None else v[1]

def ms(v):
    return "fail" if v is None else f"{v * 1000:.0f}"

def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b

def rs(v):
    return "-" if v is None else f"{v:.2f}"

def mib(kib):
    return f"{int(kib) / 1024:.0f}" if kib else "?"

rows = [l.rstrip("\n").split("\t") for l in open(os.path.join(work, "images.tsv"))]
print("\nPer image: median wall time in ms, JPEG q92 in and out (lumora-batch --jobs 1, default"
      " lumora method; dj|cj pinned to one core; IM1 = ImageMagick with one thread)")
print(f"{'image':32} {'MP':>4} {'lumora':>6} {'floor':>6} {'dj|cj':>6} {'IM':>6} {'IM1':>6}"
      f" {'GM':>6} | {'lum/flr':>7} {'flr/dc':>6} {'IM/lum':>6} {'IM1/lum':>7} |"
      f" CPU {'lum/flr':>7} {'flr/dc':>6} | bytes lum/flr | peak MiB lum/flr")
largest = None
worst = {"wall_floor": 0.0, "wall_dc": 0.0, "cpu_floor": 0.0, "cpu_dc": 0.0}
for name, w, h, pl, pf, pd, pi, sl, sf in rows:
    t = load(os.path.join(work, "json", os.path.splitext(name)[0] + ".json"))
    mp = int(w) * int(h) / 1e6
    lum, flr, dc = t["lumora-batch"], t["floor"], t["djpeg-cjpeg"]
    r = {
        "wall_floor": ratio(wall(lum), wall(flr)), "wall_dc": ratio(wall(flr), wall(dc)),
        "cpu_floor": ratio(cpu(lum), cpu(flr)), "cpu_dc": ratio(cpu(flr), cpu(dc)),
    }
    for k, v in r.items():
        if v is not None:
            worst[k] = max(worst[k], v)
    r_im = ratio(wall(t["im-equalize"]), wall(lum))
    r_im1 = ratio(wall(t["im1-equalize"]), wall(lum))
    print(f"{name[:32]:32} {mp:4.1f} {ms(wall(lum)):>6} {ms(wall(flr)):>6} {ms(wall(dc)):>6}"
          f" {ms(wall(t['im-equalize'])):>6} {ms(wall(t['im1-equalize'])):>6}"
          f" {ms(wall(t['gm-equalize'])):>6} | {rs(r['wall_floor']):>7} {rs(r['wall_dc']):>6}"
          f" {rs(r_im):>6} {rs(r_im1):>7} |     {rs(r['cpu_floor']):>7} {rs(r['cpu_dc']):>6} |"
          f" {rs(ratio(int(sl), int(sf))):>13} |"
          f" {mib(pl)}/{mib(pf)}  (dj|cj {mib(pd)}, IM {mib(pi)})")
    if largest is None or mp > largest[1]:
        largest = (name, mp, int(w), int(h), r_im, r_im1, int(pl) if pl else None,
                   r["wall_floor"], ratio(wall(lum), wall(dc)), r["cpu_floor"])

f = load(os.path.join(work, "json", "folder.json"))
print(f"\nWhole folder ({len(rows)} JPEG files): median wall / mean CPU time in ms")
for k, v in f.items():
    print(f"  {k:24} {ms(wall(v)):>8} {ms(cpu(v)):>8}")
speedup = ratio(wall(f["lumora-batch --jobs 1"]), wall(f["lumora-batch --jobs 2"]))
speedup_one_core = ratio(wall(f["lumora-batch --jobs 1, one core"]), wall(f["lumora-batch --jobs 2"]))

name, mp, w, h, r_im, r_im1, peak, big_floor, big_dc, big_cpu_floor = largest
budget_kib = (3 * w * h * 3 + 64 * 1024 * 1024) / 1024
def verdict(ok):
    return "MET" if ok else "MISSED"
print("\nTargets (wall time; CPU time in brackets where the machine is shared)")
print(f"  lumora-batch --jobs 1 <= 1.25x floor, every image:  worst {worst['wall_floor']:.2f}"
      f" [{worst['cpu_floor']:.2f}]  {verdict(worst['wall_floor'] <= 1.25)}")
print(f"  floor <= 1.3x djpeg|cjpeg, every image:             worst {worst['wall_dc']:.2f}"
      f" [{worst['cpu_dc']:.2f}]  {verdict(worst['wall_dc'] <= 1.3)}")
print(f"  >= 4x faster than IM -equalize on {name} ({mp:.1f} MP): {rs(r_im)}x"
      f" (IM on one thread: {rs(r_im1)}x)  {verdict(r_im is not None and r_im >= 4)}")
print(f"  {name} ({mp:.1f} MP): --jobs 1 <= 1.05x floor: {rs(big_floor)} [{rs(big_cpu_floor)}]"
      f"  {verdict(big_floor is not None and big_floor <= 1.05)}")
print(f"  {name} ({mp:.1f} MP): --jobs 1 <= 0.8x djpeg|cjpeg: {rs(big_dc)}"
      f"  {verdict(big_dc is not None and big_dc <= 0.8)}")
print(f"  whole folder --jobs 2 >= 1.85x faster than --jobs 1:  {rs(speedup)}x"
      f"  {verdict(speedup is not None and speedup >= 1.85)}")
print(f"    (--jobs 1 itself runs each photo's enhancement on the second core; against --jobs 1"
      f" held to one core: {rs(speedup_one_core)}x"
      f"  {verdict(speedup_one_core is not None and speedup_one_core >= 1.85)})")
if peak:
    print(f"  peak memory on {name} <= 3 x {w}x{h}x3 bytes + 64 MiB = {budget_kib / 1024:.0f} MiB:"
          f" {peak / 1024:.0f} MiB  {verdict(peak <= budget_kib)}")
PY
[ -z "${WORK:-}" ] || echo "compare: hyperfine output in $log" >&2

# Camera raw: one generated 20 MP DNG, developed by Lumora and by LibRaw's dcraw_emu.
RUNS="$runs" bash "$here/compare-raw.sh"
