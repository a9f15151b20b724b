#!/usr/bin/env python3
"""Runs a program under a pseudo-terminal that is its controlling terminal,
in the environment it is given, and types answers at its prompts.

Usage: console_pty.py SCREEN [--code CODEC] [--expect TEXT --send TEXT]...
       -- COMMAND [ARG...]

TEXT is given in UTF-8 and stands for its bytes in CODEC (default utf-8):
each --expect waits (up to 20 seconds) until the screen holds those bytes
after what the previous one matched, and the --send after it is then typed
in CODEC, followed by the Enter key (CR). Everything the screen received is
written to SCREEN, byte for byte; the program's exit code is printed (that
of SIGKILL, negative, when a prompt never came).
"""

import sys

import pty_driver


def main():
    args = sys.argv[1:]
    split = args.index("--")
    screen_name, steps, command = args[0], args[1:split], args[split + 1:]
    codec = "utf-8"
    if steps[:1] == ["--code"]:
        codec, steps = steps[1], steps[2:]
    terminal = pty_driver.spawn(command)
    missed = False
    for prompt, answer in pty_driver.prompts_and_answers(steps):
        if not terminal.expect(prompt.encode(codec)):
            # The prompt never came: the screen shows what did, and the
            # program, perhaps waiting for an answer, is killed.
            missed = True
            break
        terminal.type(answer.encode(codec) + b"\r")
    terminal.transcript(screen_name, kill=missed)


if __name__ == "__main__":
    main()
