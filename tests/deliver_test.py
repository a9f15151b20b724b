#!/usr/bin/env python3
"""The queue runner, morvane-deliver, as a user meets it: what it hands to
whom, one command for each pair (define deliver.batch off), and what it
keeps and says when a command fails or a queue file is not what it should
be. The mail and news commands are small stand-ins that keep what they were
given (tests/deliver_fixture.py).

  routes      the converter's queue and request mails: sendmail gets
              "-i -f SENDER -- RECIPIENT" and the message with LF line ends,
              rnews the article whole without its N, the request users'
              mailboxes an mbox mail each; malformed and lone files are left
              alone and named; the queue holds nothing else afterwards
  faults      a sendmail and an rnews that fail, are missing or hang: each
              pair is kept with a line that says which and why, a hang is
              stopped at deliver.timeLimit, and the next run hands all on
  unread      a sendmail and an rnews that exit 0 having read none or part
              of the message: the pair is kept, and handed on once read
  hostile     0x1A inside a queued message and in an envelope address; a
              FIFO and a symbolic link at N.txt and at N.wrk: the message
              goes whole, the others are left alone and named, nothing hangs
  command-line options and arguments it does not take, -n, -v, -?, and the
              lines without NETWORK.DEF

The mailboxes as brastin reads them are in tests/deliver_mailbox_test.py,
runners beside writers, each other and kills in tests/deliver_queue_test.py,
batches in tests/deliver_batch_test.py; the real mail and news systems in
tests/deliver_servers.py.

  deliver_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import mailbox
import os
import re
import tempfile
import time

from deliver_fixture import (ARTICLE, DELIVER, ONE_BY_ONE, SEPARATOR, TARO,
                             check, convert_example, given, lines_of, main,
                             make_tree, queue_article, queue_pair,
                             request_mail, run, run_bounded, snapshot)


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
                       "54.wrk", "55.wrk", "57.txt", "57.wrk", "broken",
                       "sequence.seq", "t999-1.tmp"], f"queue left: {left}")
        broken = os.path.join(queue, "broken")
        check(sorted(os.listdir(broken)) == ["56.txt", "56.why"] and
              open(os.path.join(broken, "56.txt"), "rb").read() ==
              b"To: x\r\n\r\nb\r\n", f"set aside: {os.listdir(broken)}")
        for number, why in ((52, "recipient is not an address"),
                            (53, "sender is not an address"),
                            (54, "2 lines, not three"),
                            (57, "line 2 of its article does not begin with N")):
            check(re.search(rf"^morvane-deliver: {number}: left alone, .*{why}",
                            out, re.M), f"no report of {number}: {why}")
        check(re.search(r"55\.wrk without its 55\.txt: left alone", out),
              "no report of the lone 55.wrk")
        check(re.search(r"56\.txt without its 56\.wrk: set aside as "
                        r"\\spool\\mqueue\\broken\\56\.txt", out),
              "no report of the lone 56.txt")
        check(f"{root}/spool/mqueue/broken/56.txt: set aside" in
              result.stderr.decode(), f"stderr {result.stderr!r}")
        check(f"{len(converted) + 2} handed on, 5 kept\n" in out, "summary line")

        # sendmail and rnews got each converted pair, in number order.
        calls = given(root)
        check(len(calls) == len(converted),
              f"commands run: {[command for command, _, _ in calls]}")
        for number, (command, args, stdin) in zip(converted, calls):
            envelope = envelopes[number]
            text = texts[number]
            if envelope[2].startswith(b"rnews@"):
                check(command == "rnews", f"{number} not to rnews")
                article = text.split(b"\r\n\r\n", 1)[1]
                want = b"".join(line[1:] + b"\n"
                                for line in article.split(b"\r\n")[:-1])
                check(stdin == want, f"{number}: the article as rnews got it")
                check(args == b"", f"{number}: rnews arguments {args!r}")
            else:
                check(command == "sendmail", f"{number} not to sendmail")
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

        network_def = os.path.join(root, "etc", "NETWORK.DEF")
        settings = open(network_def, "rb").read()
        wrong = [
            (b"deliver.batch maybe", b"deliver.batch is maybe: it must be on "
             b"or off"),
            (b"deliver.requestMail mbox", b"deliver.requestMail is mbox: it "
             b"must be mailbox or sendmail"),
        ]
        for setting, why in wrong:
            with open(network_def, "wb") as out:
                out.write(settings + b"define " + setting + b"\r\n")
            result = run(DELIVER, root)
            check(result.returncode == 1 and result.stdout.endswith(
                b"morvane-deliver: " + why + b"\n") and
                  snapshot(queue) == before,
                  f"{setting}: {result.stdout!r}")

        os.remove(os.path.join(root, "etc", "NETWORK.DEF"))
        result = run(DELIVER, root)
        lines = result.stdout.split(b"\r\n" if b"\r\n" in result.stdout else b"\n")
        check(result.returncode == 5 and len(lines) > 5 and
              all(line.startswith(b"morvane-deliver:") for line in lines if line),
              f"without NETWORK.DEF: {result.stdout!r}")


SCENARIOS = {
    "routes": scenario_routes,
    "faults": scenario_faults,
    "unread": scenario_unread,
    "hostile": scenario_hostile,
    "command-line": scenario_command_line,
}

if __name__ == "__main__":
    main(SCENARIOS)
