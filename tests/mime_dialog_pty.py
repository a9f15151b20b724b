#!/usr/bin/env python3
"""Runs a program under a pseudo-terminal that is its controlling terminal
(so that "CON", /dev/tty, is the pty) and answers its questions as a person
would: each answer is typed when the screen shows a question (the output
since the last answer ends in ": " or ") "). The answer EOF types the
end-of-file key instead.

Usage: mime_dialog_pty.py TRANSCRIPT PROGRAM [ARG...] -- ANSWER...

Writes everything the screen received to TRANSCRIPT and prints the
program's exit code; a program still waiting for an answer when the answers
are used up is killed (exit code -9).
"""

import os
import pty
import re
import select
import signal
import sys
import time

QUESTION = re.compile(rb"(: |\) )$")


def read_some(fd, timeout):
    ready, _, _ = select.select([fd], [], [], timeout)
    if not ready:
        return b""
    try:
        return os.read(fd, 65536)
    except OSError:  # the program has ended and closed the terminal
        return None


def main():
    args = sys.argv[1:]
    split = args.index("--")
    transcript_name, command, answers = args[0], args[1:split], args[split + 1:]
    # The screen is read as code page 932: the console stays Shift-JIS
    # whatever the locale, unless the caller asks for its own setting.
    os.environ.setdefault("MORVANE_CONSOLE", "sjis")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(command[0], command)
    screen = b""
    for answer in answers:
        since = b""
        deadline = time.time() + 20
        while not QUESTION.search(since) and time.time() < deadline:
            got = read_some(fd, 0.5)
            if got is None:
                break
            since += got
        screen += since
        if not QUESTION.search(since):
            break  # the program asks nothing more
        os.write(fd, b"\x04" if answer == "EOF" else answer.encode() + b"\n")
    deadline = time.time() + 20
    while time.time() < deadline:
        got = read_some(fd, 0.5)
        if got is None:
            break
        screen += got
    done, status = os.waitpid(pid, os.WNOHANG)
    if done == 0:  # still waiting for an answer: the program is stuck
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    with open(transcript_name, "wb") as out:
        out.write(screen)
    print(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
