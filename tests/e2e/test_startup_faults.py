"""The real game started with something missing or broken: no audio device, no GAZUMO folder nor
archive, one missing picture, corrupt MP3 files, no display. Whatever the game can do without, it
does without: it shows its title, starts a game on a click, plays, and ends with 0 on Escape,
with nothing from a crash or a sanitizer on standard error. Without a display it says why in one
line and ends with a non-zero code.

Run: /usr/bin/python3 tests/e2e/test_startup_faults.py --binary build/gazumo --assets assets
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
from test_game import red_pixels  # noqa: E402

# Generous bounds: a sanitizer build on a busy machine is slow, a stuck game still fails.
SHOW_LIMIT = 120.0
START_LIMIT = 300.0
EXIT_LIMIT = 120.0
PLAY_SECONDS = 3.0

TITLE_BOX = (100, 140, 400, 210)   # the title's big text
STATUS_BOX = (0, 0, 240, 40)       # score and hit points in play (best and total on the title)
MISSING_FOLDER_LINE = "gazumo: no folder GAZUMO (nor archive GAZUMO.ZQR)"
CRASH_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "Segmentation", "Aborted", "core dumped")


def prepare(work, assets, with_folder=True):
    """The working folder: the pictures and sounds (unless left out) and both score files, so that
    start-up does not wait at the no-save-data message."""
    if with_folder:
        shutil.copytree(os.path.join(assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
    os.makedirs(os.path.join(work, "save"))
    for name in ("s.dat", "s2.dat"):
        with open(os.path.join(work, "save", name), "wb") as f:
            f.write(struct.pack("<i", 0))


def wait_until(session, window, path, shown, limit=SHOW_LIMIT):
    """Screenshots until shown(path) holds; returns whether it did within limit seconds."""
    deadline = time.monotonic() + limit
    while True:
        session.screenshot(window, path)
        if shown(path):
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)


def play_through(args, work, name, env=None):
    """Starts the game in work, sees the title, clicks into play, plays a few seconds with the
    pointer moving, and ends it with Escape. Returns its standard error."""
    folder = os.path.join(args.keep, name) if args.keep else work
    os.makedirs(folder, exist_ok=True)
    with Session() as session:
        program = session.run([args.binary], cwd=work, env=env)
        window = program.find_window("gazumo", limit=START_LIMIT)
        session.focus(window)
        title = os.path.join(folder, "title.png")
        assert wait_until(session, window, title, lambda p: red_pixels(p, TITLE_BOX) >= 300), \
            f"no title: {program.stderr()!r}"
        session.xdotool("mousemove", "--window", str(window), "200", "200")
        session.xdotool("click", "1")
        play = os.path.join(folder, "play.png")
        assert wait_until(session, window, play,
                          lambda p: red_pixels(p, TITLE_BOX) < 50 and red_pixels(p, STATUS_BOX) >= 50), \
            f"no play scene after the click: {program.stderr()!r}"
        end = time.monotonic() + PLAY_SECONDS
        step = 0
        while time.monotonic() < end:
            step += 1
            session.xdotool("mousemove", "--window", str(window), str(80 + (step % 5) * 100), str(100 + (step % 7) * 45))
            time.sleep(0.1)
        assert program.running(), f"ended during play: {program.stderr()!r}"
        session.press_key(window, "Escape", hold=0.1)
        code = program.wait(EXIT_LIMIT)
        stderr = program.stderr()
        assert code == 0, f"exit code {code}: {stderr!r}"
    crashes = [line for line in stderr.splitlines() if any(mark in line for mark in CRASH_MARKS)]
    assert not crashes, crashes
    return stderr


def test_no_audio_device(args):
    """Audio drivers that cannot start or find no device: the game plays silent."""
    for driver in ("nosuchdriver", "alsa"):
        with tempfile.TemporaryDirectory(prefix="zq-faults-") as work:
            prepare(work, args.assets)
            env = {"SDL_AUDIODRIVER": driver, "ALSA_CONFIG_PATH": os.path.join(work, "no-alsa.conf")}
            stderr = play_through(args, work, f"audio-{driver}", env)
            assert MISSING_FOLDER_LINE not in stderr, stderr
    return "nosuchdriver, alsa without a device"


def test_no_asset_folder(args):
    """No GAZUMO folder nor archive: the game runs without pictures and sounds and says once which
    folder it could not find."""
    with tempfile.TemporaryDirectory(prefix="zq-faults-") as work:
        prepare(work, args.assets, with_folder=False)
        stderr = play_through(args, work, "no-folder")
        lines = [line for line in stderr.splitlines() if line.startswith(MISSING_FOLDER_LINE)]
        assert len(lines) == 1, stderr
        assert os.path.realpath(work) in lines[0], lines[0]
    return lines[0]


def test_one_missing_picture(args):
    """One picture gone (the walking person's): the game plays without it, quietly."""
    with tempfile.TemporaryDirectory(prefix="zq-faults-") as work:
        prepare(work, args.assets)
        os.remove(os.path.join(work, "GAZUMO", "hito.bmp"))
        stderr = play_through(args, work, "missing-picture")
        assert MISSING_FOLDER_LINE not in stderr, stderr


def test_corrupt_mp3(args):
    """Both music files broken in four ways (two per run): the game plays, with or without them."""
    rng = random.Random(23)

    def garbage(data):
        return bytes(rng.randrange(256) for _ in range(4096))

    def scrambled_middle(data):
        third = len(data) // 3
        return data[:third] + bytes(rng.randrange(256) for _ in range(third)) + data[2 * third:]

    def cut_short(data):
        return data[:len(data) * 37 // 100 + 1]

    def empty(data):
        return b""

    runs = ((garbage, scrambled_middle), (cut_short, empty))
    for play_music, title_music in runs:
        with tempfile.TemporaryDirectory(prefix="zq-faults-") as work:
            prepare(work, args.assets)
            for name, damage in (("hentai.mp3", play_music), ("hushuu.mp3", title_music)):
                path = os.path.join(work, "GAZUMO", name)
                with open(path, "rb") as f:
                    data = f.read()
                with open(path, "wb") as f:
                    f.write(damage(data))
            env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(work, "audio.raw")}
            play_through(args, work, f"mp3-{play_music.__name__}-{title_music.__name__}", env)
    return "garbage, scrambled middle, cut short, empty"


def test_no_display(args):
    """No display to open a window on: one clear line on standard error, a non-zero exit, no crash."""
    cases = (
        ("DISPLAY unset", {"SDL_VIDEODRIVER": None, "DISPLAY": None}),
        ("no X server there", {"SDL_VIDEODRIVER": None, "DISPLAY": ":499"}),
        ("no video driver of that name", {"SDL_VIDEODRIVER": "nosuchdriver", "DISPLAY": None}),
    )
    notes = []
    for what, changes in cases:
        with tempfile.TemporaryDirectory(prefix="zq-faults-") as work:
            prepare(work, args.assets)
            env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
            env.update({"SDL_AUDIODRIVER": "dummy", "XDG_RUNTIME_DIR": work})
            for key, value in changes.items():
                if value is None:
                    env.pop(key, None)
                else:
                    env[key] = value
            result = subprocess.run([args.binary], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=EXIT_LIMIT)
            lines = [line for line in result.stderr.splitlines() if line.startswith("gazumo:")]
            assert result.returncode > 0, (what, result.returncode)
            assert len(lines) == 1 and "window" in lines[0], (what, result.stderr)
            crashes = [line for line in result.stderr.splitlines() if any(mark in line for mark in CRASH_MARKS)]
            assert not crashes, (what, crashes)
            notes.append(f"{what}: {result.returncode}")
    return "; ".join(notes)


if __name__ == "__main__":
    main([test_no_audio_device, test_no_asset_folder, test_one_missing_picture, test_corrupt_mp3, test_no_display],
         __doc__.splitlines()[0])
