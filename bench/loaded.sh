#!/usr/bin/env bash
# Runs a command on a loaded machine: busy loops on every core but one for as long as
# the command runs (a race that needs a preempted process shows then, as on a machine
# that is doing something else), ended with it. Exits with the command's status.
#
#   bench/loaded.sh COMMAND [ARGS...]     e.g. bench/loaded.sh bench/soak_files.py --minutes 2
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
[ $# -gt 0 ] || { echo "usage: bench/loaded.sh COMMAND [ARGS...]" >&2; exit 2; }
bench_load
echo "busy loops: $bench_load_count of $(nproc) cores"
"$@"
