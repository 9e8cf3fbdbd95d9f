#!/usr/bin/env bash
# A Slurm job array of 4 shards on a one-node cluster started here: munged, slurmctld and slurmd
# with their configuration, state and logs in WORK, on ports of their own. The README's Slurm
# example runs as the array over a list that holds a name clash and a RAW+JPEG pair in folders
# of their own; the union of the shards' outputs must be byte for byte what one run writes, and
# the merged JSON summaries must add up to its summary. Every daemon started here is stopped on
# every way out.
#
#   slurm-array.sh BIN WORK     (BIN: lumora-batch and lumora-make-dng; WORK: a scratch folder)
#
# Exit status 77 (skipped) when Slurm, munge or jq is missing: scripts/setup.sh installs them.
set -euo pipefail

bin=$(cd "$1" && pwd)
work=$2
limit=${CLUSTER_TEST_SECONDS:-90}  # the job array's time to finish, once the node is up

missing=()
for cmd in munged slurmctld slurmd sbatch sinfo scontrol jq; do
  command -v "$cmd" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/sbin" command -v "$cmd" >/dev/null 2>&1 ||
    missing+=("$cmd")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "cluster test skipped: ${missing[*]} not installed (scripts/setup.sh installs slurmctld slurmd slurm-client munge jq)"
  exit 77
fi
export PATH="$PATH:/usr/sbin:/sbin"
if [ "$(id -u)" -ne 0 ]; then
  echo "cluster test skipped: slurmd must run as root to start jobs (CI runs this as root)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"/{munge,state,spool,log,photos,shards,reference}
work=$(cd "$work" && pwd)
chmod 755 "$work/munge"

pids=()
# The processes started here with this run's configuration in their environment: the daemons,
# and what they started that left their process tree (slurmctld's script daemon, the job
# steps); nothing else has it.
ours() {
  grep -lzxF "SLURM_CONF=$work/slurm.conf" /proc/[0-9]*/environ 2>/dev/null |
    sed 's|^/proc/||; s|/environ$||' || true
}
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}
stop_daemons() {
  local status=$? pid left
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do  # slurmd, slurmctld, then munged
    stop_pid "${pids[i]}"
    wait "${pids[i]}" 2>/dev/null || true
  done
  # What they started ends with them; whatever has not after a few seconds is stopped.
  for _ in $(seq 30); do
    left=$(ours)
    [ -z "$left" ] && break
    sleep 0.1
  done
  for pid in $left; do stop_pid "$pid"; done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for f in "$work"/log/*; do
      [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
    done
  fi
  exit "$status"
}
trap stop_daemons EXIT
trap 'exit 130' INT TERM

fail() {
  echo "cluster test: $*" >&2
  exit 1
}

# Two TCP ports that nothing listens on, away from Slurm's own 6817-6819.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  fail "no free port found"
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
[ "$slurmd_port" != "$ctld_port" ] || slurmd_port=$((ctld_port + 1))

# munge: a key of its own, read only by this user.
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged -F -f --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" \
  --log-file="$work/log/munged.log" > "$work/log/munged.out" 2>&1 &
pids+=($!)

host=$(hostname -s)
cpus=$(nproc)
conf="$work/slurm.conf"
cat > "$conf" <<CONF
ClusterName=lumoratest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/state/slurmctld.pid
SlurmdPidFile=$work/spool/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
ReturnToService=2
PlugStackConfig=$work/plugstack.conf
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=lumora Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
: > "$work/plugstack.conf"
# Only the daemons and the clients get the configuration in their environment, so that it
# tells the processes of this run (ours) from every other.
slurm() { SLURM_CONF="$conf" "$@"; }

for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "munged did not start"
SLURM_CONF="$conf" slurmctld -D -c -i -f "$conf" > "$work/log/slurmctld.out" 2>&1 &
pids+=($!)
SLURM_CONF="$conf" slurmd -D -N "$host" -f "$conf" > "$work/log/slurmd.out" 2>&1 &
pids+=($!)
state=""
for _ in $(seq 150); do
  state=$(slurm sinfo -h -n "$host" -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node did not come up (state: ${state:-none})"

# The photos: two folders of JPEG and PNG files made from synthetic raw files, with a name
# clash (x.jpg and x.png both give x.jpg) and a RAW+JPEG pair (shot.dng beside shot.jpg).
photos="$work/photos"
mkdir -p "$photos/2023" "$photos/2024" "$work/made"
sizes=(96x64 160x120 64x200 300x100 128x128 90x150 210x70 140x90 80x80 250x180)
for i in "${!sizes[@]}"; do
  "$bin/lumora-make-dng" "$work/made/p$i.dng" "${sizes[i]%x*}" "${sizes[i]#*x}"
done
"$bin/lumora-batch" --from "$work/made" --to "$work/made-jpg" --method gamma -q
"$bin/lumora-batch" --from "$work/made" --to "$work/made-png" --format png --method gamma -q
for i in 0 1 2 3 4; do cp "$work/made-jpg/p$i.jpg" "$photos/2023/img$i.jpg"; done
for i in 5 6 7; do cp "$work/made-jpg/p$i.jpg" "$photos/2024/img$i.jpg"; done
cp "$work/made-png/p8.png" "$photos/2024/pic.png"
cp "$work/made-jpg/p9.jpg" "$photos/2023/x.jpg"
cp "$work/made-png/p9.png" "$photos/2023/x.png"
cp "$work/made/p4.dng" "$photos/2024/shot.dng"
cp "$work/made-jpg/p4.jpg" "$photos/2024/shot.jpg"
(cd "$work" && find photos -type f | LC_ALL=C sort | sed "s|^|$work/|") > "$work/photos.list"

# One run over the whole list: what the shards together must write.
"$bin/lumora-batch" --files-from "$work/photos.list" --base "$photos" --to "$work/reference" \
  --json -q > "$work/reference.jsonl" || [ $? -eq 1 ]
grep -q '"status":"clash"' "$work/reference.jsonl" || fail "the list holds no name clash"
grep -q '"status":"paired"' "$work/reference.jsonl" || fail "the list holds no RAW+JPEG pair"

# The README's example, as the job array's script: 4 tasks, shards 1/4 to 4/4.
cat > "$work/job.sh" <<JOB
#!/bin/sh
#SBATCH --array=1-4 --cpus-per-task=1
#SBATCH --output=$work/log/task-%a.out
cd "$work"
PATH="$bin:\$PATH"
lumora-batch --files-from photos.list --base $photos --to $work/shards \\
    --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" --json > "summary-\$SLURM_ARRAY_TASK_ID.jsonl"
JOB
slurm timeout "$limit" sbatch --wait --chdir="$work" --job-name=lumora-shards "$work/job.sh" \
  > "$work/log/sbatch.out" 2>&1 ||
  { cat "$work/log/sbatch.out" >&2; fail "the job array did not finish well within ${limit} s"; }

for k in 1 2 3 4; do
  [ -s "$work/summary-$k.jsonl" ] || fail "task $k wrote no summary"
done
diff -r "$work/reference" "$work/shards" || fail "the shards did not write what one run writes"

# The merged summaries add up to the one run's summary, count for count (the time aside).
merged=$(jq -s -c '[.[] | select(.type == "summary")] | del(.[].type, .[].seconds) |
                   reduce .[] as $s ({}; reduce ($s | to_entries[]) as $e (.;
                     .[$e.key] += (if ($e.value | type) == "number" then $e.value else 0 end)))' \
  "$work"/summary-[1-4].jsonl)
whole=$(jq -c 'select(.type == "summary") | del(.type, .seconds) | with_entries(
                 .value |= (if type == "number" then . else 0 end))' "$work/reference.jsonl")
[ "$(jq -n -c --argjson m "$merged" --argjson w "$whole" '$m == $w')" = true ] ||
  fail "the merged summaries $merged are not the one run's $whole"
files=$(jq -n --argjson m "$merged" '$m.files')
[ "$files" -eq "$(wc -l < "$work/photos.list")" ] || fail "the summaries count $files files"
# Every input is in exactly one shard's lines.
inputs=$(cat "$work"/summary-[1-4].jsonl | jq -r 'select(.type == "file") | .input' | LC_ALL=C sort)
[ "$inputs" = "$(jq -r 'select(.type == "file") | .input' "$work/reference.jsonl" | LC_ALL=C sort)" ] ||
  fail "the shards' lines do not name every input once"
echo "cluster test: 4 shards on $cpus cores wrote what one run writes ($files files)"
