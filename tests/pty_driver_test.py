#!/usr/bin/env python3
"""The pseudo-terminal driver itself: a program still waiting for an answer
when the test is done with it is killed, never waited for, on either kind of
terminal; and a prompt that never comes ends the console driver's run with
the screen written and the program killed.

Run by ctest as pty_driver_test.py BIN_DIR SOURCE_DIR.
"""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pty_driver  # noqa: E402
from support import check, end_scenario  # noqa: E402

KILLED = -signal.SIGKILL
# Longer than any run here, short of ctest's time-out: a driver that waits
# for the program instead of killing it fails the test instead of hanging.
LIMIT = 120


def main():
    source = sys.argv[2]
    # A program that waits for an answer on its terminal, and one that is
    # busy for longer than the test.
    waiting = ["sh", "-c", "echo question; read answer"]
    terminal = pty_driver.spawn(waiting)
    check(terminal.expect(b"question"), "spawn: the question shows")
    terminal.drain(timeout=0.5)
    check(terminal.exit_code(kill=True) == KILLED, "spawn: killed")

    with open(os.devnull, "wb") as out:
        terminal = pty_driver.spawn_on_stderr(
            ["sh", "-c", "echo question >&2; exec sleep 600"], stdout=out)
        check(terminal.expect(b"question"), "on stderr: the question shows")
        terminal.drain(timeout=0.5)
        code = terminal.exit_code(kill=True, timeout=LIMIT)
    check(code == KILLED, f"on stderr: killed, not waited for ({code})")

    # A prompt that never comes: the driver writes what the screen showed
    # and prints the killed program's code.
    with tempfile.TemporaryDirectory() as root:
        screen = os.path.join(root, "screen")
        try:
            run = subprocess.run(
                [sys.executable, os.path.join(source, "tests/console_pty.py"),
                 screen, "--expect", "never shown", "--send", "x", "--",
                 *waiting], capture_output=True, timeout=LIMIT)
            check(run.stdout == b"%d\n" % KILLED,
                  f"missed prompt: exit code printed {run.stdout!r}")
            with open(screen, "rb") as shown:
                check(shown.read().startswith(b"question"),
                      "missed prompt: the screen is written")
        except subprocess.TimeoutExpired:
            check(False, "missed prompt: the driver waits for the program")
    end_scenario()


if __name__ == "__main__":
    main()
