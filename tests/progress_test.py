#!/usr/bin/env python3
"""morvane's progress line, seen as a user at a terminal sees it.

A long log converted with standard error on a pseudo-terminal shows, in
place, the megabytes read and the items queued, and clears the line at the
end; standard output is the same bytes as in a run without a terminal, and
that run (and a short log on a terminal) writes nothing on standard error.

  progress_test.py BIN_DIR SOURCE_DIR
"""

import os
import re
import subprocess
import sys
import tempfile

import pty_driver
import support
from support import check

BIN, SOURCE = sys.argv[1], sys.argv[2]
MORVANE = os.path.abspath(os.path.join(BIN, "morvane"))
MAKE_LOG = os.path.join(SOURCE, "bench", "make_capture_log.py")


def convert(root, log, terminal):
    """Runs morvane on the log in a fresh tree; returns stdout, stderr."""
    support.make_tree(root, etc="ETC", domain=b"mydom")
    # A name from "/" would lie under MORVANE_ROOT: the log is the tree's.
    with open(os.path.join(root, "call.log"), "wb") as out, \
            open(log, "rb") as source:
        out.write(source.read())
    log = "call.log"
    env = support.environment(root, etc="ETC")
    if not terminal:
        proc = support.run(MORVANE, root, ["-f", log], env, timeout=600)
        return proc.stdout, proc.stderr
    with tempfile.TemporaryFile() as out:
        terminal = pty_driver.spawn_on_stderr([MORVANE, "-f", log], out,
                                              cwd=root, env=env)
        terminal.drain(600)
        terminal.exit_code(timeout=600)
        out.seek(0)
        return out.read(), terminal.screen


def main():
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "long.log")
        subprocess.run([sys.executable, MAKE_LOG, "--items", "12000",
                        "--seed", "3", "-o", log], check=True,
                       stderr=subprocess.DEVNULL)
        size_mb = os.path.getsize(log) / 1048576
        plain_out, plain_err = convert(os.path.join(work, "a"), log, False)
        shown_out, screen = convert(os.path.join(work, "b"), log, True)
        check(plain_err == b"", f"stderr without a terminal: {plain_err[:80]!r}")
        check(shown_out == plain_out, "stdout differs under a terminal")
        # The terminal turns "\n" into "\r\n"; the line itself has none.
        check(b"\n" not in screen, f"a line end on the terminal: {screen[:80]!r}")
        lines = re.findall(rb"\rmorvane: (\d+\.\d) of (\d+\.\d) MB read, "
                           rb"(\d+) items queued", screen)
        check(len(lines) >= 1, f"no progress line in {screen[:200]!r}")
        items = [int(n) for _, _, n in lines]
        check(items == sorted(items), f"items queued go back: {items}")
        if lines:
            check(abs(float(lines[0][1]) - size_mb) < 0.06,
                  f"log size {lines[0][1]!r}, not {size_mb:.1f}")
            last = screen.rsplit(b"\r", 2)
            width = len(b"morvane: ") + len(b"".join(lines[-1])) + \
                len(b" of  MB read,  items queued")
            check(screen.endswith(b"\r" + b" " * width + b"\r"),
                  f"the line is not cleared at the end: {screen[-120:]!r}")
        print(f"{len(lines)} progress lines over {size_mb:.1f} MB")

        short = os.path.join(work, "short.log")
        with open(short, "wb") as out, open(log, "rb") as long_log:
            out.write(long_log.read(1 << 20))
        _, screen = convert(os.path.join(work, "c"), short, True)
        check(screen == b"", f"a short log shows {screen[:80]!r}")
    support.end_scenario()


main()
