"""The scratch tree and the stand-ins of the queue runner's process tests,
tests/deliver_*_test.py, and what they judge the runner by.

The tree holds NETWORK.DEF, the queue and the mailboxes, and a sendmail and
an rnews that keep what they were given: small shell stand-ins (FAKE) for
the scenarios that look at every call, run the old way, one command for
each pair (ONE_BY_ONE); or, in a batch tree, the stand-ins of
tests/deliver_standins.py, a sendmail -bs and an rnews that takes batches.

A scenario script is run as SCRIPT BIN_DIR SOURCE_DIR SCENARIO; this module
reads its command line when imported, and main() runs the scenario named.
"""

import os
import re
import shutil
import stat
import subprocess
import sys

import support
from support import SKIP, check, queue_pair  # noqa: F401 (for the scripts)

BIN, SOURCE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
DELIVER = os.path.join(BIN, "morvane-deliver")
MORVANE = os.path.join(BIN, "morvane")
BRASTIN = os.path.join(BIN, "brastin")


# Stand-ins for sendmail and rnews. Each keeps its arguments and its input
# in OUT/NAME.N (N counts the runs) and then does what FAKE_MODE says:
# "ok", "fail" (exit 75), "hang" (sleeps, its pid in OUT/NAME.pid); or,
# keeping nothing, exits 0 having read nothing ("noread") or one line
# ("partial").
FAKE = r"""#!/bin/sh
out="$FAKE_OUT"
case "${FAKE_MODE:-ok}" in
hang) echo $$ > "$out/NAME.pid"; exec sleep 600 ;;
noread) exit 0 ;;
partial) read -r line; exit 0 ;;
esac
# The next free number: runners at once run several of these at once.
n=$(ls "$out" | grep -c '\.[0-9]')
until (set -C; : > "$out/NAME.$n") 2>/dev/null; do n=$((n + 1)); done
{ for a in "$@"; do printf '%s\n' "$a"; done; echo ---; cat; } >> "$out/NAME.$n"
[ "${FAKE_MODE:-ok}" = fail ] && { echo "NAME: cannot take it now" >&2; exit 75; }
exit 0
"""


# The setting of the old way, one command for each pair, for the scenarios
# that look at every call.
ONE_BY_ONE = b"define deliver.batch off\r\n"

# Articles to the rnews command, as a machine whose news comes in through
# rnews alone has it: the trees of make_tree, where a "define deliver.news
# nntp" among the extra settings, which come first, wins.
RNEWS = b"define deliver.news rnews\r\n"


def make_tree(root, extra=b""):
    """The tree with the stand-ins as sendmail and rnews (FAKE), the
    mailboxes' and brastin's folders; extra adds to NETWORK.DEF."""
    bin_dir = os.path.join(root, "bin").encode()
    queue = support.make_tree(
        root, ("spool/mail", "bin", "out", "post", "brastin"),
        b"directory brastin.SpoolDir \\brastin\r\n"
        b"file deliver.sendmail " + bin_dir + b"/sendmail\r\n"
        b"file deliver.rnews " + bin_dir + b"/rnews\r\n" + extra + RNEWS)
    for name in ("sendmail", "rnews"):
        path = os.path.join(root, "bin", name)
        with open(path, "w") as out:
            out.write(FAKE.replace("NAME", name))
        os.chmod(path, 0o755)
    return queue


def environment(root, mode="ok"):
    return support.environment(root, FAKE_OUT=root + "/out", FAKE_MODE=mode)


def run(program, root, args=(), mode="ok", timeout=120):
    return support.run(program, root, args, environment(root, mode), timeout)


def convert_example(root):
    """The converter's queue of the bundled call: mails and articles."""
    shutil.copy(os.path.join(SOURCE, "examples", "call.log"), root)
    result = run(MORVANE, root, ["-f", "call.log"])
    check(result.returncode == 0, f"morvane: {result.stdout!r}")


def request_mail(user, subject, body, marker=b""):
    """A mail of kelto's shape to a request user."""
    return [b"To: " + user + b"@mypc.example.jp",
            b"X-Subject: " + subject, b"X-Newsgroups: fgal,14,re 001",
            b"Subject: " + subject, b"Date: Sun, 20 Dec 26 09:30:00 JST",
            b"From: taro@mypc.example.jp",
            b"Message-Id: <TARO.26Dec2009300042." + marker + b"@mypc.example.jp>",
            b"MIME-Version: 1.0",
            b"Content-Type: text/plain; charset=ISO-2022-JP", b"", *body]


def lines_of(path):
    with open(path, "rb") as f:
        return re.split(rb"\r?\n", f.read())


SEPARATOR = re.compile(
    rb"^From (\S+) (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
    rb"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d "
    rb"\d\d:\d\d:\d\d \d{4}$")


def snapshot(queue):
    """The queue's files as they stand: contents, a link's target, a FIFO."""
    files = {}
    for name in os.listdir(queue):
        path = os.path.join(queue, name)
        if os.path.islink(path):
            files[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            files[name] = ("directory",)
        elif stat.S_ISFIFO(os.lstat(path).st_mode):
            files[name] = ("fifo",)
        else:
            files[name] = open(path, "rb").read()
    return files


def given(root):
    """What the stand-ins kept, in the order they ran: (command, arguments,
    standard input)."""
    out = os.path.join(root, "out")
    names = sorted((n for n in os.listdir(out) if re.fullmatch(r"\w+\.\d+", n)),
                   key=lambda n: int(n.split(".")[1]))
    kept = []
    for name in names:
        data = open(os.path.join(out, name), "rb").read()
        args, _, stdin = data.partition(b"---\n")
        kept.append((name.split(".")[0], args, stdin))
    return kept


def run_bounded(program, root, args=(), mode="ok", timeout=60):
    """run(), a hang being a failure rather than a wait."""
    try:
        return run(program, root, args, mode, timeout)
    except subprocess.TimeoutExpired:
        check(False, f"{os.path.basename(program)} {' '.join(args)} still "
                     f"ran after {timeout} s")
        return None


def running(pid):
    try:
        return open(f"/proc/{pid}/stat").read().split()[2] != "Z"
    except OSError:
        return False


TARO = b"taro@mypc.example.jp"
ARTICLE = [b"Subject: from morvane", b"To: rnews@mypc.example.jp", b"",
           b"NPath: taro", b"NNewsgroups: local.x", b"N", b"Nbody",
           b"Nthe last line"]


def queue_article(queue, number, lines=ARTICLE):
    queue_pair(queue, number, lines, b"morvane@mypc.example.jp",
               b"rnews@mypc.example.jp")


# ---- Batches and the mail conversation --------------------------------------

STANDINS = os.path.join(SOURCE, "tests", "deliver_standins.py")


def make_batch_tree(root, extra=b""):
    """A tree whose sendmail speaks SMTP with -bs and whose rnews takes
    batches (tests/deliver_standins.py); the runner's default, batched."""
    queue = make_tree(root, extra)
    for name in ("sendmail", "rnews"):
        path = os.path.join(root, "bin", name)
        with open(path, "w") as out:
            out.write(f'#!/bin/sh\nexec "{sys.executable}" "{STANDINS}" '
                      f'{name} "$@"\n')
        os.chmod(path, 0o755)
    return queue


def run_standins(root, words="", args=(), timeout=120):
    env = environment(root)
    env["STANDIN"] = words
    try:
        return subprocess.run([DELIVER, *args], cwd=root, env=env,
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        check(False, f"morvane-deliver with {words!r} still ran after "
                     f"{timeout} s")
        return None


def batches(root):
    path = os.path.join(root, "out", "batches")
    return [int(n) for n in open(path).read().split()] \
        if os.path.exists(path) else []


def handed(root):
    """What reached the stand-ins as (recipient, sender, bytes): a mail by
    SMTP or by a call of its own, LF line ends; an article as rnews got
    it, the recipient "rnews"."""
    result = []
    for command, args, data in given(root):
        if command == "smtp":
            fields = dict(line.split(b":", 1) for line in args.split(b"\n")
                          if line)
            result.append((fields[b"RCPT TO"].strip(b"<>"),
                           fields[b"MAIL FROM"].strip(b"<>"), data))
        elif command == "sendmail":
            words = args.split(b"\n")[:-1]
            sender = words[words.index(b"-f") + 1] if b"-f" in words else b""
            result.append((words[-1], sender, data))
        else:
            result.append((b"rnews", b"", data))
    return sorted(result)


def violations(root):
    path = os.path.join(root, "out", "violations")
    return open(path).read() if os.path.exists(path) else ""


def main(scenarios):
    """Runs the scenario of the command line among scenarios (its name to
    its procedure) and ends the script: ctest's skip code, a failure, ok."""
    support.end_scenario(scenarios[SCENARIO]())
