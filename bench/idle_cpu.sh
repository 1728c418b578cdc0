#!/usr/bin/env bash
# The gateway idling with the modem connected: starts the simulated modem and the
# gateway in a temporary folder, lets the start-up settle, then measures the CPU time
# the gateway uses over a quiet period and prints it as a share of one core.
# The aim is under 1 %.
#
#   bench/idle_cpu.sh [build folder] [seconds] [gateway]   (default build-run, 30 s)
#
# A gateway program given as the third argument is measured instead of the build's
# (an earlier build kept aside, say); the simulated modem is always the build's.
#
# It measures the program as a user runs it: a release build without sanitizers, the
# way scripts/run builds it (RelWithDebInfo). A missing folder is configured so; a
# folder configured with sanitizers or without optimisation is refused. The targets
# are brought up to date first, so the figure is always the current code's.
# CPU time is the sum over the gateway's threads of the scheduler's run time in ns
# (/proc/<pid>/task/*/schedstat), not the 10 ms ticks of /proc/<pid>/stat.
#
# What an idle second costs: every tick wakes the program and each wake-up finds the
# caches cold (about 70 ns a cache line), so the cost follows how many wake-ups there
# are and how much code and data each touches more than the instructions it runs.
# Figures on the 8-core test machine (a shared virtual machine), builds measured side
# by side; they move by a third with the machine's load:
#   a bare 20 ms poll() loop in a ten-line program               0.33-0.47 %
#   the gateway's loop alone (the tick handler returning at once):
#     poll loop 0.45-0.47 %, Qt's loop 0.78-0.94 %
#   the whole idle gateway, connected, Qt's loop, this script (20 s):
#     ticking every 20 ms throughout (887cbb6):                    1.15-1.75 %
#     a quiet line ticks every 100 ms (the link supervisor's pacing): 0.45 %
# The tick's own work went from about 37 000 to 15 800 instructions (callgrind); what
# brought the figure under 1 % is waking ten times a second instead of fifty while
# nothing goes over the line (received data still runs a tick at once).
# 120 s, three runs each, interleaved, on a machine busy with other builds: terminal laid
# out while hidden 0.33, 0.61, 0.78 %; hidden terminal left alone 0.28, 0.77, 0.81 % (an
# idle line carries next to no traffic, so the terminal was never the idle cost).
# What is left is the wake-ups themselves: in 10 s idle the loop polls about 150 times,
# and the kernel's switching in and out is the largest part of a profile, no function of
# the program above 3 %. Waking only at the next deadline would need every deadline, and
# the modem's peripherals keep theirs inside their polls (answer time-outs, hold-offs,
# the repeat periods of the network, SIM and store queries, guard times), which the tree
# cannot learn without each peripheral reporting when it is next due.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build-run}"
seconds="${2:-30}"
gateway="${3:-$build/smsgateway}"

. "$here/bench/common.sh"
bench_release_build "$build" idle_cpu.sh
build_type=$bench_build_type

loop="the platform layer's poll loop"
if ldd "$gateway" 2>/dev/null | grep -q 'libQt6Core'; then loop="Qt's event loop"; fi

dir=$(mktemp -d)
bench_cleanup() { rm -rf "$dir"; }

bench_start "$dir/sim.log" "$build/tests/sim/gsm-sim" --link "$dir/modem" --control "$dir/control"
for _ in $(seq 100); do [ -e "$dir/modem" ] && break; sleep 0.05; done
umask 077
printf '<?xml version="1.0"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>%s</modem_port>\r\n    <modem_port_speed>115200</modem_port_speed>\r\n  </Config>\r\n</Configuration>\r\n' "$dir/modem" >"$dir/configuration.xml"
ln "$gateway" "$dir/smsgateway" 2>/dev/null || cp "$gateway" "$dir/smsgateway"
ZEL_REGISTRY_FILE="$dir/registry" bench_start "$dir/gateway.log" "$dir/smsgateway"
gw_pid=$bench_pid

sleep 15  # start-up: the modem found, the SIM and the network asked, the stores read
cpu_ns() { bench_cpu_ns "$gw_pid"; }
before=$(cpu_ns)
sleep "$seconds"
after=$(cpu_ns)
kill -0 "$gw_pid" 2>/dev/null || { echo "idle_cpu.sh: the gateway ended during the measurement" >&2; exit 1; }
awk -v b="$before" -v a="$after" -v s="$seconds" -v bt="$build_type" -v loop="$loop" 'BEGIN {
  printf "gateway idle CPU: %.2f %% of one core over %d s (%.1f ms of CPU)\n", 100 * (a - b) / (s * 1e9), s, (a - b) / 1e6
  printf "  measured on a release build (%s, no sanitizers), as a user runs it; %s; aim: under 1 %%\n", bt, loop
}'
