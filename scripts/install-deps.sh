#!/bin/sh
# Installs every Debian package Palimar needs to build, test and benchmark; only what is
# missing is installed. Uses sudo when not run as root.
set -eu
packages="
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libpng-dev libsdl2-dev
  libgif-dev libstb-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool python3
  imagemagick netpbm gifsicle
  time valgrind
"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
