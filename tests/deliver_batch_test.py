#!/usr/bin/env python3
"""The queue runner, morvane-deliver, batched, its default: the mail in one
conversation with a sendmail -bs, the articles in rnews batches, both the
stand-ins of tests/deliver_standins.py; and its progress on a terminal.

  batch-routes the converter's queue batched, with and without PIPELINING,
              EHLO refused, a server that holds its replies: the same mail
              and articles as one by one, one conversation, one batch, the
              mail without a sender in a call of its own, dot-stuffing
  batch-faults a sendmail -bs that refuses a sender or a recipient, answers
              4xx, dies, hangs, closes, garbles or never greets, an rnews
              that fails: what was not taken stays, named with the reply,
              and goes next time
  batch-limits batches of at most 1,000 articles and 8 MB
  news-changed a large article whose news mail changes while rnews is given
              it, batched and one by one: never given, the pair kept
  progress    a long run's progress line on a terminal, cleared at the end

  deliver_batch_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import os
import re
import shutil
import subprocess
import tempfile

from deliver_fixture import (ARTICLE, DELIVER, ONE_BY_ONE, TARO, batches,
                             check, convert_example, environment, given,
                             handed, main, make_batch_tree, queue_article,
                             queue_pair, request_mail, run_standins, running,
                             snapshot, violations)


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
    """A sendmail -bs that refuses a sender or a recipient, answers 4xx,
    dies, hangs, closes, garbles or never greets, and an rnews that fails: the pairs not taken
    stay as they were, each with a line that says which and why, and the
    next run hands them on, every mail and article once in all."""
    mails = {2: b"a@example.jp", 3: b"b@example.jp", 4: b"c@example.jp",
             5: b"d@example.jp"}
    # A 5xx reply refuses a mail for good: it is set aside (aside below).
    cases = [
        # (stand-in words, pairs kept or set aside, what their lines say)
        ("refuse=b@example.jp", [3], "{sendmail} refused the recipient: 550 "
         "5.1.1 <b@example.jp>: Recipient address rejected: no such user"),
        ("refuse=b@example.jp lazy", [3], "{sendmail} refused the recipient"),
        ("refuse=b@example.jp nopipelining", [3],
         "{sendmail} refused the recipient: 550"),
        ("refusesender=taro@mypc.example.jp", [2, 3, 4, 5],
         "{sendmail} refused the sender: 553 5.7.1 <taro@mypc.example.jp>: "
         "Sender address rejected: not owned by user"),
        ("refusesender=taro@mypc.example.jp nopipelining", [2, 3, 4, 5],
         "{sendmail} refused the sender: 553"),
        ("tempfail=c@example.jp", [4], "{sendmail} refused the message: 451 "
         "4.3.0 <c@example.jp>: try again later"),
        ("tempfail=c@example.jp nopipelining", [4],
         "{sendmail} refused the message: 451"),
        ("die=2", [4, 5], "{sendmail} ended the conversation"),
        ("hang=1", [3, 4, 5], "{sendmail} gave no reply within 2 seconds and "
         "was stopped"),
        ("close=1", [3, 4, 5], "{sendmail} closed the conversation: 421 4.3.2 "
         "mypc.example.jp going down"),
        ("garble=1", [3, 4, 5], "{sendmail} gave a reply that is not SMTP"),
        ("nogreet", [], None),
        ("badgreet", [], None),
        ("rnewsfail", [6, 7], "{rnews} exited with code 75"),
    ]
    fallback = {"nogreet": "gave no greeting within 2 seconds",
                "badgreet": "greeted with 554 5.3.2 mypc.example.jp no "
                            "service here"}
    for words, kept, why in cases:
        aside = words.startswith("refuse")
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
                line = f"{number}: {what} " + (
                    "set aside in \\spool\\mqueue\\broken\\: " if aside
                    else "kept: ") + why.format(**names)
                check(line in out, f"{words}: no line {line!r} in {out}")
            summary = (f"{6 - len(kept)} handed on, 0 kept, {len(kept)} set "
                       "aside\n" if aside else
                       f"{6 - len(kept)} handed on, {len(kept)} kept\n")
            check(summary in out, f"{words}: summary in {out}")
            if words in fallback:
                check(f"{root}/bin/sendmail -bs {fallback[words]}: each mail "
                      "goes to a call of its own" in out, f"{words}: {out}")
                check([c for c, _, _ in given(root)].count("sendmail") == 4,
                      f"{words}: not one call per mail: {given(root)}")
            left = {n: f for n, f in before.items()
                    if int(n.split(".")[0]) in kept}
            broken = os.path.join(queue, "broken")
            if aside:
                got = snapshot(broken)
                reasons = [got.pop(f"{n}.why", b"") for n in kept]
                check(got == {f"{n}.{x}": before[f"{n}.{x}"] for n in kept
                              for x in ("txt", "wrk")} and
                      all(why.format(**names).encode() in r for r in reasons),
                      f"{words}: set aside {sorted(os.listdir(broken))} "
                      f"{reasons}")
                left = {"broken": ("directory",)}
            check(snapshot(queue) == left, f"{words}: queue "
                  f"{sorted(os.listdir(queue))}")
            pid_file = os.path.join(root, "out", "sendmail.pid")
            if os.path.exists(pid_file):
                pid = int(open(pid_file).read())
                check(not running(pid), f"{words}: the stand-in still runs")
            if aside:
                # Put back as morvane-deliver(1) says.
                for number in kept:
                    subprocess.run(
                        f"cat broken/{number}.why broken/{number}.txt && "
                        f"ln broken/{number}.txt {number}.txt && "
                        f"ln broken/{number}.wrk {number}.wrk && "
                        f"rm broken/{number}.*", shell=True, cwd=queue,
                        check=True, capture_output=True)
            again = run_standins(root)
            if again is None:
                continue
            check(again.returncode == 0 and os.listdir(queue) in
                  ([], ["broken"]) and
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


def scenario_news_changed():
    """An article too large to be read ahead whose news mail is rewritten
    while it is given, batched and one by one: rnews is stopped before it
    takes it, the pair is kept with a line that says why, and the article
    beside it goes on."""
    megabyte = [b"N" + b"x" * 1023] * 1024
    for case, extra in (("batched", b""), ("one by one", ONE_BY_ONE)):
        with tempfile.TemporaryDirectory() as root:
            queue = make_batch_tree(root, extra)
            queue_article(queue, 2, ARTICLE[:-2] + megabyte)
            result = run_standins(root, "rewrite=2")
            if result is None:
                continue
            out = result.stdout.decode()
            line = (f"2: article kept: {root}/bin/rnews was stopped: "
                    "\\spool\\mqueue\\2.txt changed while it was given")
            check(result.returncode == 1 and line in out and
                  "0 handed on, 1 kept" in out,
                  f"{case}: exit {result.returncode}: {out} "
                  f"{result.stderr[-300:]!r}")
            check(sorted(os.listdir(queue)) == ["2.txt", "2.wrk"],
                  f"{case}: queue {sorted(os.listdir(queue))}")
            check(given(root) == [], f"{case}: rnews took {len(given(root))}")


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
    "batch-routes": scenario_batch_routes,
    "batch-faults": scenario_batch_faults,
    "batch-limits": scenario_batch_limits,
    "news-changed": scenario_news_changed,
    "progress": scenario_progress,
}

if __name__ == "__main__":
    main(SCENARIOS)
