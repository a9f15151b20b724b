#!/usr/bin/env python3
"""Runs a program under a pseudo-terminal and types answers at its prompts.

Usage: kelto_pty.py [--expect TEXT --send TEXT]... -- COMMAND [ARG...]

Each --expect waits (up to 20 seconds) until the screen shows TEXT (given in
UTF-8, looked for in code page 932) after what the previous one matched;
the --send after it is then typed, followed by the Enter key (CR). At the
end the whole screen is printed in UTF-8, and a last line "exit N" with the
program's exit code; a prompt that never comes prints "timeout: TEXT" and
ends with exit code 1.
"""

import os
import pty
import select
import sys
import time


def show(data):
    sys.stdout.buffer.write(data.decode("cp932", "replace").encode("utf-8"))
    sys.stdout.flush()


def main():
    args = sys.argv[1:]
    split = args.index("--")
    steps, command = args[:split], args[split + 1:]
    # The screen is read as code page 932: the console stays Shift-JIS
    # whatever the locale, unless the caller asks for its own setting.
    os.environ.setdefault("MORVANE_CONSOLE", "sjis")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    screen = b""
    seen = 0

    def read(deadline):
        nonlocal screen
        ready, _, _ = select.select([fd], [], [], max(0, deadline - time.time()))
        if not ready:
            return False
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""
        if not data:
            return None
        screen += data
        return True

    pairs = [(steps[i + 1], steps[i + 3]) for i in range(0, len(steps), 4)]
    for expect, send in pairs:
        want = expect.encode("cp932")
        deadline = time.time() + 20
        while screen.find(want, seen) < 0:
            got = read(deadline)
            if not got:
                show(screen)
                show(b"\ntimeout: " + want + b"\n")
                os.kill(pid, 9)
                sys.exit(1)
        seen = screen.find(want, seen) + len(want)
        os.write(fd, send.encode("cp932") + b"\r")
    deadline = time.time() + 20
    while read(deadline):
        pass
    _, status = os.waitpid(pid, 0)
    show(screen)
    show(b"\nexit %d\n" % os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
