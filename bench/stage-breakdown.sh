#!/usr/bin/env bash
# Where one lumora-batch run spends its time, stage by stage, for one input file.
#
# Usage: bench/stage-breakdown.sh LUMORA_BATCH INPUT_FILE FORMAT [EXTRA_OPTIONS...]
#   e.g. bench/stage-breakdown.sh build/bin/lumora-batch photo.png png
#
# Two runs of `lumora-batch --jobs 1` on a folder holding only INPUT_FILE:
#  - under strace: the system-call stages (start-up until the input is opened, reading it,
#    writing the output, fdatasync, naming it, and exit after that), wall time;
#  - with --timings: the computing stages as the program clocks them. The analysis and the
#    curve run beside the decoder and the encoder (on a helper thread when the image has a
#    second core): their own time is shown, and how long the codec's thread waited for them.
# Needs strace and python3. Prints a Markdown table.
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
"${run[@]}" --timings 2>"$work/timings.txt"

python3 - "$work/strace.txt" "$work/timings.txt" "$name" <<'EOF'
import re, sys
strace_path, timings_path, name = sys.argv[1], sys.argv[2], sys.argv[3]

def seconds(stamp):
    h, m, s = stamp.split(':')
    return int(h) * 3600 + int(m) * 60 + float(s)

calls = []
unfinished = {}
for line in open(strace_path, errors='replace'):
    m = re.match(r'(\d+) +(\d+:\d+:\d+\.\d+) (.*)', line)
    if not m:
        continue
    pid, rest = m.group(1), m.group(3)
    d = re.search(r'<(\d+\.\d+)>\s*$', rest)
    # A call interrupted by another thread's comes back as "<... NAME resumed>": joined to its
    # start, so that the call is seen whole.
    if rest.endswith('<unfinished ...>'):
        unfinished[pid] = (seconds(m.group(2)), rest[:-len('<unfinished ...>')])
        continue
    r = re.match(r'<\.\.\. \w+ resumed>(.*)', rest)
    if r and pid in unfinished:
        t0, head = unfinished.pop(pid)
        calls.append((t0, head + r.group(1), float(d.group(1)) if d else 0.0))
        continue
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
    elif rest.startswith('openat') and ('lumora-tmp' in rest or 'O_TMPFILE' in rest):
        fd_out = re.search(r'= (\d+)', rest).group(1)
    elif re.match(r'(p?read(64)?)\((\d+),', rest) and fd_in and \
            re.match(r'p?read(64)?\((\d+),', rest).group(2) == fd_in:
        read += d
    elif rest.startswith('write(') and fd_out and rest.startswith('write(%s,' % fd_out):
        write += d
    elif rest.startswith('fdatasync'):
        sync += d
    elif rest.startswith('rename') or rest.startswith('linkat'):
        rename += d
        rename_end = t + d

line = next(l for l in open(timings_path) if 'timings ' in l)
stage = {k: float(v) for k, v in re.findall(r'(load|analysis|waited|prepare|encode|curve|commit) '
                                             r'([0-9.]+)', line)}
waits = [float(v) for v in re.findall(r'waited ([0-9.]+)', line)]
where = re.findall(r'ms (on the helper|inline)', line)

rows = [
    ('start-up (exec to input opened)', (opened - start) * 1000, ''),
    ('read (input read calls)', read * 1000, 'inside decode'),
    ('decode (read and decode, the analysis beside it)', stage['load'], ''),
    ('analysis (histogram, counted as rows arrive)', stage['analysis'],
     '%s; the decoder waited %.1f ms' % (where[0], waits[0])),
    ('curve built', stage['prepare'], ''),
    ('encode (written whole, the curve beside it)', stage['encode'], ''),
    ('curve applied', stage['curve'], '%s; the encoder waited %.1f ms' % (where[1], waits[1])),
    ('write (output write calls)', write * 1000, 'inside encode'),
    ('fdatasync', sync * 1000, ''),
    ('naming (linkat, rename)', rename * 1000, ''),
    ('exit (after naming)', (end - rename_end) * 1000, ''),
    ('whole run under strace', (end - start) * 1000, ''),
]
print('| stage | wall ms | where |')
print('|---|---:|---|')
for label, wall, note in rows:
    print('| %s | %.1f | %s |' % (label, wall, note))
EOF
