#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of --reach-moved on Btrfs, against what it joins: the shred of the
# same files alone, and dd filling the same free space with a flush. Each
# round makes a fresh Btrfs image, so every run meets the same free space.
# The table gives the medians and the median of the paired ratios
#   reach / (shred + 1.1 x dd)
# (at most 1: the reach costs no more than the shred, the fill at dd's pace
# and a tenth more), and the share of the fill spent reading the fill files'
# maps (the FS_IOC_FIEMAP calls, timed by strace -c).
#
# Usage: bench/reach-moved.sh [rounds] [image size, default 2G]   (as root)
#   BUILD_DIR  build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
size=${2:-2G}
vzshred=$(realpath "${BUILD_DIR:-build}/src/cli/vzshred")
[ "$(id -u)" -eq 0 ] || { echo "reach-moved: needs root for the loop image" >&2; exit 1; }
for tool in mkfs.btrfs dd strace; do
  command -v "$tool" >/dev/null || { echo "reach-moved: $tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
export XDG_STATE_HOME=$work/state
cleanup() { umount "$mnt" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fresh() {
  umount "$mnt" 2>/dev/null || true
  rm -f "$work/image"
  truncate -s "$size" "$work/image"
  mkfs.btrfs -q "$work/image" >/dev/null 2>&1
  mount -o loop "$work/image" "$mnt"
  mkdir "$mnt/folder"
  for i in $(seq 1 40); do head -c 1048576 /dev/urandom >"$mnt/folder/f$i"; done
  sync
}
seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null 2>&1 || true; echo "$EPOCHREALTIME - $start" | bc -l; }

shred_t=() dd_t=() reach_t=() ratio=() maps=()
for round in $(seq 1 "$rounds"); do
  fresh
  shred_t+=("$(seconds "$vzshred" -r -n 1 "$mnt/folder")")
  sync
  dd_t+=("$(seconds dd if=/dev/zero of="$mnt/fill" bs=1M conv=fdatasync)")
  rm -f "$mnt/fill"
  fresh
  reach_t+=("$(seconds "$vzshred" -r -n 1 --reach-moved "$mnt/folder")")
  # The maps' share of a fill of its own, under strace: the fill's time
  # and the time inside FS_IOC_FIEMAP (ioctl), both from one traced run.
  fresh
  "$vzshred" -r -n 1 "$mnt/folder" >/dev/null 2>&1 || true
  sync
  start=$EPOCHREALTIME
  strace -f -c -e trace=ioctl -o "$work/trace" "$vzshred" --free-space "$mnt" >/dev/null 2>&1 || true
  fill=$(echo "$EPOCHREALTIME - $start" | bc -l)
  inside=$(awk '$NF == "ioctl" { print $2 }' "$work/trace")
  maps+=("$(echo "100 * ${inside:-0} / $fill" | bc -l)")
  i=$((round - 1))
  ratio+=("$(echo "${reach_t[$i]} / (${shred_t[$i]} + 1.1 * ${dd_t[$i]})" | bc -l)")
  printf 'round %d: shred %.2f s, dd %.2f s, reach-moved %.2f s, ratio %.3f, maps %.3f %% of the fill\n' \
    "$round" "${shred_t[$i]}" "${dd_t[$i]}" "${reach_t[$i]}" "${ratio[$i]}" "${maps[$i]}"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "Btrfs image $size, 40 files of 1 MiB, one pass, $rounds rounds (medians):"
printf '  vzshred -r -n 1                 %8.2f s\n' "$(median "${shred_t[@]}")"
printf '  dd filling the free space       %8.2f s\n' "$(median "${dd_t[@]}")"
printf '  vzshred -r -n 1 --reach-moved   %8.2f s\n' "$(median "${reach_t[@]}")"
printf '  reach / (shred + 1.1 x dd)      %8.3f (paired)\n' "$(median "${ratio[@]}")"
printf '  reading the fill maps           %8.3f %% of the fill\n' "$(median "${maps[@]}")"
