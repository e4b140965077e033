"""Runs one example headless for a few frames and checks what it leaves behind.

The example runs in a fresh scratch folder holding GAZUMO/ and data/ (links to the assets and the
examples' data), under SDL's offscreen video and dummy audio drivers, bounded by
ZQ_EXAMPLE_FRAMES. It passes when:
  - it exits with 0 before a generous deadline;
  - its log ends with the library's allocation dump from EndLibrary, and that dump lists no block
    and totals 0 bytes in 0 blocks (nothing the library allocated was left behind);
  - the log holds no load-failure line (a missing or undecodable asset);
  - its last frame, written by WriteDrawTargetToFile to --screenshot, is a 640 x 480 picture with
    something drawn on it (not a single colour). A PNG copy is kept beside it.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

from PIL import Image

FRAMES = 30
DEADLINE_SECONDS = 120
SCREEN_SIZE = (640, 480)
MIN_COLOURS = 2

# The dump DumpAllocations writes: a heading, one line per block still held, then the totals.
DUMP = re.compile(rb"Alloc memory dump\r\n(?P<blocks>(?:.*\r\n)*?)[0-9]*:?\tTotal size:(?P<size>-?\d+)\("
                  rb"[^)]*\)  Alloc num:(?P<count>-?\d+)\r\n")
# "... could not be loaded" and "... is missing" lines of the loaders, in Shift-JIS.
LOAD_FAILURES = ["ロードに失敗しました", "がありません"]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--frames", type=int, default=FRAMES)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.symlink(args.assets, os.path.join(args.work, "GAZUMO"))
    os.symlink(args.data, os.path.join(args.work, "data"))
    os.makedirs(os.path.dirname(args.screenshot), exist_ok=True)
    for stale in (args.screenshot, os.path.splitext(args.screenshot)[0] + ".png"):
        if os.path.exists(stale):
            os.remove(stale)

    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
               ZQ_EXAMPLE_FRAMES=str(args.frames), ZQ_EXAMPLE_SCREENSHOT=os.path.abspath(args.screenshot))
    try:
        run = subprocess.run([args.binary], cwd=args.work, env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=DEADLINE_SECONDS)
    except subprocess.TimeoutExpired:
        fail(f"still running after {DEADLINE_SECONDS} s")
    if run.returncode != 0:
        sys.stdout.write(run.stderr.decode("utf-8", "replace")[-4000:])
        fail(f"exit code {run.returncode}")

    log_path = os.path.join(args.work, "Log.txt")
    if not os.path.exists(log_path):
        fail("no Log.txt written")
    log = open(log_path, "rb").read()
    dumps = list(DUMP.finditer(log))
    if not dumps:
        fail("the log has no allocation dump")
    last = dumps[-1]
    if re.sub(rb"[0-9:\s]", b"", log[last.end():]):
        fail("the allocation dump is not the log's last text")
    if last["blocks"] or last["size"] != b"0" or last["count"] != b"0":
        fail("blocks left at EndLibrary:\n" + last.group(0).decode("cp932", "replace"))
    text = log.decode("cp932", "replace")
    for line in text.splitlines():
        if any(marker in line for marker in LOAD_FAILURES):
            fail("load failure in the log: " + line)

    if not os.path.exists(args.screenshot):
        fail("no screenshot written")
    with Image.open(args.screenshot) as picture:
        if picture.size != SCREEN_SIZE:
            fail(f"screenshot is {picture.size}, not {SCREEN_SIZE}")
        colours = picture.convert("RGB").getcolors(maxcolors=1 << 20)
        if colours is not None and len(colours) < MIN_COLOURS:
            fail(f"screenshot has only {len(colours)} colours: nothing drawn")
        picture.convert("RGB").save(os.path.splitext(args.screenshot)[0] + ".png")
    print(f"ok: exit 0, clean allocation dump, screenshot {args.screenshot}")


if __name__ == "__main__":
    main()
