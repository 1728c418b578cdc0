#!/usr/bin/env bash
# Messages per second on a real line: the gateway against the simulated modem with its
# output in random pieces (its default), unpaced and with both directions paced at
# 9600 and 115200 bit/s. For each it prints the time from start to the first message
# sent and the sending rate, next to the bounds of the same exchange:
#   line     the rate if only carrying the exchange over the line took time (the
#            modem's direction: its answers and the echo of what the client sent)
#   hold-off the rate the line and the application's own hold-off allow: each command
#            of the exchange carried over the line, then 200 ms after its answer (the
#            pause after a message, 200 ms here, runs alongside)
# Start-up goes through the escape sequence and every peripheral's queries, each one
# answer plus the hold-off; its bound is printed the same way.
#
#   bench/line_rate.sh [build folder] [messages]   (default build-run, 50)
#
# A release build (as scripts/run makes it) is measured; the targets are brought up to
# date first. ZEL_SIM_SEED replays the pieces of a run.
#
# Figures on the 8-core test machine (shared, loaded), 50 messages:
#                 start to first send      sending      line bound   hold-off bound
#   unpaced       14.1 s (bound 8.4 s)     4.18 msg/s       -        4.90 (85 %)
#   115200 bit/s  14.0 s (bound 8.5 s)     4.44 msg/s   124.9        4.72 (94 %)
#   9600 bit/s    15.4 s (bound 9.9 s)     3.04 msg/s    10.4        3.33 (91 %)
# Before the line was mended, at 9600 bit/s the gateway needed minutes to start and
# then sent about one message a minute and a half (lost result codes waited out).
# Start-up is 42 queries, each answer followed by the hold-off, after an escape
# sequence of about 5 s (its guard time, the 1.5 s after "+++" and the answer time);
# the 20 ms tick adds up to one tick to each command.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build-run}"
count="${2:-50}"
pause=200  # ToutAfterMsg: the pause after a message, as the end-to-end tests set it

. "$here/bench/common.sh"
bench_release_build "$build" line_rate.sh

dir=$(mktemp -d)
bench_cleanup() { rm -rf "$dir"; }
cp "$build/smsgateway" "$dir/"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

run() {
  local baud=$1 speed=$1 pace=()
  if [ "$baud" = 0 ]; then speed=115200; else pace=(--baud "$baud"); fi
  local d="$dir/$baud"
  mkdir -p "$d"
  ln -f "$dir/smsgateway" "$d/smsgateway"
  cat >"$d/configuration.xml" <<EOF
<?xml version="1.0"?>
<Configuration>
  <Config>
    <modem_port>$d/modem</modem_port>
    <modem_port_speed>$speed</modem_port_speed>
    <ToutAfterMsg>$pause</ToutAfterMsg>
    <dontRequireConfirm>1</dontRequireConfirm>
  </Config>
</Configuration>
EOF
  : >"$d/send.xml"
  for i in $(seq 1 "$count"); do
    printf 'PHONE="+420600%06d" TEXT="bench message %d"\r\n' "$i" "$i" >>"$d/send.xml"
  done
  mkfifo "$d/control"
  bench_start "$d/sim.out" "$build/tests/sim/gsm-sim" --link "$d/modem" --control "$d/control" "${pace[@]}" \
    --transcript "$d/transcript"
  local sim_pid=$bench_pid
  local t_sim
  t_sim=$(now_ms)
  for _ in $(seq 1 100); do [ -e "$d/modem" ] && break; sleep 0.05; done
  local t_gw
  t_gw=$(now_ms)
  ZEL_REGISTRY_FILE="$d/registry" bench_start "$d/gateway.out" --cd "$d" ./smsgateway
  local gw_pid=$bench_pid
  local deadline=$(( $(now_ms) + 600000 ))
  while [ "$(grep -c '^sent ' "$d/sim.out" || true)" -lt "$count" ] && [ "$(now_ms)" -lt "$deadline" ]; do
    sleep 0.2
  done
  bench_stop "$gw_pid"
  bench_stop "$sim_pid" 10  # stopping, the simulator writes its transcript
  # The transcript's clock starts with the simulator; the gateway started this much later.
  awk -v start=$(( t_gw - t_sim )) -v baud="$baud" -v count="$count" -v pause="$pause" \
      -v seed="$(sed -n 's/.*seed \([0-9]*\).*/\1/p' "$d/sim.out")" '
    function bytes(s) { gsub(/<[0-9A-F][0-9A-F]>|<CR>|<LF>/, "x", s); return length(s) }
    # The transcript holds the pieces as they went; each direction is joined again
    # before anything is looked for in it.
    {
      t = $1; dir = $2; text = substr($0, index($0, " " $2 " ") + 3)
      n = bytes(text)
      if (dir == "<") {
        mb = mb text
        while ((i = index(substr(mb, mpos + 1), "+CMGS: ")) > 0) { mpos += i + 6; at[++sent] = t; if (sent == 1) startBytes = rxTotal + n }
      } else {
        cb = cb text
        while ((i = index(substr(cb, cpos + 1), "<CR>")) > 0) {
          line = substr(cb, cpos + 1, i - 1); cpos += i + 3
          if (line ~ /AT/) { cmds++; if (sent == 0) startCmds++; else if (sent < count) midCmds++ }
        }
      }
      total += n
      if (dir == "<") rxTotal += n
      if (sent >= 1 && sent < count) { midBytes += n; if (dir == "<") midRx += n }
    }
    END {
      label = baud == 0 ? "unpaced" : baud " bit/s"
      printf "%-12s seed %s\n", label, seed
      if (sent < 1) { print "  nothing was sent"; exit }
      cps = baud == 0 ? 0 : baud / 10
      printf "  start to first send  %6.2f s", (at[1] - start) / 1000
      sb = startCmds * 0.2 + (cps ? startBytes / cps : 0)
      printf "   (bound %.2f s: %d commands with the hold-off%s)\n", sb, startCmds, cps ? " and the line" : ""
      if (sent < 2) exit
      span = (at[sent] - at[1]) / 1000
      rate = (sent - 1) / span
      per = midCmds / (sent - 1)
      # What the modem sends carries the whole exchange one after another (the echo
      # of what the client sends runs alongside it): those bytes bound the time.
      lineT = cps ? midRx / cps / (sent - 1) : 0
      # The pause after a message runs alongside the hold-off after its answer.
      holdT = lineT + per * 0.2
      printf "  sending              %6.2f msg/s over %d messages, %.1f commands a message, %d bytes from the modem\n", \
        rate, sent, per, midRx / (sent - 1)
      if (cps) printf "  line bound           %6.2f msg/s\n", 1 / lineT
      printf "  hold-off bound       %6.2f msg/s  (achieved %.0f %%)\n", 1 / holdT, 100 * rate * holdT
    }' "$d/transcript"
}

for b in 0 115200 9600; do run "$b"; done
