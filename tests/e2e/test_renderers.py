"""The OpenGL renderer against the software renderer under Xvfb (Mesa's llvmpipe): the same scene,
shown once with ZQ_RENDERER=software and once with ZQ_RENDERER=gl, gives the same window picture
pixel for pixel (a 16-bit screen is compared in its own 5-6-5 values), 1:1 and under the
320 x 240 emulation, and after the device was rebuilt. Without the override the library keeps the
software renderer on llvmpipe and logs why.

Run: /usr/bin/python3 tests/e2e/test_renderers.py --binary build/gazumo --assets assets
(the probe program is found through the ZQ_PROBES environment variable)
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Session, main  # noqa: E402
import numpy  # noqa: E402
from PIL import Image  # noqa: E402

LIMIT = 30.0  # generous: a stuck program fails, a slow or busy machine does not
SOFTWARE_KEPT = "ハードウエアレンダラーは使用できません、ソフトウエアレンダラーを使用します"
GL_CHOSEN = "OpenGL レンダラーを使用します"


def probe_path():
    return os.path.join(os.path.abspath(os.environ["ZQ_PROBES"]), "renderer_scene")


def output_folder(args):
    folder = args.keep or os.path.join(os.path.dirname(os.path.abspath(os.environ["ZQ_PROBES"])), "e2e-output",
                                       "renderers")
    os.makedirs(folder, exist_ok=True)
    return folder


def show(args, session, bits, scene, renderer):
    """Runs the probe in a copy of the assets folder; returns its screenshot and its log."""
    with tempfile.TemporaryDirectory(prefix="zq-e2e-") as work:
        shutil.copytree(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        env = {"ZQ_RENDERER": renderer} if renderer else {}
        program = session.run([probe_path(), str(bits), scene], cwd=work, env=env)
        window = program.find_window("renderer_scene")
        deadline = time.monotonic() + LIMIT
        while "ready" not in program.stdout() and time.monotonic() < deadline:
            time.sleep(0.02)
        assert "ready" in program.stdout(), program.stderr()
        time.sleep(0.2)
        name = f"{scene}-{bits}-{renderer or 'default'}.png"
        shot = session.screenshot(window, os.path.join(output_folder(args), name))
        session.request_close(window)
        assert program.wait(LIMIT) == 0, program.stderr()
        with open(os.path.join(work, "Log.txt"), "rb") as log:
            text = log.read().decode("cp932", "replace")
        return Image.open(shot).convert("RGB"), text


def differences(first, second, bits):
    """Pixels that differ. A 16-bit screen is compared in its own 5-6-5 values: the two
    presentations widen them to 8 bits in their own ways."""
    a, b = numpy.asarray(first, dtype=numpy.uint8), numpy.asarray(second, dtype=numpy.uint8)
    if bits == 16:
        mask = numpy.array([0xF8, 0xFC, 0xF8], dtype=numpy.uint8)
        a, b = a & mask, b & mask
    return int(numpy.any(a != b, axis=2).sum())


def compare(args, bits, scene):
    with Session() as session:
        software, software_log = show(args, session, bits, scene, "software")
        gl, gl_log = show(args, session, bits, scene, "gl")
    assert GL_CHOSEN in gl_log, gl_log
    assert "GL_RENDERER:" in gl_log, gl_log
    assert GL_CHOSEN not in software_log, software_log
    assert software.size == gl.size == (640, 480), (software.size, gl.size)
    assert len(software.getcolors(1 << 16) or []) > 4  # the scene is not blank
    wrong = differences(software, gl, bits)
    assert wrong == 0, f"{wrong} pixels differ ({scene}, {bits} bits)"
    return f"{scene} at {bits} bits: same pixels"


def test_sprites_16_bit(args):
    return compare(args, 16, "sprites")


def test_sprites_32_bit(args):
    return compare(args, 32, "sprites")


def test_emulated_320x240(args):
    return compare(args, 16, "emulated")


def test_device_rebuilt(args):
    return compare(args, 32, "restore")


def test_software_kept_on_llvmpipe(args):
    with Session() as session:
        _, log = show(args, session, 16, "sprites", None)
    assert "ソフトウエアラスタライザです" in log, log
    assert SOFTWARE_KEPT in log, log
    assert GL_CHOSEN not in log, log
    return "software renderer kept"


if __name__ == "__main__":
    main([test_sprites_16_bit, test_sprites_32_bit, test_emulated_320x240, test_device_rebuilt,
          test_software_kept_on_llvmpipe], __doc__.splitlines()[0])
