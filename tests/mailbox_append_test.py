#!/usr/bin/env python3
"""The queue runner's appends to the request mailboxes, interrupted and
refused, read back with Python's mbox reader.

Each scenario runs the real morvane-deliver and brastin on a scratch tree.

  signals    SIGINT, SIGTERM, SIGHUP and SIGQUIT in the middle of a 50 MB
             append: the mailbox is as it was to the byte, the lock file is
             gone, the pair is still queued, and the next run appends it whole
  kill9      the runner killed with SIGKILL at random points, brastin taking
             the mailbox in between: no mail partial, none lost, and nobody
             waits for the lock of a dead runner
  namespace  a runner in another process namespace: while it lives, its lock
             is not broken; once it is killed, its lock is seen dead at once
             and its partial mail cut off (the runner is signalled through
             a pidfd, and a round whose runner was past its append, or
             was ended from outside while stopped, is made again)
  line-ends  a new mailbox has LF lines; one with CR LF or LF lines goes on
             as it is; brastin reads all of them
  kinds      a FIFO, a device, a directory, a symbolic link or a second name
             in place of a mailbox: refused with the reason, without
             waiting; the pair is kept

  mailbox_append_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import mailbox
import os
import random
import re
import select
import signal
import stat
import subprocess
import sys
import tempfile
import time

import support
from support import SKIP, check, environment, queue_pair, run, start

BIN, SOURCE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
DELIVER = os.path.join(BIN, "morvane-deliver")
BRASTIN = os.path.join(BIN, "brastin")
SENDER = b"taro@mypc.example.jp"
KELPA = b"kelpa@mypc.example.jp"


def make_tree(root, seconds=3):
    """The scratch tree, its runner waiting seconds for a mailbox lock;
    returns the queue's path and kelpa's mailbox."""
    queue = support.make_tree(
        root, ("spool/mail", "post", "brastin"),
        b"directory brastin.SpoolDir \\brastin\r\n"
        b"file deliver.sendmail /bin/false\r\n"
        b"define deliver.timeLimit %d\r\n" % seconds)
    return queue, os.path.join(root, "spool", "mail", "kelpa.txt")


def body_of(number, lines):
    """A mail's body: its marker, numbered filler lines and its end line."""
    return ([b"marker %d" % number] +
            [b"%07d filler of mail %d " % (i, number) + b"x" * 40
             for i in range(lines)] + [b"end of mail %d" % number])


def queue_mail(queue, number, lines):
    """A pair as submission places it, a mail of kelto's shape to kelpa."""
    text = [b"To: " + KELPA, b"X-Subject: Re: %d" % number,
            b"X-Newsgroups: fgal,14,re 001", b"Subject: Re: %d" % number,
            b"From: " + SENDER, b"", *body_of(number, lines)]
    queue_pair(queue, number, text, SENDER, KELPA, domain=b"example.jp")


def read_mails(path, sizes, seen, where):
    """Reads the mbox file with Python's reader: every mail must be one of
    the queued ones, whole (sizes: number -> filler lines). Adds the numbers
    found to seen."""
    for message in mailbox.mbox(path):
        subject = message["X-Subject"] or ""
        found = re.fullmatch(r"Re: (\d+)", subject)
        if not found or int(found.group(1)) not in sizes:
            check(False, f"{where}: a mail that was never queued: {subject!r}")
            continue
        number = int(found.group(1))
        want = b"\n".join(body_of(number, sizes[number])) + b"\n"
        got = message.get_payload(decode=True).replace(b"\r\n", b"\n")
        if got.endswith(b"\n\n"):
            got = got[:-1]  # the empty line before the next separator
        check(got == want, f"{where}: mail {number} is not whole "
                           f"({len(got)} bytes, not {len(want)})")
        seen.add(number)


def lock_left(mailbox_path):
    return os.path.exists(mailbox_path + ".lock")


def wait_for_growth(path, beyond, process, limit=60):
    """Waits until the file is longer than beyond bytes; False when the
    process ended first."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            if os.stat(path).st_size > beyond:
                return True
        except FileNotFoundError:
            pass
        if process is not None and process.poll() is not None:
            return False
        time.sleep(0.001)
    return False


def stop_process(pid):
    """SIGSTOP, then waits until the process is stopped."""
    os.kill(pid, signal.SIGSTOP)
    for _ in range(5000):
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] in ("T", "t"):
                return
        time.sleep(0.001)


BIG = 760000  # filler lines of a 50 MB mail


def scenario_signals():
    with tempfile.TemporaryDirectory() as root:
        queue, kelpa = make_tree(root)
        sizes = {2: 3}
        queue_mail(queue, 2, 3)
        result = run(DELIVER, root)
        check(result.returncode == 0, f"first mail: {result.stdout!r}")
        number = 3
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                    signal.SIGQUIT):
            name = signal.Signals(sig).name
            sizes[number] = BIG
            queue_mail(queue, number, BIG)
            before = open(kelpa, "rb").read()
            pair = {n: open(os.path.join(queue, n), "rb").read()
                    for n in (f"{number}.txt", f"{number}.wrk")}
            runner = start(DELIVER, root)
            if not wait_for_growth(kelpa, len(before) + 1000000, runner):
                check(False, f"{name}: the append was not seen under way")
                runner.communicate()
                continue
            stop_process(runner.pid)
            size = os.stat(kelpa).st_size
            check(len(before) < size < len(before) + 50000000 and
                  lock_left(kelpa), f"{name}: not stopped in the append")
            runner.send_signal(sig)
            runner.send_signal(signal.SIGCONT)
            runner.communicate(timeout=60)
            check(runner.returncode == -sig,
                  f"{name}: the runner ended with {runner.returncode}")
            check(open(kelpa, "rb").read() == before,
                  f"{name}: the mailbox is not as it was "
                  f"({os.stat(kelpa).st_size} bytes, not {len(before)})")
            check(not lock_left(kelpa), f"{name}: the lock file is left")
            # The envelope may stand as claimed by the stopped run (N.out).
            def now(n):
                path = os.path.join(queue, n)
                if not os.path.exists(path) and n.endswith(".wrk"):
                    path = path[:-4] + ".out"
                return open(path, "rb").read() if os.path.exists(path) else None
            check(all(now(n) == pair[n] for n in pair),
                  f"{name}: the pair went or changed")
            started = time.monotonic()
            result = run(DELIVER, root)
            check(result.returncode == 0 and os.listdir(queue) == [],
                  f"{name}: the next run: {result.stdout!r}")
            check(time.monotonic() - started < 30,
                  f"{name}: the next run waited")
            seen = set()
            read_mails(kelpa, sizes, seen, name)
            check(seen == set(sizes), f"{name}: mails found {sorted(seen)}")
            number += 1


def scenario_kill9():
    rounds = int(os.environ.get("MORVANE_MAILBOX_KILLS", "25"))
    rng = random.Random(int(os.environ.get("MORVANE_SEED", "1994")))
    with tempfile.TemporaryDirectory() as root:
        queue, kelpa = make_tree(root, seconds=5)
        backup = os.path.join(root, "spool", "mail", "kelpa.BAK")
        sizes, seen = {}, set()
        number = 2
        brastin_runs = cut_short = 0
        for round_number in range(rounds):
            for _ in range(3):
                sizes[number] = rng.choice((2, 3000, 30000, 100000))
                queue_mail(queue, number, sizes[number])
                number += 1
            runner = start(DELIVER, root)
            if rng.random() < 0.5:
                time.sleep(rng.uniform(0, 0.05))
            else:
                # At a random byte of the appends of this round.
                size = os.stat(kelpa).st_size if os.path.exists(kelpa) else 0
                wait_for_growth(kelpa, size + rng.randrange(1, 3 * 2000000),
                                runner, limit=10)
            runner.kill()
            runner.communicate()
            if lock_left(kelpa):
                text = open(kelpa + ".lock", "rb").read()
                found = re.search(rb"\nmorvane append (\d+)\n", text)
                if found and os.stat(kelpa).st_size > int(found.group(1)):
                    cut_short += 1
            if rng.random() < 0.5:
                # brastin takes the mailbox next: it must not wait for the
                # dead runner's lock, and must not take its partial mail.
                started = time.monotonic()
                result = run(BRASTIN, root, ["-m"])
                took = time.monotonic() - started
                check(result.returncode == 0 and took < 20,
                      f"round {round_number}: brastin took {took:.1f} s: "
                      f"{result.stdout!r}")
                if os.path.exists(backup):
                    read_mails(backup, sizes, seen, f"round {round_number}")
                    os.remove(backup)
                    brastin_runs += 1
        started = time.monotonic()
        result = run(DELIVER, root)
        took = time.monotonic() - started
        check(result.returncode == 0 and b" 0 kept" in result.stdout,
              f"the last run: {result.stdout!r}")
        check(took < 20, f"the last run took {took:.1f} s")
        check(os.listdir(queue) == [], f"queue left: {os.listdir(queue)}")
        check(not lock_left(kelpa), "a lock file is left")
        read_mails(kelpa, sizes, seen, "the last mailbox")
        lost = sorted(set(sizes) - seen)
        check(not lost, f"mails lost: {lost}")
        print(f"{rounds} kills, {cut_short} in the middle of an append, "
              f"{brastin_runs} takes by brastin, {len(sizes)} mails")
        check(cut_short > 0, "no kill met an append under way")


def child_of(parent):
    """The first child of the process, as this namespace sees it, with the
    pids it has in each namespace (its own namespace's last)."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/status") as f:
                    status = dict(line.split(":", 1) for line in f
                                  if ":" in line)
                if int(status["PPid"]) == parent:
                    return int(entry), status["NSpid"].split()
            except (OSError, KeyError, ValueError):
                continue
        time.sleep(0.01)
    return -1, []


class Held:
    """A process known by a pidfd: a signal reaches it and no other, and
    its end is seen, whatever becomes of its pid (pids are reused soon on a
    busy machine)."""

    def __init__(self, pid, parent):
        self.pid, self.fd = pid, -1
        try:
            self.fd = os.pidfd_open(pid)
        except OSError:
            return
        if parent_of(pid) != parent:  # the pid was someone else's by then
            self.close()

    def known(self):
        return self.fd >= 0

    def send(self, sig):
        try:
            signal.pidfd_send_signal(self.fd, sig)
        except ProcessLookupError:
            pass

    def ended(self):
        return bool(select.select([self.fd], [], [], 0)[0])

    def stopped(self):
        """True while it lives, stopped."""
        if self.ended():
            return False
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return False
        return state in ("T", "t") and not self.ended()

    def stop(self):
        """SIGSTOP, then waits until it is stopped or has ended."""
        self.send(signal.SIGSTOP)
        deadline = time.monotonic() + 60
        while (not self.stopped() and not self.ended() and
               time.monotonic() < deadline):
            time.sleep(0.001)

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
        self.fd = -1


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("PPid:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def start_in_namespace(root):
    """The runner in a pid namespace of its own, the child of a shell that
    is the namespace's first process. Returns unshare, the runner (Held;
    not known when it ended before it was found) and its pids in each
    namespace."""
    unshare = subprocess.Popen(
        ["unshare", "--pid", "--fork", "--kill-child", "sh", "-c",
         '"$0"; exit $?', DELIVER],
        cwd=root, env=environment(root), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE)
    shell, _ = child_of(unshare.pid)
    pid, nspids = child_of(shell)
    return unshare, Held(pid, shell), nspids


MISSED = "missed"  # the round could not be set up as it must be: try again

# The sleeping calls by which a program pauses between two tries of a lock.
PAUSES = {"x86_64": {35, 230}, "aarch64": {101, 115}}


def waits_for_a_lock(process):
    """True once the program pauses before trying a lock again, as it does
    only when it found the lock held; False when it ended first. Where the
    calls are not known, it is judged after two seconds."""
    pauses = PAUSES.get(os.uname().machine)
    deadline = time.monotonic() + (60 if pauses else 2)
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/syscall") as f:
                call = f.read().split()[0]
        except (OSError, IndexError):
            call = ""
        if pauses and call.isdigit() and int(call) in pauses:
            return process.poll() is None
        time.sleep(0.001)
    return process.poll() is None


def live_holder(root):
    """A runner of another namespace stopped in the middle of its append:
    while it lives, brastin waits for its lock; once it goes on, brastin
    takes its whole mail. MISSED when the runner could not be held so: it
    was past its append when the stop reached it, or it was ended or
    continued by something other than this test while stopped."""
    queue, kelpa = make_tree(root)
    backup = os.path.join(root, "spool", "mail", "kelpa.BAK")
    sizes = {2: 3, 3: BIG}
    queue_mail(queue, 2, 3)
    check(run(DELIVER, root).returncode == 0, "first mail")
    before = os.stat(kelpa).st_size

    queue_mail(queue, 3, BIG)
    unshare, runner, nspids = start_in_namespace(root)
    grew = wait_for_growth(kelpa, before + 1000000, unshare)
    if runner.known():
        runner.stop()
    lock = b""
    if runner.known() and runner.stopped() and lock_left(kelpa):
        lock = open(kelpa + ".lock", "rb").read()
    if not (grew and lock):
        print("the runner was past its append when it was stopped")
        runner.send(signal.SIGCONT)
        unshare.communicate(timeout=120)
        runner.close()
        return MISSED
    holder = lock.split(b"\n")[0]
    check(len(nspids) == 2 and holder == nspids[1].encode() and
          holder != str(runner.pid).encode(),
          f"the lock file names {holder!r}, the runner is {nspids}")
    partial = open(kelpa, "rb").read()
    reader = start(BRASTIN, root, ["-m"])
    waited = waits_for_a_lock(reader)
    if not runner.stopped():
        # Only what brastin does while the runner lives, stopped, is
        # judged: a runner ended meanwhile (by SIGKILL from outside, say)
        # has left its lock to be taken over.
        print(f"the stopped runner was ended or continued from outside "
              f"(brastin {'waited' if waited else 'went on'}): tried again")
        runner.send(signal.SIGCONT)
        unshare.communicate(timeout=120)
        reader.communicate(timeout=120)
        runner.close()
        return MISSED
    check(waited,
          "brastin broke the lock of a live runner of another namespace")
    check(os.path.exists(kelpa) and open(kelpa, "rb").read() == partial,
          "the live runner's mailbox changed under it")
    runner.send(signal.SIGCONT)
    unshare.communicate(timeout=120)
    runner.close()
    if unshare.returncode == 137:  # SIGKILL, which this round never sends
        reader.communicate(timeout=120)
        print("the runner was killed from outside: tried again")
        return MISSED
    check(unshare.returncode == 0, f"the runner: {unshare.returncode}")
    reader.communicate(timeout=120)
    check(reader.returncode == 0, "brastin after the live runner")
    seen = set()
    read_mails(backup, sizes, seen, "after the live runner")
    check(seen == {2, 3}, f"mails found {sorted(seen)}")
    return None


def dead_holder(root):
    """A runner of another namespace killed in the middle of its append:
    brastin goes on at once, cuts its mail off and takes nothing of it; the
    next runner appends it whole. MISSED when the kill came after the
    append."""
    queue, kelpa = make_tree(root)
    backup = os.path.join(root, "spool", "mail", "kelpa.BAK")
    sizes = {4: BIG}
    queue_mail(queue, 4, BIG)
    unshare, runner, _ = start_in_namespace(root)
    grew = wait_for_growth(kelpa, 1000000, unshare)
    killed = runner.known()
    if killed:
        runner.send(signal.SIGKILL)
    unshare.communicate(timeout=60)
    runner.close()
    # The shell gives the killed runner's 137; a runner that ended first,
    # its own 0.
    if not (grew and killed and unshare.returncode == 137 and
            lock_left(kelpa)):
        print(f"the runner was past its append when it was killed "
              f"({unshare.returncode}): tried again")
        return MISSED
    started = time.monotonic()
    result = run(BRASTIN, root, ["-m"])
    took = time.monotonic() - started
    check(result.returncode == 0 and took < 20,
          f"brastin after the killed runner: {took:.1f} s, "
          f"{result.stdout!r}")
    check(os.path.exists(backup) and os.stat(backup).st_size == 0,
          "brastin took part of the killed runner's mail")
    # Claimed by the killed runner (4.out) or back as it was (4.wrk).
    check(any(os.path.exists(os.path.join(queue, "4." + end))
              for end in ("wrk", "out")),
          "the killed runner's pair went")
    result = run(DELIVER, root)
    check(result.returncode == 0 and os.listdir(queue) == [],
          f"the run after: {result.stdout!r}")
    seen = set()
    read_mails(kelpa, sizes, seen, "after the killed runner")
    check(seen == {4}, f"mails found {sorted(seen)}")
    return None


def scenario_namespace():
    probe = subprocess.run(["unshare", "--pid", "--fork", "true"],
                           capture_output=True)
    if probe.returncode != 0:
        print("cannot make a pid namespace:", probe.stderr.decode().strip())
        return SKIP
    for round_of, what in ((live_holder, "a live runner"),
                           (dead_holder, "a killed runner")):
        for _ in range(5):
            with tempfile.TemporaryDirectory() as root:
                if round_of(root) != MISSED:
                    break
        else:
            check(False, f"{what}: not held in the middle of an append "
                         f"in 5 tries")


def scenario_line_ends():
    cases = [
        # (what, the mailbox before, the line end the appended mail has)
        ("a new mailbox", None, b"\n"),
        ("an empty mailbox", b"", b"\n"),
        ("a mailbox of CR LF lines",
         b"From hanako@example.jp Sun Jun  5 09:03:07 1994\r\n"
         b"X-Subject: Re: 90\r\nX-Newsgroups: fgal,14,re 001\r\n"
         b"Subject: Re: 90\r\n\r\nmarker 90\r\nend of mail 90\r\n\r\n",
         b"\r\n"),
        ("a mailbox of LF lines",
         b"From hanako@example.jp Sun Jun  5 09:03:07 1994\n"
         b"X-Subject: Re: 90\nX-Newsgroups: fgal,14,re 001\n"
         b"Subject: Re: 90\n\nmarker 90\nend of mail 90\n\n", b"\n"),
        ("a mailbox whose last line has no end",
         b"From hanako@example.jp Sun Jun  5 09:03:07 1994\n"
         b"X-Subject: Re: 90\nX-Newsgroups: fgal,14,re 001\n"
         b"Subject: Re: 90\n\nmarker 90\nend of mail 90", b"\n"),
    ]
    for what, before, end in cases:
        with tempfile.TemporaryDirectory() as root:
            queue, kelpa = make_tree(root)
            if before is not None:
                with open(kelpa, "wb") as out:
                    out.write(before)
            queue_mail(queue, 2, 2)
            result = run(DELIVER, root)
            check(result.returncode == 0, f"{what}: {result.stdout!r}")
            data = open(kelpa, "rb").read()
            added = data[len(before or b""):]
            if end == b"\n":
                check(b"\r" not in added, f"{what}: CR in the new mail")
            else:
                check(added.count(b"\n") == added.count(b"\r\n"),
                      f"{what}: a line without CR in the new mail")
            check(data.startswith(before or b""), f"{what}: the old mail")
            check(re.match(rb"(\r?\n)?From taro@mypc\.example\.jp \w{3} \w{3}"
                           rb" [ \d]\d \d\d:\d\d:\d\d \d{4}" + end,
                           added), f"{what}: the separator {added[:60]!r}")
            mails = list(mailbox.mbox(kelpa))
            check([m["X-Subject"] for m in mails] ==
                  (["Re: 2"] if not before else ["Re: 90", "Re: 2"]),
                  f"{what}: the mails {[m['X-Subject'] for m in mails]}")
            seen = set()
            read_mails(kelpa, {2: 2, 90: 0}, seen, what)
            check(2 in seen, f"{what}: the new mail is not read")
            result = run(BRASTIN, root, ["-m"])
            check(result.returncode == 0, f"{what}: brastin {result.stdout!r}")
            mes = open(os.path.join(root, "post", "morvane.mes"), "rb").read()
            entries = re.findall(rb"Subject: Re: (\d+)\r\n\r\nmarker \1\r\n",
                                 mes)
            want = [b"2"] if not before else [b"90", b"2"]
            check(entries == want, f"{what}: brastin's entries {entries!r}")


def scenario_kinds():
    with tempfile.TemporaryDirectory() as root:
        queue, kelpa = make_tree(root)
        elsewhere = os.path.join(root, "elsewhere.txt")
        with open(elsewhere, "wb") as out:
            out.write(b"not a mailbox\n")

        def fifo():
            os.mkfifo(kelpa)

        def device():
            os.mknod(kelpa, stat.S_IFCHR | 0o600, os.makedev(1, 3))

        def directory():
            os.mkdir(kelpa)

        def link():
            os.symlink(elsewhere, kelpa)

        def dangling():
            os.symlink(os.path.join(root, "nowhere.txt"), kelpa)

        def second_name():
            os.link(elsewhere, kelpa)

        kinds = [(fifo, "is a FIFO, not a plain file"),
                 (device, "is a device, not a plain file"),
                 (directory, "is a directory, not a plain file"),
                 (link, "is a symbolic link, which is not followed"),
                 (dangling, "is a symbolic link, which is not followed"),
                 (second_name, "has more than one name")]
        queue_mail(queue, 2, 2)
        pair = {n: open(os.path.join(queue, n), "rb").read()
                for n in ("2.txt", "2.wrk")}
        for make, reason in kinds:
            try:
                make()
            except PermissionError:
                print(f"{make.__name__}: not permitted here, passed over")
                continue
            started = time.monotonic()
            try:
                result = run(DELIVER, root, timeout=30)
                out = result.stdout.decode()
                check(result.returncode == 1 and
                      "2: mail for kelpa@mypc.example.jp kept: \\spool\\mail\\"
                      f"kelpa.txt: the mailbox {reason}" in out,
                      f"{make.__name__}: the runner said {out!r}")
            except subprocess.TimeoutExpired:
                check(False, f"{make.__name__}: the runner hangs")
            took = time.monotonic() - started
            check(took < 10, f"{make.__name__}: the runner took {took:.1f} s")
            check(all(open(os.path.join(queue, n), "rb").read() == pair[n]
                      for n in pair), f"{make.__name__}: the pair changed")
            check(open(elsewhere, "rb").read() == b"not a mailbox\n",
                  f"{make.__name__}: the file elsewhere changed")
            if lock_left(kelpa):
                check(False, f"{make.__name__}: a lock file is left")
                os.remove(kelpa + ".lock")
            if os.path.isdir(kelpa) and not os.path.islink(kelpa):
                os.rmdir(kelpa)
            else:
                os.remove(kelpa)
        result = run(DELIVER, root)
        check(result.returncode == 0 and os.listdir(queue) == [],
              f"a plain mailbox at last: {result.stdout!r}")


SCENARIOS = {
    "signals": scenario_signals,
    "kill9": scenario_kill9,
    "namespace": scenario_namespace,
    "line-ends": scenario_line_ends,
    "kinds": scenario_kinds,
}

if __name__ == "__main__":
    support.end_scenario(SCENARIOS[SCENARIO]())
