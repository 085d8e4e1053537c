#!/usr/bin/env bash
# Installs the build into a temporary prefix (with a blank in its name) and
# checks the tree: the program folder with the executable and help.html, the
# bin link, the icons, and a desktop entry that desktop-file-validate accepts
# and that starts the installed executable in its program folder.
# Usage: install-check.sh <build folder>
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/vz-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/my prefix"
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

program_dir="$prefix/lib/VeviZarivoz"
entry="$prefix/share/applications/vevizarivoz.desktop"
check "the executable is in the program folder" test -x "$program_dir/VeviZarivoz" -a -f "$program_dir/VeviZarivoz"
check "help.html is beside it" test -s "$program_dir/help.html"
check "bin/VeviZarivoz is a relative link to it" \
  test "$(readlink "$prefix/bin/VeviZarivoz")" = "../lib/VeviZarivoz/VeviZarivoz"
check "the link resolves to the executable" test "$(realpath "$prefix/bin/VeviZarivoz")" = "$(realpath "$program_dir/VeviZarivoz")"
check "the 64x64 icon" test -s "$prefix/share/icons/hicolor/64x64/apps/vevizarivoz.png"
check "the scalable icon" test -s "$prefix/share/icons/hicolor/scalable/apps/vevizarivoz.svg"
check "the desktop entry passes desktop-file-validate" desktop-file-validate "$entry"
check "it starts the installed executable with one path" grep -qxF "Exec=\"$program_dir/VeviZarivoz\" %f" "$entry"
check "in its program folder" grep -qxF "Path=$program_dir" "$entry"
check "under the program's name and icon" grep -qx -e "Name=Vevi Zarivoz" "$entry"
check "with its icon" grep -qx "Icon=vevizarivoz" "$entry"

if ((failures)); then
  echo "install check: $failures failed" >&2
  exit 1
fi
echo "install check: all passed"
