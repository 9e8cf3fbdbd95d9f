#!/usr/bin/env bash
# lumora-batch on many cores: a folder of mixed sizes and a folder of one size, at --jobs 1, 2,
# 4, 8 and every core, side by side in one run. Prints each wall time (median), the mixed folder's
# fraction of its lower bound and the uniform folder's fraction of linear, and the corpus folder
# on two cores against a baseline build when one is given.
#
#   bench/many-cores.sh [BASELINE_BIN]
#
# Folders (built once in WORK, default /tmp/lumora-many-cores):
#   mixed    the JPEG photos of the corpus three times (../shared/tools/make-corpus.sh, kept in
#            CORPUS, default /tmp/lumora-corpus) and the largest JPEG of each wallpaper that
#            Debian's plasma-workspace-wallpapers, mate-backgrounds and lomiri-wallpapers-20.04
#            install, 0.3 to 20 MP, 50 photos in all;
#   uniform  90 copies of one 4 MP photo of the corpus (m04_eveningglow.jpg, 2560 x 1600).
#
# Lower bound of the mixed folder's wall time on C cores: the larger of its one-core time
# (--jobs 1 --threads-per-image 1) over C and its slowest photo alone with every core (each photo
# is timed alone: a progressive JPEG decodes on one core whatever its size, so the photo with the
# most pixels need not be the one that takes longest). Fraction of the lower bound = bound / wall
# time (1 is perfect); fraction of linear for the uniform folder = (time at --jobs 1 / time at
# --jobs J) / min(J, C). Targets: mixed >= 0.75 of its bound with every core; uniform >= 0.80 of
# linear with every core.
#
# What the machine itself gives: C independent processes of one job each over C parts of the
# uniform folder, against one such process alone (1 is linear). A virtual machine whose cores
# share caches and memory bandwidth stays below linear whatever the program does; the uniform
# folder's fraction is printed against that ceiling too.
#
# With BASELINE_BIN (a folder holding the lumora-batch of a build before a change), the corpus
# folder at --jobs 2 on two cores (taskset -c 0,1), both builds alternating: the ratio should stay
# within 2 %.
#
# Environment: LUMORA_BIN (default build/bin of the release preset), RUNS (timed runs per
# command, default 5, after one warm-up), WORK, CORPUS. Run on a quiet machine: the load
# average is printed first.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bin=${LUMORA_BIN:-$repo/build/bin}
baseline=${1:-}
runs=${RUNS:-5}
work=${WORK:-/tmp/lumora-many-cores}
corpus=${CORPUS:-/tmp/lumora-corpus}
make_corpus="$repo/../shared/tools/make-corpus.sh"
cores=$(nproc)
IDENTIFY=/usr/bin/identify  # ImageMagick's, installed with the corpus

for cmd in bc taskset "$IDENTIFY"; do
  command -v "$cmd" >/dev/null 2>&1 || { echo "many-cores: $cmd is missing" >&2; exit 1; }
done

[ -x "$bin/lumora-batch" ] || { echo "many-cores: no lumora-batch in $bin" >&2; exit 1; }
if [ -n "$baseline" ] && [ ! -x "$baseline/lumora-batch" ]; then
  echo "many-cores: no lumora-batch in $baseline" >&2
  exit 1
fi
if ! CHECK_ONLY=1 bash "$make_corpus" "$corpus" >/dev/null 2>&1; then
  bash "$make_corpus" "$corpus" >&2
fi

# The folders.
mkdir -p "$work"
if [ ! -f "$work/.complete" ]; then
  rm -rf "$work/mixed" "$work/uniform" "$work/parts"
  mkdir -p "$work/mixed" "$work/uniform"
  mapfile -t jpegs < <(find "$corpus" -maxdepth 1 -type f -iname '*.jpg' | LC_ALL=C sort)
  for copy in a b c; do
    for f in "${jpegs[@]}"; do cp "$f" "$work/mixed/$copy-$(basename "$f")"; done
  done
  # One JPEG per wallpaper, its largest, 0.3 to 20 MP, not already in the corpus.
  wanted=$((50 - 3 * ${#jpegs[@]}))
  find /usr/share/wallpapers /usr/share/backgrounds -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) \
      2>/dev/null | LC_ALL=C sort | while read -r f; do
    read -r w h < <("$IDENTIFY" -format '%w %h\n' "$f" 2>/dev/null | head -n 1) || continue
    px=$((w * h))
    [ "$px" -ge 300000 ] && [ "$px" -le 20500000 ] || continue
    # A wallpaper is its folder in plasma's layout (NAME/contents/images/WxH.jpg), else its file.
    key=$f
    case $f in */contents/images/*) key=${f%%/contents/images/*} ;; esac
    printf '%s\t%s\t%s\n' "$key" "$px" "$f"
  done | sort -t$'\t' -k1,1 -k2,2nr | awk -F'\t' '!seen[$1]++ { print $3 }' |
    grep -v -i kleiber | head -n "$wanted" | while read -r f; do
      name=$(echo "${f#/usr/share/}" | tr '/ ' '__')
      cp "$f" "$work/mixed/w-$name"
    done
  for i in $(seq -w 1 90); do cp "$corpus/m04_eveningglow.jpg" "$work/uniform/u$i.jpg"; done
  touch "$work/.complete"
fi
n_mixed=$(find "$work/mixed" -type f | wc -l)
mb_mixed=$(du -sm "$work/mixed" | cut -f1)

# Median wall time in seconds of N runs (after one warm-up) of a command.
median_of() {
  local n=$1 t=() start end
  shift
  rm -rf "$work/out"
  "$@" > /dev/null 2>&1 || true
  for _ in $(seq "$n"); do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    t+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${t[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f\n", v[int((NR + 1) / 2)] }'
}
median() { median_of "$runs" "$@"; }
batch() {  # batch FOLDER ARGS...
  local folder=$1
  shift
  "$bin/lumora-batch" --from "$folder" --to "$work/out" -q --method lumora "$@"
}
baseline_batch() {
  local folder=$1
  shift
  "$baseline/lumora-batch" --from "$folder" --to "$work/out" -q --method lumora "$@"
}

echo "many-cores: $cores cores; load average $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each"
echo "mixed: $n_mixed photos, $mb_mixed MB; uniform: 90 x 4 MP"

one_core=$(median batch "$work/mixed" --jobs 1 --threads-per-image 1)
# The slowest photo alone: every photo once, then the three slowest again, median of RUNS.
single() { "$bin/lumora-batch" "$1" -o "$work/alone.jpg" -q --method lumora; }
mapfile -t slowest < <(for f in "$work"/mixed/*; do
    echo "$(median_of 1 single "$f") $f"
  done | sort -gr | head -n 3 | cut -d' ' -f2-)
alone=0 alone_name=""
for f in "${slowest[@]}"; do
  t=$(median single "$f")
  if [ "$(echo "$t > $alone" | bc -l)" -eq 1 ]; then alone=$t alone_name=$(basename "$f"); fi
done
bound=$(echo "b = $one_core / $cores; if ($alone > b) b = $alone; b" | bc -l)
printf 'mixed: one core %.3f s, slowest photo alone (%s) %.3f s, lower bound %.3f s\n' \
  "$one_core" "$alone_name" "$alone" "$bound"

# The machine's own ceiling: C single-job processes over C parts of the uniform folder at once.
if [ ! -d "$work/parts/0" ]; then
  i=0
  for f in "$work"/uniform/*; do
    mkdir -p "$work/parts/$((i % cores))"
    cp "$f" "$work/parts/$((i % cores))/"
    i=$((i + 1))
  done
fi
part_alone() {
  rm -rf "$work/part-out"
  "$bin/lumora-batch" --from "$work/parts/0" --to "$work/part-out/0" -q --method lumora \
    --jobs 1 --threads-per-image 1
}
parts_at_once() {
  rm -rf "$work/part-out"
  for k in $(seq 0 $((cores - 1))); do
    "$bin/lumora-batch" --from "$work/parts/$k" --to "$work/part-out/$k" -q --method lumora \
      --jobs 1 --threads-per-image 1 &
  done
  wait
}
ceiling=$(echo "$(median part_alone) / $(median parts_at_once)" | bc -l)
printf 'machine: %d single-job processes at once run at %.2f of linear\n' "$cores" "$ceiling"

job_counts=(1 2 4 8 "$cores")
# With a baseline, its times beside (base/s) and its fractions in brackets.
printf '%-6s %9s %9s %9s %9s %14s %14s\n' jobs mixed/s base/s uniform/s base/s bound-frac \
  linear-frac
uniform_one="" base_uniform_one=""
for j in "${job_counts[@]}"; do
  [ "$j" -le "$cores" ] || continue
  m=$(median batch "$work/mixed" --jobs "$j")
  u=$(median batch "$work/uniform" --jobs "$j")
  bm=nan bu=nan
  if [ -n "$baseline" ]; then
    bm=$(median baseline_batch "$work/mixed" --jobs "$j")
    bu=$(median baseline_batch "$work/uniform" --jobs "$j")
  fi
  [ -n "$uniform_one" ] || { uniform_one=$u; base_uniform_one=$bu; }
  used=$((j < cores ? j : cores))
  frac=$(printf '%.2f' "$(echo "$bound / $m" | bc -l)")
  lin=$(printf '%.2f' "$(echo "($uniform_one / $u) / $used" | bc -l)")
  if [ -n "$baseline" ]; then
    frac="$frac ($(printf '%.2f' "$(echo "$bound / $bm" | bc -l)"))"
    lin="$lin ($(printf '%.2f' "$(echo "($base_uniform_one / $bu) / $used" | bc -l)"))"
  fi
  lin_all=$(echo "($uniform_one / $u) / $used" | bc -l)
  printf '%-6s %9.3f %9s %9.3f %9s %14s %14s\n' "$j" "$m" "$bm" "$u" "$bu" "$frac" "$lin"
done
echo "targets with every core: mixed >= 0.75 of its bound, uniform >= 0.80 of linear"
printf 'uniform with every core against the machine'"'"'s ceiling: %.2f\n' \
  "$(echo "$lin_all / $ceiling" | bc -l)"

if [ -n "$baseline" ]; then
  # Alternating runs of both builds on two cores, so that a change of load hits both alike.
  new=() old=()
  for _ in $(seq "$runs"); do
    old+=("$(median_of 1 taskset -c 0,1 "$baseline/lumora-batch" --from "$corpus" \
               --to "$work/out" -q --method lumora --jobs 2)")
    new+=("$(median_of 1 taskset -c 0,1 "$bin/lumora-batch" --from "$corpus" --to "$work/out" -q \
               --method lumora --jobs 2)")
  done
  mid() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  o=$(mid "${old[@]}")
  n=$(mid "${new[@]}")
  printf 'corpus on two cores, --jobs 2: baseline %.3f s, this build %.3f s, ratio %.3f (target <= 1.02)\n' \
    "$o" "$n" "$(echo "$n / $o" | bc -l)"
fi
