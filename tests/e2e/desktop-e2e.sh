#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end check of the real program on a real X server (Xvfb), driven with
# real pointer and keyboard events (xdotool), the way a user meets it.
# What the window shows is read through the accessibility bus, as a screen
# reader reads it (tests/e2e/atspi-dump.py), since the program has no test hooks.
#
# Usage: desktop-e2e.sh <path of the built VeviZarivoz>
#
# 1. A file given as the argument is wiped: Start, the confirmation answered
#    OK from the keyboard, the file is gone, its row shows "Deleted", the store
#    holds "Wipetimes", and Exit ends the program with exit code 0.
# 2. A large file with cover times 100 typed into the field: Start, OK, Start
#    again during the run, "Do you want to stop?" answered Yes with Enter; the
#    row shows "Stopped" and the file is still there under its own name.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <path of VeviZarivoz>" >&2
  exit 2
fi

# The accessibility bus hangs off a session bus; give the run a private one,
# so the check neither needs nor disturbs a desktop session.
if [[ -z "${VZ_E2E_SESSION:-}" ]]; then
  command -v dbus-run-session >/dev/null || { echo "e2e: dbus-run-session is missing (scripts/setup installs it)" >&2; exit 1; }
  export VZ_E2E_SESSION=1
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v -e 'Failed to set fd limit' -e 'Activating service' \
    -e 'Successfully activated service' -e 'SpiRegistry daemon is running' >&2)
fi

exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # the system Python, which has the accessibility bindings
for tool in Xvfb xdotool "$python"; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
"$python" -c 'import pyatspi' || { echo "e2e: python3-pyatspi is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vz-e2e.XXXXXX")
xvfb_pid=""
program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "e2e: FAILED: $*" >&2
  echo "--- what the window shows:" >&2
  screen_text >&2 || true
  echo "--- the program's output:" >&2
  cat "$work/program.log" >&2 2>/dev/null || true
  echo "--- the store:" >&2
  cat "$store" >&2 2>/dev/null || true
  exit 1
}

# Polls a command until it succeeds, up to a number of seconds.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out after ${seconds}s waiting for: $what"
    sleep 0.1
  done
}

# --- the X server, on a display number it picks itself ---------------------
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display_ready() { grep -q '^[0-9]' "$work/display" 2>/dev/null; }
wait_until 15 "the X server" display_ready
export DISPLAY=":$(head -n1 "$work/display")"

# Start the accessibility bus before the program, which looks for it at start.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null

# --- a user of our own: home, configuration and the settings store ----------
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export VEVIZARIVOZ_REGISTRY="$work/store.reg"
store=$VEVIZARIVOZ_REGISTRY
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_FONT_DPI=96
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING
program_dir="$work/program" # the folder the program is started in (its program folder is its own)
data="$work/data"
mkdir -p "$program_dir" "$data"

prepare_store() {
  # The window is not to be placed from an earlier run; the confirmation is on.
  # The drive under the test folder is whatever this machine has (an SSD gets
  # the overwriting warning before a run); that box has tests of its own.
  cat >"$store" <<'EOF'
WINE REGISTRY Version 2

[HKEY_CURRENT_USER\\Software\\Harrowmede\\dovizovi]
"Confirmbox"=dword:00000001
"Savepos"=dword:00000000
"Storagewarning"=dword:00000000
EOF
}

screen_text() { "$python" "$here/atspi-dump.py" VeviZarivoz; }

# True when the window shows an object of this role whose name or text is this.
shows() {
  local role=$1 value=$2
  screen_text 2>/dev/null | grep -qP "^\s*\Q$role\E\t(\Q$value\E\t|.*\t\Q$value\E\$)"
}

# The status cell of the row whose path is this.
row_status() {
  screen_text 2>/dev/null | grep -P "^\s*table cell\t" | grep -A1 -P "^\s*table cell\t\Q$1\E\t" |
    sed -n 2p | cut -f2
}
row_shows() { [[ "$(row_status "$1")" == "$2" ]]; }

# The text of the status bar's panel, when the window lets assistive technology
# read it: its text, or its name when that is not merely the panel's label.
status_text() {
  local line name text
  line=$(screen_text 2>/dev/null | grep -A1 -P "^\s*status bar\t" | grep -P "^\s*label\t" | head -n1)
  name=$(cut -f2 <<<"$line")
  text=$(cut -f4 <<<"$line")
  if [[ -n "$text" ]]; then
    echo "$text"
  elif [[ "$name" != "Status" ]]; then
    echo "$name"
  fi
}

check_status_bar() {
  local now
  now=$(status_text)
  if [[ -z "$now" ]]; then
    echo "e2e: note: the status bar's text is not readable through the accessibility bus; not checked"
  elif [[ "$now" != "$1" ]]; then
    fail "the status bar reads \"$now\", not \"$1\""
  fi
}

# Where the middle of the object of this role and name is on the screen ("x y").
middle_of() {
  local role=$1 name=$2 extents x y w h
  extents=$(screen_text | grep -P "^\s*\Q$role\E\t\Q$name\E\t" | head -n1 | cut -f3)
  [[ -n "$extents" ]] || fail "no $role \"$name\" on the screen"
  IFS=, read -r x y w h <<<"$extents"
  echo "$((x + w / 2)) $((y + h / 2))"
}

click_at() { xdotool mousemove "$1" "$2" click 1; }

# Clicks the middle of the object of this role and name.
click() {
  local at
  at=$(middle_of "$1" "$2")
  click_at $at
}

visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_window() { [[ -n "$(visible_window "$1")" ]]; }
no_window() { [[ -z "$(visible_window "$1")" ]]; }

# Answers a message box of this caption with keys typed into it.
answer() {
  local caption=$1
  shift
  wait_until 20 "the box \"$caption\"" has_window "$caption"
  local box
  box=$(visible_window "$caption")
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers "$@"
  wait_until 20 "the box \"$caption\" to close" no_window "$caption"
}

start_program() {
  (cd "$program_dir" && exec "$exe" "$@") >"$work/program.log" 2>&1 &
  program_pid=$!
  wait_until 30 "the main window" has_window "Vevi Zarivoz"
  wait_until 30 "the window on the accessibility bus" shows "push button" "Start wipe"
}

program_running() { kill -0 "$program_pid" 2>/dev/null; }
program_ended() { ! program_running; }

exit_program() {
  click "push button" "Exit"
  wait_until 30 "the program to end after Exit" program_ended
  local code=0
  wait "$program_pid" || code=$?
  program_pid=""
  [[ $code -eq 0 ]] || fail "the program ended with exit code $code"
}

stored() { grep -qxF "$1" "$store" 2>/dev/null; }
file_gone() { [[ ! -e "$1" && ! -L "$1" ]]; }

# --- 1: a file given as the argument is wiped --------------------------------
prepare_store
target="$data/secret letter.txt"
printf 'the contents nobody may read again\n' >"$target"
start_program "$target"
wait_until 20 "the argument's row" row_shows "$target" "File"
click "push button" "Start wipe"
# Cancel is the default button: Tab moves to OK, the space bar presses it.
answer "Confirmation" Tab space
wait_until 30 "the file to be gone" file_gone "$target"
wait_until 30 "the row to show \"Deleted\"" row_shows "$target" "Deleted"
wait_until 30 "the start button back" shows "push button" "Start wipe"
check_status_bar "1 files were wiped."
stored '"Wipetimes"=dword:00000003' || fail "the store does not hold \"Wipetimes\"=dword:00000003"
leftovers=$(find "$data" -mindepth 1 | wc -l)
[[ $leftovers -eq 0 ]] || fail "the data folder still holds: $(ls -A "$data")"
exit_program
echo "e2e: a file given as the argument was wiped, and Exit ended the program with 0"

# --- 2: a run of a large file stopped from the stop question -----------------
prepare_store
big="$data/large archive.bin"
# Real data, so every pass really writes it: 64 MiB, more than one write's worth.
head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' 'A' >"$big"
size_before=$(stat -c %s "$big")
start_program "$big"
wait_until 20 "the large file's row" row_shows "$big" "File"
# A hundred passes keep the run going long enough to stop it.
xdotool windowfocus --sync "$(visible_window "Vevi Zarivoz")"
click "text" "Cover Times"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 "100"
# The Start button turns into the Stop button during the run, in the same place.
start_button=$(middle_of "push button" "Start wipe")
click_at $start_button
answer "Confirmation" Tab space
# The run has begun when the box has closed; the window only answers between
# chunks of work now, so nothing asks it more than the click and the keys.
click_at $start_button
# Yes is the default button of the stop question.
answer "Stop Confirmation" Return
# The run stores the cover times as its last step.
wait_until 60 "the run to end" stored '"Wipetimes"=dword:00000064'
wait_until 30 "the start button back" shows "push button" "Start wipe"
wait_until 30 "the row to show \"Stopped\"" row_shows "$big" "Stopped"
check_status_bar "0 files were wiped. Stopped by user."
[[ -f "$big" ]] || fail "the large file is no longer there under its own name"
[[ $(stat -c %s "$big") -eq $size_before ]] || fail "the large file changed its size"
[[ $(find "$data" -mindepth 1 | wc -l) -eq 1 ]] || fail "the data folder holds more than the file: $(ls -A "$data")"
exit_program
echo "e2e: a stopped run left the large file in place, and Exit ended the program with 0"
echo "e2e: 2 passed, 0 failed"
