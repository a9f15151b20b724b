#!/usr/bin/env python3
"""The mail queue under stress, as careful and hostile users meet it.

Each scenario runs the real programs on a scratch tree and judges the queue
with Python's email package:

  concurrent  four morvane runs and sorvidet runs at once over one spool and
              one TMP, several rounds: every item in exactly one whole pair,
              every Message-Id unique, no pair holding two messages
  crash       morvane killed with SIGKILL at random points of a large run,
              many times over one queue whose whole pairs are taken away
              after each: no N.wrk without its whole N.txt, the sequence
              file always a number, no number or Message-Id used twice
  full-disk   the spool on a small tmpfs: the program stops with its
              message, no partial pair is left, the pairs before it stay;
              likewise a full TMP for an item too long for memory, while
              one that fits there converts
  injection   CR and LF bytes inside captured lines (a mail subject, a
              conference subject, billing and library lines): the queued
              mail and the unwrapped articles have only the package's headers
  symlink     another user swaps the converter's work file for a symbolic
              link to a message of his own, in a TMP of mode 0777: nothing is
              queued to his address, and queue files are owner-only

  queue_safety_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import email
import email.policy
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import support
from support import SKIP, check, failures

BIN, SOURCE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
MORVANE = os.path.join(BIN, "morvane")
SORVIDET = os.path.join(BIN, "sorvidet")
MAKE_LOG = os.path.join(SOURCE, "bench", "make_capture_log.py")


def make_tree(root, spool="spool"):
    """NETWORK.DEF in ETC, TMP and the queue under root (spool names a
    folder of root: it may be a mount); returns the queue's path."""
    return support.make_tree(root, etc="ETC", spool=spool, domain=b"mydom")


def make_log(path, items, seed):
    subprocess.run([sys.executable, MAKE_LOG, "--items", str(items),
                    "--seed", str(seed), "-o", path], check=True)


HELD_BACK = " (キュー済み)".encode("cp932")  # queued by an earlier run


def items_reported(output):
    """The items a morvane run says it queued."""
    return sum(1 for line in output.split(b"\n")
               if (b": Mail Recevie: " in line or b": NewsGrup <" in line
                   or line.endswith(b": Bill Information Mail Send"))
               and not line.endswith(HELD_BACK))


def judge_queue(queue, temporaries_allowed=False, judged=None):
    """Checks every pair of the queue; returns the outer Message-Ids. Pairs
    named in judged (name to Message-Ids) were checked before and are not
    read again; the new ones are added to it."""
    names = os.listdir(queue)
    judged = {} if judged is None else judged
    ids = []
    for name in names:
        check(re.fullmatch(r"\d+\.(txt|wrk)|sequence\.seq", name)
              or (temporaries_allowed and re.fullmatch(r"t\d+-\d+\.tmp", name)),
              f"stray file in the queue: {name}")
    seq = os.path.join(queue, "sequence.seq")
    if os.path.exists(seq):
        first = open(seq, "rb").read().split(b"\r\n")[0]
        check(first.isdigit(), f"sequence file holds {first!r}")
    for name in names:
        if not name.endswith(".wrk"):
            continue
        number = name[:-4]
        if name in judged:
            ids.extend(judged[name])
            continue
        wrk = os.path.join(queue, name)
        txt = os.path.join(queue, number + ".txt")
        check(os.path.exists(txt), f"{name} without its {number}.txt")
        if not os.path.exists(txt):
            continue
        for path in (wrk, txt):
            check(os.stat(path).st_mode & 0o777 == 0o600,
                  f"{os.path.basename(path)} is not owner-only")
        check(len(open(wrk, "rb").read().split(b"\r\n")) == 4,
              f"{name} is not three lines")
        data = open(txt, "rb").read()
        check(data.endswith(b"\r\n"), f"{number}.txt does not end in CR LF")
        message = email.message_from_bytes(data, policy=email.policy.compat32)
        found = message.get_all("Message-Id") or []
        check(len(found) == 1, f"{number}.txt has {len(found)} Message-Ids")
        ids.extend(found)
        judged[name] = found
        if "rnews@" in str(message["To"]):
            lines = data.split(b"\r\n\r\n", 1)[1].split(b"\r\n")[:-1]
            check(all(line.startswith(b"N") for line in lines),
                  f"{number}.txt has an article line without N")
            article = b"\r\n".join(line[1:] for line in lines) + b"\r\n"
            head, _, body = article.partition(b"\r\n\r\n")
            inner = email.message_from_bytes(head + b"\r\n\r\n")
            count = len(inner.get_all("Message-Id") or [])
            check(count == 1, f"{number}.txt's article has {count} Message-Ids")
            declared = int(inner["Lines"] or -1)
            lines_in_body = body.count(b"\r\n")
            check(declared == lines_in_body,
                  f"{number}.txt's article says {declared} lines, "
                  f"has {lines_in_body}")
    check(len(ids) == len(set(ids)), "a Message-Id is used twice")
    return ids


def start(program, root, args=()):
    return support.start(program, root, args,
                         support.environment(root, etc="ETC"))


def scenario_concurrent():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        with open(os.path.join(root, "wterm.tel"), "wb") as out:
            out.write(open(os.path.join(SOURCE, "examples", "wterm.tel"),
                           "rb").read())
        # New logs every round: a log converted again queues nothing.
        for seed in range(12):
            make_log(os.path.join(root, f"call{seed}.log"), 400, seed + 1)
        expected = 0
        for round_ in range(3):
            runs = [start(MORVANE, root, ["-f", f"call{round_ * 4 + seed}.log"])
                    for seed in range(4)]
            reports = [start(SORVIDET, root, ["-f", "wterm.tel"])
                       for _ in range(3)]
            for proc in runs:
                out, err = proc.communicate(timeout=600)
                check(proc.returncode == 0,
                      f"morvane exit {proc.returncode}: {out[-300:]!r}")
                expected += items_reported(out)
            for proc in reports:
                out, _ = proc.communicate(timeout=600)
                check(proc.returncode == 0, f"sorvidet exit {proc.returncode}")
                expected += 1
            pairs = len([n for n in os.listdir(queue) if n.endswith(".wrk")])
            check(pairs == expected,
                  f"round {round_}: {expected} items, {pairs} pairs")
            ids = judge_queue(queue)
            print(f"round {round_}: {expected} items in, {pairs} pairs, "
                  f"{len(set(ids))} distinct Message-Ids")
        reports_queued = 0
        for name in os.listdir(queue):
            if name.endswith(".txt"):
                data = open(os.path.join(queue, name), "rb").read()
                reports_queued += data.count(b"\r\nTo: postmaster@") + \
                    data.startswith(b"To: postmaster@")
        check(reports_queued == 9, f"{reports_queued} phone reports of 9")
        check(os.listdir(os.path.join(root, "tmp")) == [],
              f"left in TMP: {os.listdir(os.path.join(root, 'tmp'))}")


def scenario_crash():
    kills = int(os.environ.get("MORVANE_CRASH_KILLS", "60"))
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        make_log(os.path.join(root, "big.log"), 3000, 7)
        rng = random.Random(11)
        numbers, ids, pairs = set(), set(), 0
        for kill in range(kills):
            proc = start(MORVANE, root, ["-f", "big.log"])
            time.sleep(rng.uniform(0.0, 0.8))
            proc.send_signal(signal.SIGKILL)
            proc.communicate()
            found = judge_queue(queue, temporaries_allowed=True)
            check(not ids.intersection(found),
                  "a Message-Id of a pair taken away is used again")
            ids.update(found)
            # The mail system takes the whole pairs away: their numbers must
            # never come back, though nothing in the queue holds them now.
            for name in os.listdir(queue):
                if name.endswith(".wrk"):
                    number = int(name[:-4])
                    check(number not in numbers, f"number {number} used again")
                    numbers.add(number)
                    pairs += 1
                    os.remove(os.path.join(queue, name))
                    os.remove(os.path.join(queue, f"{number}.txt"))
            if failures:
                break
        print(f"{kills} kills, {pairs} whole pairs taken away, "
              f"{len(failures)} faults")


def scenario_full_disk():
    with tempfile.TemporaryDirectory() as root:
        spool = os.path.join(root, "small")
        if not support.mount_tmpfs(spool, "96k"):
            print("cannot mount a tmpfs here (needs root)")
            return SKIP
        try:
            queue = make_tree(root, "small")
            make_log(os.path.join(root, "call.log"), 400, 3)
            proc = start(MORVANE, root, ["-f", "call.log"])
            out, _ = proc.communicate(timeout=600)
            check(proc.returncode in (5, 101),
                  f"full disk: exit {proc.returncode}")
            text = out.decode("cp932", "replace")
            check("が書けません" in text or "ディスク" in text or
                  "書き込み" in text or "エラー" in text,
                  f"full disk: no message in {text[-200:]!r}")
            ids = judge_queue(queue)
            reported = items_reported(out)
            pairs = len([n for n in os.listdir(queue) if n.endswith(".wrk")])
            check(pairs > 0, "no pair before the disk was full")
            check(pairs in (reported, reported - 1),
                  f"{reported} items said, {pairs} pairs whole")
            print(f"full disk: exit {proc.returncode}, {pairs} pairs whole, "
                  f"{len(ids)} Message-Ids, last line "
                  f"{text.strip().splitlines()[-1]!r}")
        finally:
            subprocess.run(["umount", spool])

    # TMP full: a mail of 40 KB stays in the work file's block and needs no
    # room there; one of 100 KB outgrows it, and its writing fails.
    line = "残雪期なので、軽アイゼンとスパッツは必携です。".encode("cp932")
    for lines, code, said, queued in (
            (800, 0, "morvane: end", 9),
            (2000, 101, "ディスク書き込みエラ", 1)):
        with tempfile.TemporaryDirectory() as root:
            tmp = os.path.join(root, "tmp")
            if not support.mount_tmpfs(tmp, "16k"):
                return SKIP
            try:
                queue = make_tree(root)
                log = open(os.path.join(SOURCE, "examples", "call.log"),
                           "rb").read()
                log = inject(log, "残雪期なので", (b"\r\n" + line) * lines)
                with open(os.path.join(root, "call.log"), "wb") as out:
                    out.write(log)
                proc = start(MORVANE, root, ["-f", "call.log"])
                out, _ = proc.communicate(timeout=60)
                text = out.decode("cp932", "replace")
                case = f"TMP full, {lines} lines"
                check(proc.returncode == code,
                      f"{case}: exit {proc.returncode}")
                check(said in text, f"{case}: said {text!r}")
                judge_queue(queue)
                pairs = [n for n in os.listdir(queue) if n.endswith(".wrk")]
                check(len(pairs) == queued, f"{case}: pairs {sorted(pairs)}")
                if queued == 1:
                    check(pairs == ["2.wrk"], f"{case}: pairs {pairs}")
                print(f"{case}: exit {proc.returncode}, {len(pairs)} pairs")
            finally:
                subprocess.run(["umount", tmp])


def inject(log, anchor, extra):
    """The log with extra (LF-separated lines, no CR) after the anchor text."""
    where = log.find(anchor.encode("cp932"))
    assert where >= 0, anchor
    end = log.find(b"\r", where)
    return log[:end] + extra + log[end:]


PACKAGE_HEADERS = {
    "date", "from", "message-id", "subject", "to", "sender", "return-path",
    "mime-version", "content-type", "content-transfer-encoding", "x-from",
    "reply-to",
}
ARTICLE_HEADERS = {
    "path", "newsgroups", "subject", "followup-to", "from", "handle-name",
    "mes-message-id", "references", "forum-name", "distribution",
    "message-id", "date",
    "lines", "mime-version", "content-type", "sender", "keywords",
    "posting-front-end",
}


def scenario_injection():
    log = open(os.path.join(SOURCE, "examples", "call.log"), "rb").read()
    evil = b"\nBcc: evil@example.com"
    news = b"\nNNewsgroups: evil.group\nNControl: rmgroup local.fyamap.mes2"
    log = inject(log, "題名：今度の山行について", evil)
    log = inject(log, "北アルプスの残雪状況（3/11）", news)
    log = inject(log, "基本料金", evil + b"\rX-Evil: yes")
    log = inject(log, "涸沢の朝焼け（JPEG）", news)
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        with open(os.path.join(root, "call.log"), "wb") as out:
            out.write(log)
        proc = start(MORVANE, root, ["-f", "call.log"])
        out, _ = proc.communicate(timeout=60)
        check(proc.returncode == 0, f"exit {proc.returncode}")
        judge_queue(queue)
        seen = 0
        for name in sorted(os.listdir(queue)):
            if not name.endswith(".txt"):
                continue
            seen += 1
            data = open(os.path.join(queue, name), "rb").read()
            message = email.message_from_bytes(data)
            extra = {k.lower() for k in message.keys()} - PACKAGE_HEADERS
            check(not extra, f"{name}: headers {extra}")
            wrk = open(os.path.join(queue, name[:-4] + ".wrk"), "rb").read()
            check(b"evil" not in wrk, f"{name}: envelope {wrk!r}")
            if "rnews@" in str(message["To"]):
                lines = data.split(b"\r\n\r\n", 1)[1].split(b"\r\n")[:-1]
                article = b"\r\n".join(line[1:] for line in lines)
                inner = email.message_from_bytes(article)
                extra = {k.lower() for k in inner.keys()} - ARTICLE_HEADERS
                check(not extra, f"{name}: article headers {extra}")
                groups = inner.get_all("Newsgroups")
                check(len(groups) == 1 and "evil" not in groups[0],
                      f"{name}: Newsgroups {groups}")
        check(seen == 9, f"{seen} pairs of 9")
        print(f"injection: {seen} pairs, only the package's headers")


def scenario_symlink():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        tmp = os.path.join(root, "tmp")
        os.chmod(tmp, 0o777)
        planted = os.path.join(root, "planted.txt")
        with open(planted, "wb") as out:
            out.write(b"To: evil@planted.example\r\nSubject: x\r\n\r\n"
                      b"secret\r\n")
        make_log(os.path.join(root, "call.log"), 300, 5)
        stop = threading.Event()
        swaps = [0]

        def swapper():
            work = os.path.join(tmp, "morvane.000")
            link = os.path.join(tmp, "swap")
            while not stop.is_set():
                try:
                    os.symlink(planted, link)
                    os.replace(link, work)
                    swaps[0] += 1
                except OSError:
                    pass
                time.sleep(0.0005)

        thread = threading.Thread(target=swapper)
        thread.start()
        proc = start(MORVANE, root, ["-f", "call.log"])
        out, _ = proc.communicate(timeout=600)
        stop.set()
        thread.join()
        text = out.decode("cp932", "replace")
        check(proc.returncode == 0 or
              (proc.returncode == 5 and "morvane.000 が書けません" in text),
              f"exit {proc.returncode}: {text[-200:]!r}")
        judge_queue(queue)
        for name in os.listdir(queue):
            data = open(os.path.join(queue, name), "rb").read()
            check(b"evil@planted" not in data and b"secret" not in data,
                  f"{name} holds the planted message")
        pairs = len([n for n in os.listdir(queue) if n.endswith(".wrk")])
        print(f"symlink: {swaps[0]} swaps, exit {proc.returncode}, "
              f"{pairs} pairs, none to the planted address")


SCENARIOS = {
    "concurrent": scenario_concurrent,
    "crash": scenario_crash,
    "full-disk": scenario_full_disk,
    "injection": scenario_injection,
    "symlink": scenario_symlink,
}

support.end_scenario(SCENARIOS[SCENARIO]())
