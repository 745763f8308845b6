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
                              and writes, per window, its amplitude and its delay in frames (modulo a period
                              of HZ): a delay that never changes is a latency that never changes
  --pulse PORT --listen PORT --period N --out FILE
                              plays a one-sample pulse at every frame time divisible by N and writes,
                              for every pulse heard, its delay in frames (one line each)
"""
import argparse
import array
import math
import signal
import threading

import jack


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
    parser.add_argument("--phase", type=float)
    parser.add_argument("--skip", type=float, default=0.0, help="seconds not recorded at the start")
    args = parser.parse_args()

    client = jack.Client(args.name, servername=args.server, no_start_server=True)
    rate = client.samplerate
    done = threading.Event()

    tones = []
    for i, spec in enumerate(args.play):
        target, _, tone = spec.rpartition("=")
        hz, _, peak = tone.partition("@")
        port = client.outports.register("out_%d" % (i + 1))
        tones.append((port, target, float(hz), float(peak or 0.25)))

    through = None
    if args.through is not None:
        through = (client.inports.register("in_1"), client.outports.register("out_1"))

    if args.pulse:
        args.record = []
    recorded_ports = [client.inports.register("in_%d" % (i + 1)) for i in range(len(args.record))]
    wanted = int(args.seconds * rate)
    skip = int(args.skip * rate)
    recording = array.array("f")
    state = {"recorded": 0, "skipped": 0, "phase": 0}

    pulse_out = client.outports.register("pulse") if args.pulse else None
    pulse_in = client.inports.register("listen") if args.listen else None
    delays = []
    windows = []
    goertzel = {"s1": 0.0, "s2": 0.0, "n": 0}
    window = 4800

    @client.set_process_callback
    def process(frames):
        start = client.last_frame_time
        for port, _, hz, peak in tones:
            buf = memoryview(port.get_buffer()).cast("f")
            w = 2.0 * math.pi * hz / rate
            p = state["phase"]
            for f in range(frames):
                buf[f] = peak * math.sin(w * (p + f))
        state["phase"] += frames
        if through is not None:
            through[1].get_buffer()[:] = through[0].get_buffer()
        if recorded_ports and state["recorded"] < wanted:
            buffers = [memoryview(p.get_buffer()).cast("f") for p in recorded_ports]
            for f in range(frames):
                if state["skipped"] < skip:
                    state["skipped"] += 1
                    continue
                if state["recorded"] >= wanted:
                    break
                for b in buffers:
                    recording.append(b[f])
                state["recorded"] += 1
            if state["recorded"] >= wanted:
                done.set()
        if pulse_out is not None:
            out = memoryview(pulse_out.get_buffer()).cast("f")
            for f in range(frames):
                out[f] = 1.0 if (start + f) % args.period == 0 else 0.0
        if pulse_in is not None and args.phase:
            heard = memoryview(pulse_in.get_buffer()).cast("f")
            w = 2.0 * math.pi * args.phase / rate
            c = 2.0 * math.cos(w)
            g = goertzel
            for f in range(frames):
                at = start + f
                if at % window == 0 and g["n"] == window:
                    # The window's phase at its first frame, turned into a delay against JACK's frame time.
                    re = g["s1"] - g["s2"] * math.cos(w)
                    im = g["s2"] * math.sin(w)
                    amplitude = 2.0 * math.hypot(re, im) / window
                    phase = math.atan2(im, re) - w * (window - 1)
                    cycle = rate / args.phase
                    delay = ((g["first"] * w - phase) / w) % cycle
                    windows.append((amplitude, delay))
                if at % window == 0:
                    g["s1"] = g["s2"] = 0.0
                    g["n"] = 0
                    g["first"] = at
                if "first" in g:
                    s0 = heard[f] + c * g["s1"] - g["s2"]
                    g["s2"] = g["s1"]
                    g["s1"] = s0
                    g["n"] += 1
        elif pulse_in is not None:
            heard = memoryview(pulse_in.get_buffer()).cast("f")
            for f in range(frames):
                if heard[f] > 0.5:
                    delays.append((start + f) % args.period)
        if pulse_in is not None:
            state["frames"] = state.get("frames", 0) + frames
            if wanted and state["frames"] >= wanted:
                done.set()

    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())

    with client:
        for port, target, _, _ in tones:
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
        print("ready", flush=True)
        done.wait()

    if args.out:
        with open(args.out, "wb") as f:
            if args.phase:
                f.write("".join("%.6f %.3f\n" % w for w in windows).encode())
            elif pulse_in is not None:
                f.write("".join("%d\n" % d for d in delays).encode())
            else:
                recording.tofile(f)


if __name__ == "__main__":
    main()
