#!/usr/bin/env python3
"""The queue shared: runners of morvane-deliver at once, a writer beside a
runner, a runner killed on the way. Every pair is handed on once, and none
is lost.

  two-runners three runners at once over one queue, one by one and
              batched: every pair handed once
  writers     a writer and a runner's -n beside a runner whose sendmail
              hangs: neither waits; the pair of the killed runner goes on
  kills       the runner killed (through strace) at each of its renames and
              removals in turn, one by one and batched: the next run hands
              on what was not and reports nothing left over
  lone-txt    an N.txt without its N.wrk that no writer holds is set aside
              once, with its line, and runs go on with exit code 0; one
              that a live writer holds (under the queue lock) is waited
              for and handed on whole
  signal-log  the runner ended by SIGTERM (through strace, at each removal
              in turn) with its output a file: every pair removed has its
              line there, the pair in hand is settled first, and the next
              run hands on the rest

  deliver_queue_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import fcntl
import os
import shutil
import subprocess
import tempfile
import time

from deliver_fixture import (ARTICLE, DELIVER, MORVANE, ONE_BY_ONE, SKIP,
                             SOURCE, TARO, check, environment, given, main,
                             make_batch_tree, make_tree, queue_article,
                             queue_pair, run, running)


def scenario_two_runners():
    """Three runners at once over one queue, one by one and batched: every
    mail and every article handed on once."""
    for batched in (False, True):
        with tempfile.TemporaryDirectory() as root:
            queue = make_batch_tree(root) if batched else \
                make_tree(root, ONE_BY_ONE)
            pairs = 60
            for n in range(2, pairs + 2):
                if n % 3 == 0:
                    queue_article(queue, n, ARTICLE[:-1] + [b"Nmail %d" % n])
                else:
                    queue_pair(queue, n, [b"To: hanako@example.jp", b"",
                                          b"mail %d" % n],
                               b"taro@mypc.example.jp", b"hanako@example.jp")
            runners = [subprocess.Popen([DELIVER], cwd=root,
                                        env=environment(root),
                                        stdout=subprocess.PIPE)
                       for _ in range(3)]
            for runner in runners:
                runner.communicate(timeout=120)
            bodies = [stdin.rsplit(b"\n", 2)[-2] for _, _, stdin in given(root)]
            check(sorted(bodies) == sorted(b"mail %d" % n
                                           for n in range(2, pairs + 2)),
                  f"batched {batched}: {len(bodies)} hand-overs for {pairs} "
                  "pairs")
            check(os.listdir(queue) == [], "queue emptied")


def scenario_writers():
    """A writer waits for a runner's claim, never for its command; a pair
    claimed by a runner that is killed is handed on by the next."""
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root, ONE_BY_ONE + b"define deliver.timeLimit 60\r\n")
        for n in (2, 3, 4):
            queue_pair(queue, n, [b"To: hanako@example.jp", b"", b"mail %d" % n],
                       TARO, b"hanako@example.jp")
        runner = subprocess.Popen([DELIVER], cwd=root,
                                  env=environment(root, "hang"),
                                  stdout=subprocess.PIPE)
        pid_file = os.path.join(root, "out", "sendmail.pid")
        deadline = time.monotonic() + 30
        hung = None
        while hung is None and time.monotonic() < deadline:
            try:
                hung = int(open(pid_file).read())
            except (OSError, ValueError):
                time.sleep(0.05)
        check(hung is not None, "the runner did not start sendmail")
        try:
            shutil.copy(os.path.join(SOURCE, "examples", "call.log"), root)
            result = run(MORVANE, root, ["-f", "call.log"], timeout=30)
            check(result.returncode == 0, f"morvane: {result.stdout!r}")
            check(hung is not None and running(hung),
                  "morvane waited for the hanging sendmail")
            result = run(DELIVER, root, ["-n"], timeout=30)
            out = result.stdout.decode()
            check("2: being handed on by another run" in out and
                  f"3: mail for hanako@example.jp would be handed to {root}/"
                  "bin/sendmail" in out, f"-n beside a runner: {out!r}")
        except subprocess.TimeoutExpired as error:
            check(False, f"{error.cmd[0]} waited for the hanging sendmail")
        converted = {int(n[:-4]) for n in os.listdir(queue)
                     if n.endswith(".wrk")} - {3, 4}
        check(converted and not converted & {2, 3, 4},
              f"morvane's pairs {sorted(converted)} beside the claimed 2")
        runner.kill()
        runner.communicate()
        result = run(DELIVER, root)
        check(result.returncode == 0 and os.listdir(queue) == ["sequence.seq"],
              f"after the kill: {result.stdout!r}, {os.listdir(queue)}")
        kept = given(root)
        bodies = [stdin.rsplit(b"\n", 2)[-2] for c, _, stdin in kept
                  if c == "sendmail"]
        check(all(bodies.count(b"mail %d" % n) == 1 for n in (2, 3, 4)),
              f"the claimed pairs as handed on: {bodies}")
        check(len(kept) == 3 + len(converted), f"{len(kept)} hand-overs")


def scenario_kills():
    """The runner killed at each claim, release and removal in turn, one by
    one and batched: the next run hands on what was not, and reports
    nothing left over."""
    strace = shutil.which("strace")
    if strace is None:
        print("strace is not installed")
        return SKIP

    def killed_at(way, tree, calls, when):
        """The run killed at its when-th call of calls; None when it got
        past them all, SKIP when it cannot be traced here."""
        with tempfile.TemporaryDirectory() as root:
            queue = tree(root)
            for n in (2, 3, 4):
                queue_pair(queue, n, [b"To: hanako@example.jp", b"",
                                      b"mail %d" % n], TARO,
                           b"hanako@example.jp")
            queue_article(queue, 5)
            env = environment(root)
            # The leak checker of a sanitizer build cannot run traced.
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            killed = subprocess.run(
                [strace, "-o", "/dev/null", "-e",
                 f"inject={calls}:signal=KILL:when={when}", DELIVER],
                cwd=root, env=env, capture_output=True, timeout=60)
            if killed.returncode not in (0, -9):
                print(killed.stderr.decode())
                return SKIP  # no tracing here
            result = run(DELIVER, root)
            out = result.stdout.decode()
            case = f"{way}, killed at {calls} {when}"
            check(result.returncode == 0 and "left alone" not in out and
                  "kept:" not in out, f"{case}: {out!r}")
            check(os.listdir(queue) == [], f"{case}: {os.listdir(queue)}")
            bodies = {stdin for _, _, stdin in given(root)}
            check(len(bodies) == 4, f"{case}: {len(bodies)} of 4 handed on")
            return None if killed.returncode == 0 else True

    for way, tree in (("one by one", lambda root: make_tree(root, ONE_BY_ONE)),
                      ("batched", make_batch_tree)):
        for calls in ("unlink,unlinkat", "rename,renameat,renameat2"):
            for when in range(1, 40):
                outcome = killed_at(way, tree, calls, when)
                if outcome == SKIP:
                    return SKIP
                if outcome is None:
                    break  # the run got past every call


def scenario_lone_txt():
    """A lone N.txt: set aside once when no writer holds it (an older
    version or kill -9 left it), waited for when a live writer does."""
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root, ONE_BY_ONE)
        with open(os.path.join(queue, "7.txt"), "wb") as out:
            out.write(b"To: hanako@example.jp\r\n\r\nleft by a kill\r\n")
        queue_pair(queue, 8, [b"To: hanako@example.jp", b"", b"mail 8"], TARO,
                   b"hanako@example.jp")
        look = run(DELIVER, root, ["-n"]).stdout.decode()
        check("morvane-deliver: \\spool\\mqueue\\7.txt without its 7.wrk: "
              "would be set aside in \\spool\\mqueue\\broken\\\n" in look,
              f"-n: {look}")
        for attempt in (1, 2):
            result = run(DELIVER, root)
            out = result.stdout.decode()
            line = ("morvane-deliver: \\spool\\mqueue\\7.txt without its "
                    "7.wrk: set aside as \\spool\\mqueue\\broken\\7.txt\n")
            check(result.returncode == 0 and (line in out) == (attempt == 1) and
                  "7.txt" not in out.replace(line, ""),
                  f"run {attempt}: exit {result.returncode}: {out}")
        check(sorted(os.listdir(queue)) == ["broken"] and
              open(os.path.join(queue, "broken", "7.txt"), "rb").read() ==
              b"To: hanako@example.jp\r\n\r\nleft by a kill\r\n",
              f"queue {os.listdir(queue)}")
        look = run(DELIVER, root, ["-n"])
        check(look.returncode == 0 and
              b"morvane-deliver: set aside: \\spool\\mqueue\\broken\\7.txt: "
              b"\\spool\\mqueue\\7.txt without its 7.wrk\n" in look.stdout,
              f"-n lists what lies set aside: {look.stdout!r}")

        # A writer that holds the queue lock has its N.txt placed and its
        # N.wrk still to come: the runner waits for the lock.
        lock = os.open(queue, os.O_RDONLY)
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(os.path.join(queue, "9.txt"), "wb") as out:
                out.write(b"To: hanako@example.jp\r\n\r\nmail 9\r\n")
            runner = subprocess.Popen([DELIVER], cwd=root,
                                      env=environment(root),
                                      stdout=subprocess.PIPE)
            waiting = False
            deadline = time.monotonic() + 30
            while not waiting and time.monotonic() < deadline:
                try:  # in flock (73 on x86-64, 32 on arm64)
                    call = open(f"/proc/{runner.pid}/syscall").read().split()[0]
                    waiting = call in ("73", "32")
                except (OSError, IndexError):
                    pass
                if not waiting:
                    time.sleep(0.01)
            check(waiting, "the runner does not wait for the queue lock")
            temporary = os.path.join(queue, "t1-9.tmp")
            with open(temporary, "wb") as out:
                out.write(b"example.jp\r\n" + TARO + b"\r\nhanako@example.jp\r\n")
            os.link(temporary, os.path.join(queue, "9.wrk"))
            os.unlink(temporary)
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)
            os.close(lock)
        out, _ = runner.communicate(timeout=60)
        check(runner.returncode == 0 and b"9: mail for hanako@example.jp "
              b"handed to" in out and b"set aside" not in out,
              f"beside a writer: {out!r}")
        check(sorted(os.listdir(os.path.join(queue, "broken"))) ==
              ["7.txt", "7.why"], "the writer's pair set aside")


def scenario_signal_log():
    """SIGTERM at the K-th removal, standard output a file: every pair
    removed has its line, and none is handed on after the signal."""
    strace = shutil.which("strace")
    if strace is None:
        print("strace is not installed")
        return SKIP
    pairs = range(2, 22)
    for when in (1, 2, 7, 14, 27):
        with tempfile.TemporaryDirectory() as root:
            queue = make_tree(root, ONE_BY_ONE)
            for n in pairs:
                queue_pair(queue, n, [b"To: hanako@example.jp", b"",
                                      b"mail %d" % n], TARO,
                           b"hanako@example.jp")
            log = os.path.join(root, "cron.log")
            with open(log, "wb") as out:
                ended = subprocess.run(
                    [strace, "-o", "/dev/null", "-e",
                     f"inject=unlink,unlinkat:signal=TERM:when={when}",
                     DELIVER], cwd=root, env=environment(root), stdout=out,
                    stderr=subprocess.PIPE, timeout=120)
            if ended.returncode not in (0, -15, 143):
                print(ended.stderr.decode())
                return SKIP  # no tracing here
            lines = open(log, "rb").read().decode().splitlines()
            case = f"TERM at removal {when}"
            check(ended.returncode in (-15, 143), f"{case}: not ended by the "
                  f"signal: {ended.returncode}")
            removed = [n for n in pairs
                       if not os.path.exists(os.path.join(queue, f"{n}.txt"))]
            said = [int(l.split(":")[1]) for l in lines if " handed to " in l]
            check(said == removed and removed == list(pairs)[:len(removed)]
                  and removed, f"{case}: removed {removed}, said {said}")
            result = run(DELIVER, root)
            out = result.stdout.decode()
            check(result.returncode == 0 and "left alone" not in out and
                  os.listdir(queue) == [], f"{case}: the next run: {out}")
            bodies = sorted(stdin for _, _, stdin in given(root))
            check(len(bodies) == len(pairs) and len(set(bodies)) == len(pairs),
                  f"{case}: {len(bodies)} hand-overs of {len(pairs)} pairs")


SCENARIOS = {
    "two-runners": scenario_two_runners,
    "writers": scenario_writers,
    "kills": scenario_kills,
    "lone-txt": scenario_lone_txt,
    "signal-log": scenario_signal_log,
}

if __name__ == "__main__":
    main(SCENARIOS)
