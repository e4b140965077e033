"""The OpenGL renderer against the software renderer under Xvfb (Mesa's llvmpipe): the same scene,
shown once with ZQ_RENDERER=software and once with ZQ_RENDERER=gl, gives the same window picture
pixel for pixel (blends computed from the target's pixels too, read through framebuffer fetch
and, forced, between texture barriers, on the desktop and the ES context; without target reads
within a few channel steps; turned quads in 8 x 8 block means; a 16-bit screen is compared in its
own 5-6-5 values), 1:1 and under the 320 x 240 emulation, and after the device was rebuilt; the OpenGL
renderer draws the scenes' graphs on the device, a run of same-state draws in one draw call.
Without the override the library keeps the software renderer (no graphics processor, or llvmpipe)
and logs why.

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
FETCHED_READS = "合成描画はシェーダーでフレームバッファフェッチにより描画先を読んで計算します"
TARGET_READS = "合成描画はシェーダーで描画先を読んで計算します"
BLEND_STATES = "合成描画はブレンドステートで行います"
NO_TARGET_READS = {"ZQ_TEST_NO_TARGET_READS": "1"}
# The target read as a texture between barriers, as on a context without framebuffer fetch.
TARGET_BARRIERS = {"ZQ_TEST_TARGET_BARRIERS": "1"}
EMBEDDED = {"ZQ_TEST_GL_ES": "1"}
# Both ways of reading the target: llvmpipe offers framebuffer fetch, and the barrier path is forced.
READ_WAYS = [{}, TARGET_BARRIERS]


def blend_way(gl_env):
    """The log line naming how the device computes blends under the environment gl_env."""
    env = gl_env or {}
    if "ZQ_TEST_NO_TARGET_READS" in env:
        return BLEND_STATES
    return TARGET_READS if "ZQ_TEST_TARGET_BARRIERS" in env else FETCHED_READS


def probe_path():
    return os.path.join(os.path.abspath(os.environ["ZQ_PROBES"]), "renderer_scene")


def output_folder(args):
    folder = args.keep or os.path.join(os.path.dirname(os.path.abspath(os.environ["ZQ_PROBES"])), "e2e-output",
                                       "renderers")
    os.makedirs(folder, exist_ok=True)
    return folder


# What the leak checker of a sanitizer build prints when it fails itself, after the program's end:
# its tracer stops every thread of the process (the OpenGL driver's among them) and can crash doing
# so. That says nothing of the program, which is then run once more.
LEAK_CHECKER_FAILED = "LeakSanitizer has encountered a fatal error"


def show(args, session, bits, scene, renderer, extra_env=None, files=None, values=None):
    """Runs the probe in a copy of the assets folder; returns its screenshot, its log, the quad
    counts and the draws the scene reports. The contents of the named files the probe wrote are put
    in the dict files, the numbers of the named lines it printed ("name value") in the dict values."""
    try:
        return show_once(args, session, bits, scene, renderer, extra_env, files, values)
    except AssertionError as error:
        if LEAK_CHECKER_FAILED not in str(error):
            raise
        return show_once(args, session, bits, scene, renderer, extra_env, files, values)


def show_once(args, session, bits, scene, renderer, extra_env, files, values):
    with tempfile.TemporaryDirectory(prefix="zq-e2e-") as work:
        shutil.copytree(os.path.join(args.assets, "GAZUMO"), os.path.join(work, "GAZUMO"))
        env = dict(extra_env or {})
        if renderer:
            env["ZQ_RENDERER"] = renderer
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
        for name in files if files is not None else {}:
            with open(os.path.join(work, name), "rb") as written:
                files[name] = written.read()
        lines = program.stdout().splitlines()
        counts = [line.split() for line in lines if line.startswith("device quads")]
        assert len(counts) == 1, program.stdout()
        draws = [int(line.split()[1]) for line in lines if line.startswith("draws ")]
        for name in values if values is not None else {}:
            values[name] = [int(line.split()[1]) for line in lines if line.startswith(name + " ")][0]
        return Image.open(shot).convert("RGB"), text, (int(counts[0][2]), int(counts[0][4])), draws


def differences(first, second, bits):
    """Pixels that differ. A 16-bit screen is compared in its own 5-6-5 values: the two
    presentations widen them to 8 bits in their own ways."""
    a, b = numpy.asarray(first, dtype=numpy.uint8), numpy.asarray(second, dtype=numpy.uint8)
    if bits == 16:
        mask = numpy.array([0xF8, 0xFC, 0xF8], dtype=numpy.uint8)
        a, b = a & mask, b & mask
    return int(numpy.any(a != b, axis=2).sum())


def same_bmp(first, second, bits):
    """Two BMP files the probe wrote, byte for byte. A 32-bit file's unused top byte of each pixel
    is left out: the software renderer keeps there whatever its fills and copies put (a fill sets
    it, a copy of a loaded picture clears it), which no texture holds; the file's channel masks
    leave it out too."""
    if bits == 16 or len(first) != len(second):
        return first == second
    header = 66
    a, b = bytearray(first), bytearray(second)
    a[header + 3::4] = bytes(len(a[header + 3::4]))
    b[header + 3::4] = bytes(len(b[header + 3::4]))
    return a == b


def compare(args, bits, scene, device_quads, most_calls, gl_env=None, written=(), printed=None):
    """The scene by both renderers; the OpenGL one must have drawn device_quads quads on the device
    in at most most_calls draw calls (the rest of the scene, if any, drawn in software). The files
    named in written must come out byte for byte the same, and both must print the named numbers of
    printed. Returns the message and the OpenGL log."""
    software_files, gl_files = {name: None for name in written}, {name: None for name in written}
    printed = printed or {}
    software_values, gl_values = dict.fromkeys(printed), dict.fromkeys(printed)
    with Session() as session:
        software, software_log, software_counts, _ = show(args, session, bits, scene, "software", files=software_files,
                                                          values=software_values)
        gl, gl_log, gl_counts, _ = show(args, session, bits, scene, "gl", gl_env, gl_files, gl_values)
    assert software_values == printed and gl_values == printed, (software_values, gl_values)
    assert software_counts == (0, 0), software_counts
    assert gl_counts[0] == device_quads and gl_counts[1] <= most_calls, gl_counts
    assert GL_CHOSEN in gl_log, gl_log
    assert "GL_RENDERER:" in gl_log, gl_log
    assert GL_CHOSEN not in software_log, software_log
    assert software.size == gl.size == (640, 480), (software.size, gl.size)
    assert len(software.getcolors(1 << 16) or []) > 4  # the scene is not blank
    wrong = differences(software, gl, bits)
    assert wrong == 0, f"{wrong} pixels differ ({scene}, {bits} bits)"
    for name in written:
        assert same_bmp(software_files[name], gl_files[name], bits), f"{name} differs ({scene}, {bits} bits)"
    return f"{scene} at {bits} bits: same pixels, {gl_counts[0]} quads in {gl_counts[1]} draw calls", gl_log


def channel_errors(first, second, bits):
    """Per pixel, the largest difference of a channel, in the screen's own channel values (5-6-5
    for a 16-bit screen, bytes for a 32-bit one)."""
    a, b = numpy.asarray(first, dtype=numpy.int16), numpy.asarray(second, dtype=numpy.int16)
    if bits == 16:
        shifts = numpy.array([3, 2, 3], dtype=numpy.int16)
        a, b = a >> shifts, b >> shifts
    return numpy.abs(a - b).max(axis=2)


def block_errors(first, second):
    """The largest difference of a channel between the mean colours of 8 x 8 blocks."""
    def blocks(picture):
        a = numpy.asarray(picture, dtype=numpy.float64)
        return a.reshape(a.shape[0] // 8, 8, a.shape[1] // 8, 8, 3).mean(axis=(1, 3))
    return numpy.abs(blocks(first) - blocks(second)).max(axis=2)


def compare_effect(args, bits, scene, tolerance, blocks=False, gl_env=None, calls=None):
    """A scene of blends, stretches or quads by both renderers: every draw went to the device (one
    quad each; in calls draw calls, when given), and no channel of any pixel differs by more than
    tolerance (with blocks, no 8 x 8 block's mean colour). The log names the way gl_env leaves the
    device to compute its blends."""
    with Session() as session:
        software, _, _, _ = show(args, session, bits, scene, "software")
        gl, gl_log, gl_counts, draws = show(args, session, bits, scene, "gl", gl_env)
    assert len(draws) == 1 and gl_counts[0] == draws[0], (gl_counts, draws)
    assert calls is None or gl_counts[1] == calls, (gl_counts, calls)
    assert blend_way(gl_env) in gl_log, gl_log
    errors = block_errors(software, gl) if blocks else channel_errors(software, gl, bits)
    worst = float(errors.max())
    assert worst <= tolerance, f"{int((errors > tolerance).sum())} {'blocks' if blocks else 'pixels'} differ by up to {worst} ({scene}, {bits} bits)"
    way = "fetch" if blend_way(gl_env) == FETCHED_READS else "barriers" if blend_way(gl_env) == TARGET_READS else "blending"
    return f"{scene} at {bits} bits ({way}): {draws[0]} draws on the device, largest difference {worst:g}"


# The scenes of blending, brightness, blend images and stretches, at each depth. Reading the
# target (through framebuffer fetch, or as a texture between barriers), the device computes each
# blended pixel with the software renderer's integer rules: the same pixels.
EFFECT_SCENES = ["blends", "bright", "alpha", "weights", "stretched"]


def test_blends_brightness_blend_images_and_stretches(args):
    return "; ".join(compare_effect(args, bits, scene, 0, gl_env=way)
                     for way in READ_WAYS for bits in (32, 16) for scene in EFFECT_SCENES)


def test_overlapping_blended_draws_in_one_call(args):
    # Six draws of one graph in one state, each over the one before, stay one draw call (with the
    # backdrop: 13), and each blends over what the one before it wrote.
    return "; ".join(compare_effect(args, bits, "overlapping", 0, calls=13, gl_env=way)
                     for way in READ_WAYS for bits in (32, 16))


# Without target reads (a context without a texture barrier) the blend equation mixes: the
# software renderer's saturating add and subtract keep guard bits that cost red and green their
# low bit, and its alpha and weight products count in 256ths, so the device's rounding lands
# within 3 at 32 bits. On a 16-bit screen the device blends in 8 bits and rounds to 5-6-5 once,
# the software renderer truncates in 5 and 6 bits at each step: within 4 levels there.
BLEND_STATE_CASES = [
    ("blends", 32, 2), ("bright", 32, 3), ("alpha", 32, 3), ("weights", 32, 3),
    ("blends", 16, 4), ("bright", 16, 4), ("alpha", 16, 4), ("weights", 16, 4),
]


def test_blends_without_target_reads(args):
    return "; ".join(compare_effect(args, bits, scene, tolerance, gl_env=NO_TARGET_READS)
                     for scene, bits, tolerance in BLEND_STATE_CASES)


def test_stretches_without_blending_are_exact(args):
    # The stretched scene without its blended draws: the device picks the scaler's texels.
    return "; ".join(compare_effect(args, bits, "stretched-plain", 0) for bits in (32, 16))


def test_quads_through_four_corners(args):
    # The device samples the turned quads at pixel centres from their float corners; the software
    # renderer truncates the corners and steps in integers, so single texels along the sampling
    # boundaries differ. The quads must lie in the same places with the same colours: the mean
    # colours of 8 x 8 blocks agree within 40 (a quad shifted by 2 pixels is off by 78).
    return "; ".join(compare_effect(args, bits, "rotated", 40, blocks=True) for bits in (32, 16))


def show_text(args, session, bits, scene, renderer, extra_env=None):
    """The text scene by one renderer: its picture, quad counts, glyphs and screen read-backs."""
    values = {"glyphs": None, "reads": None}
    picture, _, counts, _ = show(args, session, bits, scene, renderer, extra_env, values=values)
    return picture, counts, values["glyphs"], values["reads"]


# Strings of every font type by both renderers, at each depth: the largest channel difference
# allowed (in the screen's channel values), the quads besides the glyphs' (the backdrop; for
# text-target also the two draws of the graph), and the glyphs left to software with the screen
# read-backs they cost. Plain and edged glyphs without blending are copies: exact. Anti-aliased
# coverage and blended strings are computed from the target's pixels as the software renderer
# puts its work image: exact too. The anti-aliased edged string multiplied is left to software
# (multiplying by its work image darkens the whole rectangle), at one read-back.
TEXT_CASES = [
    ("text-plain", 32, 0, 1, 0, 0), ("text-aa", 32, 0, 1, 0, 0), ("text-blended", 32, 0, 1, 15, 1),
    ("text-target", 32, 0, 3, 0, 0),
    ("text-plain", 16, 0, 1, 0, 0), ("text-aa", 16, 0, 1, 0, 0), ("text-blended", 16, 0, 1, 15, 1),
    ("text-target", 16, 0, 3, 0, 0),
]


def compare_text(args, scene, bits, tolerance, other_quads, in_software, read_backs, gl_env=None):
    with Session() as session:
        software, _, _, _ = show_text(args, session, bits, scene, "software")
        gl, counts, glyphs, reads = show_text(args, session, bits, scene, "gl", gl_env)
    errors = channel_errors(software, gl, bits)
    worst = int(errors.max())
    assert worst <= tolerance, f"{int((errors > tolerance).sum())} pixels differ by up to {worst} ({scene}, {bits} bits)"
    # Each glyph is one quad on the device, and the screen is read back only for the strings left
    # to software.
    assert counts[0] == glyphs - in_software + other_quads, (counts, glyphs)
    assert reads == read_backs, reads
    return f"{scene} at {bits} bits: {glyphs - in_software} glyphs in {counts[1]} draw calls, {reads} read-backs, largest difference {worst}"


def test_strings_of_every_font_type(args):
    return "; ".join(compare_text(args, *case, gl_env=way) for way in READ_WAYS for case in TEXT_CASES)


# Every draw of these scenes goes to the device: four quarters of one filled graph (each drawn
# before the next fill changes it), the clipped street and nine edge sprites (keyed and opaque in
# turns, so each starts a new run).
SCENE_QUADS = 14
SCENE_CALLS = 14
REPEATED_QUADS = 20  # the draws the repeated scene adds


def test_sprites_16_bit(args):
    return compare(args, 16, "sprites", SCENE_QUADS, SCENE_CALLS)[0]


def test_sprites_32_bit(args):
    return compare(args, 32, "sprites", SCENE_QUADS, SCENE_CALLS)[0]


def test_emulated_320x240(args):
    return compare(args, 16, "emulated", SCENE_QUADS, SCENE_CALLS)[0]


def test_device_rebuilt(args):
    # The scene is drawn before the rebuild, which keeps it; after it, two loads of one file that
    # share their pixels are drawn from textures made anew.
    return compare(args, 32, "restore", SCENE_QUADS + 2, SCENE_CALLS + 2)[0]


def test_a_crowd_in_one_draw_call(args):
    # 1,000 keyed sprites of one texture after the scene: one more call for the whole run.
    return compare(args, 16, "crowd", SCENE_QUADS + 1000, SCENE_CALLS + 1)[0]


def test_repeated_draws_follow_draw_area_and_released_graphs(args):
    # Runs of one draw, which the OpenGL renderer repeats without its checks, across a draw area
    # change; drawing a released part, or with a released blend image set, fails after a run.
    return compare(args, 32, "repeated", SCENE_QUADS + REPEATED_QUADS, SCENE_CALLS + 6,
                   printed={"released": -1, "released-quad": -1, "stale-blend": -1})[0]


def test_sprites_of_many_pictures_share_draw_calls(args):
    # 1,000 keyed sprites over ten pictures in turn: up to eight pictures share a call, so the run
    # takes a call per eight sprites, plus one where the scene's last run goes on into it and one at
    # each of the eight blocks' first upload; each sprite still shows its own picture. llvmpipe, a
    # rasteriser on the processor, shows one texture a call unless the test asks for more.
    shared = {"ZQ_TEST_BATCH_TEXTURES": "1"}
    results = [compare(args, bits, "mixed", SCENE_QUADS + 1000, SCENE_CALLS + 125 + 1 + 8, shared)[0]
               for bits in (16, 32)]
    results.append(compare(args, 32, "mixed", SCENE_QUADS + 1000, SCENE_CALLS + 1000)[0])
    return "; ".join(results)


def test_cleared_screen_16_bit(args):
    # The clear is done on the device; nine sprites, keyed and opaque in turns.
    return compare(args, 16, "cleared", 9, 9)[0]


def test_cleared_screen_32_bit(args):
    return compare(args, 32, "cleared", 9, 9)[0]


def test_title_picture_of_256_colours(args):
    # The 8-bit title picture whole, a part of it keyed under a draw area, nine sprites.
    return "; ".join(compare(args, bits, "title", 11, 11)[0] for bits in (16, 32))


def test_graph_wider_than_a_texture(args):
    # Two pieces of the wide graph in each of its two draws (llvmpipe's largest texture is 16,384
    # pixels wide); the seam lies on screen.
    return compare(args, 32, "wide", 4, 4)[0]


# Draws into the drawable graph and its copies, all on the device: the clear and the two fills are
# no quads; the street picture, three patches and eleven sprites go into the graph, and each showing
# puts the graph three times, nine sprites and the copy onto the screen.
QUADS_INTO_TARGET = 15
QUADS_SHOWING_TARGET = 13
TARGET_QUADS = QUADS_INTO_TARGET + QUADS_SHOWING_TARGET


def test_drawable_graphs(args):
    """Drawn into, filled, cleared, copied from the screen, drawn as opaque and keyed sources, and
    written to a file, at both depths."""
    results = [compare(args, bits, "targets", TARGET_QUADS, TARGET_QUADS, written=["target.bmp"])[0]
               for bits in (16, 32)]
    return "; ".join(results)


def test_device_lost(args):
    """A rebuild asked for by the program keeps what the device drew in a drawable graph; a context
    lost by the driver is found at the next flip and the device made again."""
    quads = QUADS_INTO_TARGET + 3 * QUADS_SHOWING_TARGET
    message, log = compare(args, 32, "lost", quads, quads, written=["target.bmp"])
    assert "OpenGL のコンテキストが失われました" in log, log
    assert log.count("GL_RENDERER:") == 3, log  # made at start, by the program, after the loss
    return message


def test_shader_failure_falls_back(args):
    """A shader that does not compile is logged with the driver's message; software draws."""
    with Session() as session:
        software, _, _, _ = show(args, session, 16, "targets", "software")
        fallback, log, counts, _ = show(args, session, 16, "targets", "gl", {"ZQ_TEST_BREAK_SHADERS": "1"})
    assert counts == (0, 0), counts
    assert "shader compile error:" in log, log
    assert SOFTWARE_KEPT in log, log
    assert "GL_RENDERER:" not in log, log
    assert differences(software, fallback, 16) == 0
    return "software renderer after the failed shader build"


def test_blend_program_failure_logged(args):
    """A blend program the driver refuses after the start is logged once with the driver's message;
    the program keeps running and closes cleanly."""
    with Session() as session:
        _, log, _, _ = show(args, session, 32, "blends", "gl", {"ZQ_TEST_BREAK_BLEND_VARIANTS": "1"})
    assert "GL_RENDERER:" in log, log
    assert "描画に失敗しました: shader compile error:" in log, log
    assert log.count("描画に失敗しました") == 1, log
    return "failed blend program logged once"


def test_embedded_context(args):
    """The OpenGL ES 3.0 context draws the same scenes through the same shaders."""
    results = []
    for bits, scene, quads in ((16, "sprites", SCENE_QUADS), (32, "targets", TARGET_QUADS),
                               (16, "targets", TARGET_QUADS), (32, "mixed", SCENE_QUADS + 1000)):
        message, log = compare(args, bits, scene, quads, quads, {"ZQ_TEST_GL_ES": "1", "ZQ_TEST_BATCH_TEXTURES": "1"},
                               ["target.bmp"] if scene == "targets" else [])
        assert "OpenGL ES" in log, log
        results.append(message)
    return "ES: " + "; ".join(results)


def test_embedded_context_blends_exactly(args):
    """The ES context offers framebuffer fetch too: its blends, blend images and anti-aliased
    strings (into a 16-bit drawable graph as well) are the software renderer's pixels."""
    results = [compare_effect(args, bits, scene, 0, gl_env=EMBEDDED)
               for bits in (32, 16) for scene in ("blends", "alpha", "weights")]
    results += [compare_text(args, scene, bits, 0, quads, in_software, reads, gl_env=EMBEDDED)
                for scene, bits, _, quads, in_software, reads in TEXT_CASES if scene in ("text-aa", "text-target")]
    return "ES: " + "; ".join(results)


def test_software_kept_on_llvmpipe(args):
    with Session() as session:
        _, log, counts, _ = show(args, session, 16, "sprites", None)
    assert counts == (0, 0), counts
    # Without a graphics processor the driver is not even loaded; with one, Xvfb's GL is llvmpipe.
    assert "ソフトウエアラスタライザです" in log or "no graphics processor device" in log, log
    assert SOFTWARE_KEPT in log, log
    assert GL_CHOSEN not in log, log
    return "software renderer kept"


if __name__ == "__main__":
    main([test_sprites_16_bit, test_sprites_32_bit, test_emulated_320x240, test_device_rebuilt,
          test_a_crowd_in_one_draw_call, test_repeated_draws_follow_draw_area_and_released_graphs,
          test_sprites_of_many_pictures_share_draw_calls, test_cleared_screen_16_bit, test_cleared_screen_32_bit,
          test_title_picture_of_256_colours,
          test_graph_wider_than_a_texture, test_blends_brightness_blend_images_and_stretches,
          test_overlapping_blended_draws_in_one_call, test_blends_without_target_reads,
          test_stretches_without_blending_are_exact, test_quads_through_four_corners, test_drawable_graphs,
          test_strings_of_every_font_type, test_device_lost, test_shader_failure_falls_back, test_blend_program_failure_logged,
          test_embedded_context, test_embedded_context_blends_exactly, test_software_kept_on_llvmpipe],
         __doc__.splitlines()[0])
