#!/usr/bin/env python3
"""Runs a program under a pseudo-terminal and types answers at its prompts.

Usage: kelto_pty.py [--expect TEXT --send TEXT]... -- COMMAND [ARG...]

Each --expect waits (up to 20 seconds) until the screen shows TEXT (given in
UTF-8, looked for in code page 932) after what the previous one matched;
the --send after it is then typed, followed by the Enter key (CR); a --send
of "^" and a letter types that control key alone (^C: Ctrl-C). At the
end the whole screen is printed in UTF-8, and a last line "exit N" with the
program's exit code; a prompt that never comes prints "timeout: TEXT" and
ends with exit code 1.
"""

import os
import sys

import pty_driver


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
    terminal = pty_driver.spawn(command)
    for prompt, answer in pty_driver.prompts_and_answers(steps):
        want = prompt.encode("cp932")
        if not terminal.expect(want):
            show(terminal.screen)
            show(b"\ntimeout: " + want + b"\n")
            terminal.kill()
            sys.exit(1)
        if len(answer) == 2 and answer[0] == "^" and answer[1].isalpha():
            terminal.type(bytes([ord(answer[1].upper()) - 64]))
        else:
            terminal.type(answer.encode("cp932") + b"\r")
    terminal.drain()
    code = terminal.exit_code()
    show(terminal.screen)
    show(b"\nexit %d\n" % code)


if __name__ == "__main__":
    main()
