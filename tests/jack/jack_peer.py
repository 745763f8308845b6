"""A JACK program other than PRAVEL, for the tests: plays tones or pulses into ports and records ports.

Run with Debian's python3 (python3-jack-client). Prints "ready" once its ports are connected, then runs
until the recording is complete (with --seconds) or until it is stopped (SIGTERM or SIGINT).

  --play PORT=HZ[@PEAK] ...   an output port per PORT playing a sine into PORT (none: "=HZ" leaves it unconnected)
  --record PORT ...           an input port per PORT, recording from it
  --through PORT ...          an effect: input port "in_1" copied to output port "out_1", which plays into
                              each PORT (another program plays into "in_1")
  --seconds S --out FILE      writes what was recorded (float32, interleaved by recorded port) after S s
  --phase HZ --listen PORT --seconds S --out FILE
                              measures HZ in PORT over windows of 4800 frames aligned on JACK's frame time
                              and writes, per window, its amplitude, its delay in frames (modulo a period
                              of HZ) and its first frame: a delay that never changes is a latency that never
                              changes; and "silence FRAME LENGTH" for every run of silence of HOLE frames or more
  --pulse PORT --listen PORT --period N --out FILE
                              plays a one-sample pulse at every frame time divisible by N and writes
                              "heard DELAY FRAME" for every pulse heard (its delay in frames and the frame it
                              was heard at), "sent FRAME" for every pulse sent once its ports were connected,
                              and "listened FRAME", the frame after the last one heard
  --pulse PORT --period N --numbered
                              the pulse at frame time k N is (4 + k mod 4) / 10 high, which tells k within four (a
                              recording placed on the frame time by its pulses, give or take a second; a tone of 0.25
                              beside it stays below full scale)
  --take PORT --pulse PORT --period N --seconds S --out FILE
                              records PORT for S s while pulsing as above, then writes what it heard:
                              every pulse's delay, every run of exact silence and every xrun of the
                              server, each with its frame time (see take_report)
  --marks FILE                writes, while it runs, which frames of JACK's frame time are not to be judged
                              (see Marks); with --record, the frame time of the first frame written to --out

The process callback only copies buffers (a Python loop over every sample there is slow enough to make
the server miss its period on a busy machine); what was heard is worked out after the run.
"""
import argparse
import array
import collections
import gc
import math
import os
import signal
import threading
import time

import jack

# Frames: a run of silence this long in a tone is a hole (the tests' holeFrames; no tone of theirs holds
# two samples of a millionth or less in a row).
HOLE = 4


class Tone:
    """A sine's samples for one period of the server, from a table when the tone repeats every second."""

    def __init__(self, hz, peak, rate, most):
        self.hz, self.peak, self.rate = hz, peak, rate
        self.table = None
        if hz == int(hz):
            # A whole number of cycles per second: one second of it repeats, plus room for one period.
            self.table = array.array("f", (peak * math.sin(2.0 * math.pi * hz * (i % rate) / rate)
                                          for i in range(rate + most)))
            self.view = memoryview(self.table)

    def fill(self, buf, phase, frames):
        if self.table is not None and frames <= len(self.table) - self.rate:
            at = phase % self.rate
            buf[0:frames] = self.view[at:at + frames]
            return
        w = 2.0 * math.pi * self.hz / self.rate
        for f in range(frames):
            buf[f] = self.peak * math.sin(w * (phase + f))


class Marks:
    """The frames a test should not judge, written to a file while the program runs:

    "mark FROM TO WHY" frames [FROM, TO) of JACK's frame time: around each xrun the server told of (from
                      LOOKBACK before the frame time it was told at, since the telling comes late),
                      around each cycle this program missed or ran so late that it read the next cycle's
                      frame time (the frames of both cycles, and a period on each side), and after each
                      time the machine held this program back (its cycle came STALL periods or more after
                      the one before it: every real-time thread stood still, the server's and PRAVEL's
                      too, and the server tells of no xrun when it then runs the cycles it owes back to
                      back) from the cycle before to twice the time it stood still and two periods on
    "seen FRAME TIME" the latest cycle this program ran and its time on the monotonic clock (seconds);
                      every mark of a frame more than LOOKBACK before it is in the file above it
    "start FRAME"     (--record) the frame time of the first frame written to --out

    The process callback and the notices only append to a queue; the main thread writes."""

    # Seconds: an xrun is told this long after the frames it spoiled, at most. The notices' thread here is
    # real-time, but the server's own notice comes from a thread of normal priority: mostly a few
    # milliseconds after the frames, 74 ms seen on a machine with a busy loop per processor.
    LOOKBACK = 0.08
    # Periods: a cycle this long after the one before it came after the machine stood still.
    STALL = 4

    def __init__(self, client, path):
        self.client = client
        self.period = client.blocksize
        self.rate = client.samplerate
        self.lookback = int(self.LOOKBACK * client.samplerate)
        self.pending = collections.deque()
        self.expected = None
        self.seen = None
        self.file = open(path, "w") if path else None
        self.promoted = False

    def cycle(self, start, frames):
        """In the process callback, first: the cycle that starts at `start`."""
        now = time.monotonic()
        if self.expected is not None and start != self.expected:
            low, high = min(self.expected, start), max(self.expected, start)
            self.pending.append((low - self.period, high + 2 * self.period, "missed"))
        if self.seen is not None and now - self.seen[1] >= self.STALL * frames / self.rate:
            stood = int((now - self.seen[1]) * self.rate)
            self.pending.append((self.seen[0] - self.period, start + 2 * stood + 2 * self.period, "stalled"))
        self.expected = (start + frames) & 0xFFFFFFFF
        self.seen = (start, now)

    def xrun(self):
        """In the xrun notice."""
        self.promote()
        told = self.client.frame_time
        self.pending.append((told - self.lookback, told + 2 * self.period, "xrun"))

    def promote(self):
        """On the thread that tells the notices: real-time, so a busy machine does not delay them further."""
        if not self.promoted:
            self.promoted = True
            try:
                os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
            except OSError:
                pass  # not allowed: notices come later, still within LOOKBACK on most machines

    def write(self, extra=""):
        if self.file is None:
            return
        seen = self.seen  # before the marks: every mark queued before it was read is written above it
        lines = []
        while self.pending:
            low, high, why = self.pending.popleft()
            lines.append("mark %d %d %s\n" % (max(0, low), high, why))
        if seen is not None:
            lines.append("seen %d %.6f\n" % seen)
        self.file.write("".join(lines) + extra)
        self.file.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server")
    parser.add_argument("--name", default="peer")
    parser.add_argument("--play", nargs="*", default=[])
    parser.add_argument("--record", nargs="*", default=[])
    parser.add_argument("--through", nargs="*")
    parser.add_argument("--seconds", type=float, default=0.0)
    parser.add_argument("--out")
    parser.add_argument("--pulse")
    parser.add_argument("--listen")
    parser.add_argument("--period", type=int, default=8192)
    parser.add_argument("--numbered", action="store_true")
    parser.add_argument("--phase", type=float)
    parser.add_argument("--skip", type=float, default=0.0, help="seconds not recorded at the start")
    parser.add_argument("--take")
    parser.add_argument("--marks")
    args = parser.parse_args()
    # Nothing here makes reference cycles; a collection walking every recorded block inside the process
    # callback would make the server miss its period.
    gc.disable()

    client = jack.Client(args.name, servername=args.server, no_start_server=True)
    rate = client.samplerate
    most = max(client.blocksize, 8192)
    zeros = memoryview(array.array("f", bytes(4 * most)))
    done = threading.Event()
    marks = Marks(client, args.marks)
    if args.take:
        args.listen = args.take

    tones = []
    for i, spec in enumerate(args.play):
        target, _, tone = spec.rpartition("=")
        hz, _, peak = tone.partition("@")
        port = client.outports.register("out_%d" % (i + 1))
        tones.append((port, target, Tone(float(hz), float(peak or 0.25), rate, most)))

    through = None
    if args.through is not None:
        through = (client.inports.register("in_1"), client.outports.register("out_1"))

    if args.pulse:
        args.record = []
    recorded_ports = [client.inports.register("in_%d" % (i + 1)) for i in range(len(args.record))]
    wanted = int(args.seconds * rate)
    skip = int(args.skip * rate)
    state = {"phase": 0, "frames": 0, "first": None, "connected": None}
    recorded = []  # per period: its first frame time and each recorded port's bytes
    heard_blocks = []  # per period of the listened port: its first frame time and its bytes
    xruns = []
    sent = []  # the frame times of the pulses sent

    pulse_out = client.outports.register("pulse") if args.pulse else None
    pulse_in = client.inports.register("listen") if args.listen else None

    @client.set_process_callback
    def process(frames):
        start = client.last_frame_time
        marks.cycle(start, frames)
        for port, _, tone in tones:
            tone.fill(memoryview(port.get_buffer()).cast("f"), state["phase"], frames)
        state["phase"] += frames
        if through is not None:
            through[1].get_buffer()[:] = through[0].get_buffer()
        if recorded_ports and wanted and not done.is_set():
            if state["first"] is None:
                state["first"] = start
            recorded.append((start, [bytes(p.get_buffer()) for p in recorded_ports]))
            # Counted on JACK's frame time: a cycle missed is a hole, not a shift.
            if ((start + frames - state["first"]) & 0xFFFFFFFF) >= skip + wanted:
                done.set()
        if pulse_out is not None:
            out = memoryview(pulse_out.get_buffer()).cast("f")
            out[0:frames] = zeros[0:frames]
            first = (-start) % args.period
            if first < frames:
                out[first] = (4 + ((start + first) // args.period) % 4) / 10 if args.numbered else 1.0
                if not done.is_set():
                    sent.append((start + first) & 0xFFFFFFFF)
        # Once done, the client is being deactivated: its ports are disconnected while it still runs.
        if pulse_in is not None and not done.is_set():
            heard_blocks.append((start, bytes(pulse_in.get_buffer())))
            state["frames"] += frames
            if wanted and state["frames"] >= wanted:
                done.set()

    @client.set_xrun_callback
    def xrun(delay):
        xruns.append(client.frame_time)
        marks.xrun()

    # Notices of ports connected and clients coming: the notices' thread is made real-time at the first.
    @client.set_port_connect_callback
    def connected(a, b, connect):
        marks.promote()

    @client.set_client_registration_callback
    def registered(name, register):
        marks.promote()

    parent = os.getppid()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())

    with client:
        for port, target, _ in tones:
            if target and target != "-":
                client.connect(port, target)
        if through is not None:
            for target in args.through:
                client.connect(through[1], target)
        for port, source in zip(recorded_ports, args.record):
            client.connect(source, port)
        if pulse_out is not None:
            client.connect(pulse_out, args.pulse)
        if pulse_in is not None:
            client.connect(args.listen, pulse_in)
        # A connection carries audio from the server's next cycle on.
        state["connected"] = (client.frame_time + 2 * client.blocksize) & 0xFFFFFFFF
        print("ready", flush=True)
        while not done.wait(0.02):
            marks.write()
            # A test that crashed cannot stop us: we would play on into the next test's server.
            if os.getppid() != parent:
                done.set()
        if args.marks and (recorded_ports or pulse_in is not None):
            # The xruns of the last frames recorded are told a little later.
            end = time.monotonic() + Marks.LOOKBACK + 0.05
            while time.monotonic() < end:
                time.sleep(0.02)
                marks.write()
    marks.write("start %d\n" % ((state["first"] + skip) & 0xFFFFFFFF) if state["first"] is not None else "")

    if not args.out:
        return
    if args.take:
        text = take_report(heard_blocks, xruns, args.period)
    elif args.phase:
        text = "".join("%.6f %.3f %d\n" % w for w in phase_windows(heard_blocks, args.phase, rate))
        text += "".join("silence %d %d\n" % s for s in silences(heard_blocks, HOLE))
    elif pulse_in is not None:
        text = "".join("heard %d %d\n" % d for d in pulse_delays(heard_blocks, args.period))
        connected = state["connected"]
        text += "".join("sent %d\n" % f for f in sent
                        if connected is not None and ((f - connected) & 0xFFFFFFFF) < 0x80000000)
        if heard_blocks:
            last_start, last_data = heard_blocks[-1]
            text += "listened %d\n" % ((last_start + len(last_data) // 4) & 0xFFFFFFFF)
    else:
        with open(args.out, "wb") as f:
            interleaved(recorded, state["first"], skip, wanted, len(recorded_ports)).tofile(f)
        return
    with open(args.out, "w") as f:
        f.write(text)


def samples_of(data):
    samples = array.array("f")
    samples.frombytes(data)
    return samples


def interleaved(recorded, first, skip, wanted, channels):
    """The recorded ports' frames [first + skip, first + skip + wanted) of JACK's frame time, interleaved;
    frames of cycles this program missed are silence (and marked)."""
    out = array.array("f", bytes(4 * wanted * channels))
    if first is None:
        return out
    begin = first + skip
    for start, blocks in recorded:
        ports = [samples_of(b) for b in blocks]
        offset = ((start - begin) + 0x80000000) % 0x100000000 - 0x80000000
        for f in range(len(ports[0])):
            at = offset + f
            if 0 <= at < wanted:
                for c, p in enumerate(ports):
                    out[at * channels + c] = p[f]
    return out


def pulse_delays(blocks, period):
    """Every pulse heard: one frame far above both its neighbours (a tone moves far less in a frame, and
    a tone coming back after a hole only rises), as its frame time modulo the pulses' period, with the
    frame time it was heard at."""
    delays = []
    before, previous, expected = 0.0, 0.0, None
    for start, data in blocks:
        if start != expected:
            before, previous = 0.0, 0.0
        samples = samples_of(data)
        expected = (start + len(samples)) & 0xFFFFFFFF
        for f, v in enumerate(samples):
            if previous - before > 0.3 and previous - v > 0.3:
                delays.append(((start + f - 1) % period, start + f - 1))
            before, previous = previous, v
    return delays


def silences(blocks, shortest):
    """Every run of silence (samples of a millionth or less) of `shortest` frames or more with sound on
    both sides, in frames that follow each other: its first frame time and its length. (Silence at the
    start or the end of what was heard, or beside a cycle missed, is not a hole in a tone.)"""
    runs = []
    run_start, run = 0, 0
    sound = False  # sound heard since the last break
    expected = None
    for start, data in blocks:
        if expected is not None and start != expected:
            run, sound = 0, False
        samples = samples_of(data)
        expected = (start + len(samples)) & 0xFFFFFFFF
        for i, v in enumerate(samples):
            if abs(v) <= 1e-6:
                if run == 0:
                    run_start = start + i
                run += 1
            else:
                if run >= shortest and sound:
                    runs.append((run_start, run))
                run, sound = 0, True
    return runs


def phase_windows(blocks, hz, rate):
    """Per window of 4800 frames aligned on the frame time: the tone's amplitude, its delay and its first
    frame."""
    window = 4800
    w = 2.0 * math.pi * hz / rate
    c = 2.0 * math.cos(w)
    g = {"s1": 0.0, "s2": 0.0, "n": 0}
    windows = []
    for start, data in blocks:
        for f, v in enumerate(samples_of(data)):
            at = start + f
            if at % window == 0 and g["n"] == window:
                # The window's phase at its first frame, turned into a delay against JACK's frame time.
                re = g["s1"] - g["s2"] * math.cos(w)
                im = g["s2"] * math.sin(w)
                amplitude = 2.0 * math.hypot(re, im) / window
                phase = math.atan2(im, re) - w * (window - 1)
                cycle = rate / hz
                delay = ((g["first"] * w - phase) / w) % cycle
                windows.append((amplitude, delay, g["first"]))
            if at % window == 0:
                g["s1"] = g["s2"] = 0.0
                g["n"] = 0
                g["first"] = at
            if "first" in g:
                s0 = v + c * g["s1"] - g["s2"]
                g["s2"] = g["s1"]
                g["s1"] = s0
                g["n"] += 1
    return windows


def take_report(blocks, xruns, period):
    """Lines "pulse FRAME DELAY", "silence FRAME LENGTH", "xrun FRAME", "missed FRAME LENGTH" (periods this
    program did not get: not counted as silence) and "frames N". Silence before the first sound or after
    the last is none (the first cycles after the ports were connected carry nothing yet)."""
    lines = ["xrun %d" % x for x in xruns]
    run_start, run = 0, 0
    before, previous = 0.0, 0.0
    expected = None
    total = 0
    sounded = False
    for start, data in blocks:
        samples = samples_of(data)
        if expected is not None and start != expected:
            gap = (start - expected) & 0xFFFFFFFF
            if gap < 0x80000000:
                lines.append("missed %d %d" % (expected, gap))
            if run and sounded:
                lines.append("silence %d %d" % (run_start, run))
            run = 0
            before, previous = 0.0, 0.0
        expected = (start + len(samples)) & 0xFFFFFFFF
        total += len(samples)
        for i, v in enumerate(samples):
            at = start + i
            if v == 0.0:
                if run == 0:
                    run_start = at
                run += 1
            else:
                if run and sounded:
                    lines.append("silence %d %d" % (run_start, run))
                run = 0
                sounded = True
            if previous - before > 0.3 and previous - v > 0.3:  # a pulse, as pulse_delays finds them
                lines.append("pulse %d %d" % (at - 1, (at - 1) % period))
            before, previous = previous, v
    lines.append("frames %d" % total)
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
