# What the bench scripts share; sourced by them after setting `here` (the source tree).
#
#   bench_release_build BUILD NAME    configures BUILD as a release build without
#                                     sanitizers when it is missing, refuses another kind
#                                     (NAME is the script, for the message), and brings the
#                                     gateway and the simulated modem up to date, so the
#                                     figures are the current code's as a user runs it;
#                                     the build type in bench_build_type
#
# The programs a bench script starts, and nothing else, end with it:
#
#   bench_start OUT [--cd DIR] PROGRAM ARGS...   starts PROGRAM in the background (its
#                                                output to OUT), its own PID in bench_pid
#   bench_cpu_ns PID                             CPU time so far of the program and of
#                                                every process of its group, in ns
#   bench_stop PID [SECONDS]                     SIGTERM, then SIGKILL after SECONDS (5);
#                                                then whatever it forked and left behind
#   bench_load                                   busy loops on every core but one, in
#                                                bench_load_count, until the script ends
#
# Each program leads a process group of its own (setsid) and runs under `setpriv
# --pdeathsig KILL`, so it is killed even when the script itself is killed outright;
# the script's exit, Ctrl-C (SIGINT), SIGTERM and SIGHUP stop every program it started
# and the processes they forked. A program is started by exec, never inside a subshell
# that waits for it, so the PID recorded is the program's own.

bench_release_build() {
  local build=$1 name=$2 cache="$1/CMakeCache.txt"
  if [ ! -f "$cache" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=OFF -DBUILD_TESTING=ON >/dev/null
  fi
  bench_build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache" | head -1)
  case "$(sed -n 's/^ZEL_SANITIZE:[A-Z]*=//p' "$cache" | head -1)" in
    ON|On|on|TRUE|True|true|1|YES|Yes|yes)
      echo "$name: $build is built with sanitizers; give a release build folder" >&2
      exit 2 ;;
  esac
  case "$bench_build_type" in
    Release|RelWithDebInfo|MinSizeRel) ;;
    *) echo "$name: $build is a '${bench_build_type:-default}' build; give a release build folder" >&2
       exit 2 ;;
  esac
  cmake --build "$build" -j "$(nproc)" --target smsgateway gsm-sim >/dev/null
}

bench_pids=()

bench_start() {
  local out=$1 dir=.
  shift
  if [ "$1" = --cd ]; then
    dir=$2
    shift 2
  fi
  (cd "$dir" && exec setsid setpriv --pdeathsig KILL -- "$@" </dev/null >"$out" 2>&1) &
  bench_pid=$!
  bench_pids+=("$bench_pid")
}

bench_stop() {
  local pid=$1 grace=${2:-5} i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < grace * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill -KILL -- "-$pid" 2>/dev/null || true
}

bench_cpu_ns() {
  local pid task ns=0 t
  for pid in $(pgrep -g "$1" 2>/dev/null || true); do
    # The scheduler's run time of each thread in ns, not the 10 ms ticks of stat.
    for task in /proc/"$pid"/task/*/schedstat; do
      read -r t _ <"$task" 2>/dev/null || continue
      ns=$((ns + t))
    done
  done
  echo "$ns"
}

bench_load() {
  local i
  bench_load_count=$(($(nproc) - 1))
  for ((i = 0; i < bench_load_count; i++)); do bench_start /dev/null bash -c 'while :; do :; done'; done
}

bench_stop_all() {
  local pid
  for pid in "${bench_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then bench_stop "$pid" 3; else kill -KILL -- "-$pid" 2>/dev/null || true; fi
  done
  bench_pids=()
}

# The script's own clean-up (a function named bench_cleanup, if it defines one) runs
# after its programs are stopped.
bench_exit() {
  local rc=$?
  trap - EXIT INT TERM HUP
  bench_stop_all
  if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
  exit "$rc"
}
trap bench_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
