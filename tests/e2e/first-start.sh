#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/run in a fresh clone of this checkout, started the way sudo starts
# it: as root, with SUDO_USER naming a user who is not root (nobody) and that
# user's session in DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and
# DBUS_SESSION_BUS_ADDRESS. With VZ_RUN_DRY=1 it does everything up to the
# start of the window. Checks that it asked for no test tool, built the two
# programs and nothing else (no test program, no benchmark), installed what
# runs, and would start the window as that user in that session: the command
# it prints is run with `id` in place of the window.
# Usage: first-start.sh <source folder> <build folder>
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root: scripts/run is checked as sudo starts it"
commit=$(git -C "$source_dir" rev-parse --verify -q HEAD) || skip "$source_dir is not a git checkout"
user=nobody
getent passwd "$user" >/dev/null || skip "this machine has no user named $user"
uid=$(id -u "$user")

work=$(mktemp -d "$build/first-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

clone=$work/clone
git clone -q --no-hardlinks "$source_dir" "$clone"
git -C "$clone" checkout -q --detach "$commit"
prefix=$work/prefix
runtime=$work/runtime
mkdir -m 0700 "$runtime"
chown "$user" "$runtime"
# With ccache, the clone's compiles hit what other builds compiled only where
# both name their paths relative to one base folder (ccache's base_dir); with
# none configured, this checkout is the base, so that a second run is quick.
if [ -z "${CCACHE_BASEDIR:-}" ] && [ -z "$(ccache -k base_dir 2>/dev/null || true)" ]; then
  export CCACHE_BASEDIR=$source_dir
fi

started=$(date +%s)
if ! (cd "$clone" && env SUDO_USER="$user" SUDO_UID="$uid" VZ_RUN_DRY=1 VZ_PREFIX="$prefix" \
  DISPLAY=:42 WAYLAND_DISPLAY=wayland-42 XDG_RUNTIME_DIR="$runtime" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" scripts/run "/nowhere/a b") >"$work/run.log" 2>&1; then
  cat "$work/run.log" >&2
  echo "FAILED: scripts/run" >&2
  exit 1
fi
echo "scripts/run in a fresh clone took $(($(date +%s) - started)) s, $(grep -o '^\[[0-9]*/[0-9]*\]' "$work/run.log" | tail -n 1) build steps"

needs=$(sed -n 's/^run: needs these Debian packages: //p' "$work/run.log")
check "it names the Debian packages it needs" test -n "$needs"
for tool in libgtest-dev libgmock-dev libbenchmark-dev lintian bleachbit secure-delete btrfs-progs xvfb devscripts; do
  check "it does not ask for $tool" test -z "$(echo " $needs " | grep -F " $tool " || true)"
done

# Every executable it made, outside CMake's own probes of the compiler.
built=$(cd "$clone" && find . -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print |
  while read -r f; do if [ "$(head -c 4 "$f")" = $'\x7fELF' ]; then echo "$f"; fi; done | sort | tr '\n' ' ')
check "it built VeviZarivoz and vzshred, nothing else (built: $built)" \
  test "$built" = "./build-run/src/app/VeviZarivoz ./build-run/src/cli/vzshred "
check "no test program or benchmark was configured" test ! -e "$clone/build-run/tests" -a ! -e "$clone/build-run/bench"
check "nothing was built in build/" test ! -e "$clone/build"

program_dir=$prefix/lib/VeviZarivoz
for f in VeviZarivoz vzshred help.html; do
  check "it installed $f" test -s "$program_dir/$f"
done
check "it installed the desktop entry" test -s "$prefix/share/applications/vevizarivoz.desktop"

check "it would start the window as $user" grep -qxF "run: would start the window as $user, in $program_dir, with:" "$work/run.log"
line=$(sed -n 's/^run: command: //p' "$work/run.log")
eval "words=($line)"
echo "command: ${words[*]}"
n=${#words[@]}
check "through runuser as $user, with only the environment it names" \
  test "${words[*]:0:6}" = "runuser -u $user -- env -i"
check "the window and its argument at the end" \
  test "${words[n - 2]}" = "$program_dir/VeviZarivoz" -a "${words[n - 1]}" = "/nowhere/a b"
has_word() {
  local w
  for w in "${words[@]:6:n-8}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}
for kept in DISPLAY=:42 WAYLAND_DISPLAY=wayland-42 XDG_RUNTIME_DIR="$runtime" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" HOME="$(getent passwd "$user" | cut -d: -f6)" USER="$user"; do
  check "the session keeps $kept" has_word "$kept"
done
# The very command, with the window swapped for a look at who runs and where.
seen=$("${words[@]:0:n-2}" sh -c 'echo "$(id -un) $(id -u) $DISPLAY $XDG_RUNTIME_DIR"')
check "the command runs as $user in the session (seen: $seen)" test "$seen" = "$user $uid :42 $runtime"

if ((failures)); then
  echo "first start: $failures failed" >&2
  exit 1
fi
echo "first start: all passed"
