#!/usr/bin/env python3
"""The queue runner against the machine's real mail and news systems.

Each scenario starts a private instance of the server in a scratch folder,
bound to the loopback address only, converts the bundled call with
morvane, runs morvane-deliver, judges what arrived with outside readers,
and stops the server again:

  postfix  Debian's Postfix: the converter's mail arrives in the user's
           mailbox (a virtual mailbox of the private instance, no user is
           added to the machine); Python's mailbox module reads it, its
           headers decode to the Japanese of the capture log
  inn      Debian's INN, fed over NNTP as a peer on its port: every
           article is in its newsgroup, and an NNTP client on 127.0.0.1
           reads each back whole
  inn-without-user
           the same with USER unset for every program, as cron runs them
  inn-refused
           Debian's INN, streamed to and offered with IHAVE: an article
           with an empty Path is refused and set aside with INN's answer
           (its reason, with IHAVE), the others are taken; one it has in
           its history already is answered 435 (438) and removed
  inn-threads
           a room over two calls, each handed to INN before the next: the
           comment in the second is a follow-up of its parent in the first
  postfix-batch, inn-batch
           the same queue handed on one by one and batched (one sendmail
           -bs conversation, one rnews batch, define deliver.news rnews):
           the same mails and articles arrive, but for what the servers
           add on the way in

A scenario that cannot start its server says why and is skipped, except
when CI is set: then it fails.

  deliver_servers.py BIN_DIR SOURCE_DIR SCENARIO
"""

import email
import email.header
import email.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

import support
from deliver_fixture import ONE_BY_ONE, RNEWS
from support import SKIP, check

BIN, SOURCE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
DELIVER = os.path.join(BIN, "morvane-deliver")
MORVANE = os.path.join(BIN, "morvane")
USER = "morvtest"  # the mail user of the Postfix scenario

sys.path.insert(0, os.path.join(SOURCE, "tools"))
from private_servers import (CannotStart, Nntp, need_root_and,  # noqa: E402
                             postfix_log, start_inn, start_postfix, stop_inn,
                             stop_postfix, wait_for_mail)


def make_tree(root, user, sendmail, rnews, extra=b""):
    support.make_tree(root, ("spool/mail", "bin", "out"),
                      b"file deliver.sendmail " + sendmail.encode() + b"\r\n"
                      b"file deliver.rnews " + rnews.encode() + b"\r\n" +
                      extra)
    keep = os.path.join(root, "bin", "keep")
    with open(keep, "w") as out:
        # No SMTP: a batched run hands each mail to a call of its own.
        out.write('#!/bin/sh\n[ "$1" = -bs ] && exit 1\ncat > "$0.$$"\n')
    os.chmod(keep, 0o755)
    shutil.copy(os.path.join(SOURCE, "examples", "call.log"), root)
    env = support.environment(root, USER=user,
                              PATH="/usr/sbin:/usr/bin:/sbin:/bin")
    if user is None:  # as cron and service units run a program
        del env["USER"]
    result = support.run(MORVANE, root, ["-f", "call.log"], env, timeout=None)
    check(result.returncode == 0, f"morvane: {result.stdout!r}")
    return env


def queued(root):
    """The queue's pairs: number -> (envelope lines, N.txt bytes)."""
    queue = os.path.join(root, "spool", "mqueue")
    pairs = {}
    for name in os.listdir(queue):
        if name.endswith(".wrk"):
            number = int(name[:-4])
            with open(os.path.join(queue, name), "rb") as f:
                wrk = f.read().split(b"\r\n")
            with open(os.path.join(queue, f"{number}.txt"), "rb") as f:
                pairs[number] = (wrk, f.read())
    return pairs


def run_deliver(root, env):
    result = subprocess.run([DELIVER], cwd=root, env=env, capture_output=True,
                            timeout=300)
    print(result.stdout.decode(errors="replace"))
    check(result.returncode == 0, f"morvane-deliver exit {result.returncode}: "
          f"{result.stderr!r}")
    return result


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value)))


# ---- Postfix ---------------------------------------------------------------

def scenario_postfix():
    base = tempfile.mkdtemp(prefix="morvane-postfix-")
    os.chmod(base, 0o755)
    postfix = None
    try:
        postfix = start_postfix(os.path.join(base, "postfix"), [USER])
        root = os.path.join(base, "tree")
        env = make_tree(root, USER, "sendmail", root + "/bin/keep", RNEWS)
        env["MAIL_CONFIG"] = postfix.config
        pairs = queued(root)
        mails = {n: p for n, p in pairs.items()
                 if p[0][2] == f"{USER}@mypc.example.jp".encode()}
        check(len(mails) == 3, f"mails queued for {USER}: {len(mails)}")
        run_deliver(root, env)
        messages = wait_for_mail(postfix, USER, len(mails))
        check(len(messages) == len(mails),
              f"{len(messages)} of {len(mails)} mails arrived")
        if len(messages) != len(mails):
            print(postfix_log(postfix))
        with open(os.path.join(root, "call.log"), "rb") as f:
            capture = f.read().decode("cp932")
        queued_by_id = {}
        for wrk, text in mails.values():
            message = email.message_from_bytes(text.replace(b"\r\n", b"\n"))
            queued_by_id[message["Message-Id"]] = message
        japanese = 0
        for message in messages:
            original = queued_by_id.get(message["Message-Id"])
            check(original is not None,
                  f"an unknown mail arrived: {message['Message-Id']}")
            if original is None:
                continue
            subject = decoded(message["Subject"])
            check(subject == decoded(original["Subject"]),
                  f"subject changed: {subject!r}")
            # Headers decode to the capture log's Japanese.
            words = [w for w in re.split(r"[\s　]+", subject)
                     if len(w) > 1 and not w.isascii()]
            japanese += len(words)
            check(all(w in capture for w in words),
                  f"subject {subject!r} is not the capture log's text")
            check("@" in message.get_from(), f"separator {message.get_from()!r}")
            body = message.get_payload(decode=True).decode("iso-2022-jp")
            want = original.get_payload(decode=True).decode("iso-2022-jp")
            check(body.rstrip("\n") == want.rstrip("\n"),
                  f"body of {message['Message-Id']} changed")
        check(japanese > 0, "no Japanese subject met")
        check(os.listdir(os.path.join(root, "spool", "mqueue")) ==
              ["sequence.seq"], "the queue is empty but for the sequence file")
    finally:
        if postfix:
            stop_postfix(postfix)
        shutil.rmtree(base, ignore_errors=True)


# ---- INN -------------------------------------------------------------------

def scenario_inn(user="taro"):
    base = tempfile.mkdtemp(prefix="morvane-inn-")
    os.chmod(base, 0o755)
    inn = None
    try:
        root = os.path.join(base, "tree")
        env = make_tree(root, user, root + "/bin/keep", "rnews")
        pairs = queued(root)
        articles = {}
        for number, (wrk, text) in pairs.items():
            if not wrk[2].startswith(b"rnews@"):
                continue
            article = text.split(b"\r\n\r\n", 1)[1]
            lines = [line[1:] for line in article.split(b"\r\n")[:-1]]
            articles[number] = lines
        check(len(articles) == 6, f"articles queued: {len(articles)}")
        groups = set()
        for lines in articles.values():
            for line in lines:
                if line.startswith(b"Newsgroups: "):
                    groups.add(line[12:].decode())
        inn = start_inn(os.path.join(base, "news"), groups)
        serve_news(root, inn.port)
        out = run_deliver(root, env).stdout.decode()
        check(out.count(f"article handed to 127.0.0.1:{inn.port}\n") ==
              len(articles), out)
        client = Nntp(inn.port)
        for number, lines in articles.items():
            header = lines[:lines.index(b"")]
            body = lines[lines.index(b"") + 1:]
            message_id = next(l for l in header if l.lower().startswith(
                b"message-id: ")).split(b" ", 1)[1]
            group = next(l for l in header if l.startswith(b"Newsgroups: "))[12:]
            status = client.command(b"GROUP " + group)
            check(status.startswith(b"211 "), f"group {group!r}: {status!r}")
            got, status = client.article(message_id)
            check(got is not None, f"{message_id!r}: {status!r}")
            if got is None:
                continue
            got_header = got[:got.index(b"")]
            got_body = got[got.index(b"") + 1:]
            check(got_body == body, f"{message_id!r}: body changed")
            for line in header:
                if line.startswith(b"Path: "):
                    check(line != b"Path: ", f"{message_id!r}: empty Path")
                    continue
                check(line in got_header, f"{message_id!r}: {line!r} lost")
            subject = next(l for l in got_header if l.startswith(b"Subject: "))
            check(decoded(subject[9:].decode()) != "", "subject decodes")
        client.close()
        spool = os.path.join(base, "news", "spool", "articles")
        stored = sum(len(files) for _, _, files in os.walk(spool))
        check(stored == len(articles), f"{stored} articles in the spool")
    finally:
        if inn:
            stop_inn(inn)
        if os.environ.get("KEEP"):
            print("kept", base)
        else:
            shutil.rmtree(base, ignore_errors=True)


def serve_news(root, port):
    """The tree's articles go to the news server on the port."""
    with open(os.path.join(root, "etc", "NETWORK.DEF"), "ab") as out:
        out.write(b"define deliver.newsServer 127.0.0.1:%d\r\n" % port)


def scenario_inn_refused():
    """An article with an empty Path among others, streamed and with IHAVE:
    INN refuses it, and it is set aside with INN's answer; the others are
    in INN. The same article queued again is one INN has: removed."""
    def article(number, path):
        return [b"Subject: from morvane", b"To: rnews@mypc.example.jp", b"",
                b"NPath: " + path, b"NFrom: taro@mypc.example.jp",
                b"NNewsgroups: local.test", b"NSubject: article %d" % number,
                b"NMessage-ID: <art%d.test@mypc.example.jp>" % number,
                b"NDate: Sun, 20 Dec 26 09:30:00 JST", b"NLines: 1", b"N",
                b"Nbody %d" % number]

    for streaming in (True, False):
        base = tempfile.mkdtemp(prefix="morvane-inn-")
        os.chmod(base, 0o755)
        inn = None
        try:
            inn = start_inn(os.path.join(base, "news"), ["local.test"],
                            streaming=streaming)
            root = os.path.join(base, "tree")
            queue = support.make_tree(root, ("spool/mail",))
            serve_news(root, inn.port)
            for number, path in ((2, b"taro"), (3, b""), (4, b"taro")):
                support.queue_pair(queue, number, article(number, path),
                                   b"morvane@mypc.example.jp",
                                   b"rnews@mypc.example.jp")
            env = support.environment(root)
            result = subprocess.run([DELIVER], cwd=root, env=env,
                                    capture_output=True, timeout=120)
            out = result.stdout.decode()
            where = f"127.0.0.1:{inn.port}"
            reason = ("439 <art3.test@mypc.example.jp>" if streaming else
                      '437 Missing "Path" header field')
            case = "streamed" if streaming else "IHAVE"
            for line in (f"2: article handed to {where}",
                         f"3: article set aside in \\spool\\mqueue\\broken\\: "
                         f"{where} refused it: {reason}",
                         f"4: article handed to {where}",
                         "2 handed on, 0 kept, 1 set aside"):
                check(f"morvane-deliver: {line}\n" in out,
                      f"{case}: no line {line!r} in {out}")
            check(result.returncode == 1, f"{case}: exit {result.returncode}")
            broken = os.path.join(queue, "broken")
            check(sorted(os.listdir(queue)) == ["broken"] and
                  sorted(os.listdir(broken)) == ["3.txt", "3.why", "3.wrk"],
                  f"{case}: {os.listdir(queue)}")
            with open(os.path.join(broken, "3.why"), "rb") as f:
                check(reason.encode() in f.read(), f"{case}: the reason kept")
            client = Nntp(inn.port)
            for number in (2, 4):
                got, status = client.article(
                    b"<art%d.test@mypc.example.jp>" % number)
                check(got is not None and got[-1] == b"body %d" % number,
                      f"{case}: {number} in INN: {status!r}")
            got, status = client.article(b"<art3.test@mypc.example.jp>")
            check(got is None, f"{case}: the refused article is in INN")
            client.close()
            # Article 2 once more, under a new number: INN has it.
            support.queue_pair(queue, 5, article(2, b"taro"),
                               b"morvane@mypc.example.jp",
                               b"rnews@mypc.example.jp")
            again = subprocess.run([DELIVER], cwd=root, env=env,
                                   capture_output=True, timeout=120)
            had = ("438 <art2.test@mypc.example.jp>" if streaming else "435")
            check(again.returncode == 0 and
                  f"5: article handed to {where}, which has it already: "
                  f"{had}" in again.stdout.decode() and
                  sorted(os.listdir(queue)) == ["broken"],
                  f"{case}: again {again.stdout.decode()}")
        finally:
            if inn:
                stop_inn(inn)
            shutil.rmtree(base, ignore_errors=True)


# ---- Batched and one by one ------------------------------------------------

def twin_trees(base, user, commands):
    """Two trees with the same queue, byte for byte: the first hands it on
    one by one, the second batched. commands gives a tree's sendmail and
    rnews settings."""
    single, batched = os.path.join(base, "single"), os.path.join(base, "batched")
    env = make_tree(single, user, *commands(single))
    with open(os.path.join(single, "etc", "NETWORK.DEF"), "ab") as out:
        out.write(ONE_BY_ONE)
    twin = make_tree(batched, user, *commands(batched))
    shutil.rmtree(os.path.join(batched, "spool", "mqueue"))
    shutil.copytree(os.path.join(single, "spool", "mqueue"),
                    os.path.join(batched, "spool", "mqueue"))
    return (single, env), (batched, twin)


def without(headers, names):
    return [(k, v) for k, v in headers if k.lower() not in names]


def scenario_postfix_batch():
    """The same queue one by one and over one sendmail -bs conversation:
    the same mails arrive, header for header and byte for byte but for the
    Received lines."""
    base = tempfile.mkdtemp(prefix="morvane-postfix-")
    os.chmod(base, 0o755)
    postfix = None
    try:
        postfix = start_postfix(os.path.join(base, "postfix"), [USER])
        trees = twin_trees(base, USER,
                           lambda root: ("sendmail", root + "/bin/keep",
                                         RNEWS))
        mails = [p for p in queued(trees[0][0]).values()
                 if p[0][2] == f"{USER}@mypc.example.jp".encode()]
        box_path = postfix.mailbox_path(USER)
        arrived = []
        for root, env in trees:
            env["MAIL_CONFIG"] = postfix.config
            result = run_deliver(root, env)
            check(result.returncode == 0 and
                  os.listdir(os.path.join(root, "spool", "mqueue")) ==
                  ["sequence.seq"], f"{root}: the queue is not empty")
            check(b"a call of its own" not in result.stdout,
                  "no conversation with sendmail -bs")
            messages = wait_for_mail(postfix, USER, len(mails))
            check(len(messages) == len(mails),
                  f"{root}: {len(messages)} of {len(mails)} mails arrived")
            arrived.append({m["Message-Id"]: m for m in messages})
            if os.path.exists(box_path):
                os.rename(box_path, box_path + "." + os.path.basename(root))
        single, batched = arrived
        check(single.keys() == batched.keys() and single,
              f"other mails: {sorted(single)} and {sorted(batched)}")
        for message_id, one in single.items():
            other = batched.get(message_id)
            if other is None:
                continue
            check(without(one.items(), {"received"}) ==
                  without(other.items(), {"received"}),
                  f"{message_id}: headers {one.items()} {other.items()}")
            check(one.get_payload() == other.get_payload(),
                  f"{message_id}: the bodies differ")
    finally:
        if postfix:
            stop_postfix(postfix)
        shutil.rmtree(base, ignore_errors=True)


def scenario_inn_batch():
    """The same queue one by one and as one rnews batch, each into a fresh
    INN: the same articles are in the same groups, header for header and
    byte for byte but for what the server adds on the way in."""
    base = tempfile.mkdtemp(prefix="morvane-inn-")
    os.chmod(base, 0o755)
    try:
        trees = twin_trees(base, "taro",
                           lambda root: (root + "/bin/keep", "rnews", RNEWS))
        articles = {}
        for wrk, text in queued(trees[0][0]).values():
            if wrk[2].startswith(b"rnews@"):
                lines = text.split(b"\r\n\r\n", 1)[1].split(b"\r\n")[:-1]
                header = [line[1:] for line in lines[:lines.index(b"N")]]
                message_id = next(l for l in header if l.lower().startswith(
                    b"message-id: ")).split(b" ", 1)[1]
                group = next(l for l in header
                             if l.startswith(b"Newsgroups: "))[12:]
                articles[message_id] = group
        check(len(articles) == 6, f"articles queued: {len(articles)}")
        stored = []
        for root, env in trees:
            news = os.path.join(base, "news-" + os.path.basename(root))
            inn = start_inn(news, {g.decode() for g in articles.values()})
            try:
                env["INNCONF"] = inn.conf
                out = run_deliver(root, env).stdout.decode()
                check(out.count("article handed to rnews") == len(articles),
                      f"{root}: {out}")
                client = Nntp(inn.port)
                got = {}
                for message_id, group in articles.items():
                    client.command(b"GROUP " + group)
                    status = client.command(b"ARTICLE " + message_id)
                    check(status.startswith(b"220 "),
                          f"{root}: {message_id!r}: {status!r}")
                    if status.startswith(b"220 "):
                        got[message_id] = [l[:-2] for l in client.lines()]
                client.close()
                stored.append(got)
            finally:
                stop_inn(inn)
        single, batched = stored
        check(single.keys() == batched.keys() == articles.keys(),
              "the articles stored differ")
        added = (b"path: ", b"xref: ", b"injection-info: ",
                 b"injection-date: ")
        for message_id, lines in single.items():
            other = batched.get(message_id, [])
            check([l for l in lines if not l.lower().startswith(added)] ==
                  [l for l in other if not l.lower().startswith(added)],
                  f"{message_id!r}: {lines[:8]} {other[:8]}")
    finally:
        shutil.rmtree(base, ignore_errors=True)


def scenario_inn_without_user():
    """USER unset for morvane and the runner: every article names the
    login name in its Path, and INN takes it."""
    scenario_inn(user=None)


# ---- Threads ---------------------------------------------------------------

def scenario_inn_threads():
    """A room converted over two calls: the first shows message 831, the
    second 831 again and 832, a comment on it. Each call's queue is handed
    to INN before the next: 832 comes as a follow-up of 831, in the article
    read back over NNTP (Python's header parser) and in INN's overview."""
    base = tempfile.mkdtemp(prefix="morvane-threads-")
    os.chmod(base, 0o755)
    inn = None
    try:
        root = os.path.join(base, "tree")
        env = make_tree(root, "taro", root + "/bin/keep", "rnews")
        # What make_tree converted goes: the tree starts afresh.
        queue = os.path.join(root, "spool", "mqueue")
        for name in os.listdir(queue):
            os.remove(os.path.join(queue, name))
        os.remove(os.path.join(root, "spool", "morvane.his"))
        with open(os.path.join(root, "call.log"), "rb") as f:
            log = f.read()
        start = log.index(b"832/831   ")
        end = log.index("－この発言に対するコメントは".encode("cp932"), start)
        with open(os.path.join(root, "first.log"), "wb") as out:
            out.write(log[:start] + log[end:])
        inn = start_inn(os.path.join(base, "news"),
                        ["local.fyamap.mes2", "local.fyamap.mes7",
                         "local.fyamap.lib5"])
        serve_news(root, inn.port)
        for log_name in ("first.log", "call.log"):
            result = support.run(MORVANE, root, ["-f", log_name], env,
                                 timeout=None)
            check(result.returncode == 0, f"morvane: {result.stdout!r}")
            run_deliver(root, env)
        client = Nntp(inn.port)
        status = client.command(b"GROUP local.fyamap.mes2")
        check(status.startswith(b"211 2 "), f"GROUP: {status!r}")
        articles = {}
        for number in (1, 2):
            lines, status = client.article(str(number).encode())
            check(lines is not None, f"article {number}: {status!r}")
            if lines is not None:
                header = email.parser.BytesHeaderParser().parsebytes(
                    b"".join(line + b"\n" for line in lines))
                articles[header["Mes-Message-id"]] = header
        status = client.command(b"OVER 1-2")
        check(status.startswith(b"224"), f"OVER: {status!r}")
        overview = {fields[4]: fields for fields in
                    (line.decode().split("\t") for line in client.lines())}
        client.close()
        parent, comment = articles.get("831/825"), articles.get("832/831")
        check(parent is not None and comment is not None,
              f"the two messages: {sorted(articles)}")
        if parent is None or comment is None:
            return
        check(parent["References"] is None, "831 has References")
        check(comment["References"] == parent["Message-Id"],
              f"832's References: {comment['References']!r}, "
              f"831 is {parent['Message-Id']!r}")
        over = overview.get(comment["Message-Id"], [""] * 6)
        check(over[5] == parent["Message-Id"],
              f"832's overview References: {over[5]!r}")
    finally:
        if inn:
            stop_inn(inn)
        shutil.rmtree(base, ignore_errors=True)


SCENARIOS = {"postfix": scenario_postfix, "inn": scenario_inn,
             "inn-refused": scenario_inn_refused,
             "inn-without-user": scenario_inn_without_user,
             "postfix-batch": scenario_postfix_batch,
             "inn-batch": scenario_inn_batch,
             "inn-threads": scenario_inn_threads}

if __name__ == "__main__":
    try:
        SCENARIOS[SCENARIO]()
    except CannotStart as why:
        print(f"cannot run the {SCENARIO} scenario: {why}")
        support.end_scenario(SKIP)
    support.end_scenario()
