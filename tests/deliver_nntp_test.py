#!/usr/bin/env python3
"""The queue runner's articles to a news server over NNTP, against the
stand-in of tests/nntp_standin.py: each article settled by the server's
own answer to it, and what a connection that fails keeps.

  nntp-answers each answer, with IHAVE and streamed (in order and out of
              order): taken, had already (removed, its line says so), try
              later (kept), refused (set aside in mqueue/broken/ with the
              reply); the next run takes what was kept and leaves the
              set-aside pair alone
  nntp-faults a connection refused, a greeting that refuses, a server that
              closes (400, 205), breaks, hangs, garbles or sends an
              over-long line, and replies split byte by byte: every
              article not answered stays with its line, and the next run
              hands each on once
  nntp-settings deliver.newsServer and deliver.news that are no such
              thing, and -n naming the server

The real INN is in tests/deliver_servers.py.

  deliver_nntp_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import os
import resource
import sys
import tempfile

from deliver_fixture import (DELIVER, SOURCE, check, main, make_tree,
                             queue_article, run_bounded, snapshot)
from nntp_standin import NntpStandin

sys.path.insert(0, os.path.join(SOURCE, "tools"))
from private_servers import free_port  # noqa: E402

BROKEN = "\\spool\\mqueue\\broken\\"


def nntp(port, extra=b""):
    return (b"define deliver.news nntp\r\ndefine deliver.newsServer "
            b"127.0.0.1:%d\r\n" % port) + extra


def article(n, body=b"body"):
    return [b"Subject: from morvane", b"To: rnews@mypc.example.jp", b"",
            b"NPath: taro", b"NNewsgroups: local.x",
            b"NMessage-ID: <a%d@x.y>" % n, b"N", b"N" + body, b"N.dot line",
            b"Nthe last line"]


def as_taken(n, body=b"body"):
    return (b"Path: taro\nNewsgroups: local.x\nMessage-ID: <a%d@x.y>\n\n" % n
            + body + b"\n.dot line\nthe last line\n")


def scenario_nntp_answers():
    modes = [("IHAVE", False, False, {3: b"437 bad path", 4: b"435 Duplicate",
                                      5: b"436 busy"}),
             ("streamed", True, False, {3: b"439 bad path", 4: b"438 had it",
                                        5: b"431 busy"}),
             ("out of order", True, True, {3: b"439", 4: b"438", 5: b"431"})]
    for name, streaming, reverse, answers in modes:
        server = NntpStandin(streaming, {b"<a%d@x.y>" % n: a
                                         for n, a in answers.items()},
                             reverse=reverse)
        try:
            with tempfile.TemporaryDirectory() as root:
                queue = make_tree(root, nntp(server.port))
                for n in range(2, 9):
                    queue_article(queue, n, article(n))
                before = snapshot(queue)
                result = run_bounded(DELIVER, root)
                out = result.stdout.decode()
                where = f"127.0.0.1:{server.port}"
                refused = answers[3] if streaming is False else \
                    b"439 <a3@x.y>" + answers[3][3:]
                later = answers[5] if not streaming else \
                    answers[5][:3] + b" <a5@x.y>" + answers[5][3:]
                had = answers[4] if not streaming else \
                    answers[4][:3] + b" <a4@x.y>" + answers[4][3:]
                lines = [f"3: article set aside in {BROKEN}: {where} refused "
                         f"it: {refused.decode()}",
                         f"4: article handed to {where}, which has it already:"
                         f" {had.decode()}",
                         f"5: article kept: {where} asked for it later: "
                         f"{later.decode()}",
                         "5 handed on, 1 kept, 1 set aside"]
                lines += [f"{n}: article handed to {where}" for n in (2, 6, 7, 8)]
                for line in lines:
                    check(f"morvane-deliver: {line}\n" in out,
                          f"{name}: no line {line!r} in {out}")
                check(result.returncode == 1, f"{name}: exit {result.returncode}")
                check(server.taken == {b"<a%d@x.y>" % n: as_taken(n)
                                       for n in (2, 6, 7, 8)},
                      f"{name}: taken {sorted(server.taken)}")
                broken = os.path.join(queue, "broken")
                got = snapshot(broken)
                why = got.pop("3.why", b"")
                check(got == {"3.txt": before["3.txt"], "3.wrk": before["3.wrk"]}
                      and refused in why, f"{name}: set aside {got} {why!r}")
                check(sorted(os.listdir(queue)) == ["5.txt", "5.wrk", "broken"],
                      f"{name}: queue {sorted(os.listdir(queue))}")
                check(f"{root}/spool/mqueue/broken/3.txt: set aside: {where} "
                      f"refused it" in result.stderr.decode(),
                      f"{name}: stderr {result.stderr!r}")
                # The next run takes the one kept, and -n lists the one set
                # aside.
                server.answers = {}
                look = run_bounded(DELIVER, root, ["-n"]).stdout.decode()
                check(f"morvane-deliver: 5: article would be handed to {where}\n"
                      f"morvane-deliver: set aside: {BROKEN}3.txt: article: "
                      f"{where} refused it: {refused.decode()}\n" in look,
                      f"{name}: -n: {look}")
                again = run_bounded(DELIVER, root)
                check(again.returncode == 0 and os.listdir(queue) == ["broken"]
                      and b"1 handed on, 0 kept\n" in again.stdout and
                      b"<a5@x.y>" in server.taken, f"{name}: again "
                      f"{again.stdout!r}")
        finally:
            server.stop()


def scenario_nntp_faults():
    """Articles 2 to 6; the fault after one article taken."""
    limit = b"define deliver.timeLimit 2\r\n"
    cases = [
        # (case, server words, the line's reason)
        ("refused", None, "cannot be reached: Connection refused"),
        ("greeting 400", dict(greeting=b"400 not now"),
         "greeted with 400 not now"),
        ("greeting 502", dict(greeting=b"502 not a peer"),
         "greeted with 502 not a peer"),
        ("400", dict(fault="close", after=1),
         "closed the connection: 400 stand-in going down"),
        ("205", dict(fault="bye", after=1),
         "closed the connection: 205 stand-in says goodbye"),
        ("break", dict(fault="break", after=1),
         ("closed the connection", "cannot be read from: Connection reset by "
          "peer", "cannot be written to: Connection reset by peer")),
        ("hang", dict(fault="hang", after=1),
         "gave no answer within 2 seconds and was left"),
        ("garbage", dict(fault="garbage", after=1),
         "gave a reply that is not NNTP"),
        ("long line", dict(fault="long", after=1),
         "gave a reply that is not NNTP"),
        ("flood", dict(fault="flood", after=1),
         ("gave a reply that is not NNTP", "cannot be read from: more came "
          "than a megabyte that was not taken")),
        ("split", dict(split=True), None),
    ]
    for case, words, why in cases:
        for streaming in (False, True):
            label = f"{case}, {'streamed' if streaming else 'IHAVE'}"
            server = None
            if words is None:
                port = free_port()
            else:
                server = NntpStandin(streaming, **words)
                port = server.port
            try:
                with tempfile.TemporaryDirectory() as root:
                    queue = make_tree(root, nntp(port, limit))
                    for n in range(2, 7):
                        queue_article(queue, n, article(n))
                    result = run_bounded(DELIVER, root, timeout=60)
                    if result is None:
                        continue
                    out = result.stdout.decode()
                    taken = sorted(server.taken) if server else []
                    left = sorted(int(n[:-4]) for n in os.listdir(queue)
                                  if n.endswith(".wrk"))
                    # Removed only on the server's answer that it took it.
                    removed = set(range(2, 7)) - set(left)
                    check({b"<a%d@x.y>" % n for n in removed} <= set(taken),
                          f"{label}: taken {taken}, left {left}")
                    for n in left:
                        lines = [f"{n}: article kept: 127.0.0.1:{port} {w}\n"
                                 for w in (why if isinstance(why, tuple)
                                           else (why,))]
                        check(any(line in out for line in lines),
                              f"{label}: no {lines[0]!r} in {out}")
                    check(result.returncode == (1 if left else 0) and
                          (why is None) == (not left),
                          f"{label}: exit {result.returncode}, left {left}")
                    if server is None:  # a server there for the next run
                        server = NntpStandin(streaming)
                        port = server.port
                        queue = make_tree(root, nntp(port, limit))
                    else:
                        server.fault, server.greeting = None, b"200 ready"
                    before = dict(server.taken)
                    again = run_bounded(DELIVER, root)
                    check(again.returncode == 0 and os.listdir(queue) == [],
                          f"{label}: again {again.stdout!r}")
                    check(sorted(server.taken) ==
                          [b"<a%d@x.y>" % n for n in range(2, 7)] and
                          all(server.taken[k] == v for k, v in before.items()),
                          f"{label}: in all {sorted(server.taken)}")
            finally:
                if server:
                    server.stop()
    # What the flooding server sent was held a megabyte at most.
    held = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    check(held < 32 * 1024, f"the runner grew to {held} kB")


def scenario_nntp_settings():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        queue_article(queue, 2, article(2))
        network_def = os.path.join(root, "etc", "NETWORK.DEF")
        settings = open(network_def, "rb").read()
        before = snapshot(queue)
        wrong = [
            (b"define deliver.news uucp", b"deliver.news is uucp: it must be "
             b"nntp or rnews"),
            (b"define deliver.newsServer news:x\r\ndefine deliver.news nntp",
             b"deliver.newsServer is news:x: it must be HOST or HOST:PORT"),
            (b"define deliver.newsServer news:70000\r\n"
             b"define deliver.news NNTP", b"deliver.newsServer is news:70000: "
             b"it must be HOST or HOST:PORT"),
        ]
        for setting, why in wrong:
            with open(network_def, "wb") as out:
                out.write(setting + b"\r\n" + settings)
            result = run_bounded(DELIVER, root)
            check(result.returncode == 1 and result.stdout.endswith(
                b"morvane-deliver: " + why + b"\n") and
                snapshot(queue) == before, f"{setting}: {result.stdout!r}")
        # The server named, its name before deliver.news (a name within
        # the other's), and -n.
        with open(network_def, "wb") as out:
            out.write(b"define deliver.newsServer [::1]:1119\r\n"
                      b"define deliver.news nntp\r\n" + settings)
        result = run_bounded(DELIVER, root, ["-n"])
        check(b"2: article would be handed to [::1]:1119\n" in result.stdout,
              f"-n: {result.stdout!r}")


SCENARIOS = {
    "nntp-answers": scenario_nntp_answers,
    "nntp-faults": scenario_nntp_faults,
    "nntp-settings": scenario_nntp_settings,
}

if __name__ == "__main__":
    main(SCENARIOS)
