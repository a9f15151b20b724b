#!/usr/bin/env python3
"""doc/debian-cycle.md, run word for word against private servers.

  debian_cycle_test.py SOURCE_DIR BIN_DIR

Every ```sh block of the walk-through runs in order in one bash, as a
reader types them into one shell, with Debian's own Postfix and INN: three
times, as a reader may run it, each time in a new shell from the top of
the tree. The first run stops before the last section, which undoes it;
the second runs on what the first left and then undoes it all; the third
runs afresh and undoes it too. The
machine is not touched: the test runs in mount, network and process
namespaces of its own, where /etc, /var, /run, /home and /srv are overlays
whose changes land in a scratch folder, the loopback device is the
namespace's own (ports 25 and 119 on its 127.0.0.1 are free whatever runs
on the machine), and every process the walk-through starts ends with the
namespace. The shell runs under a pseudo-terminal: kelto's questions are
answered by typing, and tools/example-editor.py, as EDITOR, makes the
user's edits.

Judged: what each block prints in the first and the third run (the mail
and news read back, the listening sockets, the script's Down: lines, the
messages, the month's phone charges), mail to the request users refused
over SMTP in every form while other mail is taken, nothing left running
after the servers' stop; the servers' configuration after the second run
as after the first (nothing added twice), and after each undoing as it
was before the walk-through, the spool, the copy and taro gone; and the
machine's own configuration files unchanged.

Without root, Postfix, INN or namespaces the test skips (exit code 77),
except under CI, where it fails.
"""

import hashlib
import os
import pty
import re
import select
import shutil
import signal
import smtplib
import subprocess
import sys
import tempfile
import time

import support
from support import SKIP, check

SOURCE, BIN = (os.path.abspath(arg) for arg in sys.argv[1:3])
PAGE = os.path.join(SOURCE, "doc", "debian-cycle.md")
OVERLAID = ["/etc", "/var", "/run", "/home", "/srv"]
# The machine's own files the walk-through changes in its copy.
WATCHED = ["/etc/postfix/main.cf", "/etc/aliases", "/etc/passwd",
           "/etc/group", "/etc/shadow", "/etc/subuid", "/etc/subgid",
           "/etc/news/inn.conf", "/etc/news/newsfeeds",
           "/var/lib/news/active", "/var/lib/news/history"]
# What the undoing removes.
GONE = ["/srv/morvane", "/var/backups/morvane-walkthrough.tar",
        "/etc/postfix/request_users", "/home/taro"]
UNDOING = "Undoing it"
# The servers' configuration in one line, as a shell command.
CONFIGURED = ("for f in " + " ".join(WATCHED) +
              "; do sha256sum $f 2>/dev/null || echo - $f; done | sha256sum")
MARK = "@@block "
PAUSE = "@@before the stop@@"

def cannot_run(why):
    print(f"cannot run the walk-through: {why}")
    support.end_scenario(SKIP)


def blocks():
    """The ```sh blocks of the page, in order."""
    with open(PAGE) as f:
        return re.findall(r"(?ms)^```sh\n(.*?)^```$", f.read())


def undoing():
    """The numbers of the blocks of the page's last section, the undoing."""
    with open(PAGE) as f:
        page = f.read()
    check(f"\n## {UNDOING}\n" in page, f"the page has no section {UNDOING}")
    before = page.split(f"\n## {UNDOING}\n")[0]
    first = len(re.findall(r"(?ms)^```sh\n(.*?)^```$", before))
    return list(range(first, len(blocks())))


def shown_after(key):
    """The lines of the ```text block that follows, on the page, the sh
    block whose text holds key: what the page says that block prints."""
    with open(PAGE) as f:
        pairs = re.findall(r"(?ms)^```sh\n(.*?)^```\n\s*^```text\n(.*?)^```$",
                           f.read())
    for block, text in pairs:
        if key in block:
            return text.splitlines()
    check(False, f"the page shows no output of the block with {key!r}")
    return []


def digests():
    result = {}
    for path in WATCHED:
        try:
            with open(path, "rb") as f:
                result[path] = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            result[path] = None
    return result


# ---- outside: the namespaces ------------------------------------------------

def outside():
    if os.geteuid() != 0:
        cannot_run("it sets up Postfix and INN as root")
    for program in ("/usr/sbin/postfix", "/usr/lib/news/bin/innd",
                    "/usr/bin/unshare", "/usr/bin/ss"):
        if not os.path.exists(program):
            cannot_run(f"{program} is missing (tools/install-deps.sh)")
    scratch = tempfile.mkdtemp(prefix="morvane-walkthrough-")
    before = digests()
    try:
        # The tree the reader stands in: this source tree, its programs
        # in build/bin whichever build is tested.
        tree = os.path.join(scratch, "repo")
        os.makedirs(os.path.join(tree, "build"))
        for name in ("examples", "tools", "doc"):
            os.symlink(os.path.join(SOURCE, name), os.path.join(tree, name))
        os.symlink(BIN, os.path.join(tree, "build", "bin"))
        # Whatever ends unshare ends the namespace's every process.
        inner = subprocess.Popen(
            ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc",
             "--propagation", "private", "--kill-child", sys.executable,
             __file__, SOURCE, BIN, "--inside", scratch])
        try:
            code = inner.wait(timeout=900)
        finally:
            if inner.poll() is None:
                inner.kill()
                inner.wait()
        if code == SKIP:
            support.end_scenario(SKIP)
        check(code == 0, f"the walk-through failed (exit code {code})")
        check(digests() == before, "the machine's own configuration changed")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ---- inside: the walk-through ----------------------------------------------

def overlay(scratch):
    for folder in OVERLAID:
        upper = os.path.join(scratch, "overlay" + folder, "upper")
        work = os.path.join(scratch, "overlay" + folder, "work")
        os.makedirs(upper)
        os.makedirs(work)
        result = subprocess.run(
            ["mount", "-t", "overlay", "overlay", "-o",
             f"lowerdir={folder},upperdir={upper},workdir={work}", folder],
            capture_output=True)
        if result.returncode != 0:
            cannot_run(f"no overlay on {folder}: {result.stderr!r}")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def script(scratch, run, numbers, strict):
    """The page's blocks of numbers as one bash script: a mark before each,
    a stop before the servers' stop, for the test's own probes, and a note
    of the servers' configuration before the undoing. Strict, it ends at
    the first command that fails."""
    lines = ["set -eo pipefail" if strict else "set -o pipefail"]
    page = blocks()
    for number in numbers:
        block = page[number]
        if "postfix stop" in block:
            lines += [f"echo '{PAUSE}'", "read -r _"]
        if number == undoing()[0]:
            lines.append(f"{CONFIGURED} > {scratch}/configured.{run}")
        lines += [f"echo {number} $(date +%s.%N) >> {scratch}/times.{run}",
                  f"echo '{MARK}{number}@@'", block]
    lines.append(f"echo end $(date +%s.%N) >> {scratch}/times.{run}")
    lines.append("echo '@@end@@'")
    path = os.path.join(scratch, f"walkthrough.{run}.sh")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def configured():
    """The servers' configuration as the script notes it."""
    return subprocess.run(["bash", "-c", CONFIGURED], capture_output=True,
                          text=True).stdout


def run_walkthrough(path, tree, log):
    """Runs the script under a pseudo-terminal, typing the answers a reader
    gives; returns the output."""
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root",
           "LANG": "C.UTF-8", "TERM": "dumb", "SHELL": "/bin/bash",
           "EDITOR": f"{sys.executable} {SOURCE}/tools/example-editor.py"}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(tree)
        os.execve("/bin/bash", ["bash", path], env)
    output = b""
    answered = 0  # the output seen when the last answer was typed
    deadline = time.monotonic() + 600
    status = None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            output += data
            log.write(data)
            log.flush()
            if not data:
                break
        elif status is not None:
            break  # bash ended and its output is read (the servers it
            # started may hold the terminal open)
        elif os.waitpid(pid, os.WNOHANG)[0] == pid:
            status = True
        fresh = output[answered:].decode("utf-8", "replace")
        if "変更したい場合は入力して下さい." in fresh:
            os.write(fd, b"\r")  # the quote mark as offered
        elif "s:送信 q:中止" in fresh:
            os.write(fd, b"s\r")
        elif PAUSE in fresh:
            probe_smtp()
            probe_news()
            os.write(fd, b"\r")
        else:
            continue
        answered = len(output)
    else:
        check(False, "the walk-through did not end in ten minutes")
        os.kill(pid, 9)
    if status is None:
        os.waitpid(pid, 0)
    return output.decode("utf-8", "replace").replace("\r", "")


def probe_smtp():
    """Mail for the request users is refused over SMTP whatever form its
    address takes; mail for taro is not."""
    cases = [("kelgo@mypc.example.jp", 554), ("kelpa@mypc.example.jp", 554),
             ("KELGO@MYPC.EXAMPLE.JP", 554), ("kelgo+x@mypc.example.jp", 554),
             ("kelpa@localhost", 554), (f"kelgo@{os.uname().nodename}", 554),
             ("taro@mypc.example.jp", 250), ("postmaster@localhost", 250)]
    try:
        with smtplib.SMTP("127.0.0.1", 25, timeout=20) as smtp:
            smtp.ehlo()
            for address, want in cases:
                smtp.rset()
                smtp.mail("someone@example.org")
                code, text = smtp.rcpt(address)
                check(code == want, f"SMTP RCPT {address}: {code} {text!r}")
    except (OSError, smtplib.SMTPException) as why:
        check(False, f"SMTP on 127.0.0.1:25: {why}")


def probe_news():
    """The group the library lists name in Followup-To: is there."""
    sys.path.insert(0, os.path.join(SOURCE, "tools"))
    from private_servers import Nntp
    try:
        client = Nntp(119)
        status = client.command(b"GROUP local.download")
        client.close()
        check(status.startswith(b"211 "), f"local.download: {status!r}")
    except OSError as why:
        check(False, f"NNTP on 127.0.0.1:119: {why}")


def split(output, count):
    """The output of each block."""
    parts = {}
    for number in range(count):
        start = output.find(f"{MARK}{number}@@\n")
        if start < 0:
            continue
        start += len(f"{MARK}{number}@@\n")
        ends = [output.find(mark, start) for mark in
                (f"{MARK}{number + 1}@@", PAUSE, "@@end@@")]
        ends = [end for end in ends if end >= 0]
        parts[number] = output[start:min(ends) if ends else len(output)]
    return parts


def judge(page, parts):
    def out(key):
        """The output of the block whose text holds key."""
        for number, block in enumerate(page):
            if key in block:
                return parts.get(number, "")
        check(False, f"the page has no block with {key!r}")
        return ""

    # ss pads its columns to what it lists, and lists in any order.
    listening = sorted(line.split() for line in out("ss -ltnH").split("\n")
                       if line.strip())
    check(listening == sorted(line.split() for line in
                              shown_after("ss -ltnH")),
          f"the servers listen as the page shows: {listening}")
    converted = out("morvane -f call.log")
    check("morvane: end" in converted and
          "NewsGrup <local.fyamap.lib5>" in converted,
          "morvane converted the call")
    handed = parts.get(page.index("morvane-deliver\n"), "")
    check("9 handed on, 0 kept" in handed, "the runner handed on 9 pairs")
    mail = out("mail /var/mail/taro")
    for subject in ("今度の山行について", "Re: 装備リスト（春山用）",
                    "Nifty-Serve Bill Information (95/03/12 22:47)"):
        check(f"  Subject: {subject}\n" in mail, f"taro has {subject}")
    check("/var/mail/taro: 3 mails" in mail, "three mails for taro")
    check("local.fyamap.lib5 1: Libraly list (95/03/12 22:47)\n"
          "local.fyamap.lib5 2: Libraly list (95/03/12 22:47)\n" in mail,
          "the two library lists are in their group")
    looked = out("morvane-deliver -n")
    check("0 would be handed on, 0 kept" in looked and
          "set aside" not in looked, f"INN refused no article: {looked!r}")
    requested = out("kelto -f lib5.txt")
    check(requested.count("kelto: end") == 2, "kelto ran twice")
    brastin = out("cat post/morvane.sct")
    check("Down: fyamap,lib 5,86\nDown: fyamap,lib 5,85,KITADAKE.TXT\n" in
          brastin, "the script holds the two requests")
    check("Mes: fyamap,2,re 832\nSubject: Re:北アルプスの残雪状況\n" in brastin,
          "the message file holds the reply")
    report = out("mail /var/mail/root")
    check("  Subject: sorvidet Wterm Tel Inf\n" in report,
          "the phone report reached root")
    check("現在の通話料は、00830円です." in report,
          f"the report has this month's charges: {report!r}")
    refused = out("smtplib")
    check(refused.splitlines() == shown_after("smtplib"),
          f"SMTP refuses as the page shows: {refused!r}")
    routed = out("kelto -f mes7.txt")
    check("mail for kelpa@mypc.example.jp handed to /usr/sbin/sendmail" in
          routed, "the reply went to sendmail")
    check("Mes: fyamap,7,re 12873\n" in routed and
          "35リットル" in routed, "Postfix put the reply in kelpa's mailbox")


def left_running():
    """The namespace's processes but the reaper, this one and zombies."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) in (1, os.getpid()):
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if stat.rsplit(")", 1)[1].split()[0] != "Z":
            pids.append(stat.split(")")[0] + ")")
    return pids


def run_once(scratch, run, numbers, strict=True):
    """Runs the blocks of numbers in a new shell; returns their output."""
    path = script(scratch, run, numbers, strict)
    with open(os.path.join(scratch, f"walkthrough.{run}.log"), "wb") as log:
        output = run_walkthrough(path, os.path.join(scratch, "repo"), log)
    print(output)
    with open(os.path.join(scratch, f"times.{run}")) as f:
        times = [line.split() for line in f]
    print(f"seconds per block of the {run} run:", " ".join(
        "%s:%.1f" % (a[0], float(b[1]) - float(a[1]))
        for a, b in zip(times, times[1:])))
    check("@@end@@" in output, f"the {run} run ran to its end")
    deadline = time.monotonic() + 5
    while left_running() and time.monotonic() < deadline:
        time.sleep(0.2)
    check(left_running() == [],
          f"left running after the {run} run: {left_running()}")
    return split(output, len(blocks()))


def inside(scratch):
    overlay(scratch)
    page = blocks()
    undo = undoing()
    before = digests()
    had_taro = os.path.exists("/home/taro")
    # The first run stops before the undoing; its judge is the page's.
    parts = run_once(scratch, "first", [n for n in range(len(page))
                                        if n not in undo])
    check(len(parts) == len(page) - len(undo),
          f"{len(parts)} of {len(page) - len(undo)} blocks ran")
    judge(page, parts)
    after_first = configured()
    # Again on what it left, as a reader types it again, going on where a
    # command fails (the history holds the call back and brastin drops
    # the requests mailed again, so there is no new script): the servers'
    # configuration as after the first, and then undone.
    run_once(scratch, "second", range(len(page)), strict=False)
    with open(os.path.join(scratch, "configured.second")) as f:
        check(f.read() == after_first,
              "the second run changed the configuration the first made")
    undone(before, had_taro, "second")
    # Afresh after the undoing: all of it as the first time.
    parts = run_once(scratch, "third", range(len(page)))
    check(len(parts) == len(page), f"{len(parts)} of {len(page)} blocks ran")
    judge(page, parts)
    undone(before, had_taro, "third")


def undone(before, had_taro, run):
    changed = [path for path, digest in digests().items()
               if digest != before[path]]
    check(changed == [], f"after the {run} run's undoing {changed} differ")
    left = [path for path in GONE if os.path.exists(path) and
            not (path == "/home/taro" and had_taro)]
    check(left == [], f"after the {run} run's undoing {left} are there")


def stop(signum, frame):
    sys.exit(1)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stop)  # the namespace's first process too
    if sys.argv[3:4] == ["--inside"]:
        # The namespace's first process reaps what the servers leave to it,
        # as init does: a daemon whose end nobody waits for stays a zombie,
        # and rc.news waits for it to go.
        walkthrough = os.fork()
        if walkthrough:
            while True:
                pid, status = os.wait()
                if pid == walkthrough:
                    sys.exit(os.waitstatus_to_exitcode(status))
        inside(sys.argv[4])
    else:
        outside()
    support.end_scenario()
