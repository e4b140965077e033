#!/usr/bin/python3
"""A long run of the game: the real program under Xvfb, played by scripted mouse input for a
given time, with its memory and work watched.

The pointer sweeps the street and clicks every few seconds, so the game goes round title, play
and result again and again. The game runs with GAZUMO_RUN_REPORT=1 and prints its tracked blocks
at every title screen and its time and CPU per frame every 600 frames; this script samples the process's
resident memory and CPU time. At the end it presses Escape and reports:

- sanitizer reports (AddressSanitizer, LeakSanitizer at exit, UndefinedBehaviorSanitizer);
- resident memory over time: after the first two minutes, the second half of the run must not
  rise more than 1 MB above the highest mark before it (waves of the allocator are no growth);
- tracked blocks at every title screen from the second on (the first comes before any sound has
  played, so it may hold less), which must all be equal;
- time and main-thread CPU per frame over time, and the process's CPU time per second of the run.

The sanitizer runs with a 16 MB quarantine (SOAK_ASAN_OPTIONS replaces the options). Exit
status 0 when all of these hold. Run: /usr/bin/python3 tools/soak.py --binary
build-asan/gazumo --assets assets [--seconds 600] [--report FILE]
"""

import argparse
import os
import re
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import Session  # noqa: E402

SAMPLE_EVERY = 5.0       # seconds between memory and CPU samples
# Seconds before memory must be level: a game lasts about a minute in the sanitizer build, and the
# first result screen's glyph caches and the sanitizer's quarantine fill during the first two.
SETTLE = 120.0
LEVEL_BYTES = 1 << 20    # allowed spread of resident memory after SETTLE
CLICK_EVERY = 3.0        # seconds between clicks
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: UndefinedBehavior")


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sweep_points():
    """Pointer positions across the lanes, over and over."""
    while True:
        for step, y in enumerate(range(100, 420, 40)):
            yield 80 + (step % 4) * 120, y


def soak(args):
    samples = []  # (seconds since the window showed, resident bytes, cpu seconds)
    with tempfile.TemporaryDirectory(prefix="zq-soak-") as work:
        shutil.copytree(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        # Score files present: start-up does not stop at the no-save-data message.
        os.makedirs(os.path.join(work, "save"))
        for name in ("s.dat", "s2.dat"):
            with open(os.path.join(work, "save", name), "wb") as f:
                f.write(struct.pack("<i", 0))
        env = {
            "GAZUMO_RUN_REPORT": "1",
            # A bounded quarantine: freed blocks still wait there before reuse, so late uses of
            # them are caught, but 16 MB of it (not 256) lets resident memory level off.
            "ASAN_OPTIONS": os.environ.get("SOAK_ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:quarantine_size_mb=16"),
            "UBSAN_OPTIONS": "print_stacktrace=1",
        }
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lsan.supp")
        if os.path.exists(suppressions):
            env["LSAN_OPTIONS"] = f"suppressions={os.path.abspath(suppressions)}:print_suppressions=0"
        with Session() as session:
            program = session.run([args.binary], cwd=work, env=env)
            window = program.find_window("gazumo", limit=300)
            session.focus(window)
            pid = program.proc.pid
            started = time.monotonic()
            next_sample = started
            next_click = started + CLICK_EVERY
            points = sweep_points()
            while time.monotonic() - started < args.seconds and program.running():
                now = time.monotonic()
                if now >= next_sample:
                    samples.append((now - started, resident_bytes(pid), cpu_seconds(pid)))
                    next_sample += SAMPLE_EVERY
                x, y = next(points)
                session.xdotool("mousemove", "--window", str(window), str(x), str(y))
                if now >= next_click:
                    session.xdotool("click", "1")
                    next_click += CLICK_EVERY
                time.sleep(0.1)
            crashed = not program.running()
            if not crashed:
                session.press_key(window, "Escape", hold=0.1)
            # A sanitizer build's leak check at exit takes a while.
            code = program.wait(300)
            stderr = program.stderr()
    return samples, code, crashed, stderr


def report(args, samples, code, crashed, stderr, out):
    ok = True

    def say(text=""):
        print(text, file=out, flush=True)

    say(f"soak: {args.binary}, {args.seconds:.0f} s")
    say(f"exit code {code}" + (" (the program ended during the run)" if crashed else ""))
    if code != 0 or crashed:
        ok = False

    sanitizer = [line for line in stderr.splitlines() if any(mark in line for mark in SANITIZER_MARKS)]
    say(f"sanitizer reports: {len(sanitizer)}")
    for line in sanitizer[:20]:
        say(f"  {line}")
    ok = ok and not sanitizer

    say("resident memory (MB) and CPU (share of one core since the last sample):")
    for i, (at, rss, cpu) in enumerate(samples):
        if i % 6 == 0 or i == len(samples) - 1:
            share = (cpu - samples[i - 1][2]) / (at - samples[i - 1][0]) if i > 0 else 0.0
            say(f"  {at:6.0f} s  {rss / 1048576:8.2f} MB  cpu {share:5.2f}")
    # Level means no growth: the resident size may wave (the sanitizer's quarantine, caches made
    # and dropped), but the second half of the run must set no high mark more than 1 MB above the
    # settled part before it.
    settled = [(at, rss) for at, rss, _ in samples if at >= SETTLE]
    half = samples[-1][0] / 2 if samples else 0
    before = [rss for at, rss in settled if at < half]
    after = [rss for at, rss in settled if at >= half]
    if before and after:
        values = [rss for _, rss in settled]
        say(f"after {SETTLE:.0f} s: resident {min(values) / 1048576:.2f} .. {max(values) / 1048576:.2f} MB "
            f"(spread {(max(values) - min(values)) / 1024:.0f} kB, first {values[0] / 1048576:.2f}, "
            f"last {values[-1] / 1048576:.2f})")
        growth = max(after) - max(before)
        say(f"second half: {min(after) / 1048576:.2f} .. {max(after) / 1048576:.2f} MB; its highest is "
            f"{growth / 1024:+.0f} kB against the highest before it")
        if growth > LEVEL_BYTES:
            say(f"  NOT LEVEL: resident memory grew by more than {LEVEL_BYTES >> 20} MB")
            ok = False
    else:
        say(f"too few memory samples after {SETTLE:.0f} s")
        ok = False

    titles = [(int(m.group(1)), int(m.group(2)), int(m.group(3)))
              for m in re.finditer(r"gazumo: title (\d+): (\d+) tracked blocks, (\d+) bytes", stderr)]
    say(f"title screens: {len(titles)}")
    for number, blocks, size in titles:
        say(f"  title {number}: {blocks} blocks, {size} bytes")
    later = {(blocks, size) for number, blocks, size in titles if number >= 2}
    if len(later) > 1:
        say("  NOT EQUAL: tracked memory differs between title screens")
        ok = False
    if len(titles) < 3:
        say("  too few games for a comparison")
        ok = False

    frames = [(int(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)))
              for m in re.finditer(r"gazumo: frames (\d+): work per frame ([\d.]+) ms on average, ([\d.]+) ms at most, "
                                   r"CPU ([\d.]+) ms", stderr)]
    say(f"per frame, each over 600 frames (ms): time to the end of the message pass, average and most; "
        f"main thread CPU; {len(frames)} reports:")
    for i, (count, average, most, cpu) in enumerate(frames):
        if i % 5 == 0 or i == len(frames) - 1:
            say(f"  frame {count:6d}  {average:7.3f}  {most:8.3f}  cpu {cpu:7.3f}")
    if len(frames) >= 4:
        # The first report holds start-up's first frames; halves of the rest are compared.
        rest = frames[1:]
        half = len(rest) // 2
        for label, column in (("time", 1), ("CPU", 3)):
            early = sum(f[column] for f in rest[:half]) / half
            late = sum(f[column] for f in rest[half:]) / (len(rest) - half)
            say(f"  {label} per frame: first half {early:.3f} ms, second half {late:.3f} ms (ratio {late / early:.2f})")
    if samples and len(samples) > 1:
        total = (samples[-1][2] - samples[0][2]) / (samples[-1][0] - samples[0][0])
        say(f"process CPU: {total:.2f} of one core, all threads")

    say("PASS" if ok else "FAIL")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--seconds", type=float, default=600.0)
    parser.add_argument("--report", help="also write the report to this file")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.assets = os.path.abspath(args.assets)
    samples, code, crashed, stderr = soak(args)
    outputs = [sys.stdout]
    if args.report:
        outputs.append(open(args.report, "w"))
    ok = True
    for out in outputs:
        ok = report(args, samples, code, crashed, stderr, out) and ok
    if args.report:
        with open(args.report + ".stderr", "w") as f:
            f.write(stderr)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
