#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix (with a blank in its name) and
# checks the tree: the program folder with the executable and help.html, the
# bin link, the icons, and a desktop entry that desktop-file-validate accepts
# and that starts the installed executable in its program folder; the same
# for vzshred and its man page. The entry claims no file type (xdg-mime). Then makes the Debian package (cpack -G DEB),
# lists its files and checks what it holds, its desktop entry and its control
# fields, and runs lintian, appstreamcli and hardening-check on it.
# Usage: install-check.sh <build folder>
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/vz-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/my prefix"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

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
# The program opens no file or folder on its own: its entry claims no type, so
# that neither "gio open ~" nor the program's own Open Folder starts it. Asked
# the way a desktop asks, against a data folder holding only this entry.
mime_home="$work/mime"
mkdir -p "$mime_home/data/applications" "$mime_home/config"
cp "$entry" "$mime_home/data/applications/"
update-desktop-database "$mime_home/data/applications"
default_for() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
    HOME="$mime_home" XDG_DATA_HOME="$mime_home/data" XDG_DATA_DIRS="$mime_home/data" \
    XDG_CONFIG_HOME="$mime_home/config" XDG_CONFIG_DIRS="$mime_home/config" xdg-mime query default "$1"
}
check "the entry declares no MimeType" test -z "$(grep '^MimeType=' "$entry" || true)"
for type in inode/directory application/octet-stream text/plain; do
  check "xdg-mime finds no default for $type in it" test "$(default_for "$type")" != vevizarivoz.desktop
done
check "vzshred is in the program folder" test -x "$program_dir/vzshred" -a -f "$program_dir/vzshred"
check "bin/vzshred is a relative link to it" test "$(readlink "$prefix/bin/vzshred")" = "../lib/VeviZarivoz/vzshred"
check "the installed vzshred runs" test "$("$prefix/bin/vzshred" --version | head -n 1)" = "vzshred (Vevi Zarivoz) $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
check "the man page, compressed" gzip -t "$prefix/share/man/man1/vzshred.1.gz"
for lang in $(grep -v '^#' "$(dirname "$0")/../../po/LINGUAS"); do
  check "the $lang catalog in share/locale" test -s "$prefix/share/locale/$lang/LC_MESSAGES/vevizarivoz.mo"
done
# The installed vzshred finds the installed catalogs through its program folder.
if locale -a 2>/dev/null | grep -qx de_DE.utf8; then
  expected="vzshred: $(LC_ALL=de_DE.UTF-8 LANGUAGE= TEXTDOMAINDIR="$prefix/share/locale" gettext -d vevizarivoz "missing path")"
  check "the installed vzshred speaks from the installed catalog" \
    test "$(LC_ALL=de_DE.UTF-8 LANGUAGE= "$prefix/bin/vzshred" 2>&1 | head -n 1)" = "$expected"
fi

# The Debian package: the same tree under /usr.
package_dir="$work/package"
if ! (cd "$build" && cpack -G DEB -B "$package_dir") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAILED: cpack -G DEB" >&2
  exit 1
fi
debs=("$package_dir"/vevizarivoz_*_*.deb)
check "one package named vevizarivoz_<version>_<arch>.deb" test "${#debs[@]}" -eq 1 -a -f "${debs[0]}"
deb=${debs[0]}
echo "package: $deb"
dpkg-deb -c "$deb" | tee "$work/contents"
listed() { grep -qE " \./usr/$1( -> .*)?\$" "$work/contents"; }
for path in lib/VeviZarivoz/VeviZarivoz lib/VeviZarivoz/vzshred lib/VeviZarivoz/help.html \
  share/applications/vevizarivoz.desktop share/icons/hicolor/64x64/apps/vevizarivoz.png \
  share/icons/hicolor/scalable/apps/vevizarivoz.svg share/man/man1/vzshred.1.gz \
  share/locale/de/LC_MESSAGES/vevizarivoz.mo share/locale/ar/LC_MESSAGES/vevizarivoz.mo; do
  check "the package holds /usr/$path" listed "$path"
done
check "the package links /usr/bin/VeviZarivoz" grep -qF "./usr/bin/VeviZarivoz -> ../lib/VeviZarivoz/VeviZarivoz" "$work/contents"
check "the package links /usr/bin/vzshred" grep -qF "./usr/bin/vzshred -> ../lib/VeviZarivoz/vzshred" "$work/contents"
check "nothing outside /usr" test -z "$(awk '{print $6}' "$work/contents" | grep -vE '^\./(usr/.*)?$')"
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
packaged_entry="$unpacked/usr/share/applications/vevizarivoz.desktop"
check "the packaged desktop entry passes desktop-file-validate" desktop-file-validate "$packaged_entry"
check "it starts /usr/lib/VeviZarivoz/VeviZarivoz" grep -qxF 'Exec="/usr/lib/VeviZarivoz/VeviZarivoz" %f' "$packaged_entry"
check "in /usr/lib/VeviZarivoz" grep -qxF "Path=/usr/lib/VeviZarivoz" "$packaged_entry"
field() { dpkg-deb -f "$deb" "$1"; }
check "section utils" test "$(field Section)" = utils
check "a description" test -n "$(field Description)"
check "the licence and the package's history" test -s "$unpacked/usr/share/doc/vevizarivoz/copyright" -a -s "$unpacked/usr/share/doc/vevizarivoz/changelog.Debian.gz"
check "a manual page for each program" test -s "$unpacked/usr/share/man/man1/VeviZarivoz.1.gz" -a -s "$unpacked/usr/share/man/man1/vzshred.1.gz"
# What a Debian maintainer and a software centre check: no lintian error or
# warning, valid AppStream metainfo, and the distribution's hardening in both
# executables. Control-flow protection is not asked: Debian 12's own C start
# files carry no CET marks, so no executable linked there can have them.
check "lintian finds no error or warning" lintian --fail-on error,warning --tag-display-limit 0 "$deb"
check "the AppStream metainfo validates" \
  appstreamcli validate --pedantic --no-net "$unpacked/usr/share/metainfo/org.harrowmede.vevizarivoz.metainfo.xml"
check "both executables are hardened" \
  hardening-check --nocfprotection "$unpacked/usr/lib/VeviZarivoz/VeviZarivoz" "$unpacked/usr/lib/VeviZarivoz/vzshred"
check "dependencies found from the binaries" sh -c 'echo "$1" | grep -q libqt6widgets6 && echo "$1" | grep -q libc6' sh "$(field Depends)"

if ((failures)); then
  echo "install check: $failures failed" >&2
  exit 1
fi
echo "install check: all passed"
