#!/usr/bin/env bash
# Checks what a build ($1, default build/) installs and the Debian package
# made from it: the file list of an install into a staging folder, the
# desktop entries, the package's contents, fields and lintian verdict; then
# the package installed on this machine with apt-get: the programs'
# versions, the installed status server on a private Xvfb display with the
# installed job server, and a removal that leaves the user's profile and
# database alone. It installs and removes the package kestravon-server, so
# it is for a machine meant for it (CI runs it as root on a throwaway one);
# the package is removed at the end whatever happens.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
source "$top/tests/e2e/lib.sh"

section() { echo "-- $1 (at ${SECONDS} s)"; }
package=kestravon-server
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
programs=(kestravon-server kestravon-jobd kestravon-ctl kestravon-ippd)

# Every file installed with the prefix /usr, and so every file of the package.
expected_files() {
  cat <<'EOF'
/etc/xdg/autostart/kestravon-server.desktop
/usr/bin/kestravon-ctl
/usr/bin/kestravon-ippd
/usr/bin/kestravon-jobd
/usr/bin/kestravon-server
/usr/lib/systemd/user/kestravon-jobd.service
/usr/lib/systemd/user/kestravon-jobd.socket
/usr/share/applications/kestravon-server.desktop
/usr/share/doc/kestravon-server/README.md
/usr/share/doc/kestravon-server/changelog.gz
/usr/share/doc/kestravon-server/copyright
/usr/share/doc/kestravon-server/docs/install.md
/usr/share/doc/kestravon-server/docs/profile.md
/usr/share/doc/kestravon-server/docs/protocol.md
/usr/share/doc/kestravon-server/docs/running.md
/usr/share/doc/kestravon-server/docs/screens/device-unavailable.png
/usr/share/doc/kestravon-server/docs/screens/idle.png
/usr/share/doc/kestravon-server/docs/screens/new-fax.png
/usr/share/doc/kestravon-server/docs/screens/paper-out.png
/usr/share/doc/kestravon-server/docs/screens/printing.png
/usr/share/icons/hicolor/16x16/apps/kestravon-server.png
/usr/share/icons/hicolor/256x256/apps/kestravon-server.png
/usr/share/icons/hicolor/32x32/apps/kestravon-server.png
/usr/share/icons/hicolor/48x48/apps/kestravon-server.png
/usr/share/kestravon/help/kestravon-server.html
/usr/share/man/man1/kestravon-ctl.1.gz
/usr/share/man/man1/kestravon-ippd.1.gz
/usr/share/man/man1/kestravon-jobd.1.gz
/usr/share/man/man1/kestravon-server.1.gz
EOF
}
same_files() {
  diff -u <(expected_files) <(sort "$1") >"$E2E_TMP/files.diff" \
    || fail "$2 differ from the expected list (- expected, + found):
$(cat "$E2E_TMP/files.diff")"
}
# Prints "NAME VERSION" for every program in folder $1 and checks it; with
# no display, which kestravon-server must not need for it.
check_versions() {
  local p out
  for p in "${programs[@]}"; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1/$p" --version) || fail "$1/$p --version failed"
    [ "$out" = "$p $version" ] || fail "$1/$p --version printed '$out', not '$p $version'"
  done
}

section "install into a staging folder"
stage=$E2E_TMP/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
(cd "$stage" && find . ! -type d | sed 's/^\.//') >"$E2E_TMP/staged"
same_files "$E2E_TMP/staged" "the staged files"
# Relocatable: nothing installed names the build or source folder.
if grep -rlF -e "$build" -e "$top/" "$stage" >"$E2E_TMP/baked"; then
  fail "installed files name the build or source folder: $(cat "$E2E_TMP/baked")"
fi
check_versions "$stage/usr/bin"
for entry in "$stage/usr/share/applications/$package.desktop" "$stage/etc/xdg/autostart/$package.desktop"; do
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
done
grep -qx 'Exec=kestravon-server I' "$stage/etc/xdg/autostart/$package.desktop" \
  || fail "the autostart entry does not start the status server in the tray"
grep -q '^ExecStart=/usr/bin/kestravon-jobd ' "$stage/usr/lib/systemd/user/kestravon-jobd.service" \
  || fail "the job server's user service does not start the installed kestravon-jobd"

section "build the package and inspect it"
rm -rf "$build/package"
cmake --build "$build" --target package >"$E2E_TMP/cpack.log" 2>&1 || fail "cpack failed: $(cat "$E2E_TMP/cpack.log")"
deb=$build/package/${package}_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb: $(ls "$build/package" 2>&1)"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' >"$E2E_TMP/packaged"
same_files "$E2E_TMP/packaged" "the package's files"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), not $version"
[ "$(field Maintainer)" = "Kestravon Developers <dev@kestravon.example>" ] || fail "maintainer $(field Maintainer)"
[ -n "$(field Section)" ] || fail "no section"
# Dependencies come from the programs' libraries.
depends=$(field Depends)
for lib in libc6 libqt6widgets6 libqt6gui6 libqt6dbus6 libqt6core6 libsqlite3-0 libssl3; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
dpkg-deb -I "$deb" conffiles | grep -qx "/etc/xdg/autostart/$package.desktop" \
  || fail "the autostart entry is not a configuration file of the package"
# A postrm that only tells the administrator that users' files stay is what
# lintian calls empty: that is its purpose here. Its scratch files go to the
# test's folder, which goes with the test.
TMPDIR=$E2E_TMP lintian --fail-on error,warning --suppress-tags maintainer-script-empty "$deb" >"$E2E_TMP/lintian.log" 2>&1 \
  || fail "lintian: $(cat "$E2E_TMP/lintian.log")"

section "install the package on this machine"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "installing the package needs root or sudo"
  sudo="sudo"
fi
# Installed, or removed with its configuration files kept.
package_on_machine() {
  case $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) in
    "" | not-installed) return 1 ;;
  esac
}
# A package someone installed is not this test's to replace and remove.
package_on_machine && fail "$package is installed on this machine already; remove it first (this test installs and removes its own)"
# "PID PROGRAM" for each running installed program of this test (whose
# command line names the test's folder: the job server the status server
# starts, in its own session).
own_programs() {
  local dir
  for dir in /proc/[0-9]*; do
    tr '\0' ' ' 2>/dev/null <"$dir/cmdline" | grep -qF "$E2E_TMP" || continue
    echo "${dir#/proc/} $(readlink "$dir/exe" 2>/dev/null)"
  done | grep ' /usr/bin/kestravon-' || true
}
# The machine is left without the package, its autostart entry (a
# configuration file, kept by a removal) included.
package_cleanup() {
  own_programs | while read -r pid _; do kill "$pid" 2>/dev/null || true; done
  if package_on_machine; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" >/dev/null 2>&1 || echo "could not remove $package" >&2
  fi
  e2e_cleanup
}
trap package_cleanup EXIT
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$E2E_TMP/install.log" 2>&1 \
  || fail "apt-get install failed: $(cat "$E2E_TMP/install.log")"
grep -q 'kestravon-ctl setup server' "$E2E_TMP/install.log" || fail "the installation did not say how to set up"
user_socket=/etc/systemd/user/sockets.target.wants/kestravon-jobd.socket
[ "$(readlink "$user_socket")" = /usr/lib/systemd/user/kestravon-jobd.socket ] \
  || fail "the installation did not turn the job server's user socket on ($user_socket)"
check_versions /usr/bin

section "the installed status server"
begin_e2e /usr/bin
# The test user's files at their usual places in a home folder of its own.
export HOME=$E2E_TMP/home
unset KESTRAVON_PROFILE XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME"
profile=$HOME/.config/kestravon/kestravon.ini
database=$HOME/.local/share/kestravon/jobd-Kestravon.db
start_tray
kestravon-ctl setup server >/dev/null || fail "kestravon-ctl setup server failed"
start_status_server
jobd_exe() { own_programs | awk '$2 ~ /kestravon-jobd/ {print $2}'; }
no_jobd() { [ -z "$(jobd_exe)" ]; }
[ "$(jobd_exe)" = /usr/bin/kestravon-jobd ] || fail "the job server is not the installed one: '$(jobd_exe)'"
[ -s "$profile" ] || fail "no profile at $profile"
[ -s "$database" ] || fail "no database at $database"
# The end of the session closes the status server in order, its job server too.
kill -TERM "$server"
wait_for 40 has_ended "$server" || fail "the status server did not close"
wait_for 20 no_jobd || fail "the job server did not stop with the status server"
sums=$(sha256sum "$profile" "$database")

section "remove the package"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "$package" >"$E2E_TMP/remove.log" 2>&1 \
  || fail "apt-get remove failed: $(cat "$E2E_TMP/remove.log")"
for p in "${programs[@]}"; do [ ! -e "/usr/bin/$p" ] || fail "/usr/bin/$p is still there"; done
[ -f "$profile" ] || fail "the removal deleted the user's profile"
[ -f "$database" ] || fail "the removal deleted the user's job server database"
[ "$(sha256sum "$profile" "$database")" = "$sums" ] || fail "the removal changed the user's profile or database"
[ -e "$user_socket" ] && fail "the job server's user socket is still turned on after the removal"
echo "PASS (in ${SECONDS} s)"
