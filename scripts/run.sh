#!/bin/sh
# Installs what building and running need (when missing), builds Palimar and starts it.
# Extra arguments go to palimar.
#
# When neither TEMP nor TMP names a folder, the log goes to a folder of the user's own,
# ${XDG_STATE_HOME:-$HOME/.local/state}/palimar (mode 0700), rather than to no log at all
# or to a shared temporary folder where another user could plant the log's name.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALIMAR_TESTS=OFF -DPALIMAR_BENCH=OFF >/dev/null
cmake --build build --target palimar
if [ -z "${TEMP:-}" ] && [ -z "${TMP:-}" ] && [ -n "${HOME:-}" ]; then
  state=${XDG_STATE_HOME:-$HOME/.local/state}
  log_dir=$state/palimar
  mkdir -p "$state"
  [ -e "$log_dir" ] || [ -L "$log_dir" ] || mkdir -m 0700 "$log_dir"
  # Only a real folder of this user's, closed to everyone else.
  if [ -d "$log_dir" ] && [ ! -L "$log_dir" ] && [ -O "$log_dir" ] && chmod 0700 "$log_dir"; then
    TEMP=$log_dir
    export TEMP
  else
    echo "run.sh: $log_dir is not a folder of your own; the log stays off (set TEMP to keep it)" >&2
  fi
fi
exec build/palimar "$@"
