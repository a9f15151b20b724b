#!/usr/bin/env python3
"""Runs a program under a pseudo-terminal that is its controlling terminal,
in the environment it is given, and types answers at its prompts.

Usage: console_pty.py SCREEN [--code CODEC] [--expect TEXT --send TEXT]...
       -- COMMAND [ARG...]

TEXT is given in UTF-8 and stands for its bytes in CODEC (default utf-8):
each --expect waits (up to 20 seconds) until the screen holds those bytes
after what the previous one matched, and the --send after it is then typed
in CODEC, followed by the Enter key (CR). Everything the screen received is
written to SCREEN, byte for byte; the program's exit code is printed.
"""

import os
import pty
import select
import sys
import time


def main():
    args = sys.argv[1:]
    split = args.index("--")
    screen_name, steps, command = args[0], args[1:split], args[split + 1:]
    codec = "utf-8"
    if steps[:1] == ["--code"]:
        codec, steps = steps[1], steps[2:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    screen = b""

    def read(deadline):
        nonlocal screen
        ready, _, _ = select.select([fd], [], [], max(0, deadline - time.time()))
        if not ready:
            return False
        try:
            data = os.read(fd, 65536)
        except OSError:  # the program has ended and closed the terminal
            data = b""
        screen += data
        return bool(data)

    seen = 0
    for i in range(0, len(steps), 4):
        want = steps[i + 1].encode(codec)
        deadline = time.time() + 20
        while screen.find(want, seen) < 0:
            if not read(deadline):
                break
        if screen.find(want, seen) < 0:
            break  # the prompt never came: the screen shows what did
        seen = screen.find(want, seen) + len(want)
        os.write(fd, steps[i + 3].encode(codec) + b"\r")
    deadline = time.time() + 20
    while read(deadline):
        pass
    _, status = os.waitpid(pid, 0)
    with open(screen_name, "wb") as out:
        out.write(screen)
    print(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
