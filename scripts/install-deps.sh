#!/bin/sh
# Installs the Debian packages Palimar needs; only what is missing is installed. Uses sudo
# when not run as root.
#
#   scripts/install-deps.sh run    what building and running the program need
#   scripts/install-deps.sh test   that, and the tools of the tests, benchmarks, fuzzing and
#                                  packaging (the default)
set -eu
set_name=${1:-test}
run_packages="
  build-essential cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libsdl2-dev libedit-dev libchafa-dev nlohmann-json3-dev
"
test_packages="
  libgtest-dev
  libgif-dev libstb-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool python3
  imagemagick netpbm gifsicle
  time valgrind
  dpkg-dev file lintian bash-completion
  chromium
  xterm fonts-dejavu-core
"
case $set_name in
  run) packages=$run_packages ;;
  test) packages="$run_packages $test_packages" ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
