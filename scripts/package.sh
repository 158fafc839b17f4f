#!/bin/sh
# Builds the Debian package build-deb/palimar_VERSION_ARCH.deb (cpack -G DEB) from a Release
# build without the tests, compiled with Debian's hardening flags, and checks it with
# lintian, which must report no error. Prints the package's path last.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
dir=build-deb
rm -rf "$dir"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake has no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with the compiler's.
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPALIMAR_TESTS=OFF -DPALIMAR_BENCH=OFF -DPALIMAR_FUZZ=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" >&2
if ! log=$(cd "$dir" && cpack -G DEB 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
deb=$(ls "$dir"/palimar_*.deb)
lintian --fail-on error --info "$deb" >&2
echo "$deb"
