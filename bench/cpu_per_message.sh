#!/usr/bin/env bash
# CPU time per message sent: the gateway and smsd (smstools, which scripts/deps
# installs) side by side, each against its own simulated modem started the same way
# (115200 bit/s, not paced, answers in random pieces), the runs interleaved. Each
# program is started, left to settle (its start-up is not counted), then handed the
# messages at once: the gateway as lines of its send file, smsd as files moved into its
# outgoing spool. CPU time is counted from then until the simulator has sent the last
# one, over every thread of the program and of the processes it forked (smsd runs one
# per modem), and printed per message with the sending rate.
#
#   bench/cpu_per_message.sh [build folder] [messages] [runs] [gateway]
#                            (default build-run, 200, 3)
#
# The gateway runs as a user runs it (a release build without sanitizers; the targets
# are brought up to date first) with a pause of 200 ms after a message (ToutAfterMsg)
# and without delivery reports. smsd runs twice on the same simulator, looking at its
# spool every second both times: at its defaults otherwise ("smsd"), and at its fastest
# settings ("smsd-fast": no network check before a send, no look for unexpected input
# before a command, outgoing files trusted as complete and taken in the order they are
# on disk), which sends about twice as fast. A gateway program given as the fourth
# argument is measured instead of the build's (an earlier build kept aside, say). Not
# run by scripts/test.
#
# Figures on the 8-core test machine (shared with other builds and tests, so the CPU
# times move by a quarter from run to run), 200 messages, 2 runs each, optimised build:
#                gateway               smsd                  smsd-fast
#   run 1        3.45 ms (3.97/s)      7.09 ms (1.88/s)      3.14 ms (3.71/s)
#   run 2        3.32 ms (4.00/s)      7.54 ms (1.93/s)      2.99 ms (3.54/s)
#   mean         3.39 ms (3.98/s)      7.32 ms (1.90/s)      3.06 ms (3.62/s)
# The gateway takes 0.46x the CPU per message of smsd at its defaults and 1.11x that of
# smsd at its fastest. All wait on the modem between commands; at its defaults smsd
# sends half as fast, and its time-driven work over the longer run counts against its
# messages.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build-run}"
count="${2:-200}"
runs="${3:-3}"
gateway="${4:-$build/smsgateway}"
settle=20  # seconds: the gateway's start-up (the modem found, SIM, network, stores) is about 15

smsd=$(command -v smsd || true)
[ -n "$smsd" ] || smsd=/usr/sbin/smsd
if [ ! -x "$smsd" ]; then
  echo "cpu_per_message.sh: smsd is not installed (scripts/deps installs smstools)" >&2
  exit 2
fi
. "$here/bench/common.sh"
bench_release_build "$build" cpu_per_message.sh

dir=$(mktemp -d)
bench_cleanup() { rm -rf "$dir"; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
sent() { grep -c '^sent ' "$1/sim.out" || true; }

# Starts the simulator for run folder $1; its PID in sim_pid.
start_sim() {
  bench_start "$1/sim.out" "$build/tests/sim/gsm-sim" --link "$1/modem" --me 255 --sm 255
  sim_pid=$bench_pid
  for _ in $(seq 1 100); do [ -e "$1/modem" ] && break; sleep 0.05; done
}

# Waits until the simulator of run folder $1 has sent every message, then prints
# "<CPU ns of PID $2 since $3> <ms since $4>", or fails after ten minutes.
measure() {
  local d=$1 pid=$2 cpu0=$3 t0=$4
  local deadline=$(( t0 + 600000 ))
  while [ "$(sent "$d")" -lt "$count" ]; do
    if [ "$(now_ms)" -gt "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "cpu_per_message.sh: only $(sent "$d") of $count sent in $d" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$(( $(bench_cpu_ns "$pid") - cpu0 )) $(( $(now_ms) - t0 ))"
}

run_gateway() {
  local d="$dir/gateway$1"
  mkdir -p "$d"
  ln "$gateway" "$d/smsgateway" 2>/dev/null || cp "$gateway" "$d/smsgateway"
  start_sim "$d"
  cat >"$d/configuration.xml" <<XML
<?xml version="1.0"?>
<Configuration>
  <Config>
    <modem_port>$d/modem</modem_port>
    <modem_port_speed>115200</modem_port_speed>
    <ToutAfterMsg>200</ToutAfterMsg>
    <dontRequireConfirm>1</dontRequireConfirm>
  </Config>
</Configuration>
XML
  : >"$d/send.xml"
  local i lines=""
  for i in $(seq 1 "$count"); do lines+=$(printf 'PHONE="+420600%06d" TEXT="bench message %d"\r\n' "$i" "$i"); lines+=$'\n'; done
  ZEL_REGISTRY_FILE="$d/registry" bench_start "$d/gateway.out" --cd "$d" ./smsgateway
  local pid=$bench_pid
  sleep "$settle"
  local cpu0 t0
  cpu0=$(bench_cpu_ns "$pid")
  t0=$(now_ms)
  printf '%s' "$lines" >>"$d/send.xml"
  result_gateway=$(measure "$d" "$pid" "$cpu0" "$t0")
  bench_stop "$pid"
  bench_stop "$sim_pid"
}

# run_smsd RUN [fast]: smsd at its defaults, or at its fastest settings.
run_smsd() {
  local d="$dir/smsd$1${2:+-$2}" s fast="" fast_modem=""
  mkdir -p "$d/draft"
  for s in outgoing checked incoming failed sent; do mkdir -p "$d/$s"; done
  start_sim "$d"
  if [ -n "${2:-}" ]; then
    fast="trust_outgoing = yes
spool_directory_order = yes"
    fast_modem="check_network = 0
detect_unexpected_input = no"
  fi
  cat >"$d/smsd.conf" <<CONF
devices = GSM1
outgoing = $d/outgoing
checked = $d/checked
incoming = $d/incoming
failed = $d/failed
sent = $d/sent
logfile = $d/smsd.log
loglevel = 5
infofile = $d/smsd.working
pidfile = $d/smsd.pid
delaytime = 1
delaytime_mainprocess = 1
receive_before_send = no
$fast

[GSM1]
device = $d/modem
incoming = yes
baudrate = 115200
$fast_modem
CONF
  local i
  for i in $(seq 1 "$count"); do printf 'To: 420600%06d\n\nbench message %d\n' "$i" "$i" >"$d/draft/m$i"; done
  bench_start "$d/smsd.out" "$smsd" -t "-c$d/smsd.conf"
  local pid=$bench_pid
  sleep "$settle"
  local cpu0 t0
  cpu0=$(bench_cpu_ns "$pid")
  t0=$(now_ms)
  mv "$d"/draft/m* "$d/outgoing/"  # one directory: each file appears whole
  local result
  result=$(measure "$d" "$pid" "$cpu0" "$t0")
  if [ -n "${2:-}" ]; then result_fast=$result; else result_smsd=$result; fi
  bench_stop "$pid"
  bench_stop "$sim_pid"
}

report() {  # name, "cpu_ns ms"
  awk -v name="$1" -v r="$2" -v n="$count" 'BEGIN {
    split(r, f, " ")
    printf "  %-10s %6.2f ms CPU per message  %6.2f msg/s  (%.0f ms of CPU over %.1f s)\n", name, f[1] / 1e6 / n, n * 1000 / f[2], f[1] / 1e6, f[2] / 1000
  }'
}

echo "CPU per message, $count messages, simulated modem at 115200 bit/s unpaced, $runs runs interleaved"
all_g="" all_s="" all_f=""
for r in $(seq 1 "$runs"); do
  run_gateway "$r"
  run_smsd "$r"
  run_smsd "$r" fast
  echo "run $r"
  report gateway "$result_gateway"
  report smsd "$result_smsd"
  report smsd-fast "$result_fast"
  all_g+="$result_gateway "
  all_s+="$result_smsd "
  all_f+="$result_fast "
done
awk -v g="$all_g" -v s="$all_s" -v f="$all_f" -v n="$count" 'BEGIN {
  k = split(g, a, " "); split(s, b, " "); split(f, c, " ")
  for (i = 1; i <= k; i += 2) { gc += a[i]; gt += a[i + 1]; sc += b[i]; st += b[i + 1]; fc += c[i]; ft += c[i + 1] }
  m = k / 2
  printf "mean\n  gateway    %6.2f ms CPU per message  %6.2f msg/s\n", gc / m / 1e6 / n, n * 1000 * m / gt
  printf "  smsd       %6.2f ms CPU per message  %6.2f msg/s\n", sc / m / 1e6 / n, n * 1000 * m / st
  printf "  smsd-fast  %6.2f ms CPU per message  %6.2f msg/s\n", fc / m / 1e6 / n, n * 1000 * m / ft
  printf "gateway CPU per message against smsd at its defaults %.2fx, at its fastest %.2fx\n", gc / sc, gc / fc
}'
