#!/usr/bin/env python3
"""The request users' mailboxes the queue runner, morvane-deliver, appends
to, as brastin takes them: what arrives, both at once, the locks each
waits for, a full disk.

  brastin     the mailboxes written by the runner, read by brastin: every
              mail an entry, ">From " lines kept as body, nothing merged
  concurrent  the runner appending while brastin takes the same mailbox
              over and over: every mail reaches the message file once
  locking     brastin waits for a dot-lock file and for an fcntl lock on
              its mailbox; the runner waits for them at most
              deliver.timeLimit and keeps the pair; a stale lock file goes
  full-disk   the mailbox on a small tmpfs: the mail that does not fit is
              cut off again, the mailbox is as it was, the pair is kept

  deliver_mailbox_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import mailbox
import os
import subprocess
import tempfile
import threading
import time

from deliver_fixture import (BRASTIN, DELIVER, SKIP, check, environment,
                             lines_of, main, make_tree, queue_pair,
                             request_mail, run)
from support import mount_tmpfs


def scenario_brastin():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        queue_pair(queue, 2, request_mail(b"kelpa", b"Re: one", [
            b"From the top of the hill", b"one's body"]),
            b"taro@mypc.example.jp", b"kelpa@mypc.example.jp")
        queue_pair(queue, 3, request_mail(b"kelpa", b"Re: two", [
            b"From hanako@mypc.example.jp Mon Jan  2 10:00:00 2026",
            b"two's body"]), b"taro@mypc.example.jp", b"kelpa@mypc.example.jp")
        queue_pair(queue, 4, [b"Date: Sun, 20 Dec 26 09:30:00 JST",
                              b"From: taro@mypc.example.jp",
                              b"Subject: Down load Data", b"",
                              b"# Size : 0012345 BYTE", b"Down: fgal,lib 3,12"],
                   b"taro@mypc.example.jp", b"kelgo@mypc.example.jp")
        result = run(DELIVER, root)
        check(result.returncode == 0, f"deliver: {result.stdout!r}")
        result = run(BRASTIN, root)
        check(result.returncode == 0, f"brastin: {result.stdout!r}")
        mes = lines_of(os.path.join(root, "post", "morvane.mes"))
        want = [b"Mes: fgal,14,re 001", b"Subject: Re: one", b"",
                b">From the top of the hill", b"one's body", b"", b"/E",
                b"Mes: fgal,14,re 001", b"Subject: Re: two", b"",
                b">From hanako@mypc.example.jp Mon Jan  2 10:00:00 2026",
                b"two's body", b"", b"/E", b""]
        check(mes == want, f"morvane.mes: {mes!r}")
        spl = lines_of(os.path.join(root, "brastin", "morvane.spl"))
        check(spl == [b"Down: fgal,lib 3,12", b""], f"request list {spl!r}")
        check(os.path.exists(os.path.join(root, "spool", "mail", "kelpa.BAK")),
              "kelpa's mailbox taken")


def scenario_concurrent():
    """The runner appends to kelpa's mailbox while brastin takes it."""
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        rounds, per_round = 30, 4
        stop = threading.Event()
        errors = []

        def take_over_and_over():
            while not stop.is_set():
                result = run(BRASTIN, root, ["-m"])
                if result.returncode != 0:
                    errors.append(result.stdout)

        reader = threading.Thread(target=take_over_and_over)
        reader.start()
        number = 2
        for _ in range(rounds):
            for _ in range(per_round):
                body = [b"marker %d" % number] + [b"filler line %d" % i
                                                  for i in range(200)]
                queue_pair(queue, number, request_mail(
                    b"kelpa", b"Re: %d" % number, body, b"%d" % number),
                    b"taro@mypc.example.jp", b"kelpa@mypc.example.jp")
                number += 1
            result = run(DELIVER, root)
            if result.returncode != 0:
                errors.append(result.stdout)
        stop.set()
        reader.join()
        result = run(BRASTIN, root, ["-m"])
        check(not errors, f"runs failed: {errors[:3]}")
        mes = lines_of(os.path.join(root, "post", "morvane.mes"))
        for n in range(2, number):
            count = mes.count(b"marker %d" % n)
            check(count == 1, f"marker {n} reached the message file {count} times")
            check(mes.count(b"Subject: Re: %d" % n) == 1, f"entry {n}")
        check(os.listdir(queue) == [], "queue emptied")


def scenario_locking():
    import fcntl
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root, b"define deliver.timeLimit 1\r\n")
        mail = os.path.join(root, "spool", "mail")
        kelpa = os.path.join(mail, "kelpa.txt")

        def deliver_one(number):
            queue_pair(queue, number, request_mail(b"kelpa", b"Re: %d" % number,
                                                   [b"body %d" % number]),
                       b"taro@mypc.example.jp", b"kelpa@mypc.example.jp")
            return run(DELIVER, root)

        check(deliver_one(2).returncode == 0, "first mail")

        def brastin_waits(release, what):
            reader = subprocess.Popen([BRASTIN, "-m"], cwd=root,
                                      env=environment(root),
                                      stdout=subprocess.PIPE)
            time.sleep(1.0)
            check(reader.poll() is None and os.path.exists(kelpa),
                  f"brastin did not wait for {what}")
            release()
            reader.communicate(timeout=60)
            check(reader.returncode == 0 and not os.path.exists(kelpa) and
                  os.path.exists(os.path.join(mail, "kelpa.BAK")),
                  f"brastin after {what}")

        open(kelpa + ".lock", "w").close()
        brastin_waits(lambda: os.remove(kelpa + ".lock"), "the lock file")

        check(deliver_one(3).returncode == 0, "second mail")
        held = open(kelpa, "r+b")
        fcntl.lockf(held, fcntl.LOCK_EX)
        brastin_waits(lambda: held.close(), "the fcntl lock")

        check(deliver_one(4).returncode == 0, "third mail")
        before = open(kelpa, "rb").read()
        held = open(kelpa, "r+b")
        fcntl.lockf(held, fcntl.LOCK_EX)
        result = deliver_one(5)
        held.close()
        check(result.returncode == 1 and
              b"5: mail for kelpa@mypc.example.jp kept: \\spool\\mail\\"
              b"kelpa.txt: the mailbox is locked by another program"
              in result.stdout, f"runner on a locked mailbox: {result.stdout!r}")
        check(open(kelpa, "rb").read() == before and
              os.path.exists(os.path.join(queue, "5.wrk")),
              "a locked mailbox changed or its pair went")

        # brastin holds the lock while it reads the mailbox and renames it.
        held.close()
        queue_pair(queue, 6, request_mail(b"kelpa", b"Re: 6", [
            b"line %d of a long mail" % i for i in range(300000)]),
            b"taro@mypc.example.jp", b"kelpa@mypc.example.jp")
        check(run(DELIVER, root).returncode == 0, "a long mail")
        reader = subprocess.Popen([BRASTIN, "-m"], cwd=root,
                                  env=environment(root), stdout=subprocess.PIPE)
        first = last = None
        while reader.poll() is None:
            if os.path.exists(kelpa + ".lock") and os.path.exists(kelpa):
                last = time.monotonic()
                first = first or last
        reader.communicate(timeout=60)
        check(first is not None and last - first > 0.02,
              "brastin read the mailbox without holding its lock")
        check(deliver_one(7).returncode == 0, "the mail after the long one")

        queue_pair(queue, 8, request_mail(b"kelpa", b"Re: 8", [b"body 8"]),
                   b"taro@mypc.example.jp", b"kelpa@mypc.example.jp")
        open(kelpa + ".lock", "w").close()
        result = run(DELIVER, root)
        check(result.returncode == 1 and b"is held by another program"
              in result.stdout, f"runner on a lock file: {result.stdout!r}")
        old = time.time() - 600
        os.utime(kelpa + ".lock", (old, old))
        result = run(DELIVER, root)
        check(result.returncode == 0 and not os.path.exists(kelpa + ".lock"),
              f"a stale lock file: {result.stdout!r}")
        check([m["X-Subject"] for m in mailbox.mbox(kelpa)] == ["Re: 7", "Re: 8"],
              "the mails after the locks")


def scenario_full_disk():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        mail = os.path.join(root, "spool", "mail")
        if not mount_tmpfs(mail, "256k"):
            print("cannot mount a tmpfs under the mailboxes (needs root)")
            return SKIP
        try:
            kelpa = os.path.join(mail, "kelpa.txt")
            first = request_mail(b"kelpa", b"Re: small", [b"small body"])
            queue_pair(queue, 2, first, b"taro@mypc.example.jp",
                       b"kelpa@mypc.example.jp")
            result = run(DELIVER, root)
            check(result.returncode == 0, f"small mail: {result.stdout!r}")
            before = open(kelpa, "rb").read()
            filler = os.path.join(mail, "filler")
            with open(filler, "wb") as out:
                out.write(b"f" * 180 * 1024)
            big = request_mail(b"kelpa", b"Re: big",
                               [b"x" * 70 for _ in range(1200)])
            queue_pair(queue, 3, big, b"taro@mypc.example.jp",
                       b"kelpa@mypc.example.jp")
            pair = {n: open(os.path.join(queue, n), "rb").read()
                    for n in ("3.txt", "3.wrk")}
            result = run(DELIVER, root)
            out = result.stdout.decode()
            check(result.returncode == 1, f"full disk: exit {result.returncode}")
            check("3: mail for kelpa@mypc.example.jp kept: \\spool\\mail\\"
                  "kelpa.txt: the mailbox cannot be written: No space left on "
                  "device" in out, f"full disk message: {out!r}")
            check(open(kelpa, "rb").read() == before,
                  "the mailbox changed under a failed append")
            check(all(open(os.path.join(queue, n), "rb").read() == pair[n]
                      for n in pair), "the pair changed")
            check(not os.path.exists(kelpa + ".lock"), "lock file left")
            result = run(BRASTIN, root, ["-m"])
            check(result.returncode == 0, f"brastin: {result.stdout!r}")
            # Room again: the kept pair goes through.
            os.remove(filler)
            result = run(DELIVER, root)
            check(result.returncode == 0 and os.listdir(queue) == [],
                  f"after room was made: {result.stdout!r}")
            check(len(list(mailbox.mbox(kelpa))) == 1, "the big mail arrived")
        finally:
            subprocess.run(["umount", mail])


SCENARIOS = {
    "brastin": scenario_brastin,
    "concurrent": scenario_concurrent,
    "locking": scenario_locking,
    "full-disk": scenario_full_disk,
}

if __name__ == "__main__":
    main(SCENARIOS)
