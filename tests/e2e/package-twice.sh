#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package twice from one build (cpack -G DEB into two fresh
# folders, a second apart, SOURCE_DATE_EPOCH left unset as a plain build
# leaves it) and compares the two byte for byte. Also checks what makes them
# equal: every file owned by root and stamped with the last commit's time, and
# the compressed documents carrying no time or name of their own (gzip -n).
# Usage: package-twice.sh <build folder>
set -euo pipefail
build=$(realpath "$1")
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/vz-package-twice.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

for round in 1 2; do
  ((round == 1)) || sleep 1
  if ! (cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$work/$round") >"$work/cpack-$round.log" 2>&1; then
    cat "$work/cpack-$round.log" >&2
    echo "FAILED: cpack -G DEB, round $round" >&2
    exit 1
  fi
done
first=("$work"/1/vevizarivoz_*.deb)
second=("$work"/2/vevizarivoz_*.deb)
check "each round made one package" test "${#first[@]}" -eq 1 -a -f "${first[0]}" -a "${#second[@]}" -eq 1 -a -f "${second[0]}"
if ! check "the two packages are the same bytes" cmp "${first[0]}" "${second[0]}"; then
  # Say where they part: the members of the archive, then the files.
  diff <(ar tv "${first[0]}") <(ar tv "${second[0]}") >&2 || true
  diff <(dpkg-deb -c "${first[0]}") <(dpkg-deb -c "${second[0]}") >&2 || true
fi

TZ=UTC dpkg-deb -c "${first[0]}" >"$work/contents"
check "every file is owned by root" test -z "$(awk '$2 != "root/root"' "$work/contents")"
if commit_time=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null); then
  stamp=$(date -u -d "@$commit_time" '+%Y-%m-%d %H:%M')
  check "every file carries the last commit's time ($stamp)" \
    test -z "$(awk -v stamp="$stamp" '$4 " " $5 != stamp' "$work/contents")"
fi
dpkg-deb -x "${first[0]}" "$work/unpacked"
# A gzip header holds a time in bytes 4-7 and, after flag bit 3, a file name.
while read -r gz; do
  header=$(od -A n -t u1 -N 8 "$gz" | tr -s ' ')
  read -r _ _ _ flags t0 t1 t2 t3 <<<"$header"
  check "${gz#"$work/unpacked"} holds no time or name" test $((flags & 8)) -eq 0 -a "$t0$t1$t2$t3" = 0000
done < <(find "$work/unpacked" -name '*.gz' | sort)

if ((failures)); then
  echo "package twice: $failures failed" >&2
  exit 1
fi
echo "package twice: all passed"
