#!/usr/bin/env python3
"""The queue runner started by the system, as morvane-deliver(1) shows it.

  runner_units_test.py BIN_DIR SOURCE_DIR units

The drop-ins written as the page shows, the package's units with them
verified by systemd-analyze, the service's command run as the user
manager runs it (only the units' environment, no USER, in the home
directory) on a queue of a mail and an article, the path unit's pattern
matching the pairs before and none after; the crontab line run as cron
runs it, silent when all was handed on, the run's lines when one was kept.
"""

import fnmatch
import os
import re
import shutil
import tempfile

import deliver_fixture as fixture
import support
from package_test import BIN, SOURCE, UNITS, run, verify_units
from support import check

PAGE = os.path.join(SOURCE, "doc", "man", "morvane-deliver.1")


def page_blocks():
    """The command blocks (.nf to .fi) of morvane-deliver(1)'s section on
    the system, as a reader copies them from the rendered page."""
    with open(PAGE) as f:
        text = f.read()
    section = text[text.index(".SH STARTED BY THE SYSTEM"):]
    section = section[:section.index("\n.SH ")]
    blocks = re.findall(r"(?ms)^\.nf\n(.*?)^\.fi$", section)
    return [block.replace("\\-", "-").replace("\\e", "\\") for block in blocks]


def effective_unit(name, home):
    """The unit as the user manager loads it: the package's file and then
    the drop-ins under home in name order, each line added to its section
    (an empty PathExistsGlob= ends the list before it), %h as home."""
    sections, order = {}, []

    def read(path):
        section = None
        with open(path) as f:
            for line in f.read().splitlines():
                if line.startswith("["):
                    section = line
                    if section not in sections:
                        sections[section] = []
                        order.append(section)
                elif line == "PathExistsGlob=":
                    sections[section] = [
                        x for x in sections[section]
                        if not x.startswith("PathExistsGlob=")]
                elif line and not line.startswith("#"):
                    sections[section].append(line.replace("%h", home))

    read(os.path.join(SOURCE, "packaging", name))
    dropins = os.path.join(home, ".config", "systemd", "user", name + ".d")
    if os.path.isdir(dropins):
        for dropin in sorted(os.listdir(dropins)):
            read(os.path.join(dropins, dropin))
    return [line for section in order
            for line in [section, *sections[section], ""]]


def unit_values(lines, key):
    return [line.split("=", 1)[1] for line in lines
            if line.startswith(key + "=")]


def waiting(patterns):
    """The files the path unit's patterns match now."""
    found = []
    for pattern in patterns:
        folder = os.path.dirname(pattern)
        if os.path.isdir(folder):
            found += [n for n in os.listdir(folder)
                      if fnmatch.fnmatch(n, os.path.basename(pattern))]
    return found


def standin_tree(root):
    """A tree with the stand-ins of tests/deliver_standins.py as sendmail
    and rnews, keeping what they take in root/out whatever environment
    the runner has; a mail and an article queued."""
    queue = fixture.make_batch_tree(root)
    for name in ("sendmail", "rnews"):
        path = os.path.join(root, "bin", name)
        with open(path) as f:
            script = f.read()
        with open(path, "w") as f:
            f.write(script.replace("exec ", f"FAKE_OUT='{root}/out' "
                                   f"STANDIN=\"$MORVANE_TEST_STANDIN\" exec "))
    support.queue_pair(queue, 2, [b"To: taro@mypc.example.jp",
                                  b"Subject: a mail", b"", b"body"],
                       b"morvane@mypc.example.jp", fixture.TARO)
    fixture.queue_article(queue, 3)
    return queue


def units():
    blocks = page_blocks()
    check(len(blocks) == 2, f"the page shows {len(blocks)} blocks, not 2")
    if len(blocks) != 2:
        return None
    scratch = tempfile.mkdtemp(prefix="morvane-runner-")
    try:
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        # The page's drop-ins, written as a reader types them; systemctl
        # is a stand-in that notes what it was asked.
        tools = os.path.join(scratch, "tools")
        os.makedirs(tools)
        with open(os.path.join(tools, "systemctl"), "w") as f:
            f.write(f'#!/bin/sh\necho "$*" >> "{scratch}/systemctl"\n')
        os.chmod(os.path.join(tools, "systemctl"), 0o755)
        env = {"HOME": home, "PATH": f"{tools}:/usr/bin:/bin"}
        result = run(["bash", "-e", "-c", blocks[0]], env=env, cwd=home)
        check(result.returncode == 0, f"the drop-in commands: "
                                      f"{result.stderr}")
        with open(os.path.join(scratch, "systemctl")) as f:
            check(f.read() == "--user enable --now morvane-deliver.path\n",
                  "the page enables the path unit")
        path_unit = effective_unit("morvane-deliver.path", home)
        service = effective_unit("morvane-deliver.service", home)
        folder = os.path.join(scratch, "units")
        os.makedirs(folder)
        for name, lines in zip(UNITS, (path_unit, service)):
            with open(os.path.join(folder, name), "w") as f:
                f.write("\n".join(lines) + "\n")
        man = os.path.join(scratch, "man")
        os.makedirs(os.path.join(man, "man1"))
        shutil.copy(PAGE, os.path.join(man, "man1"))
        verify_units(folder, man, os.path.join(BIN, "morvane-deliver"))

        # The service as the user manager runs it: the units' environment
        # alone (no USER), in the home directory, the runner found along
        # systemd's own path (here the build's).
        patterns = unit_values(path_unit, "PathExistsGlob")
        check(patterns == [f"{home}/dos/spool/mqueue/*.wrk"],
              f"the path unit watches {patterns}")
        queue = standin_tree(os.path.join(home, "dos"))
        check(sorted(waiting(patterns)) == ["2.wrk", "3.wrk"],
              f"the path unit sees the pairs: {waiting(patterns)}")
        env = {"PATH": f"{BIN}:/usr/local/sbin:/usr/local/bin:/usr/sbin:"
                       "/usr/bin"}
        for assignment in unit_values(service, "Environment"):
            env.update(word.split("=", 1) for word in assignment.split())
        command = unit_values(service, "ExecStart")
        check(command == ["morvane-deliver"], f"ExecStart={command}")
        result = run(command, env=env, cwd=home)
        check(result.returncode == 0 and "2 handed on, 0 kept" in
              result.stdout, f"the service's run: {result.stdout!r} "
                             f"{result.stderr!r}")
        check(len(fixture.handed(os.path.join(home, "dos"))) == 2,
              "the stand-ins took the mail and the article")
        check(waiting(patterns) == [], f"pairs still wait after the run: "
                                       f"{waiting(patterns)}")

        # The crontab line, as cron runs it: sh, HOME, LOGNAME, SHELL and
        # its PATH (the build's programs standing in for /usr/bin).
        line = blocks[1].strip()
        check(re.match(r"\*/5 \* \* \* \* ", line), f"a crontab line: {line}")
        cron = line.split(None, 5)[5]
        env = {"HOME": home, "LOGNAME": "taro", "SHELL": "/bin/sh",
               "PATH": f"{BIN}:/usr/bin:/bin"}
        support.queue_pair(queue, 4, [b"To: taro@mypc.example.jp", b"",
                                      b"body"],
                           b"morvane@mypc.example.jp", fixture.TARO)
        result = run(["/bin/sh", "-c", cron], env=env, cwd=home)
        check(result.returncode == 0 and result.stdout == "" and
              result.stderr == "", f"cron mails nothing when all was "
                                   f"handed on: {result!r}")
        support.queue_pair(queue, 5, [b"To: hanako@example.jp", b"", b"b"],
                           b"morvane@mypc.example.jp", b"hanako@example.jp")
        env["MORVANE_TEST_STANDIN"] = "refuse=hanako@example.jp"
        result = run(["/bin/sh", "-c", cron], env=env, cwd=home)
        # Refused for good, the mail is set aside, and the run says so.
        check(result.returncode == 0 and
              "5: mail for hanako@example.jp set aside in" in result.stdout
              and "0 handed on, 0 kept, 1 set aside" in result.stdout,
              f"cron mails the run's lines when one was set aside: {result!r}")
        return None
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    fixture.main({"units": units})
