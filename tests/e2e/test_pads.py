"""A joypad in the real game under Xvfb: at each no-save-data message a button of a virtual pad,
pressed and released with no key or click at all, passes WaitForKey, and the title follows.

The probe program game_with_pad runs the game's own driver with an SDL virtual joystick attached
and presses its buttons as its standard input says.

Run: /usr/bin/python3 tests/e2e/test_pads.py --binary build/gazumo --assets assets
(the probe program is found through the ZQ_PROBES environment variable)
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
from test_game import LIMIT, red_pixels, wait_for_red  # noqa: E402

MESSAGE_BOX = (240, 195, 600, 235)
TITLE_BOX = (100, 140, 400, 210)


def test_pad_button_passes_the_no_save_message(args):
    with tempfile.TemporaryDirectory(prefix="zq-pads-") as work:
        folder = args.keep or work
        shutil.copytree(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        with Session() as session:
            program = session.run([os.path.join(os.environ["ZQ_PROBES"], "game_with_pad")], cwd=work,
                                  with_input=True)
            window = program.find_window("game_with_pad")
            # No "save" folder: the message, once for each of the two score files.
            for number in (1, 2):
                shot = wait_for_red(session, window, folder, f"pad-no-save-{number}.png", MESSAGE_BOX, 100)
                assert red_pixels(shot, MESSAGE_BOX) >= 100, f"message {number} not shown: {program.stderr()}"
                time.sleep(0.5)  # the second message is drawn over the first: let it come
                program.send("press 3")
                time.sleep(0.1)
                program.send("release 3")
            title = wait_for_red(session, window, folder, "pad-title.png", TITLE_BOX, 300)
            assert red_pixels(title, TITLE_BOX) >= 300, "the pad's button did not pass the messages"
            assert red_pixels(title, MESSAGE_BOX) < 50, "the message stayed"
            program.close_input()
            session.request_close(window)
            assert program.wait(LIMIT) == 0, program.stderr()


if __name__ == "__main__":
    main([test_pad_button_passes_the_no_save_message], __doc__.splitlines()[0])
