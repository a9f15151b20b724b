#!/usr/bin/env python3
"""The queue runner's hand-over, batched and one by one, against private
Postfix and INN instances started as the tests start them
(tools/private_servers.py; as root, on 127.0.0.1).

  deliver_bench.py BUILD_DIR [--items N] [--runs R] [--work DIR]
                   [--trees DIR] [--batched-only] [--articles-only]
                   [--once ROW]

Converts a synthetic log of N items (bench/make_capture_log.py, seed 1)
once and splits its queue into the whole queue, its mails and its
articles. Each round then times, every one on a fresh copy of its queue
made before its clock starts (and for articles a fresh INN, for mail an
idle Postfix):

  whole, one by one    morvane-deliver with define deliver.batch off
  whole, batched       morvane-deliver as it is by default (the articles
                       to INN over NNTP, streamed)
  articles, ...        the articles alone, one by one and batched
  articles, IHAVE      the articles to an INN that does not stream
  articles, rnews      the articles as rnews batches (define deliver.news
                       rnews)
  rnews alone          INN's rnews given the same batches (1,000 articles
                       or 8 MB each) from files, one after the other
  rnews, one file      INN's rnews given all the articles as one batch
                       file
  mail, ...            the mails alone, one by one and batched
  minimal client       bench/smtp_client_bench.cc giving the same messages
                       over one sendmail -bs, pipelined

and prints the median wall time of each over the rounds, and the medians
of the round-by-round ratios the goals are about: articles batched to
rnews alone (at most 2), articles over NNTP to rnews given one file (at
most 1; streamed, below 1), mail batched to the minimal client (at most
1.5). --trees puts the runner's queue on another file system (tmpfs, say);
--batched-only leaves the runs one by one out, --articles-only the runs
with mail. --once ROW makes one run of the row (its fresh queue and INN)
and prints its time: for a timer of whole processes.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
USER = "morvtest"  # the mail user, as in the tests
BATCH_ARTICLES, BATCH_BYTES = 1000, 8 << 20


def network_def(root, batch, news=b""):
    with open(os.path.join(root, "etc", "NETWORK.DEF"), "wb") as out:
        out.write(b"directory SpoolDir \\spool\r\n"
                  b"define Hostname mypc\r\ndefine Domainname example.jp\r\n"
                  b"file deliver.sendmail /usr/sbin/sendmail\r\n"
                  b"file deliver.rnews /usr/bin/rnews\r\n" + news +
                  (b"" if batch else b"define deliver.batch off\r\n"))


def fresh_tree(root, queue, batch, news=b""):
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("etc", "tmp", "spool/mail"):
        os.makedirs(os.path.join(root, folder))
    network_def(root, batch, news)
    shutil.copytree(queue, os.path.join(root, "spool", "mqueue"))


def environment(root, extra):
    env = dict(os.environ, MORVANE_ROOT=root, ETC="\\etc", TMP="\\tmp",
               USER=USER, HOME="/nonexistent",
               PATH="/usr/sbin:/usr/bin:/sbin:/bin")
    env.update(extra)
    return env


def convert(work, morvane, items):
    log = os.path.join(work, f"call-{items}.log")
    if not os.path.exists(log):
        subprocess.run([sys.executable, os.path.join(TOP, "bench",
                                                     "make_capture_log.py"),
                        "--items", str(items), "--seed", "1", "-o", log],
                       check=True, stderr=subprocess.DEVNULL)
    root = os.path.join(work, "template")
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("etc", "tmp", "spool/mqueue"):
        os.makedirs(os.path.join(root, folder))
    network_def(root, True)
    shutil.copy(log, os.path.join(root, "call.log"))
    subprocess.run([morvane, "-f", "call.log"], cwd=root,
                   env=environment(root, {}), check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(root, "spool", "mqueue")


def split(queue, work):
    """The whole queue, its mails and its articles, each a queue folder."""
    kinds = {k: os.path.join(work, "queue-" + k)
             for k in ("whole", "mail", "news")}
    for path in kinds.values():
        shutil.rmtree(path, ignore_errors=True)
    shutil.copytree(queue, kinds["whole"])
    for kind in ("mail", "news"):
        os.makedirs(kinds[kind])
        shutil.copy(os.path.join(queue, "sequence.seq"), kinds[kind])
    mails, articles, groups = [], [], set()
    for name in sorted(os.listdir(queue), key=lambda n: (len(n), n)):
        if not name.endswith(".wrk"):
            continue
        number = name[:-4]
        wrk = open(os.path.join(queue, name), "rb").read().split(b"\r\n")
        txt = open(os.path.join(queue, number + ".txt"), "rb").read()
        kind = "news" if wrk[2].startswith(b"rnews@") else "mail"
        for file in (name, number + ".txt"):
            shutil.copy(os.path.join(queue, file), kinds[kind])
        lines = txt.split(b"\r\n")[:-1]
        if kind == "mail":
            mails.append((wrk[1], wrk[2], lines))
        else:
            article = lines[lines.index(b"") + 1:]
            articles.append(b"".join(line[1:] + b"\n" for line in article))
            groups.update(l[13:].decode() for l in article
                          if l.startswith(b"NNewsgroups: "))
    return kinds, mails, articles, groups


def write_pack(mails, path):
    with open(path, "wb") as out:
        for sender, recipient, lines in mails:
            data = b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n"
                            for l in lines)
            out.write(b"%s %s %d\n" % (sender, recipient, len(data)) + data)


def write_batches(articles, work):
    paths, batch, size = [], [], 0
    for article in articles + [None]:
        record = b"#! rnews %d\n" % len(article) if article is not None else b""
        if batch and (article is None or len(batch) == BATCH_ARTICLES or
                      size + len(record) + len(article) > BATCH_BYTES):
            paths.append(os.path.join(work, f"batch-{len(paths)}.rnews"))
            with open(paths[-1], "wb") as out:
                out.write(b"".join(batch))
            batch, size = [], 0
        if article is not None:
            batch.append(record + article)
            size += len(record) + len(article)
    return paths


def postfix_idle(config):
    deadline = time.monotonic() + 600
    while time.monotonic() < deadline:
        out = subprocess.run(["postqueue", "-c", config, "-p"],
                             capture_output=True, text=True).stdout
        if "is empty" in out:
            return
        time.sleep(0.5)


def timed(command, **kwargs):
    start = time.monotonic()
    result = subprocess.run(command, **kwargs)
    took = time.monotonic() - start
    if result.returncode != 0:
        print(f"{command[0]} exited with {result.returncode}: "
              f"{result.stdout[-500:] if result.stdout else ''}",
              file=sys.stderr)
        sys.exit(1)
    return took


def main():
    global servers
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--items", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default="/tmp/morvane-deliver-bench")
    parser.add_argument("--trees", help="where the runner's trees are made "
                        "(default: in the work folder, on its disk)")
    parser.add_argument("--batched-only", action="store_true",
                        help="leave out the runs one by one")
    parser.add_argument("--articles-only", action="store_true",
                        help="leave out the runs with mail")
    parser.add_argument("--once", help="one run of the row named")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    # The servers are started by the package's own code, as the tests and
    # the example start them.
    sys.path.insert(0, os.path.join(TOP, "tools"))
    import private_servers
    servers = private_servers
    morvane = os.path.join(build, "bin", "morvane")
    deliver = os.path.join(build, "bin", "morvane-deliver")
    client = os.path.join(build, "bench", "smtp_client_bench")
    servers.need_root_and("/usr/sbin/postfix", "/usr/bin/rnews",
                          f"{servers.INN_BIN}/innd")
    work = options.work
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)
    queue = convert(work, morvane, options.items)
    kinds, mails, articles, groups = split(queue, work)
    pack = os.path.join(work, "mails.pack")
    write_pack(mails, pack)
    batch_files = write_batches(articles, work)
    print(f"{options.items} items: {len(mails)} mails, {len(articles)} "
          f"articles in {len(batch_files)} batches", flush=True)

    postfix_base = os.path.join(work, "postfix")
    shutil.rmtree(postfix_base, ignore_errors=True)
    os.makedirs(postfix_base)
    postfix = servers.start_postfix(postfix_base, [USER])
    config = postfix.config
    times = {}
    news_index = 0

    def with_inn(measure, streaming=True):
        nonlocal news_index
        news_index += 1
        news = os.path.join(work, f"news-{news_index}")
        shutil.rmtree(news, ignore_errors=True)
        inn = servers.start_inn(news, groups, streaming=streaming)
        os.sync()
        try:
            return measure(inn)
        finally:
            servers.stop_inn(inn)
            shutil.rmtree(news, ignore_errors=True)

    def runner(kind, batch, way=b"nntp", streaming=True):
        root = os.path.join(options.trees or work, "tree")
        fresh_tree(root, kinds[kind], batch,
                   b"define deliver.news " + way + b"\r\n")
        postfix_idle(config)
        os.sync()  # the copy is on the disk before the clock starts

        def go(inn):
            if inn is not None:
                with open(os.path.join(root, "etc", "NETWORK.DEF"),
                          "ab") as out:
                    out.write(b"define deliver.newsServer 127.0.0.1:%d\r\n"
                              % inn.port)
                os.sync()
            env = environment(root, {"MAIL_CONFIG": config,
                                     "INNCONF": inn.conf if inn else ""})
            took = timed([deliver], cwd=root, env=env, capture_output=True)
            left = os.listdir(os.path.join(root, "spool", "mqueue"))
            if left != ["sequence.seq"]:
                sys.exit(f"{kind}: {len(left)} files left in the queue")
            return took
        return with_inn(go, streaming) if kind != "mail" else go(None)

    def rnews_alone(inn, files=batch_files):
        env = dict(os.environ, INNCONF=inn.conf)
        os.sync()
        start = time.monotonic()
        for path in files:
            with open(path, "rb") as batch:
                subprocess.run(["/usr/bin/rnews"], stdin=batch, env=env,
                               check=True)
        return time.monotonic() - start

    one_file = os.path.join(work, "all.rnews")
    with open(one_file, "wb") as out:
        for path in batch_files:
            with open(path, "rb") as batch:
                shutil.copyfileobj(batch, out)

    def minimal_client():
        postfix_idle(config)
        os.sync()
        return timed([client, pack, "/usr/sbin/sendmail"],
                     env=dict(os.environ, MAIL_CONFIG=config),
                     capture_output=True)

    measures = [m for m in [
        ("whole, one by one", lambda: runner("whole", False)),
        ("whole, batched", lambda: runner("whole", True)),
        ("articles, one by one", lambda: runner("news", False)),
        ("articles, batched", lambda: runner("news", True)),
        ("articles, IHAVE", lambda: runner("news", True, streaming=False)),
        ("articles, rnews", lambda: runner("news", True, b"rnews")),
        ("rnews alone", lambda: with_inn(rnews_alone)),
        ("rnews, one file",
         lambda: with_inn(lambda inn: rnews_alone(inn, [one_file]))),
        ("mail, one by one", lambda: runner("mail", False)),
        ("mail, batched", lambda: runner("mail", True)),
        ("minimal client", minimal_client),
    ] if not (options.batched_only and "one by one" in m[0]) and
        not (options.articles_only and
             ("mail" in m[0] or "whole" in m[0] or "client" in m[0]))]
    if options.once:
        measures = [m for m in measures if m[0] == options.once]
        try:
            print(f"{options.once}: {measures[0][1]():.2f}")
        finally:
            servers.stop_postfix(postfix)
        return
    try:
        for round_number in range(options.runs):
            for name, measure in measures:
                times.setdefault(name, []).append(measure())
            print(f"round {round_number + 1}: " + ", ".join(
                f"{name} {values[-1]:.2f}" for name, values in times.items()),
                flush=True)
    finally:
        servers.stop_postfix(postfix)
        shutil.rmtree(postfix_base, ignore_errors=True)
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"\nmedians of {options.runs} runs (seconds):")
    for name, value in median.items():
        print(f"  {name:22} {value:8.2f}")
    def ratio(top, bottom):
        """The median of the round-by-round ratios: each round's two runs
        came one after the other, so the load of the machine weighs less."""
        return statistics.median(a / b for a, b in zip(times[top],
                                                       times[bottom]))

    print("medians of the round-by-round ratios:")
    if "whole, one by one" in median:
        print(f"  whole: one by one / batched      "
              f"{ratio('whole, one by one', 'whole, batched'):6.2f}")
    print(f"  articles: NNTP streamed / rnews one file "
          f"{ratio('articles, batched', 'rnews, one file'):6.2f}"
          "  (goal: at most 1)")
    print(f"  articles: IHAVE / rnews one file         "
          f"{ratio('articles, IHAVE', 'rnews, one file'):6.2f}"
          "  (goal: at most 1)")
    print(f"  articles: rnews batches / rnews alone    "
          f"{ratio('articles, rnews', 'rnews alone'):6.2f}"
          "  (goal: at most 2)")
    if "mail, batched" in median:
        print(f"  mail: batched / minimal client   "
              f"{ratio('mail, batched', 'minimal client'):6.2f}"
              "  (goal: at most 1.5)")


if __name__ == "__main__":
    main()
