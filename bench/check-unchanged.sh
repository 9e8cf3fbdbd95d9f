#!/usr/bin/env bash
# Runs a folder of photos through two builds of lumora-batch and compares what they give: the
# output files byte for byte, the exit status, the JSON lines and stderr. Every method named on
# the command line must give the same bytes from one build to the next, whatever else changes.
#
#   bench/check-unchanged.sh INDIR BASELINE_BIN_DIR [EXTRA_OPTIONS...]
#
# INDIR's images are taken as they are, plus some made here by the baseline itself: from the
# first 16-bit PNG of INDIR a 16-bit TIFF, PNG, JPEG XL and a 12-bit AVIF; from INDIR's smallest
# JPEG an 8-bit AVIF, JPEG XL and WebP; a DNG from lumora-make-dng. EXTRA_OPTIONS go to the
# build under test only (an option that must leave the bytes alone).
#
# Environment:
#   LUMORA_BIN  folder with the lumora-batch under test (default build/bin)
#   METHODS     methods to compare (default "lumora gamma mixed local")
#   FORMATS     formats of the first pass (default every output format)
#   OPTFORMATS  formats of the option passes (default "jpg png tif")
#   JOBS        --jobs of every run that does not set its own (default 4)
#   KEEP        set to keep the work folder (its path is printed)
#
# Progress lines ("lumora-batch: 3/20") and times ("; 0.8 s", "seconds") are left out of the
# comparison, and stderr is compared sorted (its lines come in the order the files finish).
# Every difference is printed; the exit status is 1 when there was any, so that a difference
# a change means to make is read and judged, not passed over.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${LUMORA_BIN:-$here/../build/bin}")
indir=$(realpath "$1")
baseline=$(realpath "$2")
shift 2
extra=("$@")
for exe in "$bin/lumora-batch" "$baseline/lumora-batch" "$baseline/lumora-make-dng"; do
  [ -x "$exe" ] || { echo "$exe: not found" >&2; exit 2; }
done
methods=${METHODS:-"lumora gamma mixed local"}
formats=${FORMATS:-"jpg png tif webp jxl avif gif bmp"}
optformats=${OPTFORMATS:-"jpg png tif"}
jobs=${JOBS:-4}

work=$(mktemp -d)
if [ -n "${KEEP:-}" ]; then
  echo "work folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir "$work/in" "$work/deep"
for f in "$indir"/*; do
  [ -f "$f" ] && ln -s "$f" "$work/in/"
done

# The made inputs: written by the baseline so that both builds read the same bytes.
deep=$(for f in "$indir"/*.png; do
  [ -f "$f" ] || continue
  # Byte 24 of a PNG is the IHDR bit depth.
  if [ "$(od -An -tu1 -j24 -N1 "$f" | tr -d ' ')" = 16 ]; then
    echo "$f"
    break
  fi
done)
if [ -n "$deep" ]; then
  "$baseline/lumora-batch" --method gamma --strength 0 --depth 16 --quiet "$deep" \
    -o "$work/in/made_16bit.tif"
  "$baseline/lumora-batch" --method gamma --strength 0 --depth 16 --quiet "$deep" \
    -o "$work/in/made_16bit_copy.png"
fi
"$baseline/lumora-make-dng" "$work/in/made_raw.dng" 640 480
# The formats decoded by their own libraries (and apart from the batch in newer builds).
small=$(ls -S "$indir"/*.jpg 2>/dev/null | tail -n 1 || true)
if [ -n "$small" ]; then
  for format in avif jxl webp; do
    "$baseline/lumora-batch" --method gamma --strength 0 --quiet "$small" \
      -o "$work/in/made_8bit_$format.$format"
  done
fi
if [ -n "$deep" ]; then
  for format in avif jxl; do
    "$baseline/lumora-batch" --method gamma --strength 0 --depth 16 --quiet "$deep" \
      -o "$work/in/made_16bit_$format.$format"
  done
fi
for f in "$work/in"/made_16bit* "$work/in"/made_raw*; do
  ln -s "$f" "$work/deep/"
done
[ -n "$deep" ] && ln -s "$deep" "$work/deep/"
echo "inputs: $(ls "$work/in" | wc -l) ($(ls "$work/deep" | wc -l) deep or raw)"

differences=0
cases=0

# Drops what changes from run to run: progress counters and times.
normalise() {
  sed -E -e '/^lumora-batch: [0-9]+\/[0-9]+$/d' -e 's/; [0-9.]+ s$//' \
    -e 's/"seconds":[0-9.e+-]+/"seconds":T/' "$1"
}

# run NAME ARGS... : one command through both builds, from the work folder, writing under
# out/ (renamed afterwards, so that both runs print the same paths).
run() {
  local name=$1
  shift
  local side
  cases=$((cases + 1))
  for side in a b; do
    rm -rf "$work/out" "$work/$side"
    [ -n "${PREOUT:-}" ] && mkdir "$work/out"
    local exe="$baseline/lumora-batch"
    local more=()
    if [ "$side" = b ]; then
      exe="$bin/lumora-batch"
      more=("${extra[@]}")
    fi
    (cd "$work" && "$exe" "$@" "${more[@]}" >"$work/$side.stdout" 2>"$work/$side.stderr" \
      </dev/null)
    echo $? >"$work/$side.status"
    [ -e "$work/out" ] && mv "$work/out" "$work/$side"
    normalise "$work/$side.stdout" >"$work/$side.stdout.n"
    normalise "$work/$side.stderr" | sort >"$work/$side.stderr.n"
  done
  local bad=0 what
  for what in status stdout.n stderr.n; do
    if ! cmp -s "$work/a.$what" "$work/b.$what"; then
      echo "DIFFERENT $name: $what"
      diff "$work/a.$what" "$work/b.$what" | head -n 12
      bad=1
    fi
  done
  if [ -e "$work/a" ] || [ -e "$work/b" ]; then
    if ! diff -r -q "$work/a" "$work/b" >"$work/files.diff" 2>&1; then
      echo "DIFFERENT $name: output files"
      head -n 12 "$work/files.diff"
      bad=1
    fi
  fi
  if [ $bad = 0 ]; then
    local n=0
    [ -d "$work/a" ] && n=$(find "$work/a" -type f | wc -l)
    echo "same  $name ($n files, status $(cat "$work/a.status"))"
  else
    differences=$((differences + 1))
  fi
}

# 1. Every method in every format, every input.
for format in $formats; do
  for method in $methods; do
    run "$method $format" --from in --to out --format "$format" --method "$method" -j "$jobs" \
      --json
  done
done

# 2. The options that change what a method does or how a file is written.
optionsets=(
  "--strength 50"
  "--strength 0"
  "--contrast-limit 2"
  "--contrast-limit 2 --output-range full"
  "--output-range full"
  "--output-range 30:220"
  "--gamma 1.8"
  "--gamma 1.8 --gamma-limits -20:280"
  "--tiles 3x5"
  "--quality 60 --chroma 420"
  "--chroma 444"
  "--raw-develop fast"
  "--keep-extension"
  "-j 1"
  "-j 8"
  "-j 2 --threads-per-image 1"
  "-j 1 --threads-per-image 3"
)
for options in "${optionsets[@]}"; do
  for format in $optformats; do
    for method in $methods; do
      # shellcheck disable=SC2086 # the option sets are words
      run "$method $format $options" --from in --to out --format "$format" --method "$method" \
        -j "$jobs" --json $options
    done
  done
done

# 3. Depth: the 16-bit and raw inputs in the formats that hold more than 8 bits, and 8-bit ones.
deepsets=("" "--depth 16" "--depth 8" "--dither" "--depth 8 --dither" "--lossless")
for options in "${deepsets[@]}"; do
  for format in png tif jxl avif webp jpg; do
    for method in $methods; do
      # shellcheck disable=SC2086
      run "deep $method $format $options" --from deep --to out --format "$format" \
        --method "$method" -j "$jobs" --json $options
    done
  done
done

# 4. One file: -o, standard input and standard output.
first=$(ls "$work/in" | grep -v -e '^made_' -e '\.tsv$' | head -n 1)
for method in $methods; do
  PREOUT=1 run "single $method -o png" "in/$first" -o out/one.png --method "$method"
  PREOUT=1 run "single $method -o tif 16-bit" in/made_16bit.tif -o out/one.tif --method "$method"
  PREOUT=1 run "single $method dng -o jpg" in/made_raw.dng -o out/one.jpg --method "$method"
  PREOUT=1 run "single $method avif -o png" in/made_16bit_avif.avif -o out/one.png --method "$method"
done
stdin_case() {
  local name=$1 input=$2
  shift 2
  cases=$((cases + 1))
  local side exe
  for side in a b; do
    exe="$baseline/lumora-batch"
    [ "$side" = b ] && exe="$bin/lumora-batch"
    (cd "$work" && "$exe" "$@" <"$input" >"$work/$side.bytes" 2>"$work/$side.stderr")
    echo $? >"$work/$side.status"
  done
  if cmp -s "$work/a.bytes" "$work/b.bytes" && cmp -s "$work/a.status" "$work/b.status"; then
    echo "same  $name ($(stat -c %s "$work/a.bytes") bytes, status $(cat "$work/a.status"))"
  else
    echo "DIFFERENT $name"
    cmp "$work/a.bytes" "$work/b.bytes"
    diff "$work/a.status" "$work/b.status"
    differences=$((differences + 1))
  fi
}
for method in $methods; do
  stdin_case "stdin $method -> stdout jpg" "$work/in/$first" - -o - --format jpg --method "$method"
  stdin_case "stdin $method 16-bit -> stdout png" "$work/in/made_16bit.tif" - -o - --format png \
    --method "$method"
  stdin_case "stdin $method jxl -> stdout tif" "$work/in/made_16bit_jxl.jxl" - -o - --format tif \
    --method "$method"
  stdin_case "file $method -> stdout webp" /dev/null "in/$first" -o - --format webp \
    --method "$method"
done

# 5. Refusals: the status and the message (a changed reason shows here).
mkdir -p "$work/bad"
printf 'not an image at all' >"$work/bad/text.png"
head -c 3000 "$work/in/$first" >"$work/bad/cut.${first##*.}"
run "refused: damaged files" --from bad --to out --method lumora --json
run "refused: strength 101" --from in --to out --method lumora --strength 101
run "refused: --method none" --from in --to out --method none
run "refused: no --to" --from in --method lumora
run "refused: --to inside --from" --from in --to in/x --method lumora
PREOUT=1 run "refused: -o with two inputs" "in/$first" in/made_raw.dng -o out/x.jpg --method lumora
run "dry run" --from in --to out --method lumora --dry-run --json

echo "$cases cases, $differences different"
[ $differences = 0 ]
