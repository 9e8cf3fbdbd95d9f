#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and benchmarking Lumora needs
# (with --cli, only those of lumora-batch alone).
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-image-formats-plugins qt6-l10n-tools qt6-translations-l10n
  libjpeg62-turbo-dev libpng-dev libgif-dev libexiv2-dev zlib1g-dev libdeflate-dev pngcheck
  libtiff-dev libheif-dev libwebp-dev libjxl-dev libtiff-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  liblcms2-dev libraw-dev libraw-bin libseccomp-dev
  fonts-ipafont-gothic fonts-dejavu-core
  desktop-file-utils appstream man-db bash-completion dpkg-dev file lintian debootstrap
  slurmctld slurmd slurm-client munge jq
)

# --cli: only what building lumora-batch alone needs: no Qt, no test, desktop or packaging tools.
missing=()
for p in "${PACKAGES[@]}"; do
  if [ "${1-}" = "--cli" ]; then
    case $p in
      qt6-* | fonts-* | clang-* | libclang-* | libgtest-dev | libgmock-dev | libbenchmark-dev | \
        desktop-file-utils | appstream | lintian | debootstrap | pngcheck | libtiff-tools | \
        slurmctld | slurmd | slurm-client | munge | jq) continue ;;
    esac
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
