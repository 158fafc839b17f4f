#!/bin/sh
# Installs what is missing, builds Palimar and starts it. Extra arguments go to palimar.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALIMAR_TESTS=OFF >/dev/null
cmake --build build --target palimar
exec build/palimar "$@"
