#!/bin/sh
# Builds the libFuzzer target with clang (address + undefined-behaviour sanitizers) and runs
# it for SECONDS (default 60) on a corpus seeded from the builder's seeds (written to
# build-fuzz/seeds), samples/, tests/fuzz_regressions/ and ../shared/corpus/pygif (read in
# place). New inputs go to build-fuzz/corpus; findings to build-fuzz/findings. Exits
# non-zero on a finding. FUZZ_WORKERS (default 1) runs that many fuzzing processes.
#
#   scripts/fuzz.sh 1800        # half an hour
#   FUZZ_WORKERS=3 scripts/fuzz.sh 600
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}
scripts/install-deps.sh test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPALIMAR_FUZZ=ON -DPALIMAR_SANITIZE=ON -DPALIMAR_SDL=OFF -DPALIMAR_TESTS=OFF \
  -DPALIMAR_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_palimar fuzz_seeds
mkdir -p build-fuzz/corpus build-fuzz/findings build-fuzz/seeds
build-fuzz/fuzz/fuzz_seeds build-fuzz/seeds
seeds="build-fuzz/seeds"
[ -d samples ] && seeds="$seeds samples"
[ -d tests/fuzz_regressions ] && seeds="$seeds tests/fuzz_regressions"
[ -d ../shared/corpus/pygif ] && seeds="$seeds ../shared/corpus/pygif"
# Each worker fuzzes on its own, sharing build-fuzz/corpus; a worker's output goes to
# build-fuzz/worker-N.log (the only one, FUZZ_WORKERS=1, to the terminal).
run_worker() {
  # shellcheck disable=SC2086
  build-fuzz/fuzz/fuzz_palimar -max_total_time="$seconds" -max_len=65536 -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ \
    build-fuzz/corpus $seeds
}
if [ "$workers" -le 1 ]; then
  run_worker
  exit
fi
pids=""
i=1
while [ "$i" -le "$workers" ]; do
  run_worker >"build-fuzz/worker-$i.log" 2>&1 &
  pids="$pids $!"
  i=$((i + 1))
done
status=0
for pid in $pids; do
  wait "$pid" || status=1
done
grep -h "^stat::" build-fuzz/worker-*.log
[ "$status" -eq 0 ] || echo "fuzz.sh: a worker stopped on a finding; see build-fuzz/findings and build-fuzz/worker-*.log" >&2
exit "$status"
