"""Score files the game may not write: a read-only "save" folder holding both files, and no "save"
folder in a working folder where none can be made. The real game plays a whole game to its result
screen; the result click's two failed writes are told once, in one line on standard error saying
why, the old files stay exactly as they were, nothing else appears, and the game goes on to its
title and ends with 0.

As root, folder permissions bind only once the game runs without the capabilities that override
them (setpriv drops them from its bounding set).

Run: /usr/bin/python3 tests/e2e/test_score_files.py --binary build/gazumo --assets assets
"""

import os
import stat
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
from test_game import LIMIT, PLAY_LIMIT, SHOW_LIMIT, click, dark_share, red_pixels, wait_for_red  # noqa: E402

START_LIMIT = 300.0
TITLE_BOX = (100, 140, 400, 210)
RESULT_BOX = (100, 140, 560, 210)
MESSAGE_BOX = (240, 195, 600, 235)
TOLD = "gazumo: scores are not kept: "
READ_ONLY = stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH


def without_override(argv):
    if os.geteuid() != 0:
        return argv
    return ["setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner", "--", *argv]


def folder_contents(folder):
    """Every file below folder with its bytes."""
    contents = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                contents[os.path.relpath(path, folder)] = f.read()
    return contents


def play_to_the_result_and_click(args, work, name, no_save_messages):
    folder = os.path.join(args.keep, name) if args.keep else work
    os.makedirs(folder, exist_ok=True)
    with Session() as session:
        program = session.run(without_override([args.binary]), cwd=work)
        window = program.find_window("gazumo", limit=START_LIMIT)
        session.focus(window)
        for number in range(1, no_save_messages + 1):
            shot = wait_for_red(session, window, folder, f"no-save-{number}.png", MESSAGE_BOX, 100, START_LIMIT)
            assert red_pixels(shot, MESSAGE_BOX) >= 100, f"no-save message {number} not shown"
            if number == 2:
                time.sleep(0.3)
            session.press_key(window, "space", hold=0.1)
        title = wait_for_red(session, window, folder, "title.png", TITLE_BOX, 300, SHOW_LIMIT)
        assert red_pixels(title, TITLE_BOX) >= 300, "no title"
        session.xdotool("mousemove", "--window", str(window), "20", "200")
        session.xdotool("click", "1")
        result = wait_for_red(session, window, folder, "result.png", RESULT_BOX, 300, PLAY_LIMIT, dark=0.5)
        assert red_pixels(result, RESULT_BOX) >= 300 and dark_share(result, RESULT_BOX) >= 0.5, "no result screen"
        click(session, window, 320, 240)
        title = wait_for_red(session, window, folder, "title-again.png", TITLE_BOX, 300, SHOW_LIMIT)
        assert red_pixels(title, TITLE_BOX) >= 300, "no title after the result click"
        assert program.running()
        session.press_key(window, "Escape", hold=0.1)
        code = program.wait(LIMIT * 3)
        stderr = program.stderr()
        assert code == 0, (code, stderr)
    return stderr


def test_read_only_save_folder(args):
    with tempfile.TemporaryDirectory(prefix="zq-scores-") as work:
        os.symlink(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        save = os.path.join(work, "save")
        os.mkdir(save)
        # A best of 0: any score is at least that, so the click writes both files.
        for name, value in (("s.dat", 0), ("s2.dat", 5000)):
            with open(os.path.join(save, name), "wb") as f:
                f.write(struct.pack("<i", value))
        before = folder_contents(save)
        os.chmod(save, READ_ONLY)
        try:
            stderr = play_to_the_result_and_click(args, work, "read-only", 0)
            after = folder_contents(save)
        finally:
            os.chmod(save, 0o755)
    told = [line for line in stderr.splitlines() if line.startswith(TOLD)]
    assert told == [TOLD + "cannot write save/s.dat: Permission denied"], stderr
    assert after == before, (before, after)
    return told[0]


def test_no_save_folder_and_none_can_be_made(args):
    with tempfile.TemporaryDirectory(prefix="zq-scores-") as work:
        os.symlink(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        os.chmod(work, READ_ONLY)
        try:
            stderr = play_to_the_result_and_click(args, work, "no-folder", 2)
            made = os.path.exists(os.path.join(work, "save"))
        finally:
            os.chmod(work, 0o755)
    told = [line for line in stderr.splitlines() if line.startswith(TOLD)]
    assert told == [TOLD + "cannot make the folder save: Permission denied"], stderr
    assert not made
    return told[0]


if __name__ == "__main__":
    main([test_read_only_save_folder, test_no_save_folder_and_none_can_be_made], __doc__.splitlines()[0])
