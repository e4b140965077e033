"""Mouse, size and ending with the real host under Xvfb, through a small program of the library that
prints what it reads each frame: the pointer followed inside the window and outside it, a click of
1 ms seen, a size forced on the window undone, termination signals ending it like a close, and
EndLibrary or ErrorExit called on a second thread while frames run.

Run: /usr/bin/python3 tests/e2e/test_input.py --binary build/gazumo --assets assets
(the probe program is found through the ZQ_PROBES environment variable)
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import HarnessError, Session, main  # noqa: E402

# Generous: a stuck program fails, a slow or busy machine does not.
LIMIT = 20.0
CLIENT_SIZE = (640, 480)


def probe_path():
    return os.path.join(os.environ["ZQ_PROBES"], "pointer")


def start(session, args, *extra):
    program = session.run([probe_path(), *extra], cwd=args.assets)
    window = program.find_window("pointer")
    wait_for_line(program, "ready")
    session.focus(window)
    return program, window


def wait_for_line(program, line, limit=LIMIT):
    """Waits until the program has printed this line; returns the lines printed after it."""
    deadline = time.monotonic() + limit
    while True:
        lines = program.stdout().splitlines()
        if line in lines:
            return lines[lines.index(line) + 1:]
        if time.monotonic() > deadline or not program.running():
            raise AssertionError(f"no line {line!r}; printed {lines[-8:]}, stderr {program.stderr()!r}")
        time.sleep(0.02)


def last_position(program):
    positions = [line for line in program.stdout().splitlines() if line.startswith("pos ")]
    return positions[-1] if positions else None


def wait_for_position(program, x, y, limit=LIMIT, move=None):
    """Waits until the program reads (x, y). `move` takes the pointer there; it is repeated every
    2 s, as a hand's further motion would be: under a loaded sanitizer run a single synthetic motion
    was once seen to go unanswered for the whole wait."""
    deadline = time.monotonic() + limit
    moved = 0.0
    while last_position(program) != f"pos {x} {y}":
        if time.monotonic() > deadline:
            raise AssertionError(f"reads {last_position(program)}, not pos {x} {y}")
        if move and time.monotonic() - moved > 2.0:
            move()
            moved = time.monotonic()
        time.sleep(0.02)


def test_pointer_is_followed_inside_and_outside_the_window(args):
    with Session() as session:
        program, window = start(session, args)
        left, top, _, _ = session.client_geometry(window)
        for x, y in ((100, 100), (320, 240), (600, 400), (1, 1), (639, 479)):
            wait_for_position(program, x, y, move=lambda: session.xdotool(
                "mousemove", "--window", str(window), str(x), str(y)))
        # Left of and above the client area: negative; beyond it: past the screen size.
        for x, y in ((-30, 50), (50, -20), (700, 500)):
            wait_for_position(program, x, y, move=lambda: session.xdotool("mousemove", str(left + x), str(top + y)))
        session.xdotool("mousemove", "--window", str(window), "200", "150")
        wait_for_position(program, 200, 150)


def test_click_of_one_millisecond_is_seen(args):
    with Session() as session:
        program, window = start(session, args)
        session.xdotool("mousemove", "--window", str(window), "50", "60")
        wait_for_position(program, 50, 60)
        for clicks in range(1, 4):
            session.quick_click(gap=0.001)
            # Each click reads as held once, then as released.
            deadline = time.monotonic() + LIMIT
            while program.stdout().count("buttons 0\n") < clicks:
                assert time.monotonic() < deadline, f"click {clicks} was lost"
                time.sleep(0.02)
            assert program.stdout().count("buttons 1\n") == clicks, program.stdout()


def test_size_forced_on_the_window_is_undone(args):
    for window_manager in (False, True):
        with Session(window_manager=window_manager) as session:
            program, window = start(session, args)
            session.xdotool("windowsize", str(window), "1280", "960")
            deadline = time.monotonic() + LIMIT
            size = None
            while time.monotonic() < deadline:
                time.sleep(0.1)
                size = session.client_geometry(window)[2:]
                if size == CLIENT_SIZE:
                    break
            assert size == CLIENT_SIZE, f"window left at {size} (window manager: {window_manager})"
            session.xdotool("mousemove", "--window", str(window), "320", "240")
            wait_for_position(program, 320, 240)
            assert program.running(), program.stderr()


def test_termination_signals_end_it_like_a_close(args):
    for number in (signal.SIGTERM, signal.SIGINT):
        with Session() as session:
            program, _ = start(session, args)
            os.kill(program.proc.pid, number)
            code = program.wait(LIMIT)
            assert code is not None, f"still running after {number.name}"
            assert code == 0, (number.name, code, program.stderr())
            assert program.stdout().splitlines()[-1].startswith("end after"), program.stdout()


def test_end_library_or_error_exit_on_a_second_thread_ends_it(args):
    # (mode, exit code, a line the program prints, a line on standard error)
    cases = (("end-thread", 0, "thread ended the library: 0", None),
             ("error-thread", 255, None, "ended by a thread"))
    for mode, expected, printed, said in cases:
        with Session() as session:
            program, _ = start(session, args, mode)
            code = program.wait(LIMIT)
            assert code is not None, f"{mode}: hangs"
            assert code == expected, (mode, code, program.stderr())
            lines = program.stdout().splitlines()
            if printed:
                assert printed in lines and lines[-1].startswith("end after"), lines
            if said:
                assert said in program.stderr(), program.stderr()


if __name__ == "__main__":
    main([test_pointer_is_followed_inside_and_outside_the_window, test_click_of_one_millisecond_is_seen,
          test_size_forced_on_the_window_is_undone, test_termination_signals_end_it_like_a_close,
          test_end_library_or_error_exit_on_a_second_thread_ends_it],
         __doc__.splitlines()[0])
