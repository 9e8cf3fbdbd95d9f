#!/usr/bin/env bash
# Where one lumora-batch run spends its time, stage by stage, for one input file.
#
# Usage: bench/stage-breakdown.sh LUMORA_BATCH INPUT_FILE FORMAT [EXTRA_OPTIONS...]
#   e.g. bench/stage-breakdown.sh build/bin/lumora-batch photo.png png
#
# Two runs of `lumora-batch --jobs 1` on a folder holding only INPUT_FILE:
#  - under strace: the system-call stages (start-up until the input is opened, reading it,
#    writing the output, fdatasync, rename, and exit after the rename), wall time;
#  - under perf (cpu-clock sampling, all threads): the computing stages, cut on the main
#    thread's timeline by the first and last samples in the engine's two passes:
#    decode = first sample in a codec library or decoder .. first AnalyseIntensity sample,
#    analysis = .. first ApplyEnhanceCurve sample (histogram and curve building included),
#    curve = .. last ApplyEnhanceCurve sample, encode = .. last sample of the run.
#    Wall is the window's length, CPU the samples of every thread inside it.
# Needs strace, perf (software events are enough) and python3. Prints a Markdown table.
set -euo pipefail

bin=$(realpath "$1")
input=$(realpath "$2")
format=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
cp "$input" "$work/in/"
name=$(basename "$input")
run=("$bin" --from "$work/in" --to "$work/out" --format "$format" --jobs 1 --quiet "$@")

strace -f -tt -T -o "$work/strace.txt" "${run[@]}"
rm -f "$work"/out/*
freq=4000
perf record -q -e cpu-clock -F "$freq" -o "$work/perf.data" "${run[@]}" 2>/dev/null
perf script -i "$work/perf.data" -F pid,tid,time,ip,sym,dso 2>/dev/null >"$work/samples.txt"

python3 - "$work/strace.txt" "$work/samples.txt" "$name" "$freq" <<'EOF'
import re, sys
strace_path, samples_path, name, freq = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def seconds(stamp):
    h, m, s = stamp.split(':')
    return int(h) * 3600 + int(m) * 60 + float(s)

calls = []
for line in open(strace_path, errors='replace'):
    m = re.match(r'(\d+) +(\d+:\d+:\d+\.\d+) (.*)', line)
    if not m:
        continue
    rest = m.group(3)
    d = re.search(r'<(\d+\.\d+)>\s*$', rest)
    calls.append((seconds(m.group(2)), rest, float(d.group(1)) if d else 0.0))

start = calls[0][0]
end = max(t for t, rest, _ in calls)
opened = next(t for t, rest, _ in calls if rest.startswith('openat') and name in rest
              and 'O_RDONLY' in rest)
fd_in = fd_out = None
read = write = sync = rename = 0.0
rename_end = end
for t, rest, d in calls:
    if rest.startswith('openat') and name in rest and 'O_RDONLY' in rest:
        fd_in = re.search(r'= (\d+)', rest).group(1)
    elif rest.startswith('openat') and 'lumora-tmp' in rest:
        fd_out = re.search(r'= (\d+)', rest).group(1)
    elif re.match(r'(p?read(64)?)\((\d+),', rest) and fd_in and \
            re.match(r'p?read(64)?\((\d+),', rest).group(2) == fd_in:
        read += d
    elif rest.startswith('write(') and fd_out and rest.startswith('write(%s,' % fd_out):
        write += d
    elif rest.startswith('fdatasync'):
        sync += d
    elif rest.startswith('rename'):
        rename += d
        rename_end = t + d

samples = []  # (time, main thread?, symbol, dso)
for line in open(samples_path, errors='replace'):
    m = re.match(r'\s*(\d+)/(\d+)\s+(\d+\.\d+):\s+(.*)', line)
    if not m:
        continue
    pid, tid, t, rest = m.group(1), m.group(2), float(m.group(3)), m.group(4)
    samples.append((t, pid == tid, rest))
codec = re.compile(r'libjpeg|libpng|libz\.|libdeflate|libgif|Decode')
main = [s for s in samples if s[1]]
t_decode = next(t for t, _, r in main if codec.search(r))
t_analysis = next(t for t, _, r in main if 'AnalyseIntensity' in r)
t_curve = next(t for t, _, r in main if 'ApplyEnhanceCurve' in r)
t_encode = max(t for t, _, r in main if 'ApplyEnhanceCurve' in r)
t_end = max(t for t, _, _ in samples)
period = 1000.0 / freq

def window(a, b):
    cpu = sum(1 for t, _, _ in samples if a <= t < b) * period
    return (b - a) * 1000, cpu

rows = [
    ('start-up (exec to input opened)', (opened - start) * 1000, None),
    ('read (input read calls)', read * 1000, None),
    ('decode', *window(t_decode, t_analysis)),
    ('analysis (intensity, histogram, curve built)', *window(t_analysis, t_curve)),
    ('curve (applied to the pixels)', *window(t_curve, t_encode)),
    ('encode (write calls included)', *window(t_encode, t_end + period / 1000)),
    ('write (output write calls)', write * 1000, None),
    ('fdatasync', sync * 1000, None),
    ('rename', rename * 1000, None),
    ('exit (rename to process end)', (end - rename_end) * 1000, None),
    ('whole run under strace', (end - start) * 1000, None),
    ('whole run under perf', (t_end - samples[0][0]) * 1000, len(samples) * period),
]
print('| stage | wall ms | CPU ms |')
print('|---|---:|---:|')
for label, wall, cpu in rows:
    print('| %s | %s | %s |' % (label, '' if wall is None else '%.1f' % wall,
                                '' if cpu is None else '%.0f' % cpu))
EOF
