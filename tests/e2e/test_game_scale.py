"""The game's window at the scale its desktop allows, and full screen by Alt+Enter, with the real
binary under Xvfb and a window manager: the client size on a 2560 x 1440 screen (scale 2) and on a
1920 x 1080 one (scale 1), the creature steered by the pointer at each, then Alt+Enter to full
screen (the picture tripled in the middle of 2560 x 1440, black around it, steering still right),
Alt+Enter back to the window, and Escape ending the game.

Run: /usr/bin/python3 tests/e2e/test_game_scale.py --binary build/gazumo --assets assets [--keep DIR]
"""

import os
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
from PIL import Image  # noqa: E402
import numpy  # noqa: E402
from test_game import STEERING_POINTS, creature_match, creature_pictures, red_pixels  # noqa: E402

LIMIT = 20.0
# Generous bounds for slow (sanitizer) builds: a stuck game fails, a slow one does not.
SHOW_LIMIT = 60.0
SCREEN_WIDTH, SCREEN_HEIGHT = 640, 480


def prepare(work, assets):
    """A working folder with the assets and stored scores, so the game opens on its title."""
    os.symlink(os.path.join(assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
    os.mkdir(os.path.join(work, "save"))
    for name, value in (("s.dat", 3), ("s2.dat", 5)):
        with open(os.path.join(work, "save", name), "wb") as f:
            f.write(struct.pack("<i", value))


def screen_picture(shot, left, top, scale, folder, name):
    """The game's 640 x 480 screen out of a screenshot of its client area: the rectangle at (left,
    top), every scale-th pixel; saved beside the screenshot."""
    pixels = numpy.asarray(Image.open(shot).convert("RGB"))
    region = pixels[top:top + SCREEN_HEIGHT * scale:scale, left:left + SCREEN_WIDTH * scale:scale]
    path = os.path.join(folder, name)
    Image.fromarray(region).save(path)
    return path


def wait_for_client_size(session, window, width, height):
    deadline = time.monotonic() + SHOW_LIMIT
    while True:
        geometry = session.client_geometry(window)
        if geometry[2:] == (width, height) or time.monotonic() > deadline:
            return geometry
        time.sleep(0.1)


def steer(session, window, pictures, folder, label, left, top, scale):
    """Takes the pointer to each steering point (client coordinates of the enlarged picture) and
    finds the creature drawn there in the game's own coordinates."""
    notes = []
    for x, y in STEERING_POINTS:
        session.xdotool("mousemove", "--window", str(window), str(left + x * scale + scale // 2),
                        str(top + y * scale + scale // 2))
        deadline = time.monotonic() + SHOW_LIMIT
        while True:
            shot = session.screenshot(window, os.path.join(folder, f"{label}-steer-{x}-{y}.png"))
            picture = screen_picture(shot, left, top, scale, folder, f"{label}-steer-{x}-{y}-screen.png")
            found = creature_match(picture, pictures, x, y)
            if found >= 0.8 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        assert found >= 0.8, f"{label}: the creature is not drawn at ({x}, {y}): {found:.0%} of it found there"
        notes.append(f"{found:.0%}")
    return f"{label} steering " + "/".join(notes)


def start_play(session, program, folder, label, scale):
    """The game's window at the expected size with its title; a click starts play."""
    window = program.find_window("gazumo")
    geometry = wait_for_client_size(session, window, SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale)
    assert geometry[2:] == (SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale), f"{label}: client area {geometry}"
    session.focus(window)
    title_box = (100, 140, 400, 210)
    deadline = time.monotonic() + SHOW_LIMIT
    while True:
        shot = session.screenshot(window, os.path.join(folder, f"{label}-title.png"))
        title = screen_picture(shot, 0, 0, scale, folder, f"{label}-title-screen.png")
        if red_pixels(title, title_box) >= 300 or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    assert red_pixels(title, title_box) >= 300, f"{label}: no title text"
    session.xdotool("mousemove", "--window", str(window), str(20 * scale), str(200 * scale))
    session.quick_click(gap=0.001)
    return window, geometry


def play_at_screen_size(args, width, height, scale, full_screen):
    with tempfile.TemporaryDirectory(prefix="zq-scale-") as work:
        label = f"{width}x{height}"
        folder = os.path.join(args.keep, label) if args.keep else work
        os.makedirs(folder, exist_ok=True)
        prepare(work, args.assets)
        pictures = creature_pictures(args.assets)
        with Session(window_manager=True, screen=f"{width}x{height}x24") as session:
            env = {"SDL_AUDIODRIVER": "dummy", "ZQ_RENDERER": "software"}
            program = session.run([args.binary], cwd=work, env=env)
            window, geometry = start_play(session, program, folder, label, scale)
            notes = [f"client {geometry[2]}x{geometry[3]}", steer(session, window, pictures, folder, label, 0, 0, scale)]
            if full_screen:
                session.press_key(window, "alt+Return", hold=0.1)
                geometry = wait_for_client_size(session, window, width, height)
                assert geometry == (0, 0, width, height), f"full screen: client area {geometry}"
                whole = min(width // SCREEN_WIDTH, height // SCREEN_HEIGHT)
                left = (width - SCREEN_WIDTH * whole) // 2
                top = (height - SCREEN_HEIGHT * whole) // 2
                notes.append(steer(session, window, pictures, folder, "full-screen", left, top, whole))
                shot = numpy.asarray(Image.open(os.path.join(folder, "full-screen-steer-250-330.png")).convert("RGB"))
                border = numpy.concatenate([shot[:, :left].reshape(-1, 3), shot[:, left + SCREEN_WIDTH * whole:].reshape(-1, 3)])
                assert border.size and border.max() == 0, "the border around the full screen picture is not black"
                session.press_key(window, "alt+Return", hold=0.1)
                geometry = wait_for_client_size(session, window, SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale)
                assert geometry[2:] == (SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale), f"back in the window: {geometry}"
                notes.append(steer(session, window, pictures, folder, "window-again", 0, 0, scale))
            session.press_key(window, "Escape", hold=0.1)
            code = program.wait(LIMIT)
            assert code == 0, (code, program.stderr())
    return ", ".join(notes)


def test_scale_two_on_a_2560_by_1440_screen_and_full_screen(args):
    return play_at_screen_size(args, 2560, 1440, 2, full_screen=True)


def test_scale_one_on_a_1920_by_1080_screen(args):
    return play_at_screen_size(args, 1920, 1080, 1, full_screen=False)


if __name__ == "__main__":
    main([test_scale_two_on_a_2560_by_1440_screen_and_full_screen, test_scale_one_on_a_1920_by_1080_screen],
         __doc__.splitlines()[0])
