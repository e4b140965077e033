"""The game under Xvfb with the real binary: the no-save-data message for each missing score file,
the title, a click of 1 ms into play, the creature drawn where the pointer is taken, eating by
sweeping it across the lanes, the result screen after 1,000 frames, the score files written by the
result click, the stored best shown at the next start, all of it on the software and on the OpenGL
renderer, and termination signals ending the game as a close does.

Run: /usr/bin/python3 tests/e2e/test_game.py --binary build/gazumo --assets assets [--keep DIR]
"""

import os
import shutil
import signal
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
from PIL import Image  # noqa: E402
import numpy  # noqa: E402

LIMIT = 20.0
# Generous bounds for slow (sanitizer) builds: a stuck game fails, a slow one does not.
SHOW_LIMIT = 60.0
PLAY_LIMIT = 180.0  # 1,000 frames of at least 17 ms each, and room to spare


def red_pixels(path, box):
    """Pixels of the game's red text (strong red, little green and blue) inside box."""
    picture = Image.open(path).convert("RGB").crop(box)
    return sum(1 for r, g, b in picture.getdata() if r > 160 and g < 90 and b < 90)


def dark_share(path, box):
    """Share of nearly black pixels inside box: the result screen's backdrop is dark, the street's
    asphalt is not."""
    pixels = list(Image.open(path).convert("RGB").crop(box).getdata())
    return sum(1 for pixel in pixels if max(pixel) < 40) / len(pixels)


def shoot(session, window, folder, name):
    return session.screenshot(window, os.path.join(folder, name))


def wait_for_red(session, window, folder, name, box, minimum, limit=SHOW_LIMIT, between=None, dark=0.0):
    """Screenshots until at least `minimum` red pixels show in box (on a backdrop with at least the
    share `dark` of nearly black pixels there); returns the last one.

    `between` runs between two screenshots (for example to move the mouse)."""
    deadline = time.monotonic() + limit
    while True:
        shot = shoot(session, window, folder, name)
        shown = red_pixels(shot, box) >= minimum and dark_share(shot, box) >= dark
        if shown or time.monotonic() > deadline:
            return shot
        if between:
            between()
        else:
            time.sleep(0.2)


KEY_GREEN = (0, 255, 0)
CREATURE_CELL = (100, 133)
# Points the pointer is taken to in play; the creature's top-left corner follows it (the game keeps
# it 20 pixels below the top).
STEERING_POINTS = ((100, 100), (400, 250), (250, 330))


def creature_pictures(assets):
    """The creature as the game draws it: each cell with either overlay, as (pixels, opaque mask),
    its colours cut to the 16-bit screen's bits."""
    folder = os.path.join(assets, "GAZUMO")
    sheet = numpy.asarray(Image.open(os.path.join(folder, "gazumo.bmp")).convert("RGB")).astype(int)
    overlays = [numpy.asarray(Image.open(os.path.join(folder, name)).convert("RGB")).astype(int)
                for name in ("gazumo2.bmp", "gazumo3.bmp")]
    width, height = CREATURE_CELL
    pictures = []
    for cell in range(sheet.shape[1] // width):
        body = sheet[:height, cell * width:(cell + 1) * width]
        for overlay in overlays:
            picture = numpy.where((overlay == KEY_GREEN).all(axis=2)[..., None], body, overlay)
            opaque = ~(picture == KEY_GREEN).all(axis=2)
            pictures.append((picture & [0xF8, 0xFC, 0xF8], opaque))
    return pictures


def creature_match(shot_path, pictures, x, y):
    """Share (0..1) of the creature's opaque pixels found in the screenshot with its top-left
    corner at (x, y); the best of its cells and overlays. People walking over it hide a few."""
    shot = numpy.asarray(Image.open(shot_path).convert("RGB")).astype(int)
    width, height = CREATURE_CELL
    region = shot[y:y + height, x:x + width]
    best = 0.0
    for picture, opaque in pictures:
        if region.shape != picture.shape:
            continue
        same = (numpy.abs((region & [0xF8, 0xFC, 0xF8]) - picture) <= 8).all(axis=2) & opaque
        best = max(best, same.sum() / opaque.sum())
    return best


def click(session, window, x, y):
    session.xdotool("mousemove", "--window", str(window), str(x), str(y))
    session.xdotool("mousedown", "1")
    time.sleep(0.1)
    session.xdotool("mouseup", "1")


def uses_mesa(program):
    """Whether a Mesa driver is mapped into the program (only an OpenGL context loads one)."""
    with open(f"/proc/{program.proc.pid}/maps") as maps:
        return any("_dri.so" in line or "libgallium" in line for line in maps)


def read_score(path):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) == 4, data
    return struct.unpack("<i", data)[0]


def play_a_whole_game(args, renderer):
    """The whole game with ZQ_RENDERER set to renderer; screenshots go to a folder of their own."""
    notes = []
    with tempfile.TemporaryDirectory(prefix="zq-game-") as work:
        folder = os.path.join(args.keep, renderer) if args.keep else work
        os.makedirs(folder, exist_ok=True)
        shutil.copytree(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        with Session() as session:
            env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(work, "audio.raw"),
                   "ZQ_RENDERER": renderer}
            program = session.run([args.binary], cwd=work, env=env)
            window = program.find_window("gazumo")
            # The game keeps its log off: the renderer shows in whether Mesa's driver is loaded.
            assert uses_mesa(program) == (renderer == "gl"), renderer
            session.focus(window)
            # No "save" folder: the message, once for each of the two files, each passed by a key.
            message_box = (240, 195, 600, 235)
            for number in (1, 2):
                shot = wait_for_red(session, window, folder, f"no-save-{number}.png", message_box, 100)
                assert red_pixels(shot, message_box) >= 100, f"message {number} not shown"
                if number == 2:
                    time.sleep(0.3)  # the second message is drawn over the first: let it come
                session.press_key(window, "space", hold=0.1)
            title_box = (100, 140, 400, 210)
            title = wait_for_red(session, window, folder, "title.png", title_box, 300)
            assert red_pixels(title, title_box) >= 300, "no title text"
            assert red_pixels(title, message_box) < 50, "the message stayed"

            # A click as short as a touchpad tap (press and release 1 ms apart) starts the game.
            session.xdotool("mousemove", "--window", str(window), "20", "200")
            session.quick_click(gap=0.001)

            # The creature goes where the pointer is taken, each time.
            pictures = creature_pictures(args.assets)
            for x, y in STEERING_POINTS:
                session.xdotool("mousemove", "--window", str(window), str(x), str(y))
                deadline = time.monotonic() + SHOW_LIMIT
                while True:
                    shot = shoot(session, window, folder, f"steer-{x}-{y}.png")
                    found = creature_match(shot, pictures, x, y)
                    if found >= 0.8 or time.monotonic() > deadline:
                        break
                    time.sleep(0.1)
                assert found >= 0.8, f"the creature is not drawn at ({x}, {y}): {found:.0%} of it found there"
                elsewhere = max(creature_match(shot, pictures, ox, oy) for ox, oy in STEERING_POINTS if (ox, oy) != (x, y))
                assert elsewhere < 0.5, f"the creature is also drawn elsewhere ({elsewhere:.0%})"
                notes.append(f"creature at ({x}, {y}): {found:.0%}")

            def sweep():
                # The creature's mouth sweeps up and down the lanes across the street.
                for step, y in enumerate(range(100, 420, 40)):
                    x = 80 + (step % 4) * 120
                    session.xdotool("mousemove", "--window", str(window), str(x), str(y))
                    time.sleep(0.05)

            for _ in range(6):
                sweep()
            play = shoot(session, window, folder, "play.png")
            # Keyed sprites over the backdrop: their pure green never reaches the window.
            green = sum(1 for r, g, b in Image.open(play).convert("RGB").getdata() if g > 200 and r < 60 and b < 60)
            assert green == 0, f"{green} key-green pixels in the play screen"
            result_box = (100, 140, 560, 210)
            # Red cars on the street are no result text: the result's text stands on a dark backdrop.
            result = wait_for_red(session, window, folder, "result.png", result_box, 300, PLAY_LIMIT, sweep, dark=0.5)
            assert red_pixels(result, result_box) >= 300 and dark_share(result, result_box) >= 0.5, "no result screen"
            assert not os.path.exists(os.path.join(work, "save")), "scores written before the click"
            click(session, window, 320, 240)
            deadline = time.monotonic() + LIMIT
            while not os.path.exists(os.path.join(work, "save", "s2.dat")) and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(0.2)
            best = read_score(os.path.join(work, "save", "s.dat"))
            total = read_score(os.path.join(work, "save", "s2.dat"))
            assert best == total and best > 0, (best, total)
            notes.append(f"ate {best}")
            session.press_key(window, "Escape", hold=0.1)
            assert program.wait(LIMIT) == 0, program.stderr()
            audio = os.path.getsize(os.path.join(work, "audio.raw"))
            assert audio > 0, "no sound was mixed"

            # The next start reads the scores: no message, and the best differs from the first title.
            again = session.run([args.binary], cwd=work, env=env)
            window = again.find_window("gazumo")
            second = wait_for_red(session, window, folder, "title-again.png", title_box, 300)
            assert red_pixels(second, message_box) < 50, "message shown although the scores exist"
            corner = (0, 0, 200, 20)
            before = Image.open(title).convert("RGB").crop(corner).tobytes()
            after = Image.open(second).convert("RGB").crop(corner).tobytes()
            assert before != after, "the stored best is not shown"
            session.press_key(window, "Escape", hold=0.1)
            assert again.wait(LIMIT) == 0, again.stderr()
    return ", ".join(notes)


def test_a_whole_game(args):
    return play_a_whole_game(args, "software")


def test_a_whole_game_on_opengl(args):
    return play_a_whole_game(args, "gl")


def test_termination_signals_end_the_game_like_a_close(args):
    notes = []
    with tempfile.TemporaryDirectory(prefix="zq-game-") as work:
        os.symlink(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        os.mkdir(os.path.join(work, "save"))
        for name, value in (("s.dat", 7), ("s2.dat", 9)):
            with open(os.path.join(work, "save", name), "wb") as f:
                f.write(struct.pack("<i", value))
        for number in (signal.SIGTERM, signal.SIGINT):
            with Session() as session:
                program = session.run([args.binary], cwd=work)
                window = program.find_window("gazumo")
                session.focus(window)
                time.sleep(0.5)
                asked = time.monotonic()
                os.kill(program.proc.pid, number)
                code = program.wait(LIMIT)
                assert code is not None, f"still running after {number.name}"
                assert code == 0, (number.name, code, program.stderr())
                notes.append(f"{number.name} {(program.exit_time - asked) * 1000:.0f} ms")
        # The score files are untouched.
        assert read_score(os.path.join(work, "save", "s.dat")) == 7
        assert read_score(os.path.join(work, "save", "s2.dat")) == 9
    return ", ".join(notes)


if __name__ == "__main__":
    main([test_a_whole_game, test_a_whole_game_on_opengl, test_termination_signals_end_the_game_like_a_close], __doc__.splitlines()[0])
