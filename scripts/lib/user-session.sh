# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/run: the environment a program started for another user
# (the one who ran sudo) needs to show its window in that user's session.

# vz_user_session <user>: sets vz_session to NAME=value words for env -i: the
# user's own home and names, the display, and the session's runtime folder and
# bus. sudo passes DISPLAY and XAUTHORITY on but drops the rest; what it
# dropped is found again in the user's runtime folder, /run/user/<uid>.
vz_user_session() {
  local user=$1 uid home name
  IFS=: read -r _ _ uid _ _ home _ < <(getent passwd "$user")
  vz_session=(HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin)

  local runtime=${XDG_RUNTIME_DIR:-} bus=${DBUS_SESSION_BUS_ADDRESS:-} wayland=${WAYLAND_DISPLAY:-}
  # A runtime folder that is not the user's (root's own, under sudo -E from
  # a root shell) is no way into the user's session.
  if [ -z "$runtime" ] || [ "$(stat -c %u "$runtime" 2>/dev/null)" != "$uid" ]; then
    runtime=/run/user/$uid
    bus=
    wayland=
  fi
  if [ -d "$runtime" ]; then
    vz_session+=(XDG_RUNTIME_DIR="$runtime")
    [ -n "$bus" ] || [ ! -S "$runtime/bus" ] || bus=unix:path=$runtime/bus
    [ -n "$wayland" ] || [ -n "${DISPLAY:-}" ] || [ ! -S "$runtime/wayland-0" ] || wayland=wayland-0
  fi
  [ -z "$bus" ] || vz_session+=(DBUS_SESSION_BUS_ADDRESS="$bus")
  [ -z "$wayland" ] || vz_session+=(WAYLAND_DISPLAY="$wayland")

  for name in DISPLAY XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION \
    LANG LANGUAGE $(compgen -e | grep '^LC_' || true) QT_QPA_PLATFORM TERM; do
    [ -z "${!name:-}" ] || vz_session+=("$name=${!name}")
  done
  if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$home/.Xauthority" ]; then
    vz_session+=(XAUTHORITY="$home/.Xauthority")
  fi
}
