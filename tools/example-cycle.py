#!/usr/bin/env python3
"""Runs the whole cycle of the example call, as run-example.sh shows it.

  tools/example-cycle.py BIN_DIR OUT_DIR

In the scratch tree OUT_DIR (made afresh), with a private Postfix and a
private INN started in a scratch folder on the loopback address
(tools/private_servers.py; the machine's own configuration is not
touched):

  1. morvane converts examples/call.log into the mail queue;
  2. morvane-deliver hands the queue on: mail to sendmail, articles to the
     private INN over NNTP on its port;
  3. Postfix delivers the user's mail into taro's mailbox, read back with
     Python's mailbox module;
  4. INN takes the articles, read back over NNTP and saved as a news reader
     saves them;
  5. kelto makes a download request from a library list and a reply to a
     message, tools/example-editor.py making the user's edits;
  6. morvane-deliver puts them into the request mailboxes;
  7. brastin writes the script and the message file of the next call.

Everything is shown in UTF-8, and a summary line per step, each beginning
"cycle:", ends the run, followed by the script's "Down: " lines. The
servers are stopped at the end, also when a step fails or on Ctrl-C.
Without root, or without Postfix and INN, the steps that need them are
skipped and said so: the runner then hands mail and articles to stand-ins
that keep them in OUT_DIR/kept, and kelto takes its articles from there.
The exit code is 0 when every step that ran did what it should, 1 when one
failed, 130 on Ctrl-C.
"""

import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import private_servers  # noqa: E402
import readback  # noqa: E402

USER = "taro"
DOMAIN = "mypc.example.jp"
# When the call ended: the converter dates the list and billing subjects
# by the capture log's time.
CALL_TIME = datetime.datetime(1995, 3, 12, 22, 47, tzinfo=datetime.timezone(
    datetime.timedelta(hours=9))).timestamp()
SIGNATURE = "佐藤　健\r\n  山歩きの会 会報係\r\n"
LIST_GROUP, REPLY_GROUP = "local.fyamap.lib5", "local.fyamap.mes2"


class StepFailed(Exception):
    pass


def heading(text):
    print("\n== " + text, flush=True)


class Cycle:
    """The run's one record: the tree, the programs' environment, the
    servers, and the summary lines."""

    def __init__(self, bin_dir, out):
        self.bin, self.out = bin_dir, out
        self.env = {}
        self.postfix = self.inn = None
        self.servers = None  # the scratch folder of the servers
        self.why_no_servers = ""
        self.summary = []

    # ---- running the programs

    def run(self, program, *args, answers=b"", check=True):
        """Runs one of the package's programs in the tree, shows what it
        printed (UTF-8) and returns the completed process."""
        command = [os.path.join(self.bin, program), *args]
        try:
            result = subprocess.run(command, cwd=self.out, env=self.env,
                                    input=answers, capture_output=True,
                                    timeout=120)
        except (OSError, subprocess.TimeoutExpired) as why:
            raise StepFailed(f"{program} did not run: {why}")
        shown = result.stdout.decode("utf-8", "replace")
        sys.stdout.write(shown if shown.endswith("\n") or not shown
                         else shown + "\n")
        if result.stderr:
            sys.stdout.write(result.stderr.decode("utf-8", "replace"))
        sys.stdout.flush()
        if check and result.returncode != 0:
            raise StepFailed(f"{program} ended with exit code "
                             f"{result.returncode}")
        return result

    def step(self, name, action):
        """Runs one step; its summary line says what it did, or that it
        failed, which ends the cycle."""
        try:
            text = action()
        except StepFailed as why:
            self.summary.append(f"cycle: {name} FAILED: {why}")
            raise
        self.summary.append(f"cycle: {text}")

    # ---- the steps

    def make_tree(self):
        for folder in ("etc", "spool/mqueue", "spool/mail", "tmp", "home",
                       "post", "news", "overview", "mail", "bin", "kept"):
            os.makedirs(os.path.join(self.out, folder), exist_ok=True)
        settings = ["directory SpoolDir \\spool", "define Hostname mypc",
                    "define Domainname example.jp",
                    "define morvane.topGroup local.",
                    "file brastin.downLog \\spool\\down.log"]
        if not self.postfix:
            # Stand-ins that keep what they are handed, one file each,
            # numbered in the order of the calls (the file is made with
            # noclobber, so two calls never take one number). They speak
            # no SMTP: refusing -bs makes the runner hand each mail to a
            # call of its own.
            for kind in ("mail", "news"):
                path = os.path.join(self.out, "bin", "keep-" + kind)
                with open(path, "w") as out:
                    out.write('#!/bin/sh\n'
                              '[ "$1" = -bs ] && exit 1\n'
                              'kept=%s/%s n=1\n'
                              'while ! (set -C; : > "$kept.$n") 2>/dev/null; '
                              'do n=$((n + 1)); done\n'
                              'exec cat > "$kept.$n"\n' %
                              (os.path.join(self.out, "kept"), kind))
                os.chmod(path, 0o755)
            settings += ["file deliver.sendmail " +
                         os.path.join(self.out, "bin", "keep-mail"),
                         "define deliver.news rnews",
                         "file deliver.rnews " +
                         os.path.join(self.out, "bin", "keep-news")]
        else:
            settings += ["define deliver.newsServer 127.0.0.1:%d" %
                         self.inn.port]
        with open(os.path.join(self.out, "etc", "NETWORK.DEF"), "wb") as out:
            out.write("".join(s + "\r\n" for s in settings).encode())
        with open(os.path.join(self.out, "home", "SIGNATUR"), "wb") as out:
            out.write(SIGNATURE.encode("cp932"))  # ends the library lists
        log = os.path.join(self.out, "call.log")
        shutil.copyfile(os.path.join(SOURCE, "examples", "call.log"), log)
        os.utime(log, (CALL_TIME, CALL_TIME))
        self.env = {
            "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "MORVANE_ROOT": self.out,
            "ETC": "\\etc", "TMP": "\\tmp", "HOME": "\\home", "USER": USER,
            "POST": "\\post", "MORVANE_CONSOLE": "utf8", "LANG": "C.UTF-8",
            "EDITOR": "%s %s" % (sys.executable,
                                 os.path.join(SOURCE, "tools",
                                              "example-editor.py")),
        }
        if self.postfix:
            self.env["MAIL_CONFIG"] = self.postfix.config
            self.env["INNCONF"] = self.inn.conf

    def start_servers(self):
        if os.geteuid() != 0:
            self.why_no_servers = ("not root: the private Postfix and INN "
                                   "are started as root (sudo "
                                   "./run-example.sh runs them)")
            return
        try:
            private_servers.need_root_and("/usr/sbin/postfix",
                                          f"{private_servers.INN_BIN}/innd")
        except private_servers.CannotStart as why:
            self.why_no_servers = str(why)
            return
        self.servers = tempfile.mkdtemp(prefix="morvane-example-")
        os.chmod(self.servers, 0o755)
        print("starting a private Postfix and INN in %s ..." % self.servers,
              flush=True)
        try:
            self.postfix = private_servers.start_postfix(
                os.path.join(self.servers, "postfix"), [USER],
                aliases={"postmaster": USER, "morvane": USER,
                         "kelto": USER, "sorvidet": USER})
            self.inn = private_servers.start_inn(
                os.path.join(self.servers, "inn"),
                ["local.fyamap.mes2", "local.fyamap.mes7", "local.fyamap.lib5",
                 "local.download"])
        except private_servers.CannotStart as why:
            self.summary.append(f"cycle: the private servers FAILED: {why}")
            raise StepFailed(str(why))
        print("Postfix: %s, INN: 127.0.0.1:%d" %
              (self.postfix.config, self.inn.port), flush=True)

    def stop_servers(self):
        if self.inn:
            private_servers.stop_inn(self.inn)
            self.inn = None
        if self.postfix:
            private_servers.stop_postfix(self.postfix)
            self.postfix = None
        if self.servers:
            shutil.rmtree(self.servers, ignore_errors=True)
            self.servers = None

    def queue(self):
        """The queue's pairs in number order: (number, envelope lines)."""
        folder = os.path.join(self.out, "spool", "mqueue")
        pairs = []
        for name in os.listdir(folder):
            if name.endswith(".wrk") and name[:-4].isdigit():
                with open(os.path.join(folder, name), "rb") as f:
                    pairs.append((int(name[:-4]),
                                  f.read().decode("ascii", "replace")
                                  .split("\r\n")[:3]))
        return sorted(pairs)

    def convert(self):
        heading("1. morvane -f call.log: the call into the mail queue")
        self.run("morvane", "-f", "call.log")
        pairs = self.queue()
        mails = [p for p in pairs if not p[1][2].startswith("rnews@")]
        self.articles_queued = len(pairs) - len(mails)
        self.mails_queued = [p for p in mails
                             if p[1][2] == f"{USER}@{DOMAIN}"]
        if not pairs:
            raise StepFailed("nothing was queued")
        return (f"morvane converted call.log: {len(pairs)} pairs queued "
                f"({len(mails)} mails, {self.articles_queued} articles)")

    def deliver(self, title):
        heading(title)
        result = self.run("morvane-deliver", check=False)
        lines = result.stdout.decode("utf-8", "replace").splitlines()
        done = [l for l in lines if " handed to " in l or " appended to " in l]
        if result.returncode != 0:
            raise StepFailed(f"morvane-deliver ended with exit code "
                             f"{result.returncode}")
        left = [p for p in self.queue()]
        if left:
            raise StepFailed(f"{len(left)} pairs stayed in the queue")
        return done

    def hand_on(self):
        done = self.deliver("2. morvane-deliver: the queue to the mail and "
                            "news system")
        where = (f"sendmail and INN at 127.0.0.1:{self.inn.port}"
                 if self.postfix else "the stand-ins in kept/")
        return f"morvane-deliver handed {len(done)} pairs to {where}"

    def mailbox(self):
        heading(f"3. Postfix: {USER}'s mailbox (Python's mailbox module)")
        messages = private_servers.wait_for_mail(
            self.postfix, USER, len(self.mails_queued))
        box = os.path.join(self.out, "mail", USER)
        if os.path.exists(self.postfix.mailbox_path(USER)):
            shutil.copyfile(self.postfix.mailbox_path(USER), box)
        readback.show_mail(box)
        if len(messages) != len(self.mails_queued):
            print(private_servers.postfix_log(self.postfix))
            raise StepFailed(f"{len(messages)} of {len(self.mails_queued)} "
                             "mails arrived")
        return (f"Postfix delivered {len(messages)} mails into {USER}'s "
                f"mailbox (a copy: mail/{USER})")

    def news(self):
        heading("4. INN: the newsgroups read back over NNTP")
        client = private_servers.Nntp(self.inn.port)
        try:
            groups, total, follow_ups = [], 0, 0
            for line in self.nntp_list(client):
                group = line.split()[0]
                articles = readback.group_articles(client, group)
                # The server's own overview: what a news reader threads by.
                overview = readback.group_overview(client, group)
                self.save_overview(group, overview)
                for number, lines in articles:
                    total += 1
                    self.save_article(group, number, lines)
                    print("%s %d: %s" % (readback.shown(group), number,
                                         readback.subject_of(lines)))
                    parent = readback.follows_up(overview, number)
                    if parent:
                        follow_ups += 1
                        print("  a follow-up of %s %d" %
                              (readback.shown(group), parent))
                    if group not in groups:
                        groups.append(group)
        finally:
            client.close()
        if total != self.articles_queued:
            raise StepFailed(f"{total} of {self.articles_queued} articles "
                             "are in the news spool")
        return (f"INN took {total} articles into {len(groups)} newsgroups, "
                f"{follow_ups} of them follow-ups in their threads (saved in "
                "news/, the server's overview in overview/)")

    @staticmethod
    def nntp_list(client):
        status = client.command(b"LIST ACTIVE local.*")
        if not status.startswith(b"215"):
            raise StepFailed(f"LIST ACTIVE: {status!r}")
        return sorted(l.decode("ascii", "replace") for l in client.lines())

    def save_article(self, group, number, lines):
        # As a news reader saves an article: LF line ends, bytes as read.
        # The group names the file: a name that is no plain group name
        # (one a news server or an article gave) goes to "junk".
        if not re.fullmatch(r"[A-Za-z0-9+_-]+(\.[A-Za-z0-9+_-]+)*", group):
            group = "junk"
        with open(os.path.join(self.out, "news", f"{group}.{number}"),
                  "wb") as out:
            out.write(b"".join(line + b"\n" for line in lines))

    def save_overview(self, group, overview):
        if not re.fullmatch(r"[A-Za-z0-9+_-]+(\.[A-Za-z0-9+_-]+)*", group):
            group = "junk"
        with open(os.path.join(self.out, "overview", group), "wb") as out:
            out.write(b"".join(line + b"\n" for line in overview))

    def articles_from_kept(self):
        """Without INN: the articles the stand-in kept, saved as a news
        reader would, numbered in each group in the order they came. A
        kept file is a batch of "#! rnews COUNT" records, each followed by
        an article of COUNT bytes, or else one article."""
        kept = os.path.join(self.out, "kept")
        calls = sorted(int(name[5:]) for name in os.listdir(kept)
                       if name.startswith("news.") and name[5:].isdigit())
        count = {}
        for call in calls:
            with open(os.path.join(kept, f"news.{call}"), "rb") as f:
                data = f.read()
            for article in self.batch_articles(data):
                lines = article.replace(b"\r\n", b"\n").split(b"\n")
                if lines[-1] == b"":
                    lines.pop()
                group = next((l[12:].decode("ascii", "replace") for l in lines
                              if l.startswith(b"Newsgroups: ")), "junk")
                count[group] = count.get(group, 0) + 1
                self.save_article(group, count[group], lines)

    @staticmethod
    def batch_articles(data):
        """The articles of what rnews was given, in the order they came."""
        if not data.startswith(b"#! rnews "):
            return [data]
        articles, at = [], 0
        while at < len(data):
            end = data.find(b"\n", at)
            record = data[at:end if end >= 0 else len(data)].split()
            if end < 0 or len(record) != 3 or record[:2] != [b"#!", b"rnews"] \
                    or not record[2].isdigit():
                articles.append(data[at:])  # no record: the rest as it is
                break
            size = int(record[2])
            articles.append(data[end + 1:end + 1 + size])
            at = end + 1 + size
        return articles

    def kelto(self):
        heading("5. kelto: a download request and a reply, the editor "
                "playing the user's edits")
        request = os.path.join("news", f"{LIST_GROUP}.1")
        answer = os.path.join("news", f"{REPLY_GROUP}.2")
        for name in (request, answer):
            if not os.path.exists(os.path.join(self.out, name)):
                raise StepFailed(f"the article {name} is not there")
        print(f"-- kelto -f {request} (a library list)")
        self.run("kelto", "-f", request,
                 answers=b"s\n")
        print(f"-- kelto -f {answer} (a message; the quote mark as offered)")
        self.run("kelto", "-f", answer,
                 answers=b"\ns\n")
        queued = [p for p in self.queue()
                  if p[1][2].split("@")[0] in ("kelgo", "kelpa")]
        if len(queued) != 2:
            raise StepFailed(f"{len(queued)} of 2 requests were queued")
        return ("kelto queued a download request for kelgo and a reply for "
                "kelpa")

    def requests(self):
        done = self.deliver("6. morvane-deliver: the requests into the "
                            "request mailboxes")
        boxes = [l.rsplit(" ", 1)[1] for l in done if " appended to " in l]
        if len(boxes) != 2:
            raise StepFailed(f"{len(boxes)} of 2 requests reached a mailbox")
        return "morvane-deliver put them into " + " and ".join(boxes)

    def brastin(self):
        heading("7. brastin: the script and the message file of the next call")
        self.run("brastin")
        script = os.path.join(self.out, "post", "morvane.sct")
        messages = os.path.join(self.out, "post", "morvane.mes")
        for path in (script, messages):
            if not os.path.exists(path):
                raise StepFailed(f"{os.path.relpath(path, self.out)} was not "
                                 "written")
            print(f"-- {os.path.relpath(path, self.out)}")
            with open(path, "rb") as f:
                text = f.read().decode("cp932", "replace").replace("\r\n",
                                                                   "\n")
            sys.stdout.write(text)
        self.downs = [l for l in self.read_lines(script)
                      if l.startswith("Down: ")]
        posts = sum(1 for l in self.read_lines(messages)
                    if l.startswith("Mes: "))
        if not self.downs or not posts:
            raise StepFailed("the script or the message file is empty")
        return (f"brastin wrote post/morvane.sct ({len(self.downs)} "
                f"downloads) and post/morvane.mes ({posts} message)")

    @staticmethod
    def read_lines(path):
        with open(path, "rb") as f:
            return f.read().decode("cp932", "replace").splitlines()

    def steps(self):
        """The steps in order: (name, action, needs the servers)."""
        return [("morvane", self.convert, False),
                ("morvane-deliver", self.hand_on, False),
                ("Postfix", self.mailbox, True),
                ("INN", self.news, True),
                ("kelto", self.kelto, False),
                ("morvane-deliver", self.requests, False),
                ("brastin", self.brastin, False)]

    def cycle(self):
        """Runs the steps; after a failure or Ctrl-C the rest are named as
        not run."""
        steps = [("the private servers", None, True)] + self.steps()
        try:
            self.start_servers()
            steps.pop(0)
            self.make_tree()
            if not self.postfix:
                print(f"no private servers: {self.why_no_servers}; the "
                      "steps that need them are skipped", flush=True)
            while steps:
                name, action, needs_servers = steps[0]
                if needs_servers and not self.postfix:
                    self.summary.append(f"cycle: {name} skipped: "
                                        f"{self.why_no_servers}")
                    if action == self.news:
                        self.articles_from_kept()
                else:
                    self.step(name, action)
                steps.pop(0)
        except KeyboardInterrupt:
            self.summary.append(f"cycle: {steps[0][0] if steps else 'the end'}"
                                " interrupted (Ctrl-C)")
            steps = [s for s in steps[1:] if s[1]]
            raise
        except StepFailed:
            steps = [s for s in steps[1:] if s[1]]  # the step said so
            raise
        finally:
            for name, _, _ in steps:
                self.summary.append(f"cycle: {name} not run")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: example-cycle.py BIN_DIR OUT_DIR")
    sys.stdout.reconfigure(encoding="utf-8")
    bin_dir = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2])
    if " " in out:
        sys.exit(f"example-cycle: {out}: the tree's path may hold no blank "
                 "(NETWORK.DEF values cannot)")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    def interrupted(signum, frame):
        raise KeyboardInterrupt
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)

    cycle = Cycle(bin_dir, out)
    started = time.monotonic()
    code = 0
    try:
        cycle.cycle()
    except StepFailed:
        code = 1  # the summary says where
    except KeyboardInterrupt:
        code = 130
    finally:
        # A second Ctrl-C does not stop the stopping of the servers.
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        cycle.stop_servers()
    heading("summary (%.1f s)" % (time.monotonic() - started))
    for line in cycle.summary:
        print(line)
    for line in getattr(cycle, "downs", []):
        print(line)
    sys.stdout.flush()
    return code


if __name__ == "__main__":
    sys.exit(main())
