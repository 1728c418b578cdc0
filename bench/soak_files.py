#!/usr/bin/env python3
"""Soak of the send and received files: the gateway program against the simulated modem
for minutes, stopped at random moments (SIGKILL or SIGTERM) and started again, while

  * three producers append N messages to the send file: one opens the file for every
    line (O_APPEND one-shots), one keeps it open the whole run (as `exec 3>>send.xml`),
    one writes each line in two pieces some hundred milliseconds apart; the messages go
    to a few numbers only, so message references wrap and are reused per number;
  * the simulated modem delivers a status report 1-3 s after most sends (whether the
    gateway runs then or not), and never for the others;
  * M incoming messages arrive at the simulated modem, a third of them in two or three
    parts, the parts of several senders interleaved;
  * a follower reads the received file as `tail -F` does (it is `tail -F`);
  * for a while the gateway's disk is full (a small tmpfs, when the machine lets us mount
    one), and now and then the modem falls silent for a few seconds, often in the middle
    of a message being sent.

The stops fall at random moments a few seconds after each restart has sent or written
something. Feeding takes 70 % of --minutes; then the gateway gets until one and a half times
--minutes (a minute more when the stops took that long) to finish what is pending,
and the run ends as soon as it has. At the end it prints what went wrong:

  sent: lost        a message appended to the send file that left it (or went DONE)
                    without the modem ever getting it
        twice       sent more than once; "at a kill" when its line was WORKING at a
                    SIGKILL (sent, the file not yet rewritten), which a restart sends again;
                    "at a SIGTERM" likewise at a SIGTERM, which must not happen
  reports: left SENT  a line still SENT although the modem delivered its report; "early"
                    when the report reached the gateway more than 1 s before the gateway
                    stopped (it must then have been applied): a report the modem delivers
                    while a gateway has the port open (from 1 s after its start) reaches it
                    then; one delivered while none listens is lost on the line, as on a
                    real port, and counted apart, as is one due while the modem is silent
                    (it writes nothing then)
        false DONE  a line DONE although no report was delivered for its last send: none
                    at all, or only before that send (another message's report with the
                    same reference finished it, or the report of an earlier send of the
                    same message, kept across a kill)
        kept, reference taken since  reports left waiting in "send.xml.reports" whose
                    reference a later send to their number took (the send must drop them)
  received: lost    an incoming message never written to the received file
        twice       written more than once; "at a kill" when it was on disk at a kill
                    (written, perhaps not yet deleted from the modem), likewise "at a
                    SIGTERM"
  follower          messages in the file the follower never saw whole, and the lines it
                    saw that are no whole line (fragments)
  torn              a line of either file, or a sent text, that is not one whole message
  unfinished        a send line neither DONE nor SENT without a report heard, or heard only
                    less than 1 s before a stop ("late", counted with the reports; those not sent at
                    all are counted apart: the gateway ran out of time), a PARTIAL line
                    left over (apart from a part of a message written whole and on disk at
                    a kill, whose deletion the kill prevented: that part is listed again
                    and written again, counted as "parts written again at a kill")

Aim: 0 lost, 0 torn, 0 unfinished, 0 false DONE, 0 left SENT early, 0 kept with a
reference taken since, follower 0 and 0; doubles only at a kill.

    bench/soak_files.py [--build DIR] [--minutes 10] [--sent 1000] [--received 300]
                        [--stops 30] [--sigterm 0.5] [--numbers 4] [--no-report 0.1]
                        [--disk-full 20] [--silences 3]

A release build without sanitizers is used (the build folder is configured so when
missing). Everything it starts is stopped when it ends or is interrupted.
"""
import argparse
import collections
import errno
import heapq
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The programs the soak starts are killed when it goes, even when it is killed outright
# (the parent is the soak's main thread, which starts them all); setpriv execs the
# program, so the PID the soak holds is the program's own.
DIE_WITH_SOAK = ["setpriv", "--pdeathsig", "KILL", "--"]


def build(folder):
    if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", HERE, "-B", folder, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DZEL_SANITIZE=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j4", "--target", "smsgateway", "gsm-sim"], check=True,
                   stdout=subprocess.DEVNULL)


# ---- incoming messages as SMS-DELIVER TPDUs (UCS2, so no septet packing is needed) ----

def semi_octets(digits):
    if len(digits) % 2:
        digits += "F"
    return "".join(digits[i + 1] + digits[i] for i in range(0, len(digits), 2))


def deliver_tpdus(sender, text, ref):
    """The TPDUs (hex) of one message: one when it fits 70 UCS2 characters, else parts of 67."""
    number = sender.lstrip("+")
    oa = "%02X91%s" % (len(number), semi_octets(number))
    scts = "62212110000040"  # 2026-12-12 01:00:00 +01:00
    chunks = [text] if len(text) <= 70 else [text[i:i + 67] for i in range(0, len(text), 67)]
    out = []
    for seq, chunk in enumerate(chunks, 1):
        ud = chunk.encode("utf-16-be").hex().upper()
        first = 0x04
        udh = ""
        if len(chunks) > 1:
            first |= 0x40
            udh = "050003%02X%02X%02X" % (ref, len(chunks), seq)
        udl = len(udh) // 2 + len(ud) // 2
        out.append("%02X%s0008%s%02X%s%s" % (first, oa, scts, udl, udh, ud))
    return out


# ---- the run ----

PORT_OPEN_S = 1.0  # a (re)started gateway has its port open by then


class Soak:
    def __init__(self, args):
        self.args = args
        self.side = tempfile.mkdtemp(prefix="soak-")  # the modem, the control, outputs
        self.dir = os.path.join(self.side, "gateway")  # the gateway's folder (a tmpfs if we can)
        os.mkdir(self.dir)
        self.tmpfs = False
        self.send = os.path.join(self.dir, "send.xml")
        self.recv = os.path.join(self.dir, "received.xml")
        self.gw = None
        self.sim = None
        self.tail = None
        self.lock = threading.Lock()  # producers write whole lines one at a time
        self.ctl_lock = threading.Lock()
        self.stop = threading.Event()
        self.appended = set()
        self.injected = {}
        self.parts = {}  # the number of parts of every incoming message
        self.senders = {}  # the messages of every sender
        self.commands = []  # the kind of every control command, in order ("pdu" keyed)
        self.pdu_keys = []  # the message of every pdu command, in order
        self.working_at = {"kill": set(), "term": set()}
        self.on_disk_at = {"kill": set(), "term": set()}
        self.runs = []  # [start, end, how it ended] of every gateway run
        self.silent = []  # [start, end] of every time the modem fell silent
        self.term_seconds = []
        self.sends = collections.defaultdict(list)  # text -> [(mr, to, time)]
        self.reports = collections.defaultdict(list)  # text -> times its report was delivered
        self.reported = collections.defaultdict(set)  # text -> times of the sends whose report was delivered
        self.no_report = set()  # texts whose sends get no report
        self.followed = []
        self.disk_full_at = None

    def start_sim(self):
        ctl = os.path.join(self.side, "control")
        self.sim_out = open(os.path.join(self.side, "sim.log"), "w")
        self.sim = subprocess.Popen(DIE_WITH_SOAK + [os.path.join(self.args.build, "tests/sim/gsm-sim"), "--link",
                                     os.path.join(self.side, "modem"), "--control", ctl, "--me", "255", "--sm", "255"],
                                    stdin=subprocess.DEVNULL, stdout=self.sim_out, stderr=subprocess.STDOUT)
        for _ in range(200):
            if os.path.exists(os.path.join(self.side, "modem")) and os.path.exists(ctl):
                break
            time.sleep(0.05)
        self.ctl = open(ctl, "w")

    def control(self, line, kind=None, key=None):
        with self.ctl_lock:
            self.commands.append((kind, key))
            if kind == "pdu":
                self.pdu_keys.append(key)
            self.ctl.write(line + "\n")
            self.ctl.flush()

    def start_gateway(self):
        env = dict(os.environ, ZEL_REGISTRY_FILE=os.path.join(self.side, "registry"))
        out = open(os.path.join(self.side, "gateway%d.out" % len(self.runs)), "w")
        self.runs.append([time.time(), None, None])
        self.gw = subprocess.Popen(DIE_WITH_SOAK + [os.path.join(self.dir, "smsgateway")], cwd=self.dir, env=env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

    def stop_gateway(self, how):
        """Stops the gateway with SIGKILL ("kill") or SIGTERM ("term") and notes what a
        restart may do twice: lines sent but not yet rewritten, messages on disk."""
        began = time.time()
        self.gw.send_signal(signal.SIGKILL if how == "kill" else signal.SIGTERM)
        self.gw.wait(timeout=60)
        if how == "term":
            self.term_seconds.append(time.time() - began)
        self.runs[-1][1:] = [began, how]
        # The modem traffic of each run, to see afterwards when each report came in (the
        # gateway keeps only the last part of it).
        traffic = os.path.join(self.dir, "rororid.uri")
        if os.path.exists(traffic):
            shutil.copy(traffic, os.path.join(self.side, "traffic%d.uri" % (len(self.runs) - 1)))
        for line in read_lines(self.send):
            m = re.search(r'STATE="WORKING[^"]*".*TEXT="(soak [0-9]+)"', line)
            if m:
                self.working_at[how].add(m.group(1))
        for line in read_lines(self.recv):
            m = re.search(r'STATE="NEW".*TEXT="(rcv [0-9]+)', line)
            if m:
                self.on_disk_at[how].add(m.group(1))

    def setup(self):
        a = self.args
        exe = os.path.join(a.build, "smsgateway")
        if a.disk_full > 0:
            if os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "soak", self.dir],
                                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                self.tmpfs = True
            else:
                print("soak: cannot mount a tmpfs here; no full disk in this run")
        if self.tmpfs:
            # Without its debug sections the program fits a small tmpfs.
            subprocess.run(["strip", "-o", os.path.join(self.dir, "smsgateway"), exe], check=True)
        else:
            try:
                os.link(exe, os.path.join(self.dir, "smsgateway"))
            except OSError:
                shutil.copy(exe, os.path.join(self.dir, "smsgateway"))
        self.start_sim()
        cfg = {"modem_port": os.path.join(self.side, "modem"), "modem_port_speed": "115200", "ToutAfterMsg": "0",
               "dontRequireConfirm": "0", "send_leave": "1"}
        with open(os.path.join(self.dir, "configuration.xml"), "w") as f:
            f.write('<?xml version="1.0"?>\r\n<Configuration>\r\n  <Config>\r\n')
            for k, v in cfg.items():
                f.write("    <%s>%s</%s>\r\n" % (k, v, k))
            f.write("  </Config>\r\n</Configuration>\r\n")
        open(self.send, "w").close()
        rng = random.Random(99)
        self.no_report = {"soak %d" % i for i in range(a.sent) if rng.random() < a.no_report}

    # Producers: message ids are shared out round-robin.
    def producer(self, kind, ids, span):
        rng = random.Random(kind)
        held = os.open(self.send, os.O_WRONLY | os.O_APPEND) if kind == "held" else None
        pause = span / max(len(ids), 1)
        for i in ids:
            if self.stop.is_set():
                break
            line = 'PHONE="+420600%06d" TEXT="soak %d" SRC=%s\r\n' % (1 + i % self.args.numbers, i, kind)
            with self.lock:
                if kind == "oneshot":
                    fd = os.open(self.send, os.O_WRONLY | os.O_APPEND)
                    os.write(fd, line.encode())
                    os.close(fd)
                elif kind == "held":
                    os.write(held, line.encode())
                else:  # two pieces through one descriptor, the second a moment later
                    fd = os.open(self.send, os.O_WRONLY | os.O_APPEND)
                    cut = rng.randrange(5, len(line) - 1)
                    os.write(fd, line[:cut].encode())
                    time.sleep(rng.uniform(0.1, 0.7))
                    os.write(fd, line[cut:].encode())
                    os.close(fd)
                self.appended.add("soak %d" % i)
            time.sleep(rng.uniform(0, 2 * pause))
        if held is not None:
            os.close(held)

    def incoming(self, count, span):
        rng = random.Random(7)
        pending = []
        for i in range(count):
            parts = 1 if i % 3 else rng.choice([2, 3])
            text = "rcv %d " % i
            text += "x" * ((67 * parts - 10 if parts > 1 else 40) - len(text))
            sender = "+42077%07d" % rng.randrange(10 ** 7)
            self.injected["rcv %d" % i] = text
            self.senders.setdefault(sender, set()).add("rcv %d" % i)
            pending.append(("rcv %d" % i, deliver_tpdus(sender, text, i % 256)))
            self.parts["rcv %d" % i] = len(pending[-1][1])
        batch_pause = span / max(count / 4, 1)
        while pending and not self.stop.is_set():
            batch, pending = pending[:4], pending[4:]
            # The parts of up to four senders, interleaved.
            tpdus = [(key, p) for key, msg in batch for p in msg]
            rng.shuffle(tpdus)
            for key, p in tpdus:
                self.control("pdu " + p, "pdu", key)
                time.sleep(rng.uniform(0, 0.05))
            time.sleep(rng.uniform(0, 2 * batch_pause))

    def reporter(self):
        """Follows what the simulated modem sends and has it deliver a report 1-3 s after
        each send of a message that gets one, whether the gateway is up then or not."""
        rng = random.Random(5)
        due = []
        pos = 0
        path = os.path.join(self.side, "sim.log")
        buf = b""
        while not self.stop.is_set() or due:
            with open(path, "rb") as f:
                f.seek(pos)
                chunk = f.read()
            pos += len(chunk)
            buf += chunk
            *lines, buf = buf.split(b"\n")
            for raw in lines:
                m = re.match(r"sent mr=([0-9]+) to=(\S+) .*text=(soak [0-9]+)$", raw.decode("utf-8", "replace"))
                if m:
                    text = m.group(3)
                    at = time.time()
                    self.sends[text].append((int(m.group(1)), m.group(2), at))
                    if text not in self.no_report:
                        heapq.heappush(due, (at + rng.uniform(1, 3), int(m.group(1)), text, at))
            while due and due[0][0] <= time.time():
                _, mr, text, sent_at = heapq.heappop(due)
                self.control("report %d" % mr, "report")
                self.reports[text].append(time.time())
                self.reported[text].add(sent_at)
            if self.stop.is_set() and due and due[0][0] > time.time() + 5:
                break
            time.sleep(0.05)

    def follower(self):
        self.tail = subprocess.Popen(DIE_WITH_SOAK + ["tail", "-F", "-n", "+1", "-s", "0.2", self.recv], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        for raw in self.tail.stdout:
            self.followed.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def disk_full(self, at, seconds):
        """Fills the gateway's disk for a while. The producers wait meanwhile: they could
        not append either."""
        if self.stop.wait(at):
            return
        filler = os.path.join(self.dir, "filler")
        with self.lock:
            self.disk_full_at = time.time()
            with open(filler, "wb", buffering=0) as f:
                for size in (1 << 20, 4096, 1):
                    try:
                        while True:
                            f.write(b"\0" * size)
                    except OSError as e:
                        if e.errno != errno.ENOSPC:
                            raise
            self.stop.wait(seconds)
            os.unlink(filler)

    def silences(self, count, span):
        rng = random.Random(11)
        for at in sorted(rng.uniform(0.1 * span, span) for _ in range(count)):
            if self.stop.wait(max(0, at - (time.time() - self.began))):
                return
            self.silent.append([time.time(), None])
            self.control("silent on", "silent")
            time.sleep(rng.uniform(2, 6))
            self.control("silent off", "silent")
            self.silent[-1][1] = time.time()

    def run(self):
        a = self.args
        self.setup()
        self.began = began = time.time()
        follower = threading.Thread(target=self.follower, daemon=True)
        follower.start()
        self.start_gateway()
        total = a.minutes * 60
        feed = total * 0.7  # the rest is for finishing what is pending
        kinds = ["oneshot", "held", "pieces"]
        threads = [threading.Thread(target=self.producer, args=(k, list(range(n, a.sent, 3)), feed))
                   for n, k in enumerate(kinds)]
        threads.append(threading.Thread(target=self.incoming, args=(a.received, feed)))
        threads.append(threading.Thread(target=self.silences, args=(a.silences, feed)))
        if self.tmpfs:
            threads.append(threading.Thread(target=self.disk_full, args=(feed * 0.4, a.disk_full)))
        for t in threads:
            t.start()
        reporter = threading.Thread(target=self.reporter)
        reporter.start()
        # Stops fall at random moments while the gateway works: a few seconds after a
        # restart has made progress on each side that has work waiting, a message sent
        # and one written (a start-up alone takes several seconds, and stopping it before
        # it works would only test the start-up; stopping it as soon as one side moved
        # would never let the other side run, as the incoming side lists the modem's
        # whole store first). A side that makes no progress for a minute is not waited for.
        rng = random.Random(42)
        hows = ["term"] * round(a.stops * a.sigterm) + ["kill"] * (a.stops - round(a.stops * a.sigterm))
        rng.shuffle(hows)
        hard_stop = began + total * 1.5
        for how in hows:
            sent_before, received_before = self.activity()
            waited_until = min(hard_stop, time.time() + 60)
            while time.time() < waited_until:
                sent, received = self.activity()
                sent_waits = len(self.appended) > sent_before and sent == sent_before
                received_waits = len(self.injected_so_far()) > received_before and received == received_before
                if not sent_waits and not received_waits and (sent, received) != (sent_before, received_before):
                    break
                time.sleep(0.1)
            time.sleep(rng.uniform(0, 4))
            if time.time() >= hard_stop:
                break
            self.stop_gateway(how)
            time.sleep(rng.uniform(0, 1.5))
            self.start_gateway()
        for t in threads:
            t.join()
        # Let it finish: every send line done and every message written, or the time is up.
        drain_end = max(hard_stop, time.time() + 60)
        while time.time() < drain_end:
            if self.finished():
                break
            time.sleep(2)
        self.stop.set()
        reporter.join()
        time.sleep(2)  # the last reports
        self.stop_gateway("term")
        time.sleep(1)  # the follower reads the last lines
        self.tail.terminate()
        follower.join(timeout=10)
        self.control("quit")
        self.sim.wait(timeout=30)
        return self.report(time.time() - began)

    def activity(self):
        """Different messages the gateway has logged as sent, and as received, so far (a
        message written again is no progress)."""
        try:
            with open(os.path.join(self.dir, "log.txt"), "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return 0, 0
        sent = set(re.findall(r": Message sent: PHONE=\S+ TEXT=\"(soak [0-9]+)", text))
        received = set(re.findall(r": Message received [AB]: PHONE=\S+ TEXT=\"(rcv [0-9]+)", text))
        return len(sent), len(received)

    def injected_so_far(self):
        """The incoming messages whose every part has reached the modem."""
        counts = collections.Counter(list(self.pdu_keys))
        return {k for k, n in counts.items() if n == self.parts[k]}

    def finished(self):
        ended = 0
        for line in read_lines(self.send):
            m = re.search(r'STATE="(DONE|SENT)[^"]*".*TEXT="(soak [0-9]+)"', line)
            if m and (m.group(1) == "DONE" or m.group(2) in self.no_report):
                ended += 1
        written = sum(1 for l in read_lines(self.recv) if 'STATE="NEW"' in l)
        return ended >= len(self.appended) and written >= len(self.injected)

    def reached(self, when):
        """When a report the modem delivered at `when` reached the gateway, and the end of
        that run; (None, None) when no gateway had the port open then: the modem writes
        to a line nobody listens to, and the report is lost there, as on a real port.
        A report due while the modem is silent is never written at all."""
        if self.silenced(when):
            return None, None
        for start, end, _ in self.runs:
            if start + PORT_OPEN_S <= when and (end is None or when < end):
                return when, end
        return None, None

    def silenced(self, when):
        return any(start <= when and (end is None or when <= end) for start, end in self.silent)

    def heard(self, text):
        """Whether the report for text's last send reached a gateway (one sent again after a
        kill takes a new reference: the report of the first send finishes no line)."""
        times = self.reports.get(text)
        return bool(times) and self.reached(times[-1])[0] is not None

    def stale_reports(self):
        """The reports the gateway keeps for later ("send.xml.reports": reference, recipient
        and when it read them, in whole seconds) whose reference a send to their number
        took after they were read: such a send must have dropped them."""
        stale = []
        self.kept_reports = 0
        for line in read_lines(self.send + ".reports"):
            m = re.search(r'MR="([0-9]+)" PHONE="([0-9]*)" TIME="([0-9]+)"', line)
            if not m:
                continue
            self.kept_reports += 1
            mr, digits, read = int(m.group(1)), m.group(2), int(m.group(3))
            for text, sends in self.sends.items():
                # A send within the second it was read may have come before it.
                if any(s_mr == mr and re.sub(r"[^0-9]", "", to).endswith(digits) and at >= read + 1
                       for s_mr, to, at in sends):
                    stale.append(line.strip())
                    break
        return stale

    def report(self, seconds):
        sent = {}
        torn = []
        refused = set()  # messages a part of which the modem refused (its store full)
        answers = 0
        with open(os.path.join(self.side, "sim.log"), errors="replace") as f:
            for line in f:
                if line.strip() in ("ok", "error") or line.startswith(("ok ", "error:")):
                    # The answers to the control commands, in order.
                    if answers < len(self.commands):
                        kind, key = self.commands[answers]
                        if kind == "pdu" and line.strip() == "error":
                            refused.add(key)
                    answers += 1
                if not line.startswith("sent "):
                    continue
                m = re.search(r" text=(soak [0-9]+)$", line.rstrip("\n"))
                if not m:
                    torn.append("sent: " + line.strip())
                    continue
                sent[m.group(1)] = sent.get(m.group(1), 0) + 1
        in_file = set()
        done = set()
        left_sent = []  # (text, the report reached the gateway more than 1 s before it stopped)
        for line in read_lines(self.send):
            m = re.search(r'STATE="([A-Z]+)[^"]*".*TEXT="(soak [0-9]+)"', line)
            if not m:
                continue
            text = m.group(2)
            in_file.add(text)
            if m.group(1) == "DONE":
                done.add(text)
            elif m.group(1) == "SENT" and self.reports.get(text):
                arrival, end = self.reached(self.reports[text][-1])
                left_sent.append((text, arrival is not None and (end is None or arrival + 1 < end), arrival is None,
                                  self.silenced(self.reports[text][-1])))
        # The report of its last send must have come: any other report, even one of an
        # earlier send of the same message, came before that send and cannot finish it.
        false_done = sorted(t for t in done
                            if not self.reports.get(t) or (self.sends.get(t) and
                                                           self.sends[t][-1][2] not in self.reported[t]))
        stale = self.stale_reports()
        # Reached a gateway less than 1 s before it stopped: perhaps not read or applied yet.
        late = {t for t, e, u, q in left_sent if not (e or u or q)}
        # Lost: gone from the file without reaching the modem, or DONE without having done so.
        lost = sorted((self.appended - set(sent) - in_file) | (done - set(sent)))
        pending = len(self.appended - set(sent)) - len(lost)
        twice = {k for k, n in sent.items() if n > 1}
        twice_kill = twice & self.working_at["kill"]
        twice_term = twice & self.working_at["term"] - twice_kill
        unfinished = []
        for line in read_lines(self.send):
            if not line.strip():
                continue
            m = re.fullmatch(r'STATE="([A-Z]+)[^"]*" PHONE="\+420600[0-9]{6}" TEXT="(soak [0-9]+)" MR="[0-9,]*" '
                             r'SRC=(oneshot|held|pieces)', line.strip())
            if not m:
                torn.append("send file: " + line.strip())
            elif m.group(1) != "DONE" and not (m.group(1) == "SENT" and (not self.heard(m.group(2)) or
                                                                          m.group(2) in late)):
                unfinished.append(line.strip())
        written = {}
        partials = []
        line_re = (r'STATE="(NEW|PARTIAL-[0-9]+-[0-9]+-[0-9]+)" PHONE="(\+42077[0-9]{7})" TEXT="([^"]*)" '
                   r'TIME="[-0-9 :]+"')
        for line in read_lines(self.recv):
            if not line.strip():
                continue
            m = re.fullmatch(line_re, line.strip())
            if not m:
                torn.append("received file: " + line.strip())
                continue
            if m.group(1) != "NEW":
                partials.append((m.group(2), m.group(3), line.strip()))
                continue
            key = " ".join(m.group(3).split(" ")[:2])
            if self.injected.get(key) != m.group(3):
                torn.append("received file: " + line.strip())
                continue
            written[key] = written.get(key, 0) + 1
        on_disk_at_stop = self.on_disk_at["kill"] | self.on_disk_at["term"]
        # A part whose message stands whole in the file was listed again after a stop that
        # fell between writing the message and deleting its parts: written twice, at a stop.
        parts_twice = 0
        for phone, text, line in partials:
            keys = [k for k in self.senders.get(phone, ()) if k in written and text in self.injected[k]]
            if keys and any(k in on_disk_at_stop for k in keys):
                parts_twice += 1
            else:
                unfinished.append(line)
        rlost = sorted(set(self.injected) - set(written) - refused)
        rtwice = {k for k, n in written.items() if n > 1}
        rtwice_kill = rtwice & self.on_disk_at["kill"]
        rtwice_term = rtwice & self.on_disk_at["term"] - rtwice_kill
        # The follower: every message the file holds seen whole, and nothing but whole lines.
        seen = collections.Counter()
        fragments = []
        for line in self.followed:
            if not line.strip():
                continue
            m = re.fullmatch(line_re, line.strip())
            if not m:
                fragments.append("followed: " + line.strip())
            elif m.group(1) == "NEW":
                seen[" ".join(m.group(3).split(" ")[:2])] += 1
        missed = sorted(set(written) - set(seen))
        kills = sum(1 for r in self.runs if r[2] == "kill")
        terms = sum(1 for r in self.runs[:-1] if r[2] == "term")
        print("soak: %.0f s, %d sent, %d received, %d stops (%d kill -9, %d SIGTERM; %d gateway runs)" %
              (seconds, len(self.appended), len(self.injected), kills + terms, kills, terms, len(self.runs)))
        print("  sent:     lost %d, twice %d (at a kill %d, at a SIGTERM %d, otherwise %d)" %
              (len(lost), len(twice), len(twice_kill), len(twice_term), len(twice - twice_kill - twice_term)))
        early = [t for t, e, _, _ in left_sent if e]
        unheard = [t for t, _, u, q in left_sent if u and not q]
        quiet = [t for t, _, _, q in left_sent if q]
        print("  reports:  delivered %d, none for %d; left SENT with a report delivered %d (early %d, late %d, while "
              "no gateway listened %d, while the modem was silent %d); false DONE %d" %
              (sum(len(v) for v in self.reports.values()), len(self.no_report & self.appended), len(left_sent),
               len(early), len(late), len(unheard), len(quiet), len(false_done)))
        print("  reports kept in send.xml.reports: %d, of them with a reference a later send took %d" %
              (self.kept_reports, len(stale)))
        print("  received: lost %d, twice %d (at a kill %d, at a SIGTERM %d, otherwise %d), parts written again at "
              "a stop %d; refused by the modem %d" %
              (len(rlost), len(rtwice), len(rtwice_kill), len(rtwice_term), len(rtwice - rtwice_kill - rtwice_term),
               parts_twice, len(refused)))
        print("  follower: missed %d, fragments %d" % (len(missed), len(fragments)))
        print("  torn %d, unfinished %d (of them send lines not sent yet %d)" % (len(torn), len(unfinished), pending))
        print("  SIGTERM stops took at most %.1f s" % max(self.term_seconds or [0]))
        if self.disk_full_at:
            said = 0
            for name in os.listdir(self.side):
                if name.startswith("gateway") and name.endswith(".out"):
                    with open(os.path.join(self.side, name), errors="replace") as f:
                        said += sum(1 for l in f if "No space left" in l)
            with open(os.path.join(self.dir, "log.txt"), errors="replace") as f:
                logged = sum(1 for l in f if "No space left" in l)
            print("  disk full for %d s: said so %d times in the log, %d on standard error" %
                  (self.args.disk_full, logged, said))
        for what, items in (("lost", lost + rlost), ("torn", torn + fragments), ("unfinished", unfinished),
                            ("false DONE", false_done), ("left SENT early", early), ("missed by the follower", missed),
                            ("kept, reference taken since", stale),
                            ("twice, not at a kill", sorted((twice - twice_kill) | (rtwice - rtwice_kill)))):
            for item in items[:5]:
                print("    %s: %s" % (what, item[:160]))
        print("  files kept in %s" % self.side)
        bad = (lost or rlost or torn or unfinished or false_done or early or stale or missed or fragments or
               twice - twice_kill or rtwice - rtwice_kill)
        return 1 if bad else 0

    def cleanup(self):
        self.stop.set()
        for proc in (self.gw, self.sim, self.tail):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        if self.tmpfs:
            # Keep the files to look at: copy them off the tmpfs, then unmount it.
            keep = os.path.join(self.side, "gateway-files")
            shutil.copytree(self.dir, keep, ignore=shutil.ignore_patterns("smsgateway", "filler"))
            subprocess.run(["umount", "-l", self.dir])


def read_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\r\n", "\n").split("\n")
    except FileNotFoundError:
        return []


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(HERE, "build-run"))
    p.add_argument("--minutes", type=float, default=10)
    p.add_argument("--sent", type=int, default=1000)
    p.add_argument("--received", type=int, default=300)
    p.add_argument("--stops", "--kills", type=int, default=30)
    p.add_argument("--sigterm", type=float, default=0.5, help="the share of stops that are SIGTERM")
    p.add_argument("--numbers", type=int, default=4, help="the numbers the messages go to")
    p.add_argument("--no-report", type=float, default=0.1, help="the share of messages that get no report")
    p.add_argument("--disk-full", type=float, default=20, help="seconds of a full disk (0: none)")
    p.add_argument("--silences", type=int, default=3, help="times the modem falls silent for a few seconds")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    build(args.build)
    # SIGTERM and SIGHUP end the soak as Ctrl-C does: through the clean-up below.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))
    soak = Soak(args)
    try:
        sys.exit(soak.run())
    finally:
        soak.cleanup()


if __name__ == "__main__":
    main()
