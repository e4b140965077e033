"""The game under Xvfb with its pictures and sounds packed into GAZUMO.ZQR by zqpack and the
GAZUMO folder removed: the title shows, the creature is drawn where the pointer is taken, a game is
played to its result with sound mixed, and the click stores the scores, as with the folder.

Run: ZQPACK=build/tools/zqpack/zqpack /usr/bin/python3 tests/e2e/test_archive.py --binary build/gazumo --assets assets
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
from test_game import (LIMIT, PLAY_LIMIT, SHOW_LIMIT, STEERING_POINTS, click, creature_match,  # noqa: E402
                       creature_pictures, dark_share, read_score, red_pixels, shoot, wait_for_red)


def pack_assets(args, work):
    """GAZUMO.ZQR in `work`, packed from a copy of the assets, and no GAZUMO folder beside it."""
    zqpack = os.environ.get("ZQPACK")
    assert zqpack and os.path.exists(zqpack), "ZQPACK must name the zqpack program"
    shutil.copytree(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
    packed = subprocess.run([zqpack, "GAZUMO"], cwd=work, capture_output=True, text=True)
    assert packed.returncode == 0, packed.stderr
    shutil.rmtree(os.path.join(work, "GAZUMO"))
    return os.path.getsize(os.path.join(work, "GAZUMO.ZQR"))


def test_a_game_played_from_the_archive(args):
    notes = []
    with tempfile.TemporaryDirectory(prefix="zq-archive-") as work:
        folder = args.keep or work
        size = pack_assets(args, work)
        notes.append(f"archive {size} bytes")
        os.mkdir(os.path.join(work, "save"))
        for name, value in (("s.dat", 1), ("s2.dat", 1)):
            with open(os.path.join(work, "save", name), "wb") as f:
                f.write(struct.pack("<i", value))
        with Session() as session:
            env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(work, "audio.raw")}
            program = session.run([args.binary], cwd=work, env=env)
            window = program.find_window("gazumo")
            session.focus(window)
            title_box = (100, 140, 400, 210)
            title = wait_for_red(session, window, folder, "archive-title.png", title_box, 300)
            assert red_pixels(title, title_box) >= 300, "no title text"

            session.xdotool("mousemove", "--window", str(window), "20", "200")
            click(session, window, 20, 200)
            pictures = creature_pictures(args.assets)
            x, y = STEERING_POINTS[1]
            session.xdotool("mousemove", "--window", str(window), str(x), str(y))
            deadline = time.monotonic() + SHOW_LIMIT
            while True:
                found = creature_match(shoot(session, window, folder, "archive-steer.png"), pictures, x, y)
                if found >= 0.8 or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            assert found >= 0.8, f"the creature from the archive is not drawn at ({x}, {y}): {found:.0%}"
            notes.append(f"creature {found:.0%}")

            def sweep():
                for step, lane in enumerate(range(100, 420, 40)):
                    session.xdotool("mousemove", "--window", str(window), str(80 + (step % 4) * 120), str(lane))
                    time.sleep(0.05)

            result_box = (100, 140, 560, 210)
            result = wait_for_red(session, window, folder, "archive-result.png", result_box, 300, PLAY_LIMIT, sweep, dark=0.5)
            assert red_pixels(result, result_box) >= 300 and dark_share(result, result_box) >= 0.5, "no result screen"
            click(session, window, 320, 240)
            total_file = os.path.join(work, "save", "s2.dat")
            deadline = time.monotonic() + LIMIT
            while read_score(total_file) == 1 and time.monotonic() < deadline:
                time.sleep(0.1)
            total = read_score(total_file)
            assert total > 1, "the result's click stored no score"
            notes.append(f"total {total}")
            session.press_key(window, "Escape", hold=0.1)
            assert program.wait(LIMIT) == 0, program.stderr()
            assert os.path.getsize(os.path.join(work, "audio.raw")) > 0, "no sound was mixed"
            assert not os.path.exists(os.path.join(work, "GAZUMO")), "the game made a GAZUMO folder"
    return ", ".join(notes)


if __name__ == "__main__":
    main([test_a_game_played_from_the_archive], __doc__.splitlines()[0])
