#!/usr/bin/env python3
"""History benchmark: morvane converts the 10k-item log of
make_capture_log.py (--items 10000 --seed 1) into an empty queue, once with
an empty history and once with a history of 1,000,000 items (random digests
recorded through the history itself by history_bench), and prints the median
wall time of RUNS runs of each, taken in turn, the ratio of the medians and
the largest peak resident set of the runs (VmHWM, read while each runs).
Every run gets a fresh tree, made (and the big history copied into it)
before its clock starts and written to the disk; every item of the log is
new to both histories, so both runs queue the same 10,000 pairs. The trees
lie on tmpfs (SHM_DIR) and then on the disk (BENCH_DIR), where the sync of
the queue at the end of a run waits for whatever else the machine has
written meanwhile.

Three more rows for the record: the same log against the 1,000,000-item
history after the log was recorded there too (every item held back), a
run that takes the history past half full, so that it doubles from 2^21 to
2^22 slots on the way, and a run against a history of 1,000,000 message
articles remembered in their threads (the log's comments look up their
parents among them), with its ratio to the empty history.

  bench/run_history_bench.py [items in the big history]   (default 1000000)

BUILD_DIR (default /tmp/build-bench) is the Release build, BENCH_DIR
(default /tmp/morvane-bench) holds the log, the big histories and the disk
trees, SHM_DIR (default /dev/shm/morvane-bench) the tmpfs trees, RUNS
(default 5) the runs of each kind.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR", "/tmp/build-bench")
BENCH = os.environ.get("BENCH_DIR", "/tmp/morvane-bench")
SHM = os.environ.get("SHM_DIR", "/dev/shm/morvane-bench")
RUNS = int(os.environ.get("RUNS", "5"))
BIG = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
LOG_ITEMS = 10000


def build():
    subprocess.run(["cmake", "-S", TOP, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DMORVANE_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "morvane",
                    "history_bench", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)


def fresh_tree(root, history=None):
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("ETC", "tmp", "spool/mqueue"):
        os.makedirs(os.path.join(root, folder))
    with open(os.path.join(root, "ETC", "NETWORK.DEF"), "wb") as out:
        out.write(b"directory SpoolDir \\spool\r\n"
                  b"define Hostname mypc\r\ndefine Domainname mydom\r\n")
    shutil.copy(os.path.join(BENCH, f"call-{LOG_ITEMS}-1.log"),
                os.path.join(root, "call.log"))
    if history:
        shutil.copy(history, os.path.join(root, "spool", "morvane.his"))
    # What making the tree wrote reaches the disk before the clock starts:
    # a history of earlier runs is on the disk, not waiting to be written.
    os.sync()


def environment(root):
    env = dict(os.environ)
    env.pop("ETC", None)
    env.update(MORVANE_ROOT=root, ETC="\\ETC", TMP="\\tmp", USER="taro")
    return env


def high_water(pid):
    """The process's peak resident set so far, in MB (0 when it is gone)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def timed(root, args):
    """Wall seconds and peak resident MB of one run in the tree. The peak is
    read from the running program every 20 ms: the rusage of a child counts
    the forking interpreter's pages too."""
    output = os.path.join(root, "out.txt")
    with open(output, "wb") as out:
        began = time.monotonic()
        proc = subprocess.Popen(args, cwd=root, env=environment(root),
                                stdout=out)
        peak = 0.0
        while proc.poll() is None:
            peak = max(peak, high_water(proc.pid))
            time.sleep(0.02)
        seconds = time.monotonic() - began
    if proc.returncode != 0:
        sys.exit(f"{args[0]} ended with status {proc.returncode}")
    said = open(output, "rb").read()
    if "が壊れています".encode("cp932") in said or \
            "が書けません".encode("cp932") in said:
        sys.exit(f"{args[0]}: {said.decode('cp932')[-300:]}")
    return seconds, peak


def pairs(root):
    queue = os.path.join(root, "spool", "mqueue")
    return sum(1 for name in os.listdir(queue) if name.endswith(".wrk"))


def big_history(items, name, kind="items"):
    """A history of items random digests (of items or of articles), made
    once and kept."""
    path = os.path.join(BENCH, name)
    if not os.path.exists(path):
        root = os.path.join(BENCH, "fill")
        fresh_tree(root)
        seconds, _ = timed(root, [os.path.join(BUILD, "bench", "history_bench"),
                                  str(items), "1", kind])
        print(f"filled a history of {items} {kind} in {seconds:.1f} s")
        shutil.move(os.path.join(root, "spool", "morvane.his"), path)
        shutil.rmtree(root)
    return path


def measure(base, big, near, articles):
    """The five rows over trees under base."""
    morvane = [os.path.join(BUILD, "bin", "morvane"), "-f", "call.log"]
    root = os.path.join(base, "tree")
    results = {"empty": [], "big": [], "articles": []}
    histories = {"empty": None, "big": big, "articles": articles}
    for _ in range(RUNS):
        for kind in ("empty", "big", "articles"):
            fresh_tree(root, histories[kind])
            results[kind].append(timed(root, morvane))
            if pairs(root) != LOG_ITEMS:
                sys.exit(f"{kind}: {pairs(root)} pairs of {LOG_ITEMS}")
    # The big history with this log in it: every item is held back.
    held = os.path.join(BENCH, f"history-{BIG}-held.his")
    if not os.path.exists(held):
        fresh_tree(root, big)
        timed(root, morvane)
        shutil.copy(os.path.join(root, "spool", "morvane.his"), held)
    results["held"] = []
    for _ in range(RUNS):
        fresh_tree(root, held)
        results["held"].append(timed(root, morvane))
        if pairs(root) != 0:
            sys.exit(f"held: {pairs(root)} pairs queued")
    # A history just short of half of 2^21 slots: this log doubles it.
    results["doubling"] = []
    for _ in range(RUNS):
        fresh_tree(root, near)
        results["doubling"].append(timed(root, morvane))
        size = os.path.getsize(os.path.join(root, "spool", "morvane.his"))
        if size != 32 * (1 + (1 << 22)):
            sys.exit(f"doubling: the history is {size} bytes")
    shutil.rmtree(root)
    return results


def report(where, results):
    empty = statistics.median(s for s, _ in results["empty"])
    print(f"{where}:")
    print(f"  {'history':<34} {'median s':>9} {'peak MB':>8}  runs s")
    rows = [("empty", "empty, 10k new items"),
            ("big", f"{BIG} items, 10k new items"),
            ("held", f"{BIG} + the 10k, all held back"),
            ("doubling", f"{(1 << 20) - LOG_ITEMS // 2} items, doubles"),
            ("articles", f"{BIG} articles, 10k new items")]
    for kind, label in rows:
        times = [s for s, _ in results[kind]]
        peak = max(r for _, r in results[kind])
        print(f"  {label:<34} {statistics.median(times):9.3f} {peak:8.1f}  "
              f"{' '.join(f'{t:.2f}' for t in times)}")
    ratios = [b / e for (b, _), (e, _) in zip(results["big"], results["empty"])]
    print(f"  ratio of the medians, {BIG} items to empty: "
          f"{statistics.median(s for s, _ in results['big']) / empty:.3f} "
          f"(run by run: {' '.join(f'{r:.2f}' for r in ratios)})")
    ratios = [a / e for (a, _), (e, _) in zip(results["articles"],
                                              results["empty"])]
    print(f"  ratio of the medians, {BIG} articles to empty: "
          f"{statistics.median(s for s, _ in results['articles']) / empty:.3f}"
          f" (run by run: {' '.join(f'{r:.2f}' for r in ratios)})")


def main():
    build()
    os.makedirs(BENCH, exist_ok=True)
    os.makedirs(SHM, exist_ok=True)
    log = os.path.join(BENCH, f"call-{LOG_ITEMS}-1.log")
    if not os.path.exists(log):
        subprocess.run([sys.executable, os.path.join(TOP, "bench",
                                                     "make_capture_log.py"),
                        "--items", str(LOG_ITEMS), "--seed", "1", "-o", log],
                       check=True, stderr=subprocess.DEVNULL)
    big = big_history(BIG, f"history-{BIG}.his")
    articles = big_history(BIG, f"history-{BIG}-articles.his", "articles")
    near = big_history((1 << 20) - LOG_ITEMS // 2,
                       f"history-{(1 << 20) - LOG_ITEMS // 2}.his")
    for where, base in (("tmpfs", SHM), ("disk", BENCH)):
        report(where, measure(base, big, near, articles))


main()
