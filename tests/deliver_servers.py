#!/usr/bin/env python3
"""The queue runner against the machine's real mail and news systems.

Each scenario starts a private instance of the server in a scratch folder,
bound to the loopback address only, converts the bundled call with
morvane, runs morvane-deliver, judges what arrived with outside readers,
and stops the server again:

  postfix  Debian's Postfix: the converter's mail arrives in the user's
           mailbox (local delivery); Python's mailbox module reads it, its
           headers decode to the Japanese of the capture log
  inn      Debian's INN: every article is in its newsgroup, and an NNTP
           client on 127.0.0.1 reads each back whole
  postfix-batch, inn-batch
           the same queue handed on one by one and batched (one sendmail
           -bs conversation, one rnews batch): the same mails and articles
           arrive, but for what the servers add on the way in

A scenario that cannot start its server says why and is skipped, except
when CI is set: then it fails.

  deliver_servers.py BIN_DIR SOURCE_DIR SCENARIO
"""

import email
import email.header
import email.policy
import mailbox
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77

BIN, SOURCE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
DELIVER = os.path.join(BIN, "morvane-deliver")
MORVANE = os.path.join(BIN, "morvane")
USER = "morvtest"  # the mail user of the Postfix scenario
NEWS_PORT = 1119

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


class CannotRun(Exception):
    pass


def make_tree(root, user, sendmail, rnews):
    for folder in ("etc", "tmp", "spool/mqueue", "spool/mail", "bin", "out"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    keep = os.path.join(root, "bin", "keep")
    with open(keep, "w") as out:
        # No SMTP: a batched run hands each mail to a call of its own.
        out.write('#!/bin/sh\n[ "$1" = -bs ] && exit 1\ncat > "$0.$$"\n')
    os.chmod(keep, 0o755)
    with open(os.path.join(root, "etc", "NETWORK.DEF"), "wb") as out:
        out.write(b"directory SpoolDir \\spool\r\n"
                  b"define Hostname mypc\r\ndefine Domainname example.jp\r\n"
                  b"file deliver.sendmail " + sendmail.encode() + b"\r\n"
                  b"file deliver.rnews " + rnews.encode() + b"\r\n")
    shutil.copy(os.path.join(SOURCE, "examples", "call.log"), root)
    env = dict(os.environ)
    env.update(MORVANE_ROOT=root, ETC="\\etc", TMP="\\tmp", USER=user,
               HOME="/nonexistent",
               PATH="/usr/sbin:/usr/bin:/sbin:/bin")
    result = subprocess.run([MORVANE, "-f", "call.log"], cwd=root, env=env,
                            capture_output=True)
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


def need_root_and(*programs):
    if os.geteuid() != 0:
        raise CannotRun("the servers are started as root")
    for program in programs:
        if not os.path.exists(program):
            raise CannotRun(f"{program} is not installed "
                            "(tools/install-deps.sh installs it)")


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value)))


# ---- Postfix ---------------------------------------------------------------

def start_postfix(base):
    config = os.path.join(base, "etc")
    os.makedirs(config)
    for folder in ("queue", "data", "mail"):
        os.makedirs(os.path.join(base, folder))
    os.chmod(os.path.join(base, "mail"), 0o1777)
    shutil.chown(os.path.join(base, "data"), "postfix")
    with open("/etc/postfix/master.cf") as f:
        master = f.read()
    # No SMTP listener at all: the test's mail enters through sendmail.
    master = re.sub(r"(?m)^smtp(\s+)inet", r"#smtp\1inet", master)
    with open(os.path.join(config, "master.cf"), "w") as out:
        out.write(master)
    with open(os.path.join(config, "main.cf"), "w") as out:
        out.write(f"""compatibility_level = 3.6
queue_directory = {base}/queue
data_directory = {base}/data
mail_owner = postfix
setgid_group = postdrop
myhostname = mypc.example.jp
mydomain = example.jp
myorigin = $myhostname
mydestination = mypc.example.jp
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
mail_spool_directory = {base}/mail
alias_maps =
alias_database =
local_recipient_maps = unix:passwd.byname
default_transport = error:mail leaves no test machine
relayhost =
maillog_file = {base}/maillog
maillog_file_prefixes = {base}
smtputf8_enable = no
biff = no
""")
    result = subprocess.run(["postfix", "-c", config, "start"],
                            capture_output=True)
    if result.returncode != 0:
        log = open(os.path.join(base, "maillog")).read() \
            if os.path.exists(os.path.join(base, "maillog")) else ""
        raise CannotRun(f"postfix start failed: {result.stderr!r} {log[-500:]}")
    return config


def scenario_postfix():
    need_root_and("/usr/sbin/postfix", "/usr/sbin/sendmail")
    try:
        pwd.getpwnam("postfix")
    except KeyError:
        raise CannotRun("the postfix user is missing")
    made_user = False
    try:
        pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "-M", "-N", "-d", "/nonexistent", "-s",
                        "/usr/sbin/nologin", USER], check=True)
        made_user = True
    base = tempfile.mkdtemp(prefix="morvane-postfix-")
    os.chmod(base, 0o755)
    config = None
    try:
        config = start_postfix(base)
        root = os.path.join(base, "tree")
        env = make_tree(root, USER, "sendmail", root + "/bin/keep")
        env["MAIL_CONFIG"] = config
        pairs = queued(root)
        mails = {n: p for n, p in pairs.items()
                 if p[0][2] == f"{USER}@mypc.example.jp".encode()}
        check(len(mails) == 3, f"mails queued for {USER}: {len(mails)}")
        run_deliver(root, env)
        box_path = os.path.join(base, "mail", USER)
        deadline = time.monotonic() + 30
        messages = []
        while time.monotonic() < deadline:
            if os.path.exists(box_path):
                messages = list(mailbox.mbox(box_path))
                if len(messages) >= len(mails):
                    break
            time.sleep(0.2)
        check(len(messages) == len(mails),
              f"{len(messages)} of {len(mails)} mails arrived")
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
    except CannotRun:
        raise
    finally:
        if config:
            subprocess.run(["postfix", "-c", config, "stop"],
                           capture_output=True)
        if made_user:
            subprocess.run(["userdel", USER], capture_output=True)
        shutil.rmtree(base, ignore_errors=True)


# ---- INN -------------------------------------------------------------------

INN_BIN = "/usr/lib/news/bin"


def as_news(conf, *command):
    return subprocess.run(["runuser", "-u", "news", "--", "env",
                           f"INNCONF={conf}", *command], capture_output=True)


def start_inn(base, groups):
    etc = os.path.join(base, "etc")
    shutil.copytree("/etc/news", etc)
    paths = {"pathdb": "db", "pathetc": "etc", "pathspool": "spool",
             "patharticles": "spool/articles", "pathincoming": "spool/incoming",
             "pathtmp": "spool/incoming/tmp", "pathoutgoing": "spool/outgoing",
             "pathoverview": "spool/overview", "patharchive": "spool/archive",
             "pathlog": "log", "pathrun": "run", "pathhttp": "http"}
    values = {key: os.path.join(base, sub) for key, sub in paths.items()}
    for key, path in values.items():
        os.makedirs(path, exist_ok=True)
    values.update(port=str(NEWS_PORT), nnrpdpostport=str(NEWS_PORT),
                  bindaddress="127.0.0.1", server="127.0.0.1",
                  doinnwatch="false", pgpverify="false", artcutoff="0",
                  pathhost="news.mypc.example.jp", domain="example.jp")
    with open("/etc/news/inn.conf") as f:
        conf = f.read()
    for key, value in values.items():
        conf, count = re.subn(rf"(?m)^#?{key}:.*$", f"{key}: {value}", conf)
        if count == 0:
            conf += f"{key}: {value}\n"
    # The converter's articles carry "Distribution: local", which the stock
    # ME entry (ME:!*/!local::) refuses from rnews.
    with open(os.path.join(etc, "newsfeeds"), "w") as out:
        out.write("ME:!*::\n")
    conf_path = os.path.join(etc, "inn.conf")
    with open(conf_path, "w") as out:
        out.write(conf)
    with open(os.path.join(values["pathdb"], "active"), "w") as out:
        out.write("control 0000000000 0000000001 n\n"
                  "control.cancel 0000000000 0000000001 n\n"
                  "junk 0000000000 0000000001 n\n")
        for group in sorted(groups):
            out.write(f"{group} 0000000000 0000000001 y\n")
    open(os.path.join(values["pathdb"], "newsgroups"), "w").close()
    open(os.path.join(values["pathdb"], "history"), "w").close()
    subprocess.run(["chown", "-R", "news:news", base], check=True)
    result = as_news(conf_path, f"{INN_BIN}/makedbz", "-i", "-o")
    if result.returncode != 0:
        raise CannotRun(f"makedbz failed: {result.stderr!r}")
    result = as_news(conf_path, f"{INN_BIN}/innd")
    if result.returncode != 0:
        raise CannotRun(f"innd failed: {result.stderr!r}")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", NEWS_PORT), timeout=1).close()
            return conf_path
        except OSError:
            time.sleep(0.2)
    raise CannotRun("innd does not answer on 127.0.0.1")


class Nntp:
    """A small NNTP reader client."""

    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", NEWS_PORT),
                                             timeout=20)
        self.file = self.sock.makefile("rwb")
        self.file.readline()
        self.command(b"MODE READER")

    def command(self, line):
        self.file.write(line + b"\r\n")
        self.file.flush()
        return self.file.readline()

    def lines(self):
        result = []
        while True:
            line = self.file.readline()
            if line == b".\r\n" or not line:
                return result
            if line.startswith(b".."):
                line = line[1:]
            result.append(line)

    def close(self):
        self.command(b"QUIT")
        self.sock.close()


def scenario_inn():
    need_root_and(f"{INN_BIN}/innd", "/usr/bin/rnews", f"{INN_BIN}/ctlinnd")
    base = tempfile.mkdtemp(prefix="morvane-inn-")
    os.chmod(base, 0o755)
    conf = None
    try:
        root = os.path.join(base, "tree")
        env = make_tree(root, "taro", root + "/bin/keep", "rnews")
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
        conf = start_inn(os.path.join(base, "news"), groups)
        env["INNCONF"] = conf
        run_deliver(root, env)
        client = Nntp()
        for number, lines in articles.items():
            header = lines[:lines.index(b"")]
            body = lines[lines.index(b"") + 1:]
            message_id = next(l for l in header if l.lower().startswith(
                b"message-id: ")).split(b" ", 1)[1]
            group = next(l for l in header if l.startswith(b"Newsgroups: "))[12:]
            status = client.command(b"GROUP " + group)
            check(status.startswith(b"211 "), f"group {group!r}: {status!r}")
            status = client.command(b"ARTICLE " + message_id)
            check(status.startswith(b"220 "), f"{message_id!r}: {status!r}")
            if not status.startswith(b"220 "):
                continue
            got = [line[:-2] for line in client.lines()]
            got_header = got[:got.index(b"")]
            got_body = got[got.index(b"") + 1:]
            check(got_body == body, f"{message_id!r}: body changed")
            for line in header:
                if line.startswith(b"Path: "):
                    continue
                check(line in got_header, f"{message_id!r}: {line!r} lost")
            subject = next(l for l in got_header if l.startswith(b"Subject: "))
            check(decoded(subject[9:].decode()) != "", "subject decodes")
        client.close()
        spool = os.path.join(base, "news", "spool", "articles")
        stored = sum(len(files) for _, _, files in os.walk(spool))
        check(stored == len(articles), f"{stored} articles in the spool")
    finally:
        if conf:
            pid_file = os.path.join(base, "news", "run", "innd.pid")
            pid = int(open(pid_file).read()) if os.path.exists(pid_file) else 0
            as_news(conf, f"{INN_BIN}/ctlinnd", "-s", "shutdown", "test over")
            deadline = time.monotonic() + 10
            while pid and os.path.exists(f"/proc/{pid}") and \
                    open(f"/proc/{pid}/stat").read().split()[2] != "Z":
                if time.monotonic() > deadline:
                    os.kill(pid, 9)
                    break
                time.sleep(0.1)
        if os.environ.get("KEEP"):
            print("kept", base)
        else:
            shutil.rmtree(base, ignore_errors=True)


# ---- Batched and one by one ------------------------------------------------

ONE_BY_ONE = b"define deliver.batch off\r\n"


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
    need_root_and("/usr/sbin/postfix", "/usr/sbin/sendmail")
    try:
        pwd.getpwnam("postfix")
    except KeyError:
        raise CannotRun("the postfix user is missing")
    made_user = False
    try:
        pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "-M", "-N", "-d", "/nonexistent", "-s",
                        "/usr/sbin/nologin", USER], check=True)
        made_user = True
    base = tempfile.mkdtemp(prefix="morvane-postfix-")
    os.chmod(base, 0o755)
    config = None
    try:
        config = start_postfix(base)
        trees = twin_trees(base, USER,
                           lambda root: ("sendmail", root + "/bin/keep"))
        mails = [p for p in queued(trees[0][0]).values()
                 if p[0][2] == f"{USER}@mypc.example.jp".encode()]
        box_path = os.path.join(base, "mail", USER)
        arrived = []
        for root, env in trees:
            env["MAIL_CONFIG"] = config
            result = run_deliver(root, env)
            check(result.returncode == 0 and
                  os.listdir(os.path.join(root, "spool", "mqueue")) ==
                  ["sequence.seq"], f"{root}: the queue is not empty")
            check(b"a call of its own" not in result.stdout,
                  "no conversation with sendmail -bs")
            messages = []
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and len(messages) < len(mails):
                time.sleep(0.2)
                if os.path.exists(box_path):
                    messages = list(mailbox.mbox(box_path))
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
        if config:
            subprocess.run(["postfix", "-c", config, "stop"],
                           capture_output=True)
        if made_user:
            subprocess.run(["userdel", USER], capture_output=True)
        shutil.rmtree(base, ignore_errors=True)


def stop_inn(conf, news):
    pid_file = os.path.join(news, "run", "innd.pid")
    pid = int(open(pid_file).read()) if os.path.exists(pid_file) else 0
    as_news(conf, f"{INN_BIN}/ctlinnd", "-s", "shutdown", "test over")
    deadline = time.monotonic() + 10
    while pid and os.path.exists(f"/proc/{pid}") and \
            open(f"/proc/{pid}/stat").read().split()[2] != "Z":
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            break
        time.sleep(0.1)


def scenario_inn_batch():
    """The same queue one by one and as one rnews batch, each into a fresh
    INN: the same articles are in the same groups, header for header and
    byte for byte but for what the server adds on the way in."""
    need_root_and(f"{INN_BIN}/innd", "/usr/bin/rnews", f"{INN_BIN}/ctlinnd")
    base = tempfile.mkdtemp(prefix="morvane-inn-")
    os.chmod(base, 0o755)
    try:
        trees = twin_trees(base, "taro",
                           lambda root: (root + "/bin/keep", "rnews"))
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
            conf = start_inn(news, {g.decode() for g in articles.values()})
            try:
                env["INNCONF"] = conf
                out = run_deliver(root, env).stdout.decode()
                check(out.count("article handed to rnews") == len(articles),
                      f"{root}: {out}")
                client = Nntp()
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
                stop_inn(conf, news)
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


SCENARIOS = {"postfix": scenario_postfix, "inn": scenario_inn,
             "postfix-batch": scenario_postfix_batch,
             "inn-batch": scenario_inn_batch}

if __name__ == "__main__":
    try:
        SCENARIOS[SCENARIO]()
    except CannotRun as why:
        print(f"cannot run the {SCENARIO} scenario: {why}")
        if os.environ.get("CI"):
            print("FAIL: CI must run it")
            sys.exit(1)
        sys.exit(SKIP)
    if failures:
        sys.exit(1)
    print("ok")
