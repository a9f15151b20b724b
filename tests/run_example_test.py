#!/usr/bin/env python3
"""The example's whole cycle, as a newcomer runs it.

  run_example_test.py SOURCE_DIR BIN_DIR SCENARIO

  example    ./run-example.sh from the top of the tree: every step's
             "cycle:" line says it did its work (none skipped as root),
             the mail and the articles are shown with their Japanese
             subjects in UTF-8, the script's Down: lines end the output,
             and what the tree holds afterwards is judged with outside
             readers (Python's mailbox module, code page 932)
  interrupt  tools/example-cycle.py under a pseudo-terminal, Ctrl-C typed
             while the servers run: exit code 130, the summary names the
             step, and no server is left running
  failure    a step that fails (brastin is missing): exit code 1, the
             summary says which step failed and which did not run, and no
             server is left running
  unprivileged
             tools/example-cycle.py as a user who is not root (nobody,
             when the test runs as root): the two servers' steps are
             skipped, every other step does its work from what the
             stand-ins kept, and the script and the message file hold the
             two requests and the reply
  readback   tools/readback.py on mail and articles others wrote: every
             control character in the sender, the date, the subject and
             the first body line is shown as "?", a charset Python
             does not know is read as ASCII, and an article's group never
             leads the file it is saved to out of the news folder

The scenarios that need the private servers skip (exit code 77) when they
cannot start them, except under CI, where they fail.
"""

import email.header
import email.parser
import importlib.util
import mailbox
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pty_driver
import support
from support import SKIP, check

SOURCE, BIN = (os.path.abspath(arg) for arg in sys.argv[1:3])
SCENARIO = sys.argv[3]
CYCLE = os.path.join(SOURCE, "tools", "example-cycle.py")
STEPS = ["morvane", "morvane-deliver", "Postfix", "INN", "kelto",
         "morvane-deliver", "brastin"]
DOWNS = ["Down: fyamap,lib 5,86", "Down: fyamap,lib 5,85,KITADAKE.TXT"]

def summary(output):
    """The lines after the summary heading."""
    return output.split("\n== summary", 1)[-1].split("\n")[1:]


def servers_folder(output):
    found = re.search(r"starting a private Postfix and INN in (\S+) ", output)
    return found.group(1) if found else None


def left_running(folder):
    """The processes whose environment names the servers' folder (innd and
    Postfix's daemons get INNCONF or MAIL_CONFIG there)."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if folder.encode() in f.read():
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def check_servers_stopped(output):
    folder = servers_folder(output)
    check(folder is not None, "the servers' folder is named")
    if folder is None:
        return
    deadline = time.monotonic() + 10
    while left_running(folder) and time.monotonic() < deadline:
        time.sleep(0.2)
    check(left_running(folder) == [],
          f"server processes left running: {left_running(folder)}")
    check(not os.path.exists(folder), f"{folder} is left")


def can_run_servers():
    if os.geteuid() == 0 and os.path.exists("/usr/sbin/postfix") and \
            os.path.exists("/usr/lib/news/bin/innd"):
        return True
    print("the private servers need root and tools/install-deps.sh")
    support.end_scenario(SKIP)


def scenario_example():
    out = os.path.join(SOURCE, "out")
    os.makedirs(out, exist_ok=True)
    started = time.monotonic()
    result = subprocess.run(["./run-example.sh"], cwd=SOURCE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, timeout=900)
    output = result.stdout.decode("utf-8", "replace")
    with open(os.path.join(out, "run-example.txt"), "w") as f:
        f.write(output)
    print(output)
    print("run-example.sh took %.1f s (with the build)" %
          (time.monotonic() - started))
    check(result.returncode == 0, f"exit code {result.returncode}")
    lines = summary(output)
    cycle = [l for l in lines if l.startswith("cycle: ")]
    root = os.geteuid() == 0
    check(len(cycle) == len(STEPS), f"{len(cycle)} cycle: lines")
    for line in cycle:
        bad = re.search(r"FAILED|not run|interrupted", line) or \
            (root and "skipped" in line)
        check(not bad, f"step not done: {line}")
    check([l for l in lines if l.startswith("Down: ")] == DOWNS,
          "the script's Down: lines end the output")
    check(lines[-len(DOWNS) - 1:-1] == DOWNS, "nothing after the Down: lines")

    tree = os.path.join(out, "example")
    with open(os.path.join(tree, "post", "morvane.sct"), "rb") as f:
        check(f.read() == "".join(d + "\r\n" for d in DOWNS).encode(),
              "morvane.sct holds the two requests")
    with open(os.path.join(tree, "post", "morvane.mes"), "rb") as f:
        mes = f.read().decode("cp932")
    check(mes.startswith("Mes: fyamap,2,re 832\r\n"
                         "Subject: Re:北アルプスの残雪状況\r\n"),
          "morvane.mes holds the reply")
    check("朝のうちに通過するのがよいと思います。" in mes,
          "the user's answer is in morvane.mes")
    for box in ("kelgo", "kelpa"):
        check(os.path.exists(os.path.join(tree, "spool", "mail",
                                          box + ".BAK")),
              f"brastin took {box}'s mailbox")
    if not root:
        return
    # The mailbox Postfix wrote, read by Python's mailbox module.
    subjects = [str(email.header.make_header(email.header.decode_header(
        m["Subject"]))) for m in mailbox.mbox(os.path.join(tree, "mail",
                                                         "taro"))]
    want = ["今度の山行について", "Re: 装備リスト（春山用）",
            "Nifty-Serve Bill Information (95/03/12 22:47)"]
    # Postfix delivers the mails of one conversation in any order.
    check(sorted(subjects) == sorted(want),
          f"the mailbox's subjects: {subjects}")
    for subject in want:
        check(f"  Subject: {subject}\n" in output, f"{subject} is shown")
    check("local.fyamap.mes2 2: Re:北アルプスの残雪状況\n" in output,
          "the articles' subjects are shown")
    check(len(os.listdir(os.path.join(tree, "news"))) == 6,
          "six articles were read back")
    check_threads(tree, output)
    check_servers_stopped(output)


def check_threads(tree, output):
    """Each comment of the example is a follow-up of the message it answers:
    in the articles as read over NNTP (Python's header parser) and in INN's
    own overview (OVER), the References field a news reader threads by."""
    for group, parent, comment in (("local.fyamap.mes2", "831/825", "832/831"),
                                   ("local.fyamap.mes7", "12873/12870",
                                    "12874/12873")):
        articles = {}
        for n in (1, 2):
            with open(os.path.join(tree, "news", f"{group}.{n}"), "rb") as f:
                article = email.parser.BytesHeaderParser().parse(f)
            articles[article["Mes-Message-id"]] = article
        first, second = articles.get(parent), articles.get(comment)
        check(first is not None and second is not None,
              f"{group}: {parent} and {comment} read back")
        if first is None or second is None:
            continue
        check(second["References"] == first["Message-Id"],
              f"{group}: {comment} has References {second['References']}, "
              f"{parent} is {first['Message-Id']}")
        check(first["References"] is None, f"{group}: {parent} has References")
        overview = {}
        with open(os.path.join(tree, "overview", group), "rb") as f:
            for line in f.read().decode("ascii", "replace").splitlines():
                fields = line.split("\t")
                overview[fields[4]] = fields
        over = overview.get(second["Message-Id"])
        check(over is not None and over[5] == first["Message-Id"],
              f"{group}: the overview of {comment} is {over}")
        check(f"  a follow-up of {group} " in output,
              f"{group}: the follow-up is not shown")


def scenario_interrupt():
    can_run_servers()
    out = tempfile.mkdtemp(prefix="morvane-example-test-")
    try:
        terminal = pty_driver.spawn(
            [sys.executable, CYCLE, BIN, os.path.join(out, "example")])
        if terminal.expect(b"== 3. Postfix", timeout=120):
            terminal.type(b"\x03")
        terminal.drain(timeout=120)
        code = terminal.exit_code(kill=True)
        output = terminal.screen.decode("utf-8", "replace").replace("\r\n",
                                                                    "\n")
        print(output)
        check(code == 130, f"exit code {code}")
        lines = summary(output)
        check("cycle: Postfix interrupted (Ctrl-C)" in lines or
              "cycle: INN interrupted (Ctrl-C)" in lines,
              "the summary names the step Ctrl-C stopped")
        check("cycle: brastin not run" in lines, "the rest did not run")
        check_servers_stopped(output)
    finally:
        shutil.rmtree(out, ignore_errors=True)


def scenario_failure():
    can_run_servers()
    out = tempfile.mkdtemp(prefix="morvane-example-test-")
    try:
        bin_copy = os.path.join(out, "bin")
        os.makedirs(bin_copy)
        for program in ("morvane", "morvane-deliver", "kelto", "mmencode"):
            shutil.copy(os.path.join(BIN, program), bin_copy)
        result = subprocess.run(
            [sys.executable, CYCLE, bin_copy, os.path.join(out, "example")],
            capture_output=True, timeout=300)
        output = result.stdout.decode("utf-8", "replace")
        print(output, result.stderr.decode("utf-8", "replace"))
        check(result.returncode == 1, f"exit code {result.returncode}")
        lines = summary(output)
        check(any(l.startswith("cycle: brastin FAILED: brastin did not run")
                  for l in lines), "the summary says brastin failed")
        check(sum(l.startswith("cycle: ") for l in lines) == len(STEPS),
              "a line per step")
        check_servers_stopped(output)
    finally:
        shutil.rmtree(out, ignore_errors=True)


def scenario_unprivileged():
    """The cycle as a user who is not root: the servers' two steps are
    skipped, the stand-ins keep the mail and the batch of articles, and
    kelto and brastin work from what they kept."""
    base = tempfile.mkdtemp(prefix="morvane-example-test-")
    try:
        # What the cycle needs, where that user can read it.
        os.chmod(base, 0o755)
        source = os.path.join(base, "source")
        for folder in ("tools", "examples"):
            shutil.copytree(os.path.join(SOURCE, folder),
                            os.path.join(source, folder))
        bin_copy = os.path.join(base, "bin")
        os.makedirs(bin_copy)
        for program in ("morvane", "morvane-deliver", "kelto", "brastin",
                        "mmencode"):
            shutil.copy(os.path.join(BIN, program), bin_copy)
        out = os.path.join(base, "out")
        os.makedirs(out)
        python = sys.executable
        if os.geteuid() == 0:
            # The system's Python: root's own may lie where nobody can go.
            python = shutil.which("python3", path="/usr/bin:/bin") or python
        command = [python, "-B",
                   os.path.join(source, "tools", "example-cycle.py"),
                   bin_copy, os.path.join(out, "example")]
        if os.geteuid() == 0:
            os.chown(out, 65534, 65534)
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup",
                       "--clear-groups"] + command
        result = subprocess.run(command, cwd=base, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=300)
        output = result.stdout.decode("utf-8", "replace")
        print(output, result.stderr.decode("utf-8", "replace"))
        check(result.returncode == 0, f"exit code {result.returncode}")
        lines = summary(output)
        cycle = [l for l in lines if l.startswith("cycle: ")]
        check(len(cycle) == len(STEPS), f"{len(cycle)} cycle: lines")
        for step, line in zip(STEPS, cycle):
            skipped = line.startswith(f"cycle: {step} skipped: not root")
            check(skipped == (step in ("Postfix", "INN")),
                  f"{step}: {line}")
            check(not re.search(r"FAILED|not run|interrupted", line),
                  f"step not done: {line}")
        check([l for l in lines if l.startswith("Down: ")] == DOWNS,
              "the script's Down: lines end the output")
        tree = os.path.join(out, "example")
        mes = ""
        if os.path.exists(os.path.join(tree, "post", "morvane.mes")):
            with open(os.path.join(tree, "post", "morvane.mes"), "rb") as f:
                mes = f.read().decode("cp932", "replace")
        check(mes.startswith("Mes: fyamap,2,re 832\r\n"
                             "Subject: Re:北アルプスの残雪状況\r\n"),
              "morvane.mes holds the reply")
        check("朝のうちに通過するのがよいと思います。" in mes,
              "the user's answer is in morvane.mes")
        kept = sorted(os.listdir(os.path.join(tree, "kept")))
        mails = [name for name in kept if name.startswith("mail.")]
        check(len(mails) == 3 and all(
            os.path.getsize(os.path.join(tree, "kept", name)) > 0
            for name in mails), f"a kept file per mail: {kept}")
        check(len(os.listdir(os.path.join(tree, "news"))) == 6,
              "six articles were saved from the kept batch")
    finally:
        shutil.rmtree(base, ignore_errors=True)


def scenario_readback():
    """tools/readback.py shows what others wrote with every control
    character as "?", and reads a charset Python does not know as ASCII."""
    # (what a header holds, what is shown of it)
    cases = [(b"=?us-ascii?Q?=1B]0;owned=07x?=", "?]0;owned?x"),
             (b"=?utf-8?Q?=C2=9B31m_=7F_tab=09?=", "?31m ? tab\t"),
             (b"=?x-unknown?Q?abc=E9?=", "abc\ufffd"),
             (b"plain\x1b[2J", "plain?[2J")]
    sys.path.insert(0, os.path.join(SOURCE, "tools"))
    import readback
    for header, want in cases:
        got = readback.subject_of([b"Subject: " + header, b"", b"body"])
        check(got == want, f"article subject {header!r}: {got!r}")
    folder = tempfile.mkdtemp(prefix="morvane-readback-test-")
    try:
        box = os.path.join(folder, "mbox")
        with open(box, "wb") as out:
            for number, (header, _) in enumerate(cases):
                out.write(b"From evil\x1b]0;x\x07@example.org Sun Mar 12 "
                          b"22:47:00 1995\n"
                          b"Date: =?x-unknown?Q?Sun=1B[H?=\n"
                          b"Subject: " + header + b"\n\n"
                          b"line\x1b[31m\x07 %d\n\n" % number)
        result = subprocess.run(
            [sys.executable, os.path.join(SOURCE, "tools", "readback.py"),
             "mail", box], capture_output=True, timeout=60)
        shown = result.stdout.decode("utf-8", "replace")
        print(shown, result.stderr.decode("utf-8", "replace"))
        check(result.returncode == 0 and not result.stderr,
              f"readback mail: exit code {result.returncode}")
        check(not re.search("[\x00-\x08\x0b-\x1f\x7f-\x9f]", shown),
              "no control character reaches the terminal")
        for number, (_, want) in enumerate(cases):
            check(f"From evil?]0;x?@example.org  Sun?[H\n"
                  f"  Subject: {want}\n  line?[31m? {number}\n" in shown,
                  f"mail {number} is shown masked")
        check(shown.endswith(f"{box}: {len(cases)} mails\n"),
              "every mail is shown")
        # An article's group names the file it is saved to: a name that is
        # no plain group name never leads out of the news folder.
        spec = importlib.util.spec_from_file_location("example_cycle", CYCLE)
        cycle_module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(cycle_module)
        out = os.path.join(folder, "out")
        cycle = cycle_module.Cycle(folder, out)
        os.makedirs(os.path.join(out, "news"))
        for group in ("../../escaped", "a/b", ".hidden", "local.fyamap.lib5"):
            cycle.save_article(group, 1, [b"Subject: x", b"", b"body"])
        saved = sorted(os.listdir(os.path.join(out, "news")))
        check(saved == ["junk.1", "local.fyamap.lib5.1"] and
              not os.path.exists(os.path.join(folder, "escaped.1")),
              f"saved as {saved}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


SCENARIOS = {"example": scenario_example, "interrupt": scenario_interrupt,
             "failure": scenario_failure,
             "unprivileged": scenario_unprivileged,
             "readback": scenario_readback}

if __name__ == "__main__":
    support.end_scenario(SCENARIOS[SCENARIO]())
