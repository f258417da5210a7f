#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when
# any is missing. Needs root (or sudo) only when something must be installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build mold pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6
  libsimpleini-dev libsqlite3-dev libssl-dev openssl sqlite3 libgtest-dev libgmock-dev libbenchmark-dev
  libxcb1-dev fonts-liberation xvfb xauth trayer openbox tint2 xfce4-panel xdotool x11-utils xdg-utils imagemagick
  sway waybar xwayland dunst grim
  dpkg-dev file lintian desktop-file-utils
  libcups2-dev cups-ipp-utils cups-daemon cups-client avahi-daemon dbus util-linux iproute2
  python3-dbus python3-gi at-spi2-core python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: missing packages and no root or sudo to install them: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Daemons among the packages (avahi-daemon, dbus) are for the tests, which
# start private ones; a policy that refuses service starts keeps the install
# from starting the machine's own.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  own_policy=1
fi
remove_policy() { [ -z "$own_policy" ] || $sudo rm -f "$policy"; }
trap remove_policy EXIT
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
