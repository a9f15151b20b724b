#!/usr/bin/env python3
"""A test editor for kelto: records each run and plays the user's edits.

Usage: kelto_editor.py [WORD...] FILE

The runs of one test are numbered from 1 in the directory KELTO_EDITOR_DIR.
Run N writes there args.N (its arguments, one a line), mode.N (the compose
file's permission bits, in octal) and seen.N (the compose file as the run
found it); then it replaces the compose file by the bytes of edit.N when
that exists, or appends the bytes of append.N when that exists, and leaves
it as it is otherwise. When signal.N exists, the run then sends its parent
(kelto) the signal it names (TERM, HUP) before it ends.
"""

import os
import signal
import stat
import sys


def main():
    folder = os.environ["KELTO_EDITOR_DIR"]
    run = 1
    while os.path.exists(os.path.join(folder, "seen.%d" % run)):
        run += 1

    def place(name):
        return os.path.join(folder, "%s.%d" % (name, run))

    target = sys.argv[-1]
    with open(place("args"), "w") as f:
        f.write("\n".join(sys.argv[1:]) + "\n")
    with open(place("mode"), "w") as f:
        f.write("%o\n" % stat.S_IMODE(os.lstat(target).st_mode))
    with open(target, "rb") as f:
        seen = f.read()
    with open(place("seen"), "wb") as f:
        f.write(seen)
    if os.path.exists(place("edit")):
        with open(place("edit"), "rb") as f, open(target, "wb") as out:
            out.write(f.read())
    elif os.path.exists(place("append")):
        with open(place("append"), "rb") as f, open(target, "ab") as out:
            out.write(f.read())
    if os.path.exists(place("signal")):
        with open(place("signal")) as f:
            os.kill(os.getppid(), getattr(signal, "SIG" + f.read().strip()))


if __name__ == "__main__":
    main()
