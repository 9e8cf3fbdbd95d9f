#!/usr/bin/env bash
# The Debian package on a fresh Debian 12: a `debootstrap --variant=minbase bookworm` root
# (made once and kept as a tarball in CACHE, with the .debs apt fetched), the package installed
# with apt and its Depends alone (no Recommends), then every input format through the installed
# lumora-batch; for the viewer's package also `lumora --version`, `--help` (offscreen) and the
# manuals where Help looks for them.
#   CleanRoomTest.sh PACKAGE CPACK_CONFIG FIXTURES_PROGRAM CACHE VERSION
# PACKAGE is lumora or lumora-cli; CPACK_CONFIG the build's CPackConfig.cmake, or cli:SOURCE to
# build the `cli` preset of SOURCE into CACHE/cli-build first (with LUMORA_CLEANROOM_JOBS jobs,
# all cores by default). Exits 77 (skipped, with a line saying why) without root, chroot,
# debootstrap or a reachable archive.
set -euo pipefail
package=$1
cpack_config=$2
fixtures=$3
cache=$4
version=$5
suite=bookworm

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "the clean-room install needs root (chroot)"
command -v chroot >/dev/null || skip "chroot is missing"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup.sh installs it)"

# The archive as apt on this machine reaches it: "URI suite" for each of the suite and its
# -updates and -security companions in apt's sources (one-line and deb822 files).
sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ }
      print $i, $(i + 1)
    }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush(   n, m, i, j, u, s) {
           if (types ~ /(^| )deb( |$)/ && enabled != "no") {
             n = split(uris, u, " "); m = split(suites, s, " ")
             for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j]
           }
           types = ""; uris = ""; suites = ""; enabled = "yes"
         }
         BEGIN { enabled = "yes" }
         /^[ \t]*$/ { flush(); next }
         /^#/ { next }
         { key = tolower($1); $1 = "" }
         key == "types:" { types = $0 }
         key == "uris:" { uris = $0 }
         key == "suites:" { suites = $0 }
         key == "enabled:" { enabled = tolower($2) }
         END { flush() }' "$f"
  done
}
mapfile -t archive < <(sources | awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' | sort -u)
mirror=""
for line in "${archive[@]}"; do
  [ "${line#* }" = "$suite" ] && mirror=${line%% *} && break
done
[ -n "$mirror" ] || skip "apt's sources name no Debian $suite archive"

# One run at a time in CACHE: it makes the base root and fills the cache of .debs. A run killed
# outright (a timeout) cannot clean up, so the next one first unmounts and removes what it left.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
unmount_under() {
  local m
  for m in $(awk -v top="$1/" 'index($2, top) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
}
for stale in "$cache"/run-*; do
  [ -d "$stale" ] || continue
  unmount_under "$stale"
  rm -rf --one-file-system "$stale"
done
work=$(mktemp -d "$cache/run-XXXXXX")
cleanup() {
  unmount_under "$work"
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

/usr/lib/apt/apt-helper download-file "$mirror/dists/$suite/Release" "$work/Release" \
  >"$work/probe.log" 2>&1 || skip "the Debian archive cannot be reached through apt's sources"

# The base root, made once: debootstrap takes a minute or so, unpacking the tarball seconds.
base="$cache/$suite-minbase.tar"
if [ ! -s "$base" ]; then
  echo "making the base root (debootstrap --variant=minbase $suite)"
  start=$SECONDS
  debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; fail "debootstrap failed"; }
  rm -rf "$work/base/var/cache/apt/archives/"*.deb
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$work/base"
  echo "base root made in $((SECONDS - start)) s"
fi

# The package, from this build or from a build of the command line alone.
if [ "${cpack_config#cli:}" != "$cpack_config" ]; then
  cli_build="$cache/cli-build"
  start=$SECONDS
  (cd "${cpack_config#cli:}" && cmake --preset cli -B "$cli_build" >"$work/cli-build.log" 2>&1 &&
    cmake --build "$cli_build" -j "${LUMORA_CLEANROOM_JOBS:-$(nproc)}" >>"$work/cli-build.log" 2>&1) ||
    { tail -n 30 "$work/cli-build.log"; fail "the cli preset did not build"; }
  echo "cli preset built in $((SECONDS - start)) s"
  cpack_config="$cli_build/CPackConfig.cmake"
fi
cpack -G DEB -B "$work/deb" --config "$cpack_config" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work/deb/${package}_"*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; fail "cpack made no ${package} package"; }

# The inputs, written outside the root with the build's own encoders.
mkdir -p "$work/in"
"$fixtures" "$work/in" || fail "the input files could not be written"

root="$work/root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
for line in "${archive[@]}"; do
  echo "deb ${line%% *} ${line#* } main"
done >"$root/etc/apt/sources.list"
rm -f "$root/etc/apt/sources.list.d/"*
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$cache/archives"
cp "$cache/archives/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
mount -t proc proc "$root/proc"

in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

start=$SECONDS
cp "$deb" "$root/tmp/"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update failed"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; fail "apt install of $(basename "$deb") failed"; }
# What apt fetched, for the next run.
cp -n "$root/var/cache/apt/archives/"*.deb "$cache/archives/" 2>/dev/null || true
echo "$package installed in $((SECONDS - start)) s"

status=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    status=1
  fi
}

# Every input through the installed lumora-batch, each to its own output.
cp -r "$work/in" "$root/tmp/in"
out=$(in_root lumora-batch --from /tmp/in --to /tmp/out --format png 2>&1) && batch=0 || batch=$?
check "lumora-batch reads every input (exit status $batch)" test "$batch" -eq 0
for input in "$work/in/"*; do
  name=$(basename "$input")
  check "$name read and written" test -s "$root/tmp/out/${name%.*}.png"
done
[ "$batch" -eq 0 ] || echo "$out"
check "lumora-batch --version" test "$(in_root lumora-batch --version)" = "lumora-batch $version"
check "man page of lumora-batch" test -s "$root/usr/share/man/man1/lumora-batch.1.gz"

if [ "$package" = lumora ]; then
  viewer() { in_root env QT_QPA_PLATFORM=offscreen lumora "$@"; }
  check "lumora --version" test "$(viewer --version 2>&1)" = "lumora $version"
  help=$(viewer --help 2>&1) && code=0 || code=$?
  check "lumora --help (exit status $code)" test "$code" -eq 0 -a -n "$help"
  # The manuals, where Help looks for them.
  manuals=$(viewer --list-manuals 2>&1) && code=0 || code=$?
  check "lumora --list-manuals (exit status $code)" test "$code" -eq 0
  found=0
  while IFS= read -r path; do
    case $path in
      /*.pdf)
        check "manual $path" test -s "$root$path"
        found=$((found + 1))
        ;;
    esac
  done <<<"$manuals"
  check "manuals listed ($found)" test "$found" -ge 1
  [ "$found" -ge 1 ] || echo "$manuals"
fi
exit $status
