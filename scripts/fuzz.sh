#!/usr/bin/env bash
# Runs every fuzz target built by the `fuzz` preset (build-fuzz/) over the seed corpus that
# fuzz_seeds writes.
#   scripts/fuzz.sh runs N      N inputs per target, a fixed seed (what ./test.sh does)
#   scripts/fuzz.sh time S      S seconds per target, for a long search
# Inputs that reach new code are kept in build-fuzz/corpus/<target>/ for the next run; a crash,
# leak, hang or sanitizer report is written to build-fuzz/crashes/<target>/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-runs}
amount=${2:-2000}
case "$mode" in
  runs) limit=(-runs="$amount" -seed=1) ;;
  time) limit=(-max_total_time="$amount") ;;
  *) echo "usage: scripts/fuzz.sh runs N | time SECONDS" >&2; exit 2 ;;
esac
out=build-fuzz
"$out/bin/fuzz_seeds" "$out/seeds"
status=0
passed=0
failed=0
for exe in "$out"/bin/fuzz_*; do
  target=$(basename "$exe")
  [ "$target" = fuzz_seeds ] && continue
  mkdir -p "$out/corpus/$target" "$out/crashes/$target" "$out/seeds/$target"
  log="$out/$target.log"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$exe" "${limit[@]}" -timeout=30 \
      -artifact_prefix="$out/crashes/$target/" "$out/corpus/$target" "$out/seeds/$target" \
      >"$log" 2>&1; then
    echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1), no finding"
    passed=$((passed + 1))
  else
    echo "$target: FAILED, see $log and $out/crashes/$target/" >&2
    tail -n 30 "$log" >&2
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
