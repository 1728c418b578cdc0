#!/usr/bin/env bash
# The gateway idling with the modem connected: starts the simulated modem and the
# gateway in a temporary folder, lets the start-up settle, then measures the CPU time
# the gateway uses over a quiet period and prints it as a share of one core.
# The aim is under 1 %.
#
#   bench/idle_cpu.sh [build folder] [seconds]   (default build-run, 30 s)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build-run}"
seconds="${2:-30}"
if [ ! -x "$build/smsgateway" ] || [ ! -x "$build/tests/sim/gsm-sim" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target smsgateway gsm-sim >/dev/null
fi

dir=$(mktemp -d)
sim_pid=""
gw_pid=""
cleanup() {
  [ -n "$gw_pid" ] && kill -TERM "$gw_pid" 2>/dev/null && wait "$gw_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$build/tests/sim/gsm-sim" --link "$dir/modem" --control "$dir/control" </dev/null >"$dir/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$dir/modem" ] && break; sleep 0.05; done
umask 077
printf '<?xml version="1.0"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>%s</modem_port>\r\n    <modem_port_speed>115200</modem_port_speed>\r\n  </Config>\r\n</Configuration>\r\n' "$dir/modem" >"$dir/configuration.xml"
ln "$build/smsgateway" "$dir/smsgateway" 2>/dev/null || cp "$build/smsgateway" "$dir/smsgateway"
ZEL_REGISTRY_FILE="$dir/registry" "$dir/smsgateway" >"$dir/gateway.log" 2>&1 &
gw_pid=$!

sleep 15  # start-up: the modem found, the SIM and the network asked, the stores read
cpu() { awk '{print $14 + $15}' "/proc/$gw_pid/stat"; }
before=$(cpu)
sleep "$seconds"
after=$(cpu)
tck=$(getconf CLK_TCK)
awk -v d="$((after - before))" -v t="$tck" -v s="$seconds" \
  'BEGIN { printf "gateway idle CPU: %.2f %% of one core over %d s (%d ticks)\n", 100 * d / (t * s), s, d }'
