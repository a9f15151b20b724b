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
import re
import sys

import pty_driver

QUESTION = re.compile(rb"(: |\) )$")


def main():
    args = sys.argv[1:]
    split = args.index("--")
    transcript_name, command, answers = args[0], args[1:split], args[split + 1:]
    # The screen is read as code page 932: the console stays Shift-JIS
    # whatever the locale, unless the caller asks for its own setting.
    os.environ.setdefault("MORVANE_CONSOLE", "sjis")
    terminal = pty_driver.spawn(command)
    for answer in answers:
        if terminal.wait_for(QUESTION.search, len(terminal.screen)) is None:
            break  # the program asks nothing more
        terminal.type(b"\x04" if answer == "EOF" else answer.encode() + b"\n")
    terminal.transcript(transcript_name, kill=True)


if __name__ == "__main__":
    main()
