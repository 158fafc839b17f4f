#!/bin/sh
# Installs what is missing (what building needs and the test tools), builds Palimar with
# its tests and runs every test.
# PALIMAR_BUILD_DIR and PALIMAR_CMAKE_ARGS choose another build (the sanitizer one, say).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
dir=${PALIMAR_BUILD_DIR:-build}
# The benchmark too, even where run.sh configured this build without it.
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja -DPALIMAR_TESTS=ON -DPALIMAR_BENCH=ON ${PALIMAR_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
