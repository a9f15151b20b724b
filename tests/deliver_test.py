#!/usr/bin/env python3
"""The queue runner, morvane-deliver, as a user meets it.

Each scenario runs the real programs on a scratch tree; the mail and news
commands are small stand-ins that keep what they were given, except in the
scenarios of the real mail and news systems (tests/deliver_servers.py). The
scenarios that look at every call run the old way, one command for each
pair (define deliver.batch off); the batch scenarios use the stand-ins of
tests/deliver_standins.py, a sendmail -bs and an rnews that takes batches.
The tree and the stand-ins are in tests/deliver_fixture.py.

  routes      the converter's queue and request mails: sendmail gets
              "-i -f SENDER -- RECIPIENT" and the message with LF line ends,
              rnews the article whole without its N, the request users'
              mailboxes an mbox mail each; malformed and lone files are left
              alone and named; the queue holds nothing else afterwards
  faults      a sendmail and an rnews that fail, are missing or hang: each
              pair is kept with a line that says which and why, a hang is
              stopped at deliver.timeLimit, and the next run hands all on
  brastin     the mailboxes written by the runner, read by brastin: every
              mail an entry, ">From " lines kept as body, nothing merged
  concurrent  the runner appending while brastin takes the same mailbox
              over and over: every mail reaches the message file once
  locking     brastin waits for a dot-lock file and for an fcntl lock on
              its mailbox; the runner waits for them at most
              deliver.timeLimit and keeps the pair; a stale lock file goes
  full-disk   the mailbox on a small tmpfs: the mail that does not fit is
              cut off again, the mailbox is as it was, the pair is kept
  two-runners three runners at once over one queue, one by one and
              batched: every pair handed once
  unread      a sendmail and an rnews that exit 0 having read none or part
              of the message: the pair is kept, and handed on once read
  hostile     0x1A inside a queued message and in an envelope address; a
              FIFO and a symbolic link at N.txt and at N.wrk: the message
              goes whole, the others are left alone and named, nothing hangs
  writers     a writer and a runner's -n beside a runner whose sendmail
              hangs: neither waits; the pair of the killed runner goes on
  kills       the runner killed (through strace) at each of its renames and
              removals in turn, one by one and batched: the next run hands
              on what was not and reports nothing left over
  command-line options and arguments it does not take, -n, -v, -?, and the
              lines without NETWORK.DEF
  batch-routes the converter's queue batched, with and without PIPELINING,
              EHLO refused, a server that holds its replies: the same mail
              and articles as one by one, one conversation, one batch, the
              mail without a sender in a call of its own, dot-stuffing
  batch-faults a sendmail -bs that refuses a recipient, answers 4xx, dies,
              hangs, closes or never greets, an rnews that fails: what was
              not taken stays, named with the reply, and goes next time
  batch-limits batches of at most 1,000 articles and 8 MB
  progress    a long run's progress line on a terminal, cleared at the end

  deliver_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import mailbox
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

from deliver_fixture import (ARTICLE, BRASTIN, DELIVER, MORVANE, ONE_BY_ONE,
                             SEPARATOR, SKIP, SOURCE, TARO, batches, check,
                             convert_example, environment, given, handed,
                             lines_of, main, make_batch_tree, make_tree,
                             queue_article, queue_pair, request_mail, run,
                             run_bounded, run_standins, running, snapshot,
                             violations)
from support import mount_tmpfs


def scenario_routes():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root, ONE_BY_ONE)
        convert_example(root)
        converted = sorted(int(n[:-4]) for n in os.listdir(queue)
                           if n.endswith(".wrk"))
        texts = {n: open(os.path.join(queue, f"{n}.txt"), "rb").read()
                 for n in converted}
        envelopes = {n: open(os.path.join(queue, f"{n}.wrk"), "rb").read()
                     .split(b"\r\n") for n in converted}
        queue_pair(queue, 50, request_mail(b"kelpa", b"Re: test", [
            b"first line", b"From the mountain we saw the sea.",
            b">From before", b"From x@y.z Sun Jun  5 09:03:07 1994"]),
            b"taro@mypc.example.jp", b"kelpa@mypc.example.jp")
        queue_pair(queue, 51, [b"Date: Sun, 20 Dec 26 09:30:00 JST",
                               b"# Size : 0012345 BYTE",
                               b"Down: fgal,lib 3,12", b"", b"body"],
                   b"", b"kelgo@MYPC.example.jp")
        queue_pair(queue, 52, [b"To: x", b"", b"b"], b"taro@mypc.example.jp",
                   b"-oQ/tmp/evil@example.jp")
        queue_pair(queue, 53, [b"To: x", b"", b"b"], b"-X/tmp/log",
                   b"hanako@example.jp")
        with open(os.path.join(queue, "54.wrk"), "wb") as out:
            out.write(b"example.jp\r\ntaro@mypc.example.jp\r\n")
        with open(os.path.join(queue, "54.txt"), "wb") as out:
            out.write(b"To: x\r\n\r\nb\r\n")
        with open(os.path.join(queue, "55.wrk"), "wb") as out:
            out.write(b"example.jp\r\ntaro@mypc.example.jp\r\nhanako@example.jp\r\n")
        with open(os.path.join(queue, "56.txt"), "wb") as out:
            out.write(b"To: x\r\n\r\nb\r\n")
        queue_pair(queue, 57, [b"Subject: from morvane", b"To: rnews@mypc.example.jp",
                               b"", b"NNewsgroups: local.x", b"broken"],
                   b"morvane@mypc.example.jp", b"rnews@mypc.example.jp")
        with open(os.path.join(queue, "t999-1.tmp"), "wb") as out:
            out.write(b"a writer's temporary")

        result = run(DELIVER, root)
        out = result.stdout.decode()
        print(out)
        check(result.returncode == 1, f"exit code {result.returncode}, not 1")
        left = sorted(os.listdir(queue))
        check(left == ["52.txt", "52.wrk", "53.txt", "53.wrk", "54.txt",
                       "54.wrk", "55.wrk", "56.txt", "57.txt", "57.wrk",
                       "sequence.seq", "t999-1.tmp"], f"queue left: {left}")
        for number, why in ((52, "recipient is not an address"),
                            (53, "sender is not an address"),
                            (54, "2 lines, not three"),
                            (57, "line 2 of its article does not begin with N")):
            check(re.search(rf"^morvane-deliver: {number}: left alone, .*{why}",
                            out, re.M), f"no report of {number}: {why}")
        check(re.search(r"55\.wrk without its 55\.txt: left alone", out),
              "no report of the lone 55.wrk")
        check(re.search(r"56\.txt without its 56\.wrk: left alone", out),
              "no report of the lone 56.txt")
        check(f"{len(converted) + 2} handed on, 6 kept" in out, "summary line")

        # sendmail and rnews got each converted pair, in number order.
        given = sorted(os.listdir(os.path.join(root, "out")),
                       key=lambda n: int(n.split(".")[1]))
        check(len(given) == len(converted), f"commands run: {given}")
        for number, name in zip(converted, given):
            data = open(os.path.join(root, "out", name), "rb").read()
            args, _, stdin = data.partition(b"---\n")
            envelope = envelopes[number]
            text = texts[number]
            if envelope[2].startswith(b"rnews@"):
                check(name.startswith("rnews."), f"{number} not to rnews")
                article = text.split(b"\r\n\r\n", 1)[1]
                want = b"".join(line[1:] + b"\n"
                                for line in article.split(b"\r\n")[:-1])
                check(stdin == want, f"{number}: the article as rnews got it")
                check(args == b"", f"{number}: rnews arguments {args!r}")
            else:
                check(name.startswith("sendmail."), f"{number} not to sendmail")
                check(args == b"-i\n-f\n" + envelope[1] + b"\n--\n" +
                      envelope[2] + b"\n", f"{number}: sendmail args {args!r}")
                check(stdin == text.replace(b"\r\n", b"\n"),
                      f"{number}: the message as sendmail got it")

        # The request users' mailboxes, read by Python's mbox reader.
        kelpa = os.path.join(root, "spool", "mail", "kelpa.txt")
        lines = lines_of(kelpa)
        check(SEPARATOR.match(lines[0]) and
              lines[0].startswith(b"From taro@mypc.example.jp "),
              f"kelpa separator {lines[0]!r}")
        check(b">From the mountain we saw the sea." in lines and
              b">From x@y.z Sun Jun  5 09:03:07 1994" in lines and
              b">From before" in lines, "From lines quoted")
        check(lines[-2:] == [b"", b""], "an empty line ends the mail")
        box = mailbox.mbox(kelpa)
        messages = list(box)
        check(len(messages) == 1 and messages[0]["X-Subject"] == "Re: test",
              "kelpa holds one mail")
        kelgo = lines_of(os.path.join(root, "spool", "mail", "kelgo.txt"))
        check(kelgo[0].startswith(b"From MAILER-DAEMON@mypc.example.jp ") and
              SEPARATOR.match(kelgo[0]), f"kelgo separator {kelgo[0]!r}")
        check(not any(n.endswith(".lock")
                      for n in os.listdir(os.path.join(root, "spool", "mail"))),
              "lock files left")


def scenario_faults():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root, ONE_BY_ONE + b"define deliver.timeLimit 2\r\n")
        queue_pair(queue, 2, [b"To: hanako@example.jp", b"", b"hello"],
                   b"taro@mypc.example.jp", b"hanako@example.jp")
        queue_pair(queue, 3, [b"Subject: from morvane", b"", b"NPath: taro",
                              b"NNewsgroups: local.x", b"N", b"Nbody"],
                   b"morvane@mypc.example.jp", b"rnews@mypc.example.jp")
        before = {n: open(os.path.join(queue, n), "rb").read()
                  for n in os.listdir(queue)}

        def kept(result, texts, when):
            out = result.stdout.decode()
            check(result.returncode == 1, f"{when}: exit code {result.returncode}")
            for text in texts:
                check(text in out, f"{when}: no line {text!r} in {out!r}")
            now = {n: open(os.path.join(queue, n), "rb").read()
                   for n in os.listdir(queue)}
            check(now == before, f"{when}: the queue changed")

        result = run(DELIVER, root, mode="fail")
        kept(result, [f"2: mail for hanako@example.jp kept: {root}/bin/sendmail "
                      "exited with code 75",
                      f"3: article kept: {root}/bin/rnews exited with code 75",
                      "0 handed on, 2 kept"], "failing commands")
        check(b"cannot take it now" in result.stderr, "the command's own words")

        started = time.monotonic()
        result = run(DELIVER, root, mode="hang")
        took = time.monotonic() - started
        kept(result, [f"2: mail for hanako@example.jp kept: {root}/bin/sendmail "
                      "did not finish within 2 seconds and was stopped",
                      f"3: article kept: {root}/bin/rnews did not finish within 2 "
                      "seconds"], "hanging commands")
        check(took < 15, f"hanging commands took {took:.1f} s")
        for name in ("sendmail.pid", "rnews.pid"):
            pid = int(open(os.path.join(root, "out", name)).read())
            check(not os.path.exists(f"/proc/{pid}") or
                  open(f"/proc/{pid}/stat").read().split()[2] == "Z",
                  f"{name}: the hanging command still runs")

        for name in ("sendmail", "rnews"):
            os.rename(os.path.join(root, "bin", name),
                      os.path.join(root, "bin", name + ".away"))
        result = run(DELIVER, root)
        kept(result, [f"2: mail for hanako@example.jp kept: {root}/bin/sendmail "
                      "cannot be found or is not a program",
                      f"3: article kept: {root}/bin/rnews cannot be found"],
             "missing commands")
        for name in ("sendmail", "rnews"):
            os.rename(os.path.join(root, "bin", name + ".away"),
                      os.path.join(root, "bin", name))

        earlier = set(os.listdir(os.path.join(root, "out")))
        result = run(DELIVER, root)
        check(result.returncode == 0 and b"2 handed on, 0 kept" in result.stdout,
              f"the run after the faults: {result.stdout!r}")
        check(sorted(os.listdir(queue)) == [], f"queue: {os.listdir(queue)}")
        given = sorted(n.split(".")[0] for n in
                       set(os.listdir(os.path.join(root, "out"))) - earlier)
        check(given == ["rnews", "sendmail"], f"handed: {given}")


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


def scenario_unread():
    """Commands that exit 0 having read none or part of the message."""
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root, ONE_BY_ONE + b"define deliver.timeLimit 60\r\n")
        queue_pair(queue, 2, [b"To: hanako@example.jp", b"", b"hello",
                              b"the second line"], TARO, b"hanako@example.jp")
        queue_article(queue, 3)
        # Far more than a pipe holds: found while it is still being given.
        queue_pair(queue, 4, [b"To: jiro@example.jp", b""] +
                   [b"x" * 70] * 5000, TARO, b"jiro@example.jp")
        before = snapshot(queue)
        for mode in ("noread", "partial"):
            result = run_bounded(DELIVER, root, mode=mode)
            if result is None:
                continue
            out = result.stdout.decode()
            check(result.returncode == 1, f"{mode}: exit {result.returncode}")
            for text in (f"2: mail for hanako@example.jp kept: {root}/bin/"
                         "sendmail exited without reading the whole message",
                         f"3: article kept: {root}/bin/rnews exited without "
                         "reading the whole message",
                         f"4: mail for jiro@example.jp kept: {root}/bin/"
                         "sendmail ended before it had read the whole message",
                         "0 handed on, 3 kept"):
                check(text in out, f"{mode}: no line {text!r} in {out!r}")
            check(snapshot(queue) == before, f"{mode}: the queue changed")
        result = run(DELIVER, root)
        check(result.returncode == 0 and b"3 handed on, 0 kept" in result.stdout
              and os.listdir(queue) == [], f"then read: {result.stdout!r}")
        check([c for c, _, _ in given(root)] == ["sendmail", "rnews", "sendmail"],
              f"commands run: {given(root)}")


def scenario_hostile():
    """Queue files others wrote: 0x1A is a byte like any other; links and
    FIFOs are refused without blocking; a control byte in an envelope."""
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root, ONE_BY_ONE)
        queue_pair(queue, 2, [b"To: hanako@example.jp", b"", b"before\x1aafter",
                              b"the last line"], TARO, b"hanako@example.jp")
        queue_article(queue, 3, ARTICLE[:-2] + [b"Nbody\x1a", b"Nthe last line"])
        queue_pair(queue, 4, [b"To: x", b"", b"b"], TARO, b"ok\x1a@x.y")
        secret = os.path.join(root, "secret")
        with open(secret, "wb") as out:
            out.write(b"To: hanako@example.jp\r\n\r\nroot's own file\r\n")
        os.chmod(secret, 0o600)
        envelope = os.path.join(root, "envelope")
        with open(envelope, "wb") as out:
            out.write(b"example.jp\r\n" + TARO + b"\r\nhanako@example.jp\r\n")
        for number, name, swap in ((5, "5.txt", "fifo"), (6, "6.txt", secret),
                                   (7, "7.wrk", envelope), (8, "8.wrk", "fifo")):
            queue_pair(queue, number, [b"To: hanako@example.jp", b"", b"b"],
                       TARO, b"hanako@example.jp")
            path = os.path.join(queue, name)
            os.remove(path)
            if swap == "fifo":
                os.mkfifo(path)
            else:
                os.symlink(swap, path)
        before = snapshot(queue)
        result = run_bounded(DELIVER, root)
        if result is None:
            return
        out = result.stdout.decode()
        print(out)
        check(result.returncode == 1, f"exit code {result.returncode}")
        q = "\\spool\\mqueue\\"
        for text in (f"4: left alone, {q}4.wrk is malformed: its recipient is "
                     "not an address that can be handed on: it holds a blank "
                     "or a control byte",
                     f"5: left alone, {q}5.txt is a FIFO",
                     f"6: left alone, {q}6.txt is a symbolic link",
                     f"7: left alone, {q}7.wrk is a symbolic link",
                     f"8: left alone, {q}8.wrk is a FIFO",
                     "2 handed on, 5 kept"):
            check(text in out, f"no line {text!r}")
        left = {n: f for n, f in before.items() if n[0] not in "23"}
        check(snapshot(queue) == left, f"queue: {sorted(os.listdir(queue))}")
        check(given(root) == [
            ("sendmail", b"-i\n-f\n" + TARO + b"\n--\nhanako@example.jp\n",
             b"To: hanako@example.jp\n\nbefore\x1aafter\nthe last line\n"),
            ("rnews", b"", b"Path: taro\nNewsgroups: local.x\n\nbody\x1a\n"
                           b"the last line\n")], f"handed: {given(root)}")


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


def scenario_command_line():
    """Options it does not take; -n; every line names the runner whole."""
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        convert_example(root)
        converted = sorted(int(n[:-4]) for n in os.listdir(queue)
                           if n.endswith(".wrk"))
        queue_pair(queue, 50, request_mail(b"kelpa", b"Re: test", [b"body"]),
                   TARO, b"kelpa@mypc.example.jp")
        queue_pair(queue, 51, [b"To: x", b"", b"b"], TARO,
                   b"-oQ/tmp/evil@example.jp")
        before = snapshot(queue)
        usage = b"usage: morvane-deliver [-n] [-v]\n"
        errors = [
            (["extra-arg"], b"takes no argument: extra-arg"),
            (["-x"], b"unknown option -x"),
            (["-n", "more"], b"takes no argument: more"),
            (["-nv"], b"unknown option -nv"),
            (["--"], b"unknown option --"),
            (["-v", "x\x1b[2J"], b"takes no argument: x?[2J"),
        ]
        for args, why in errors:
            result = run(DELIVER, root, args)
            check(result.returncode == 2 and result.stdout == b"" and
                  result.stderr == b"morvane-deliver: " + why + b"\n" + usage,
                  f"{args}: exit {result.returncode}, {result.stdout!r}, "
                  f"{result.stderr!r}")
        check(snapshot(queue) == before and given(root) == [],
              "a wrong command line handed something on")
        result = run(DELIVER, root, ["-v"])
        check(result.returncode == 0 and
              result.stdout.startswith(b"morvane-deliver Ver:0.1.0 "),
              f"-v: {result.stdout!r}")
        result = run(DELIVER, root, ["-?"])
        check(result.returncode == 0 and result.stdout == usage,
              f"-?: {result.stdout!r}")

        def listing(text):
            lines = ["morvane-deliver: start"]
            for number in converted:
                envelope = before[f"{number}.wrk"].split(b"\r\n")
                if envelope[2].startswith(b"rnews@"):
                    lines.append(f"morvane-deliver: {number}: article " +
                                 text("rnews"))
                else:
                    lines.append(f"morvane-deliver: {number}: mail for "
                                 f"{envelope[2].decode()} " + text("sendmail"))
            return lines

        result = run(DELIVER, root, ["-n"])
        summary = [
            "morvane-deliver: 50: mail for kelpa@mypc.example.jp would be "
            "appended to \\spool\\mail\\kelpa.txt",
            "morvane-deliver: 51: left alone, \\spool\\mqueue\\51.wrk is "
            "malformed: its recipient is not an address that can be handed "
            "on: it begins with -",
            f"morvane-deliver: {len(converted) + 1} would be handed on, 1 kept",
            "morvane-deliver: end", ""]
        want = listing(lambda c: f"would be handed to {root}/bin/{c}") + summary
        check(result.returncode == 1 and result.stdout.decode().split("\n") == want,
              f"-n: exit {result.returncode}: {result.stdout.decode()}")
        os.rename(os.path.join(root, "bin", "rnews"),
                  os.path.join(root, "bin", "rnews.away"))
        result = run(DELIVER, root, ["-n"])
        out = result.stdout.decode()
        check(f"article would be kept: {root}/bin/rnews cannot be found or is "
              "not a program" in out, f"-n without rnews: {out}")
        check(snapshot(queue) == before and given(root) == [] and
              os.listdir(os.path.join(root, "spool", "mail")) == [],
              "-n handed something on")

        with open(os.path.join(root, "etc", "NETWORK.DEF"), "ab") as out:
            out.write(b"define deliver.batch maybe\r\n")
        result = run(DELIVER, root)
        check(result.returncode == 1 and result.stdout.endswith(
            b"morvane-deliver: deliver.batch is maybe: it must be on or "
            b"off\n") and snapshot(queue) == before,
              f"deliver.batch maybe: {result.stdout!r}")

        os.remove(os.path.join(root, "etc", "NETWORK.DEF"))
        result = run(DELIVER, root)
        lines = result.stdout.split(b"\r\n" if b"\r\n" in result.stdout else b"\n")
        check(result.returncode == 5 and len(lines) > 5 and
              all(line.startswith(b"morvane-deliver:") for line in lines if line),
              f"without NETWORK.DEF: {result.stdout!r}")


def scenario_batch_routes():
    """The converter's queue and a few mails of our own, batched: the same
    mail and the same articles reach the mail and news system as one by
    one, mail in one conversation, the articles in one batch."""
    stuffed = [b"To: hanako@example.jp", b"", b".", b".hidden", b"..two",
               b"From the top", b"end"]
    for pipelining in ("", "nopipelining", "lazy", "noehlo"):
        with tempfile.TemporaryDirectory() as single, \
                tempfile.TemporaryDirectory() as root:
            trees = []
            for tree, extra in ((single, ONE_BY_ONE), (root, b"")):
                queue = make_batch_tree(tree, extra)
                convert_example(tree)
                trees.append(queue)
            # The same pairs in both trees, byte for byte.
            shutil.rmtree(trees[1])
            shutil.copytree(trees[0], trees[1])
            for queue in trees:
                queue_pair(queue, 60, stuffed, TARO, b"hanako@example.jp")
                queue_pair(queue, 61, [b"To: x", b"", b"no sender"], b"",
                           b"jiro@example.jp")
                queue_pair(queue, 62, request_mail(b"kelpa", b"Re: x",
                                                   [b"body"]),
                           TARO, b"kelpa@mypc.example.jp")
            articles = sum(1 for n in os.listdir(trees[0]) if n.endswith(".wrk")
                           and b"rnews@" in open(os.path.join(trees[0], n),
                                                 "rb").read())
            pairs = sum(1 for n in os.listdir(trees[0]) if n.endswith(".wrk"))
            one = run_standins(single)
            both = run_standins(root, pipelining)
            if one is None or both is None:
                continue
            case = pipelining or "pipelining"
            out = both.stdout.decode()
            check(both.returncode == 0 and f"{pairs} handed on, 0 kept" in out,
                  f"{case}: {out}")
            check(os.listdir(trees[1]) == ["sequence.seq"],
                  f"{case}: queue {os.listdir(trees[1])}")
            check(handed(root) == handed(single) and handed(root),
                  f"{case}: batched and one by one differ")
            check(batches(root) == [articles] and batches(single) == [],
                  f"{case}: batches {batches(root)}")
            check(not violations(root), f"{case}: {violations(root)}")
            calls = [c for c, _, _ in given(root)]
            check(calls.count("sendmail") == 1 and calls.count("smtp") ==
                  pairs - articles - 2,
                  f"{case}: the mail without a sender alone: {calls}")
            logs = [n for n in os.listdir(os.path.join(root, "out"))
                    if n.endswith(".log")]
            check(len(logs) == 1, f"{case}: conversations {logs}")
            transcript = open(os.path.join(root, "out", logs[0]), "rb").read()
            check(transcript.startswith(b"EHLO mypc.example.jp\r\n" if
                                        case != "noehlo" else
                                        b"EHLO mypc.example.jp\r\nHELO "
                                        b"mypc.example.jp\r\n") and
                  transcript.endswith(b"QUIT\r\n") and
                  b"MAIL FROM:<taro@mypc.example.jp>\r\nRCPT TO:<hanako@"
                  b"example.jp>\r\nDATA\r\n" in transcript,
                  f"{case}: transcript {transcript[:200]!r}")
            for line in out.splitlines():
                check(re.match(r"morvane-deliver: (start|end|\d+ handed on"
                               r"|\d+: (article|mail for \S+) (handed|"
                               r"appended) to )", line), f"{case}: {line!r}")
            check(sorted(out.splitlines()) == sorted(
                one.stdout.decode().replace(single, root).splitlines()),
                f"{case}: other lines than one by one")


def scenario_batch_faults():
    """A sendmail -bs that refuses a recipient, answers 4xx, dies, hangs,
    closes or never greets, and an rnews that fails: the pairs not taken
    stay as they were, each with a line that says which and why, and the
    next run hands them on, every mail and article once in all."""
    mails = {2: b"a@example.jp", 3: b"b@example.jp", 4: b"c@example.jp",
             5: b"d@example.jp"}
    cases = [
        # (stand-in words, pairs kept, what their lines say)
        ("refuse=b@example.jp", [3], "{sendmail} refused the recipient: 550 "
         "5.1.1 <b@example.jp>: Recipient address rejected: no such user"),
        ("refuse=b@example.jp lazy", [3], "{sendmail} refused the recipient"),
        ("refuse=b@example.jp nopipelining", [3],
         "{sendmail} refused the recipient: 550"),
        ("tempfail=c@example.jp", [4], "{sendmail} refused the message: 451 "
         "4.3.0 <c@example.jp>: try again later"),
        ("tempfail=c@example.jp nopipelining", [4],
         "{sendmail} refused the message: 451"),
        ("die=2", [4, 5], "{sendmail} ended the conversation"),
        ("hang=1", [3, 4, 5], "{sendmail} gave no reply within 2 seconds and "
         "was stopped"),
        ("close=1", [3, 4, 5], "{sendmail} closed the conversation: 421 4.3.2 "
         "mypc.example.jp going down"),
        ("nogreet", [], None),
        ("badgreet", [], None),
        ("rnewsfail", [6, 7], "{rnews} exited with code 75"),
    ]
    fallback = {"nogreet": "gave no greeting within 2 seconds",
                "badgreet": "greeted with 554 5.3.2 mypc.example.jp no "
                            "service here"}
    for words, kept, why in cases:
        with tempfile.TemporaryDirectory() as root:
            queue = make_batch_tree(root, b"define deliver.timeLimit 2\r\n")
            for number, address in mails.items():
                queue_pair(queue, number, [b"To: " + address, b"",
                                           b"mail %d" % number], TARO, address)
            queue_article(queue, 6)
            queue_article(queue, 7, ARTICLE[:-1] + [b"Nanother body"])
            before = snapshot(queue)
            result = run_standins(root, words)
            if result is None:
                continue
            out = result.stdout.decode()
            names = {"sendmail": f"{root}/bin/sendmail",
                     "rnews": f"{root}/bin/rnews"}
            check(result.returncode == (1 if kept else 0),
                  f"{words}: exit {result.returncode}: {out}")
            for number in kept:
                what = "article" if number > 5 else \
                    f"mail for {mails[number].decode()}"
                line = f"{number}: {what} kept: " + why.format(**names)
                check(line in out, f"{words}: no line {line!r} in {out}")
            check(f"{6 - len(kept)} handed on, {len(kept)} kept" in out,
                  f"{words}: summary in {out}")
            if words in fallback:
                check(f"{root}/bin/sendmail -bs {fallback[words]}: each mail "
                      "goes to a call of its own" in out, f"{words}: {out}")
                check([c for c, _, _ in given(root)].count("sendmail") == 4,
                      f"{words}: not one call per mail: {given(root)}")
            left = {n: f for n, f in before.items()
                    if int(n.split(".")[0]) in kept}
            check(snapshot(queue) == left, f"{words}: queue "
                  f"{sorted(os.listdir(queue))}")
            pid_file = os.path.join(root, "out", "sendmail.pid")
            if os.path.exists(pid_file):
                pid = int(open(pid_file).read())
                check(not running(pid), f"{words}: the stand-in still runs")
            again = run_standins(root)
            if again is None:
                continue
            check(again.returncode == 0 and os.listdir(queue) == [] and
                  f"{len(kept)} handed on, 0 kept" in again.stdout.decode(),
                  f"{words}: the next run: {again.stdout.decode()}")
            got = handed(root)
            want = sorted([(a, TARO, b"To: %s\n\nmail %d\n" % (a, n))
                           for n, a in mails.items()] +
                          [(b"rnews", b"", b"Path: taro\nNewsgroups: local.x\n"
                            b"\nbody\nthe last line\n"),
                           (b"rnews", b"", b"Path: taro\nNewsgroups: local.x\n"
                            b"\nbody\nanother body\n")])
            check(got == want, f"{words}: handed in all: {got}")


def scenario_batch_limits():
    """A batch holds at most 1,000 articles and 8 MB, but for an article
    larger alone; every article reaches rnews whole."""
    megabyte = [b"N" + b"x" * 1023] * 1024  # lines of 1 kB with their LF
    cases = [
        ("1203 small articles", [ARTICLE] * 1203, [1000, 203]),
        ("3, 3, 3 and 9 MB", [ARTICLE[:-2] + megabyte * 3] * 3 +
         [ARTICLE[:-2] + megabyte * 9], [2, 1, 1]),
    ]
    for case, articles, want in cases:
        with tempfile.TemporaryDirectory() as root:
            queue = make_batch_tree(root)
            for n, lines in enumerate(articles, 2):
                queue_article(queue, n, lines)
            result = run_standins(root, timeout=300)
            if result is None:
                continue
            check(result.returncode == 0 and os.listdir(queue) == [],
                  f"{case}: {result.stdout[-300:]!r}")
            check(batches(root) == want, f"{case}: batches {batches(root)}")
            got = sorted(len(data) for _, _, data in given(root))
            # Each line without its N, with its LF.
            sizes = sorted(sum(len(line) for line in lines[3:])
                           for lines in articles)
            check(got == sizes, f"{case}: article sizes")


def scenario_progress():
    """A long run with standard error on a terminal shows how far it got in
    a line of its own, cleared at the end; its standard output is what a
    run without a terminal prints, and that run prints nothing else."""
    import select
    outputs = {}
    for terminal in (False, True):
        with tempfile.TemporaryDirectory() as root:
            queue = make_batch_tree(root)
            for n in range(2, 42):
                queue_pair(queue, n, [b"To: hanako@example.jp", b"",
                                      b"mail %d" % n], TARO,
                           b"hanako@example.jp")
            env = environment(root)
            env["STANDIN"] = "slow=0.06"  # a run of over two seconds
            if not terminal:
                result = subprocess.run([DELIVER], cwd=root, env=env,
                                        capture_output=True, timeout=120)
                check(result.stderr == b"", f"stderr {result.stderr!r}")
                outputs[terminal] = result.stdout.replace(root.encode(), b"R")
                continue
            master, slave = os.openpty()
            with tempfile.TemporaryFile() as out:
                runner = subprocess.Popen([DELIVER], cwd=root, env=env,
                                          stdout=out, stderr=slave)
                os.close(slave)
                screen = b""
                while select.select([master], [], [], 60)[0]:
                    try:
                        data = os.read(master, 65536)
                    except OSError:  # the terminal closed with the runner
                        break
                    if not data:
                        break
                    screen += data
                runner.wait(timeout=60)
                os.close(master)
                out.seek(0)
                outputs[terminal] = out.read().replace(root.encode(), b"R")
            shown = re.findall(rb"\rmorvane-deliver: (\d+) of 40 pairs: "
                               rb"(\d+) handed on, 0 kept", screen)
            check(len(shown) >= 2 and
                  [int(m) for m, _ in shown] == sorted(int(m) for m, _ in shown),
                  f"progress lines: {screen[:300]!r}")
            check(re.search(rb"\r +\r$", screen), f"not cleared: {screen[-80:]!r}")
            check(runner.returncode == 0, f"exit {runner.returncode}")
    check(outputs[True] == outputs[False] and
          b"40 handed on, 0 kept" in outputs[True],
          f"standard output with a terminal: {outputs[True][-200:]!r}")


SCENARIOS = {
    "routes": scenario_routes,
    "faults": scenario_faults,
    "brastin": scenario_brastin,
    "concurrent": scenario_concurrent,
    "locking": scenario_locking,
    "full-disk": scenario_full_disk,
    "two-runners": scenario_two_runners,
    "unread": scenario_unread,
    "hostile": scenario_hostile,
    "writers": scenario_writers,
    "kills": scenario_kills,
    "command-line": scenario_command_line,
    "batch-routes": scenario_batch_routes,
    "batch-faults": scenario_batch_faults,
    "batch-limits": scenario_batch_limits,
    "progress": scenario_progress,
}

if __name__ == "__main__":
    main(SCENARIOS)
