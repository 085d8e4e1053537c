# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/setup and scripts/run: which Debian packages each needs,
# and how missing ones are installed.

# What building and running the two programs need, and nothing else.
vz_run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins
  xdg-utils
  gettext qt6-translations-l10n
)

# What the tests, the package checks and the benchmarks need besides.
vz_test_packages=(
  ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils desktop-file-utils
  dbus at-spi2-core python3-pyatspi
  btrfs-progs e2fsprogs xfsprogs dosfstools exfatprogs exfat-fuse
  dpkg-dev file gzip lintian appstream devscripts
  strace
  locales libc-l10n
  bleachbit secure-delete
)

# The files apt and dpkg lock while they work.
vz_package_locks=(
  /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
  /var/lib/apt/lists/lock /var/cache/apt/archives/lock
)

# Prints the process id that holds a lock on one of the package manager's lock
# files, or nothing. Read from /proc/locks, which needs no tool that a fresh
# machine may lack (fuser) and takes no lock itself.
vz_package_lock_holder() {
  local file ids=()
  for file in "${vz_package_locks[@]}"; do
    [ -e "$file" ] || continue
    # /proc/locks names a file as major:minor:inode, the first two in hex.
    ids+=("$(stat -L -c '%Hd %Ld %i' "$file" | awk '{ printf "%02x:%02x:%s", $1, $2, $3 }')")
  done
  ((${#ids[@]})) || return 0
  awk -v ids="${ids[*]}" '
    BEGIN { n = split(ids, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    $2 != "->" && ($6 in wanted) { print $5; exit }' /proc/locks
}

# Waits, saying so once, while another apt or dpkg holds its lock: a desktop's
# update notifier often runs apt right after the first login.
vz_wait_for_package_manager() {
  local who=$1 holder told=
  while holder=$(vz_package_lock_holder) && [ -n "$holder" ]; do
    if [ -z "$told" ]; then
      echo "$who: waiting for another package manager to finish (process $holder," \
        "$(ps -o comm= -p "$holder" 2>/dev/null || echo gone), holds the dpkg lock)..."
      told=1
    fi
    sleep 2
  done
  [ -z "$told" ] || echo "$who: the package manager is free again"
}

# vz_install_missing <who> <package>...: installs those of the packages that are
# not installed, with sudo unless running as root.
vz_install_missing() {
  local who=$1 p missing=() sudo_cmd=()
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]} == 0)); then
    echo "$who: all needed Debian packages are installed"
    return 0
  fi
  echo "$who: installing missing Debian packages: ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # The check above sees a lock that is already held; apt's own time-out
  # covers one taken between the check and apt's start.
  local wait_lock=(-o DPkg::Lock::Timeout=3600)
  vz_wait_for_package_manager "$who"
  "${sudo_cmd[@]}" apt-get "${wait_lock[@]}" update -q
  vz_wait_for_package_manager "$who"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -q \
    --no-install-recommends "${missing[@]}"
}
