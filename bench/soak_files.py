#!/usr/bin/env python3
"""Soak of the send and received files: the gateway program against the simulated modem
for minutes, killed with SIGKILL at random moments and started again, while

  * three producers append N messages to the send file: one opens the file for every
    line (O_APPEND one-shots), one keeps it open the whole run (as `exec 3>>send.xml`),
    one writes each line in two pieces some hundred milliseconds apart;
  * M incoming messages arrive at the simulated modem, a third of them in two or three
    parts, the parts of several senders interleaved.

The kills fall at random moments a few seconds after each restart has sent or written
something. Feeding takes 70 % of --minutes; then the gateway gets until one and a half times
--minutes (a minute more when the kills took that long) to finish what is pending,
and the run ends as soon as it has. At the end it prints what went
wrong:

  sent: lost        a message appended to the send file that left it (or went DONE)
                    without the modem ever getting it
        twice       sent more than once; "at a kill" when its line was WORKING at one
                    (sent, the file not yet rewritten), which a restart sends again
  received: lost    an incoming message never written to the received file
        twice       written more than once; "at a kill" when it was on disk at one
                    (written, perhaps not yet deleted from the modem)
  torn              a line of either file, or a sent text, that is not one whole message
  unfinished        a send line not DONE (those not sent at all are counted apart: the
                    gateway ran out of time), a PARTIAL line left over (apart from a part
                    of a message written whole and on disk at a kill, whose deletion the
                    kill prevented: that part is listed again and written again, counted
                    as "parts written again at a kill")

Aim: 0 lost, 0 torn, 0 unfinished; doubles only at a kill.

    bench/soak_files.py [--build DIR] [--minutes 10] [--sent 1000] [--received 300] [--kills 30]

Messages are sent without delivery confirmation (dontRequireConfirm): delivery marks
live only in the gateway's memory, so a kill between a report and its line's rewrite
would leave a SENT line for good, which is not what this counts. A release build
without sanitizers is used (the build folder is configured so when missing).
"""
import argparse
import collections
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

class Soak:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="soak-")
        self.send = os.path.join(self.dir, "send.xml")
        self.recv = os.path.join(self.dir, "received.xml")
        self.gw = None
        self.sim = None
        self.lock = threading.Lock()  # producers write whole lines one at a time
        self.stop = threading.Event()
        self.appended = set()
        self.injected = {}
        self.parts = {}  # the number of parts of every incoming message
        self.senders = {}  # the messages of every sender
        self.pdu_keys = []  # the message of every pdu command, in order
        self.working_at_kill = set()
        self.on_disk_at_kill = set()
        self.kills = 0
        self.runs = 0

    def start_sim(self):
        ctl = os.path.join(self.dir, "control")
        self.sim_out = open(os.path.join(self.dir, "sim.log"), "w")
        self.sim = subprocess.Popen(DIE_WITH_SOAK + [os.path.join(self.args.build, "tests/sim/gsm-sim"), "--link",
                                     os.path.join(self.dir, "modem"), "--control", ctl, "--me", "255", "--sm", "255"],
                                    stdin=subprocess.DEVNULL, stdout=self.sim_out, stderr=subprocess.STDOUT)
        for _ in range(200):
            if os.path.exists(os.path.join(self.dir, "modem")) and os.path.exists(ctl):
                break
            time.sleep(0.05)
        self.ctl = open(ctl, "w")

    def control(self, line):
        self.ctl.write(line + "\n")
        self.ctl.flush()

    def start_gateway(self):
        env = dict(os.environ, ZEL_REGISTRY_FILE=os.path.join(self.dir, "registry"))
        out = open(os.path.join(self.dir, "gateway%d.out" % self.runs), "w")
        self.runs += 1
        self.gw = subprocess.Popen(DIE_WITH_SOAK + [os.path.join(self.dir, "smsgateway")], cwd=self.dir, env=env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

    def kill_gateway(self):
        self.gw.send_signal(signal.SIGKILL)
        self.gw.wait()
        self.kills += 1
        # What a restart may do twice: lines sent but not yet rewritten, messages on disk.
        for line in read_lines(self.send):
            m = re.search(r'STATE="WORKING[^"]*".*TEXT="(soak [0-9]+)"', line)
            if m:
                self.working_at_kill.add(m.group(1))
        for line in read_lines(self.recv):
            m = re.search(r'STATE="NEW".*TEXT="(rcv [0-9]+)', line)
            if m:
                self.on_disk_at_kill.add(m.group(1))

    def setup(self):
        exe = os.path.join(self.args.build, "smsgateway")
        try:
            os.link(exe, os.path.join(self.dir, "smsgateway"))
        except OSError:
            shutil.copy(exe, os.path.join(self.dir, "smsgateway"))
        self.start_sim()
        cfg = {"modem_port": os.path.join(self.dir, "modem"), "modem_port_speed": "115200", "ToutAfterMsg": "0",
               "dontRequireConfirm": "1", "send_leave": "1"}
        with open(os.path.join(self.dir, "configuration.xml"), "w") as f:
            f.write('<?xml version="1.0"?>\r\n<Configuration>\r\n  <Config>\r\n')
            for k, v in cfg.items():
                f.write("    <%s>%s</%s>\r\n" % (k, v, k))
            f.write("  </Config>\r\n</Configuration>\r\n")
        open(self.send, "w").close()

    # Producers: message ids are shared out round-robin.
    def producer(self, kind, ids, span):
        rng = random.Random(kind)
        held = os.open(self.send, os.O_WRONLY | os.O_APPEND) if kind == "held" else None
        pause = span / max(len(ids), 1)
        for i in ids:
            if self.stop.is_set():
                break
            line = 'PHONE="+420600%06d" TEXT="soak %d" SRC=%s\r\n' % (i, i, kind)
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
                self.pdu_keys.append(key)
                self.control("pdu " + p)
                time.sleep(rng.uniform(0, 0.05))
            time.sleep(rng.uniform(0, 2 * batch_pause))

    def run(self):
        a = self.args
        self.setup()
        self.start_gateway()
        total = a.minutes * 60
        feed = total * 0.7  # the rest is for finishing what is pending
        kinds = ["oneshot", "held", "pieces"]
        threads = [threading.Thread(target=self.producer, args=(k, list(range(n, a.sent, 3)), feed))
                   for n, k in enumerate(kinds)]
        threads.append(threading.Thread(target=self.incoming, args=(a.received, feed)))
        for t in threads:
            t.start()
        # Kills fall at random moments while the gateway works: a few seconds after a
        # restart has made progress on each side that has work waiting, a message sent
        # and one written (a start-up alone takes several seconds, and killing it before
        # it works would only test the start-up; killing it as soon as one side moved
        # would never let the other side run, as the incoming side lists the modem's
        # whole store first). A side that makes no progress for a minute is not waited for.
        rng = random.Random(42)
        began = time.time()
        hard_stop = began + total * 1.5
        for _ in range(a.kills):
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
            self.kill_gateway()
            time.sleep(rng.uniform(0, 1.5))
            self.start_gateway()
        for t in threads:
            t.join()
        # Let it finish: every send line DONE and every message written, or the time is up.
        drain_end = max(hard_stop, time.time() + 60)
        while time.time() < drain_end:
            if self.finished():
                break
            time.sleep(2)
        self.gw.send_signal(signal.SIGTERM)
        self.gw.wait(timeout=30)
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
        lines = read_lines(self.send)
        done = sum(1 for l in lines if 'STATE="DONE"' in l)
        written = sum(1 for l in read_lines(self.recv) if 'STATE="NEW"' in l)
        return done >= len(self.appended) and written >= len(self.injected)

    def report(self, seconds):
        sent = {}
        torn = []
        refused = set()  # messages a part of which the modem refused (its store full)
        answers = 0
        with open(os.path.join(self.dir, "sim.log"), errors="replace") as f:
            for line in f:
                if line.strip() in ("ok", "error"):  # the answers to the pdu commands, in order
                    if line.strip() == "error" and answers < len(self.pdu_keys):
                        refused.add(self.pdu_keys[answers])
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
        for line in read_lines(self.send):
            m = re.search(r'TEXT="(soak [0-9]+)"', line)
            if m:
                in_file.add(m.group(1))
                if 'STATE="DONE"' in line:
                    done.add(m.group(1))
        # Lost: gone from the file without reaching the modem, or DONE without having done so.
        lost = sorted((self.appended - set(sent) - in_file) | (done - set(sent)))
        pending = len(self.appended - set(sent)) - len(lost)
        twice = {k for k, n in sent.items() if n > 1}
        unfinished = []
        for line in read_lines(self.send):
            if not line.strip():
                continue
            if not re.fullmatch(r'STATE="[A-Z]+[^"]*" PHONE="\+420600[0-9]{6}" TEXT="soak [0-9]+" MR="[0-9,]*" '
                                r'SRC=(oneshot|held|pieces)', line.strip()):
                torn.append("send file: " + line.strip())
            elif 'STATE="DONE"' not in line:
                unfinished.append(line.strip())
        written = {}
        partials = []
        for line in read_lines(self.recv):
            if not line.strip():
                continue
            m = re.fullmatch(r'STATE="(NEW|PARTIAL-[0-9]+-[0-9]+-[0-9]+)" PHONE="(\+42077[0-9]{7})" TEXT="([^"]*)" '
                             r'TIME="[-0-9 :]+"', line.strip())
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
        # A part whose message stands whole in the file was listed again after a kill that
        # fell between writing the message and deleting its parts: written twice, at a kill.
        parts_twice = 0
        for phone, text, line in partials:
            keys = [k for k in self.senders.get(phone, ()) if k in written and text in self.injected[k]]
            if keys and any(k in self.on_disk_at_kill for k in keys):
                parts_twice += 1
            else:
                unfinished.append(line)
        rlost = sorted(set(self.injected) - set(written) - refused)
        rtwice = {k for k, n in written.items() if n > 1}
        print("soak: %.0f s, %d sent, %d received, %d kills (%d gateway runs)" %
              (seconds, len(self.appended), len(self.injected), self.kills, self.runs))
        print("  sent:     lost %d, twice %d (at a kill %d, otherwise %d)" %
              (len(lost), len(twice), len(twice & self.working_at_kill), len(twice - self.working_at_kill)))
        print("  received: lost %d, twice %d (at a kill %d, otherwise %d), parts written again at a kill %d; "
              "refused by the modem %d" %
              (len(rlost), len(rtwice), len(rtwice & self.on_disk_at_kill), len(rtwice - self.on_disk_at_kill),
               parts_twice, len(refused)))
        print("  torn %d, unfinished %d (of them send lines not sent yet %d)" % (len(torn), len(unfinished), pending))
        for what, items in (("lost", lost + rlost), ("torn", torn), ("unfinished", unfinished),
                            ("twice, not at a kill", sorted((twice - self.working_at_kill) |
                                                            (rtwice - self.on_disk_at_kill)))):
            for item in items[:5]:
                print("    %s: %s" % (what, item[:160]))
        print("  files kept in %s" % self.dir)
        return 0 if not (lost or rlost or torn or unfinished) else 1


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
    p.add_argument("--kills", type=int, default=30)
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
        soak.stop.set()
        for proc in (soak.gw, soak.sim):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    main()
