"""The game as a player installs it: `cmake --install` into a scratch prefix, the desktop entry
checked by desktop-file-validate and naming the launcher, the icons, and one whole game started by
the launcher under Xvfb from another folder with a fresh XDG_DATA_HOME: the window shows the
creature's icon, the pictures come from the installed archive, and the scores land in
$XDG_DATA_HOME/gazumo/save/.

Run: /usr/bin/python3 tests/e2e/test_installed_game.py --binary build/gazumo --assets assets
     (ZQ_BUILD_DIR names the build folder to install from)
"""

import os
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
from test_game import LIMIT, PLAY_LIMIT, click, dark_share, read_score, red_pixels, wait_for_red  # noqa: E402

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def install(prefix):
    build = os.environ.get("ZQ_BUILD_DIR")
    assert build, "ZQ_BUILD_DIR is not set"
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True, timeout=120)


def desktop_entry(prefix):
    """The entry's keys, after desktop-file-validate accepted it."""
    path = os.path.join(prefix, "share", "applications", "gazumo.desktop")
    checked = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True, timeout=30)
    assert checked.returncode == 0 and not checked.stdout.strip(), checked.stdout + checked.stderr
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def window_icon_size(session, window):
    """(width, height) of the first picture in the window's _NET_WM_ICON, or None."""
    out = subprocess.run(["xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON"], env=session.env(),
                         capture_output=True, text=True, timeout=10).stdout
    values = out.split("=", 1)[1].replace(",", " ").split() if "=" in out else []
    return (int(values[0]), int(values[1])) if len(values) >= 2 else None


def test_installed_game_plays_from_the_launcher(args):
    notes = []
    with tempfile.TemporaryDirectory(prefix="zq-installed-") as scratch:
        prefix = os.path.join(scratch, "prefix with space")
        install(prefix)
        for path in ["bin/gazumo", "lib/gazumo/gazumo", "share/gazumo/GAZUMO.ZQR"] + \
                [f"share/icons/hicolor/{s}x{s}/apps/gazumo.png" for s in ICON_SIZES]:
            assert os.path.isfile(os.path.join(prefix, path)), f"{path} not installed"
        launcher = os.path.join(prefix, "bin", "gazumo")
        assert os.access(launcher, os.X_OK), "the launcher is not executable"
        entry = desktop_entry(prefix)
        assert shlex.split(entry["Exec"]) == [launcher], entry["Exec"]
        assert entry["Icon"] == "gazumo", entry["Icon"]

        data_home = os.path.join(scratch, "data")
        elsewhere = os.path.join(scratch, "elsewhere")
        os.makedirs(elsewhere)
        save = os.path.join(data_home, "gazumo", "save")
        folder = args.keep or scratch
        with Session() as session:
            env = {"XDG_DATA_HOME": data_home, "HOME": os.path.join(scratch, "home")}
            program = session.run([launcher], cwd=elsewhere, env=env)
            window = program.find_window("gazumo")
            assert window_icon_size(session, window) == (64, 64), "the window has no icon of the creature"
            session.focus(window)
            # A fresh data folder has no scores: the message for each file, passed by a key.
            message_box = (240, 195, 600, 235)
            for number in (1, 2):
                wait_for_red(session, window, folder, f"installed-no-save-{number}.png", message_box, 100)
                if number == 2:
                    time.sleep(0.3)
                session.press_key(window, "space", hold=0.1)
            title_box = (100, 140, 400, 210)
            title = wait_for_red(session, window, folder, "installed-title.png", title_box, 300)
            assert red_pixels(title, title_box) >= 300, "no title text"
            click(session, window, 20, 200)

            def sweep():
                for step, y in enumerate(range(100, 420, 40)):
                    session.xdotool("mousemove", "--window", str(window), str(80 + (step % 4) * 120), str(y))
                    time.sleep(0.05)

            result_box = (100, 140, 560, 210)
            result = wait_for_red(session, window, folder, "installed-result.png", result_box, 300, PLAY_LIMIT,
                                  sweep, dark=0.5)
            assert red_pixels(result, result_box) >= 300 and dark_share(result, result_box) >= 0.5, "no result screen"
            click(session, window, 320, 240)
            deadline = time.monotonic() + LIMIT
            while not os.path.exists(os.path.join(save, "s2.dat")) and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(0.2)
            best, total = read_score(os.path.join(save, "s.dat")), read_score(os.path.join(save, "s2.dat"))
            assert best == total and best >= 0, (best, total)
            notes.append(f"scored {best}")
            session.press_key(window, "Escape", hold=0.1)
            assert program.wait(LIMIT) == 0, program.stderr()
        # The game ran in the data folder, nothing was written where it was started.
        assert os.listdir(elsewhere) == [], os.listdir(elsewhere)
        linked = os.path.join(data_home, "gazumo", "GAZUMO.ZQR")
        assert os.path.realpath(linked) == os.path.realpath(os.path.join(prefix, "share/gazumo/GAZUMO.ZQR"))
    return ", ".join(notes)


if __name__ == "__main__":
    main([test_installed_game_plays_from_the_launcher], __doc__.splitlines()[0])
