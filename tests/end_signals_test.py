#!/usr/bin/env python3
"""How morvane ends on a signal: Ctrl-C, a termination, a closed terminal
and a broken pipe end it the way its error path does.

  signals  morvane stopped (through strace) by SIGTERM, SIGINT or SIGHUP
           right after each file it opens, links, removes, renames or
           writes, also while it rebuilds a damaged history: no work file,
           no temporary, no half pair, no half-made history is left, and a
           run after it queues every item once (nothing recorded that was
           not queued, nothing queued twice)
  pipe     morvane's standard output a pipe nobody reads any more (a
           pager or "head -1" that has gone), and "morvane -f LOG | head -1"
           as morvane(1) shows it: the same

  end_signals_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

SKIP = 77  # ctest's skip code

BIN, SOURCE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
MORVANE = os.path.join(BIN, "morvane")
LOG = open(os.path.join(SOURCE, "examples", "call.log"), "rb").read()

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def make_tree(root, history=None):
    if history is not None:
        os.makedirs(os.path.join(root, "spool"), exist_ok=True)
        with open(os.path.join(root, "spool", "morvane.his"), "wb") as out:
            out.write(history)
    for folder in ("ETC", "tmp", "spool/mqueue"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, "ETC", "NETWORK.DEF"), "wb") as out:
        out.write(b"directory SpoolDir \\spool\r\n"
                  b"define Hostname mypc\r\ndefine Domainname mydom\r\n")
    with open(os.path.join(root, "call.log"), "wb") as out:
        out.write(LOG)
    os.utime(os.path.join(root, "call.log"), (800000000, 800000000))


def environment(root):
    env = dict(os.environ)
    env.update(MORVANE_ROOT=root, ETC="\\ETC", TMP="\\tmp", USER="taro",
               HOME="/nonexistent")
    # The leak checker of a sanitizer build cannot run traced.
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


def run(root):
    done = subprocess.run([MORVANE, "-f", "call.log"], cwd=root,
                          env=environment(root), capture_output=True,
                          timeout=120)
    check(done.returncode == 0, f"run: exit {done.returncode}")


def items(root):
    """The queued items: the N.txt of each pair, with the lines that differ
    from run to run masked, counted."""
    queue = os.path.join(root, "spool", "mqueue")
    found = collections.Counter()
    for name in os.listdir(queue):
        if name.endswith(".txt"):
            data = open(os.path.join(queue, name), "rb").read()
            found[re.sub(rb"(?m)^(N?(Date|Message-Id): ).*$", rb"\1-",
                         data)] += 1
    return found


def debris(root):
    """What an ended run must not leave: its work file, temporaries in the
    queue, an N.txt without its N.wrk, a history half rebuilt."""
    left = [f"tmp/{name}" for name in os.listdir(os.path.join(root, "tmp"))]
    # The spool holds the queue and the history, nothing half made of it.
    left += [name for name in os.listdir(os.path.join(root, "spool"))
             if name not in ("mqueue", "morvane.his")]
    queue = os.path.join(root, "spool", "mqueue")
    names = set(os.listdir(queue))
    for name in sorted(names):
        if name.endswith(".tmp"):
            left.append(name)
        elif name.endswith(".txt") and name[:-4] + ".wrk" not in names:
            left.append(name + " without its .wrk")
    return left


def expected():
    with tempfile.TemporaryDirectory() as root:
        make_tree(root)
        run(root)
        return items(root)


def judge(root, case, want):
    """After the ended run: nothing left behind; a run after it queues what
    was not queued, and nothing twice."""
    check(not debris(root), f"{case}: left {debris(root)}")
    run(root)
    queued = items(root)
    check(queued == want,
          f"{case}: {sum((want - queued).values())} items missing, "
          f"{sum((queued - want).values())} twice")


def scenario_signals():
    strace = shutil.which("strace")
    if strace is None:
        print("strace is not installed")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    if not support.stops_at_calls(strace):
        print("strace cannot stop a program at a chosen call here")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    want = expected()
    ends = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
    trials = 0
    # On a sound spool, and over a damaged history that the run rebuilds.
    # A pair's file is placed by a rename that never replaces, or by a link
    # where the file system has no such rename.
    plan = [(None, call) for call in ("openat", "renameat2,link", "unlink",
                                      "rename", "pwrite64", "write")]
    plan += [(b"garbage " * 64, call) for call in ("openat", "rename")]
    for history, call in plan:
        for when in range(1, 200):
            end = ends[trials % len(ends)]
            trials += 1
            with tempfile.TemporaryDirectory() as root:
                make_tree(root, history)
                stopped = subprocess.run(
                    [strace, "-o", "/dev/null", "-e",
                     f"inject={call}:signal={end.name[3:]}:when={when}",
                     MORVANE, "-f", "call.log"], cwd=root,
                    env=environment(root), capture_output=True, timeout=120)
                # Tracing works (checked above): any other end is the
                # program's own fault.
                check(stopped.returncode in (0, -end),
                      f"{end.name} after {call} {when}: exit "
                      f"{stopped.returncode}: "
                      f"{stopped.stderr.decode(errors='replace')}")
                judge(root, f"{end.name} after {call} {when}"
                      f"{' (damaged history)' if history else ''}", want)
                if stopped.returncode == 0:
                    break  # the run had no such call left
    if not failures:
        print(f"signals: {trials} runs ended at chosen calls, nothing "
              f"left behind, every item queued once")


def scenario_pipe():
    want = expected()
    with tempfile.TemporaryDirectory() as root:
        make_tree(root)
        reader, writer = os.pipe()
        os.close(reader)  # the reader has gone
        # Python ignores SIGPIPE; the child gets the default action back.
        proc = subprocess.Popen(
            [MORVANE, "-f", "call.log"], cwd=root, env=environment(root),
            stdout=writer, stderr=subprocess.PIPE,
            preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_DFL))
        os.close(writer)
        proc.communicate(timeout=120)
        check(proc.returncode == -signal.SIGPIPE,
              f"pipe: exit {proc.returncode}")
        judge(root, "broken pipe", want)
    # As morvane(1) shows it: the reader goes after the first line, whenever
    # that is.
    with tempfile.TemporaryDirectory() as root:
        make_tree(root)
        shown = subprocess.run(
            ["sh", "-c", f"'{MORVANE}' -f call.log | head -1"], cwd=root,
            env=environment(root), capture_output=True, timeout=120,
            preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_DFL))
        check(shown.stdout == b"morvane: start\n",
              f"| head -1: {shown.stdout!r}")
        judge(root, "| head -1", want)
    if not failures:
        print("pipe: ended by the broken pipe, nothing left behind")


if __name__ == "__main__":
    {"signals": scenario_signals, "pipe": scenario_pipe}[SCENARIO]()
    sys.exit(1 if failures else 0)
