"""What the Python test scripts share: the checks a scenario makes and its
end, the scratch tree the programs run in (NETWORK.DEF, TMP, the queue), the
programs run as processes in it, queue pairs placed as submission places
them, and a small tmpfs for a full disk.

Each script is run by ctest as SCRIPT BIN_DIR SOURCE_DIR [SCENARIO]; a
scenario that cannot run on this machine returns SKIP, which ends the
script with ctest's skip code, or as a failure when CI is set.
"""

import os
import subprocess
import sys

SKIP = 77  # ctest's skip code

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def end_scenario(outcome=None):
    """Ends the script after the scenario: SKIP, a failed check, or ok."""
    if outcome == SKIP:
        if os.environ.get("CI"):
            print("FAIL: CI must run this scenario")
            sys.exit(1)
        sys.exit(SKIP)
    if failures:
        print(f"{len(failures)} faults")
        sys.exit(1)
    print("ok")


def stops_at_calls(strace):
    """True when strace can end a program with a signal at a chosen system
    call here (a sandbox without ptrace or fault injection cannot): a
    scenario that stops morvane so skips only when this is false."""
    import signal
    probe = subprocess.run([strace, "-o", os.devnull, "-e",
                            "inject=openat:signal=TERM:when=1", "sh", "-c",
                            ":"], capture_output=True)
    return probe.returncode == -signal.SIGTERM


def make_tree(root, folders=(), settings=b"", etc="etc", spool="spool",
              domain=b"example.jp"):
    """The scratch tree under root: the folders etc, tmp, SPOOL/mqueue and
    those named, and etc/NETWORK.DEF with SpoolDir \\SPOOL (spool names a
    folder of root: it may be a mount), Hostname mypc, the Domainname and
    then the lines of settings. Returns the queue's path."""
    for folder in (etc, "tmp", os.path.join(spool, "mqueue"), *folders):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, etc, "NETWORK.DEF"), "wb") as out:
        out.write(b"directory SpoolDir \\" + spool.encode() + b"\r\n"
                  b"define Hostname mypc\r\ndefine Domainname " + domain +
                  b"\r\n" + settings)
    return os.path.join(root, spool, "mqueue")


def environment(root, etc="etc", **more):
    """The environment of a program run in the tree: MORVANE_ROOT, ETC, TMP,
    POST (brastin's files) and the user taro without a home; more adds to
    it or replaces."""
    env = dict(os.environ)
    env.update(MORVANE_ROOT=root, ETC="\\" + etc, TMP="\\tmp", USER="taro",
               HOME="/nonexistent", POST="\\post")
    env.update(more)
    return env


def run(program, root, args=(), env=None, timeout=120):
    """Runs the program in the tree to its end; its output is collected."""
    return subprocess.run([program, *args], cwd=root,
                          env=environment(root) if env is None else env,
                          capture_output=True, timeout=timeout)


def start(program, root, args=(), env=None, stderr=subprocess.PIPE):
    """Starts the program in the tree, its standard output on a pipe (and
    its standard error unless stderr says otherwise)."""
    return subprocess.Popen([program, *args], cwd=root,
                            env=environment(root) if env is None else env,
                            stdout=subprocess.PIPE, stderr=stderr)


def queue_pair(queue, number, lines, sender, recipient, domain=None):
    """A pair as submission places it: N.txt holding the lines with CR LF,
    then N.wrk (domain, sender and recipient; the domain is the
    recipient's unless given) through a temporary."""
    with open(os.path.join(queue, f"{number}.txt"), "wb") as out:
        out.write(b"".join(line + b"\r\n" for line in lines))
    if domain is None:
        domain = recipient.split(b"@", 1)[-1]
    temporary = os.path.join(queue, f"t{os.getpid()}-{number}.tmp")
    with open(temporary, "wb") as out:
        out.write(domain + b"\r\n" + sender + b"\r\n" + recipient + b"\r\n")
    os.rename(temporary, os.path.join(queue, f"{number}.wrk"))


def mount_tmpfs(path, size):
    """A tmpfs of the size at the path (made when missing); False where
    mounting is not permitted."""
    os.makedirs(path, exist_ok=True)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}",
                             "tmpfs", path], capture_output=True)
    return result.returncode == 0
