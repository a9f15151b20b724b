#!/usr/bin/env python3
"""The history of queued items, as a user meets it: logs converted again,
later logs that show items again, kills, runs at once, a damaged history.

Each scenario runs morvane on scratch trees. An item in the queue is its
N.txt with the lines that differ from run to run (Date, Message-Id) masked;
what a log should queue is what it queues alone on a fresh spool.

  again       the example log twice, then with -r, then with the history
              removed: the second run queues nothing and marks every item's
              line, -r queues them all again, and so does a run afresh
  later       a log with new items after the old, then a later log that
              shows some mails and messages again beside new ones
  fresh       the example log alone on a fresh spool under a fixed clock:
              output and queue byte for byte as they were before the history
  crash       morvane killed with SIGKILL at random points, a rerun after
              each: every item queued, at most one item twice per kill
  kills       morvane killed (through strace) at each write to the history
              and each pair it places, then run again: the one item whose
              pair was placed and not yet recorded comes twice, none is lost
  rerun       a log that shows every item twice, morvane killed (through
              strace) at each pair it places, then run again: an item the
              killed run queued is held back at both showings, the others
              are queued at both, as morvane(1) says
  concurrent  two runs of one log at once, over a history that doubles on
              the way: every item queued once; a run whose output is not read
              holds up no other
  damaged     the history cut short, bytes of it changed, garbage in its
              place: the run says so, goes on, and never loses an item
  unreadable  reads of the history fail (a bad block, injected through
              strace at each read in turn, and at every read): the run
              queues what it cannot look up, says so in one line on
              standard error with the reason, and ends normally

  history_test.py BIN_DIR SOURCE_DIR SCENARIO
"""

import collections
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

SKIP = 77  # ctest's skip code

BIN, SOURCE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
MORVANE = os.path.join(BIN, "morvane")
MAKE_LOG = os.path.join(SOURCE, "bench", "make_capture_log.py")

HELD_BACK = " (キュー済み)".encode("cp932")
HELD_BACK_COUNT = "キュー済みのため入れなかった項目: ".encode("cp932")
DAMAGED = "が壊れています".encode("cp932")
ITEM_LINE = re.compile(rb"^morvane: (Mail Recevie: |NewsGrup <|Bill Information)")
CALL_TIME = 800000000  # every log's last change: one call date for all

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def make_tree(root):
    for folder in ("ETC", "tmp", "spool/mqueue"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, "ETC", "NETWORK.DEF"), "wb") as out:
        out.write(b"directory SpoolDir \\spool\r\n"
                  b"define Hostname mypc\r\ndefine Domainname mydom\r\n")
    return os.path.join(root, "spool", "mqueue")


def history(root):
    return os.path.join(root, "spool", "morvane.his")


def write_log(root, name, data):
    path = os.path.join(root, name)
    with open(path, "wb") as out:
        out.write(data)
    os.utime(path, (CALL_TIME, CALL_TIME))
    return name


def made_log(items, seed):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "log")
        subprocess.run([sys.executable, MAKE_LOG, "--items", str(items),
                        "--seed", str(seed), "-o", path], check=True,
                       stderr=subprocess.DEVNULL)
        return open(path, "rb").read()


def calls(log):
    """The log cut into its calls."""
    pieces = log.split(b"ATZ\r\n")
    return [b"ATZ\r\n" + piece for piece in pieces[1:]]


def start(root, log, *options, out=subprocess.PIPE):
    env = dict(os.environ)
    env.update(MORVANE_ROOT=root, ETC="\\ETC", TMP="\\tmp", USER="taro",
               HOME="/nonexistent")
    return subprocess.Popen([MORVANE, *options, "-f", log], cwd=root, env=env,
                            stdout=out, stderr=subprocess.PIPE)


def run(root, log, *options):
    proc = start(root, log, *options)
    out, err = proc.communicate(timeout=900)
    check(proc.returncode == 0, f"{log}: exit {proc.returncode} {err[-300:]!r}")
    return out


def item_lines(output):
    """The item lines a run printed: (line without the mark, marked)."""
    lines = []
    for line in output.split(b"\n"):
        if ITEM_LINE.match(line):
            marked = line.endswith(HELD_BACK)
            lines.append((line[:-len(HELD_BACK)] if marked else line, marked))
    return lines


def items(queue, numbers=None):
    """The queued items: the N.txt of each whole pair, masked, counted (the
    pairs of the numbers given, or all)."""
    found = collections.Counter()
    for name in os.listdir(queue):
        if not name.endswith(".txt"):
            continue
        if not os.path.exists(os.path.join(queue, name[:-4] + ".wrk")):
            continue  # a pair cut short is no pair
        if numbers is not None and int(name[:-4]) not in numbers:
            continue
        data = open(os.path.join(queue, name), "rb").read()
        found[re.sub(rb"(?m)^(N?(Date|Message-Id): ).*$", rb"\1-", data)] += 1
    return found


def numbers(queue):
    return {int(n[:-4]) for n in os.listdir(queue) if n.endswith(".wrk")}


def alone(log):
    """What the log queues and prints alone on a fresh spool."""
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        out = run(root, write_log(root, "call.log", log))
        return items(queue), item_lines(out)


def counter_text(counter):
    return f"{sum(counter.values())} items"


def scenario_again():
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        with open(os.path.join(SOURCE, "examples", "call.log"), "rb") as f:
            log = write_log(root, "call.log", f.read())
        first = run(root, log)
        queued = items(queue)
        check(sum(queued.values()) == 9, f"first run: {counter_text(queued)}")
        check(all(not marked for _, marked in item_lines(first)),
              "first run marks an item")
        size = os.path.getsize(history(root))
        before = open(history(root), "rb").read()

        second = run(root, log)
        check(items(queue) == queued, "second run queued something")
        check([(line, True) for line, _ in item_lines(first)] ==
              item_lines(second), "second run: not every item marked")
        ending = second.split(b"\n")[-3:]
        check(ending == [b"morvane: " + HELD_BACK_COUNT +
                         "9 件 (-r で入れ直します)".encode("cp932"),
                         b"morvane: end", b""],
              f"second run ends {ending!r}")
        check(open(history(root), "rb").read() == before,
              "second run changed the history")

        again = run(root, log, "-r")
        check(item_lines(again) == item_lines(first), "-r marks an item")
        check(HELD_BACK_COUNT not in again, "-r says items were held back")
        both = queued + queued
        check(items(queue) == both, f"-r: {counter_text(items(queue))}")
        check(os.path.getsize(history(root)) == size and
              open(history(root), "rb").read() == before,
              "-r recorded the items anew")
        # Afresh: the history removed, the next run queues every item.
        os.remove(history(root))
        afresh = run(root, log)
        check(item_lines(afresh) == item_lines(first),
              "afresh: an item is marked")
        check(items(queue) == both + queued, "afresh: not every item queued")
        print("again: 9 items, held back 9, queued again 9 with -r and 9 "
              "with the history removed")


def scenario_later():
    first_log = calls(made_log(600, 3))
    new_log = calls(made_log(300, 4))
    half = len(first_log) // 2
    old, new = b"".join(first_log[:half]), b"".join(first_log[half:])
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)

        def queued_by(name, data, *options):
            before = numbers(queue)
            out = run(root, write_log(root, name, data), *options)
            return items(queue, numbers(queue) - before), item_lines(out)

        old_items, old_lines = alone(old)
        new_items, new_lines = alone(new)
        got, lines = queued_by("old.log", old)
        check(got == old_items, f"old log: {counter_text(got)}")
        # New items after the old ones: only the new ones are queued.
        got, lines = queued_by("both.log", old + new)
        check(got == new_items, f"old and new: queued {counter_text(got)}, "
              f"new are {counter_text(new_items)}")
        check(lines == [(line, True) for line, _ in old_lines] + new_lines,
              "old and new: the marks are not on the old items alone")
        # A later log shows some mails and messages again, beside new ones.
        again = b"".join(first_log[half // 2:half + half // 2])
        again_items, again_lines = alone(again)
        fresh = b"".join(new_log)
        fresh_items, fresh_lines = alone(fresh)
        got, lines = queued_by("later.log", again + fresh)
        check(got == fresh_items, f"later log: queued {counter_text(got)}, "
              f"new are {counter_text(fresh_items)}")
        check(lines == [(line, True) for line, _ in again_lines] + fresh_lines,
              "later log: the marks are not on the items shown again alone")
        # -r: every item of the later log again, marked none.
        got, lines = queued_by("later.log", again + fresh, "-r")
        check(got == again_items + fresh_items,
              f"-r: queued {counter_text(got)}")
        check(all(not marked for _, marked in lines), "-r marks an item")
        print(f"later: {counter_text(old_items)} old, {counter_text(new_items)}"
              f" new, {counter_text(again_items)} shown again beside "
              f"{counter_text(fresh_items)} new")


# The example's output and queue under the fixed clock, hashed as they were
# before the history: a run alone on a fresh spool is what it was, but for
# the References of the two comments whose parents it queued first.
FRESH_SHA256 = "6ee20686f680ad8798ab512a1cf8fbc5bb6dedeac6c15791d3a07ca572e68550"
FRESH_REFERENCES = [
    b"NReferences: <local.fyamap.mes2.831.825.QJB02461@niftyserve.or.jp>",
    b"NReferences: <local.fyamap.mes7.12873.12870.KHA00713@niftyserve.or.jp>",
]
REFERENCES = re.compile(rb"(?m)^N?References: .*\r?\n")


def without_references(whole):
    return REFERENCES.sub(b"", whole)


def fresh_run(history_dir):
    """The example converted alone on a fresh spool under the fixed clock:
    the exit code, standard output, and standard output with the queue's
    files after it. With history_dir, a directory bears the history's name
    and the history cannot be used."""
    with tempfile.TemporaryDirectory() as root:
        for folder in ("etc", "spool/mqueue", "tmp", "home"):
            os.makedirs(os.path.join(root, folder))
        if history_dir:
            os.makedirs(os.path.join(root, "spool", "morvane.his"))
        with open(os.path.join(root, "etc", "NETWORK.DEF"), "wb") as out:
            out.write(b"directory SpoolDir \\spool\r\ndefine Hostname mypc\r\n"
                      b"define Domainname example.jp\r\n"
                      b"define morvane.topGroup local.\r\n")
        with open(os.path.join(root, "home", "SIGNATUR"), "wb") as out:
            out.write("佐藤　健\r\n  山歩きの会 会報係\r\n".encode("cp932"))
        with open(os.path.join(SOURCE, "examples", "call.log"), "rb") as f:
            log = f.read()
        path = os.path.join(root, "call.log")
        with open(path, "wb") as out:
            out.write(log)
        ended = 794065620  # 1995-03-12 22:47 Japan time
        os.utime(path, (ended, ended))
        env = dict(os.environ)
        env.update(MORVANE_ROOT=root, ETC="\\etc", TMP="\\tmp", HOME="\\home",
                   USER="taro", TZ="UTC", ASAN_OPTIONS=(
                       env.get("ASAN_OPTIONS", "") +
                       ":verify_asan_link_order=0").lstrip(":"))
        run = subprocess.run(["faketime", "-f", "2026-12-20 09:30:00", MORVANE,
                              "-f", "call.log"], cwd=root, env=env,
                             capture_output=True, timeout=60)
        whole = run.stdout
        queue = os.path.join(root, "spool", "mqueue")
        for name in sorted(os.listdir(queue)):
            whole += b"== spool/mqueue/" + name.encode() + b"\n"
            whole += open(os.path.join(queue, name), "rb").read()
        if not history_dir:
            check(os.path.exists(os.path.join(root, "spool", "morvane.his")),
                  "no history beside the queue")
        return run.returncode, run.stdout, whole


def scenario_fresh():
    code, out, whole = fresh_run(False)
    check(code == 0, f"the example on a fresh spool ends with {code}")
    references = [line.rstrip(b"\r\n") for line in REFERENCES.findall(whole)]
    check(references == FRESH_REFERENCES, f"the References are {references}")
    digest = hashlib.sha256(without_references(whole)).hexdigest()
    check(digest == FRESH_SHA256,
          f"the example on a fresh spool gives {digest}, not "
          f"{FRESH_SHA256}:\n{out.decode('cp932', 'replace')}")
    # The same run with the history unusable differs only by the one line
    # that says so and the References: it knows no message queued before.
    unused_code, unused_out, unused_whole = fresh_run(True)
    check(unused_code == code,
          f"with the history unusable the run ends with {unused_code}")
    unreadable = "が読めません".encode("cp932")
    said = [line for line in unused_out.split(b"\n") if unreadable in line]
    check(len(said) == 1, f"the unusable history is told {len(said)} times")
    kept = unused_whole.replace(said[0] + b"\n", b"", 1) if said else b""
    check(kept == without_references(whole),
          "the history changes the output or the queue:\n" +
          unused_out.decode("cp932", "replace"))
    print(f"fresh: output and queue hash to {digest}")


def scenario_crash():
    kills = int(os.environ.get("MORVANE_HISTORY_KILLS", "40"))
    log = made_log(3000, 7)
    expected, _ = alone(log)
    with tempfile.TemporaryDirectory() as root:
        # How long a whole run takes here, for where the kills fall.
        queue = make_tree(root)
        name = write_log(root, "big.log", log)
        began = time.monotonic()
        run(root, name)
        whole = time.monotonic() - began
    rng = random.Random(13)
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        name = write_log(root, "big.log", log)
        for kill in range(kills):
            proc = start(root, name)
            time.sleep(rng.uniform(0.0, whole * 1.1))
            proc.send_signal(signal.SIGKILL)
            out, _ = proc.communicate()
            check(DAMAGED not in out, f"kill {kill}: the history is damaged")
        out = run(root, name)
        check(DAMAGED not in out, "last run: the history is damaged")
        queued = items(queue)
        missing = expected - queued
        extra = queued - expected
        check(not missing, f"{sum(missing.values())} items lost")
        check(sum(extra.values()) <= kills,
              f"{sum(extra.values())} items twice after {kills} kills")
        held = sum(1 for _, marked in item_lines(out) if marked)
        print(f"crash: {kills} kills, {sum(expected.values())} items, none "
              f"lost, {sum(extra.values())} twice, the last run held back "
              f"{held}")


def history_writes(strace, log):
    """What each write to the history is in a run of the log: "header",
    "item" (an item's record) or "thread" (a message's record in its
    thread), in order."""
    with tempfile.TemporaryDirectory() as root:
        make_tree(root)
        name = write_log(root, "call.log", log)
        trace = os.path.join(root, "trace")
        env = dict(os.environ)
        env.update(MORVANE_ROOT=root, ETC="\\ETC", TMP="\\tmp", USER="taro",
                   HOME="/nonexistent")
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        subprocess.run([strace, "-o", trace, "-xx", "-s", "32", "-e",
                        "trace=pwrite64", MORVANE, "-f", name], cwd=root,
                       env=env, capture_output=True, timeout=120)
        writes = []
        for line in open(trace):
            found = re.search(r'pwrite64\(\d+, "((?:\\x[0-9a-f]{2})*)".*, '
                              r'(\d+)\) = ', line)
            if not found:
                continue
            data = bytes.fromhex(found.group(1).replace("\\x", ""))
            if found.group(2) == "0":
                writes.append("header")
            else:
                writes.append("thread" if data[24] == 5 else "item")
        return writes


def scenario_kills():
    """morvane killed at each write to the history and at each pair it
    places, then run again: the item whose pair was placed and not yet
    recorded comes twice, and no other."""
    strace = shutil.which("strace")
    if strace is None:
        print("strace is not installed")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    if not support.stops_at_calls(strace):
        print("strace cannot stop a program at a chosen call here")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    with open(os.path.join(SOURCE, "examples", "call.log"), "rb") as f:
        log = f.read()
    expected, _ = alone(log)
    writes = history_writes(strace, log)
    # A pair's file is placed by a rename that never replaces, or by a link
    # where the file system has no such rename.
    for call in ("pwrite64", "renameat2,link"):
        for when in range(1, 40):
            with tempfile.TemporaryDirectory() as root:
                queue = make_tree(root)
                name = write_log(root, "call.log", log)
                env = dict(os.environ)
                env.update(MORVANE_ROOT=root, ETC="\\ETC", TMP="\\tmp",
                           USER="taro", HOME="/nonexistent")
                # The leak checker of a sanitizer build cannot run traced.
                env["ASAN_OPTIONS"] = ":".join(
                    filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
                killed = subprocess.run(
                    [strace, "-o", "/dev/null", "-e",
                     f"inject={call}:signal=KILL:when={when}", MORVANE, "-f",
                     name], cwd=root, env=env, capture_output=True,
                    timeout=120)
                check(killed.returncode in (0, -9),
                      f"killed at {call} {when}: exit {killed.returncode}: "
                      f"{killed.stderr.decode(errors='replace')}")
                out = run(root, name)
                case = f"killed at {call} {when}"
                queued = items(queue)
                check(not expected - queued, f"{case}: an item is lost")
                twice = sum((queued - expected).values())
                # Killed at an item's record, the item is queued and not
                # recorded: it comes again. At a header, or at a message's
                # record in its thread, the item is recorded already.
                between = (call == "pwrite64" and when <= len(writes) and
                           writes[when - 1] == "item")
                if killed.returncode == -9:
                    check(twice == (1 if between else 0),
                          f"{case}: {twice} items twice")
                check(DAMAGED not in out, f"{case}: the history is damaged")
                if killed.returncode == 0:
                    print(f"kills at {call}: {when - 1}, each item once but "
                          f"the one between its pair and its record")
                    break


def scenario_rerun():
    strace = shutil.which("strace")
    if strace is None:
        print("strace is not installed")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    if not support.stops_at_calls(strace):
        print("strace cannot stop a program at a chosen call here")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    with open(os.path.join(SOURCE, "examples", "call.log"), "rb") as f:
        log = f.read() * 2
    unbroken, _ = alone(log)
    for when in range(1, 80):
        with tempfile.TemporaryDirectory() as root:
            queue = make_tree(root)
            name = write_log(root, "call.log", log)
            env = dict(os.environ)
            env.update(MORVANE_ROOT=root, ETC="\\ETC", TMP="\\tmp",
                       USER="taro", HOME="/nonexistent")
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            killed = subprocess.run(
                [strace, "-o", "/dev/null", "-e",
                 f"inject=renameat2,link:signal=KILL:when={when}", MORVANE,
                 "-f", name], cwd=root, env=env, capture_output=True,
                timeout=120)
            check(killed.returncode in (0, -9),
                  f"rerun killed at {when}: exit {killed.returncode}: "
                  f"{killed.stderr.decode(errors='replace')}")
            if killed.returncode == 0:
                # A run with no pair left to kill at: at least one was.
                check(when > 1, "rerun: no pair was placed to kill at")
                print(f"rerun: killed at each of {when - 1} pairs, the run "
                      "after gave what morvane(1) says")
                return
            before = items(queue)
            run(root, name)
            after = items(queue)
            want = collections.Counter(
                {item: before[item] or count
                 for item, count in unbroken.items()})
            check(after == want,
                  f"killed at pair file {when}: {counter_text(after)}, "
                  f"{counter_text(want)} said")
    check(False, "more than 80 pair files")


def scenario_concurrent():
    log = made_log(3000, 9)
    expected, lines = alone(log)
    for round_ in range(3):
        with tempfile.TemporaryDirectory() as root:
            queue = make_tree(root)
            name = write_log(root, "call.log", log)
            # Each run's output goes to a file: neither waits for a reader.
            files = [open(os.path.join(root, f"out{n}"), "w+b")
                     for n in range(2)]
            procs = [start(root, name, out=file) for file in files]
            outs = []
            for proc, file in zip(procs, files):
                proc.communicate(timeout=900)
                check(proc.returncode == 0, f"exit {proc.returncode}")
                file.seek(0)
                outs.append(item_lines(file.read()))
                file.close()
            queued = items(queue)
            check(queued == expected,
                  f"round {round_}: {counter_text(queued)} queued, "
                  f"{counter_text(expected - queued)} missing, "
                  f"{counter_text(queued - expected)} twice")
            marked = sum(marked for out in outs for _, marked in out)
            check(marked == len(lines),
                  f"round {round_}: {marked} held back of {len(lines)}")
            slots = (os.path.getsize(history(root)) - 32) // 32
            check(slots > 4096, f"round {round_}: the history never grew")
            print(f"round {round_}: {counter_text(queued)} queued once, "
                  f"held back {[sum(m for _, m in out) for out in outs]}, "
                  f"history of {slots} slots")
    # A run whose output nobody reads (a pager left standing) stops when
    # its pipe is full, and holds up no other run of the queue.
    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        stalled = start(root, write_log(root, "big.log", made_log(6000, 11)))
        time.sleep(2)
        with open(os.path.join(root, "out"), "wb") as file:
            other = start(root, write_log(root, "call.log", log), out=file)
            try:
                other.communicate(timeout=600)
                check(other.returncode == 0, f"exit {other.returncode}")
            except subprocess.TimeoutExpired:
                check(False, "a run whose output is not read holds the queue")
                other.kill()
                other.communicate()
        check(stalled.poll() is None, "the unread run did not stop")
        stalled.communicate(timeout=900)
        check(stalled.returncode == 0, f"unread run: exit {stalled.returncode}")
        print("a run whose output is not read holds up no other")


def scenario_damaged():
    log = made_log(400, 5)
    expected, lines = alone(log)
    rng = random.Random(17)

    def damages(data):
        yield "cut", data[:rng.randrange(32, len(data))]
        yield "cut in a record", data[:rng.randrange(64, len(data)) // 32 * 32
                                      + 13]
        changed = bytearray(data)
        for _ in range(20):
            changed[rng.randrange(32, len(data))] ^= 1 << rng.randrange(8)
        yield "bytes changed", bytes(changed)
        yield "the header changed", b"x" + data[1:]
        yield "garbage", bytes(rng.randrange(256) for _ in range(5000))
        yield "empty", b""

    with tempfile.TemporaryDirectory() as root:
        queue = make_tree(root)
        name = write_log(root, "call.log", log)
        run(root, name)
        sound = open(history(root), "rb").read()
    for what, data in damages(sound):
        with tempfile.TemporaryDirectory() as root:
            queue = make_tree(root)
            name = write_log(root, "call.log", log)
            run(root, name)
            with open(history(root), "wb") as out:
                out.write(data)
            before = numbers(queue)
            out = run(root, name)
            check(out.count(DAMAGED) == 1,
                  f"{what}: said {out.count(DAMAGED)} times")
            queued = items(queue)
            check(not expected - queued, f"{what}: an item is lost")
            new = len(numbers(queue) - before)
            unmarked = sum(1 for _, marked in item_lines(out) if not marked)
            check(new == unmarked, f"{what}: {new} queued, {unmarked} said so")
            out = run(root, name)
            check(DAMAGED not in out, f"{what}: damaged still")
            check(all(marked for _, marked in item_lines(out)),
                  f"{what}: the run after queued again")
            print(f"damaged, {what}: said once, {new} of "
                  f"{len(lines)} items queued again")


def scenario_unreadable():
    strace = shutil.which("strace")
    if strace is None:
        print("strace is not installed")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    if not support.stops_at_calls(strace):
        print("strace cannot stop a program at a chosen call here")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    with open(os.path.join(SOURCE, "examples", "call.log"), "rb") as f:
        log = f.read()
    expected, lines = alone(log)
    with tempfile.TemporaryDirectory() as root:
        make_tree(root)
        run(root, write_log(root, "call.log", log))
        recorded = open(history(root), "rb").read()
    said = "が読めません. 全ての項目をキューに入れます.".encode("cp932")
    for when in [None] + list(range(1, 60)):
        case = f"read {when or 'every time'} fails"
        with tempfile.TemporaryDirectory() as root:
            queue = make_tree(root)
            name = write_log(root, "call.log", log)
            with open(history(root), "wb") as out:
                out.write(recorded)
            env = dict(os.environ)
            env.update(MORVANE_ROOT=root, ETC="\\ETC", TMP="\\tmp",
                       USER="taro", HOME="/nonexistent")
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            inject = "inject=pread64:error=EIO" + (f":when={when}" if when
                                                   else "")
            # Only the reads of the history fail (-P), none of the loader's.
            result = subprocess.run([strace, "-o", "/dev/null", "-P",
                                     history(root), "-e", inject, MORVANE,
                                     "-f", name], cwd=root, env=env,
                                    capture_output=True, timeout=120)
            errors = result.stderr.decode("utf-8", "replace").splitlines()
            check(result.returncode == 0,
                  f"{case}: exit {result.returncode} {errors}")
            if when and not errors:
                print(f"unreadable: each of {when - 1} reads failed in turn, "
                      "and every read: every item queued or held back")
                return
            check(errors == [f"morvane: {history(root)}: Input/output error"],
                  f"{case}: standard error {errors}")
            check(result.stdout.count(said) == 1,
                  f"{case}: the history is said unreadable "
                  f"{result.stdout.count(said)} times")
            marked = sum(1 for _, m in item_lines(result.stdout) if m)
            queued = items(queue)
            check(sum(queued.values()) + marked == len(lines),
                  f"{case}: {counter_text(queued)} queued and {marked} held "
                  f"back of {len(lines)}")
            if when is None:  # no parent known: no References either
                check(marked == 0 and
                      {without_references(k): v for k, v in queued.items()}
                      == {without_references(k): v
                          for k, v in expected.items()},
                      f"{case}: not every item queued")
    check(False, "the history is read more than 60 times")


SCENARIOS = {
    "again": scenario_again,
    "later": scenario_later,
    "fresh": scenario_fresh,
    "crash": scenario_crash,
    "kills": scenario_kills,
    "rerun": scenario_rerun,
    "concurrent": scenario_concurrent,
    "damaged": scenario_damaged,
    "unreadable": scenario_unreadable,
}

SCENARIOS[SCENARIO]()
if failures:
    print(f"{len(failures)} faults")
    sys.exit(1)
