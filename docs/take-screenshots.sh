#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the main window (with a few entries, loaded
# as the default list) and of the Settings dialog, on a private Xvfb display.
# Needs Xvfb, xdotool and ImageMagick's import (a development tool only).
# With a locale (de_DE.UTF-8, ar_EG.UTF-8), only the main window is taken, in
# that language, as main-window-<language>.png.
# Usage: docs/take-screenshots.sh <path of the built VeviZarivoz> [locale]
set -euo pipefail
exe=$(realpath "$1")
locale=${2:-}
docs=$(cd "$(dirname "$0")" && pwd)
demo=/tmp/vz-demo # a short, readable path for the pictures
rm -rf "$demo"
work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work" "$demo"
}
trap cleanup EXIT
wait_until() {
  local deadline=$((SECONDS + 20))
  until "$@"; do
    ((SECONDS < deadline)) || { echo "timed out: $*" >&2; exit 1; }
    sleep 0.1
  done
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_until grep -q '^[0-9]' "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VEVIZARIVOZ_REGISTRY="$work/store.reg" QT_QPA_PLATFORM=xcb QT_FONT_DPI=96
cat >"$VEVIZARIVOZ_REGISTRY" <<'REG'
WINE REGISTRY Version 2

[HKEY_CURRENT_USER\\Software\\Harrowmede\\dovizovi]
"Installdir"="/tmp/vz-demo/program"
"Loadlist"=dword:00000001
"Wipetimes"=dword:00000007
REG

long="Documents/old statements/2021 tax return, supporting documents as scanned/receipts"
mkdir -p "$demo/Documents/old statements" "$demo/Downloads" "$demo/program" "$demo/$long"
for f in "Documents/tax return 2023.pdf" "Documents/passwords.kdbx" "Downloads/contract-draft.docx" \
  "Documents/old statements/2021-03.pdf" "$long/pharmacy-2021-03-14.pdf"; do
  head -c 40000 /dev/urandom >"$demo/$f"
done
printf '%s\r\n' "$demo/Documents/tax return 2023.pdf" "$demo/Documents/old statements" \
  "$demo/Downloads/contract-draft.docx" "$demo/Documents/passwords.kdbx" "$demo/Pictures/holiday" \
  "$demo/$long/pharmacy-2021-03-14.pdf" >"$demo/program/Wipefiles.wfl"

if [[ -n "$locale" ]]; then
  export LANG="$locale" LC_ALL="$locale" LANGUAGE="${locale%%_*}"
fi
(cd "$demo/program" && exec "$exe") >/dev/null 2>&1 &
program_pid=$!
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_window() { [[ -n "$(window "$1")" ]]; }
wait_until has_window "Vevi Zarivoz"
main=$(window "Vevi Zarivoz")
sleep 1 # the default list loads 100 ms after the window shows; let icons settle
if [[ -n "$locale" ]]; then
  import -window "$main" "$docs/main-window-${locale%%_*}.png"
  echo "wrote $docs/main-window-${locale%%_*}.png"
  exit 0
fi
import -window "$main" "$docs/main-window.png"

# The Settings button is the fifth of the tool bar: 41 design pixels at 120 dpi each.
size=$((41 * 96 / 120)) top=$((4 * 96 / 120))
xdotool mousemove --window "$main" $((4 * size + size / 2)) $((top + size / 2)) click 1
wait_until has_window "Settings"
sleep 0.5
import -window "$(window "Settings")" "$docs/settings-dialog.png"
echo "wrote $docs/main-window.png and $docs/settings-dialog.png"
