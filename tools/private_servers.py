"""Private Postfix and INN instances for the example and the tests.

Each server runs from a scratch folder of its own (configuration, queue or
spool, logs), listens on the loopback address only, and leaves the
machine's own configuration alone: Postfix is started with its
configuration directory (MAIL_CONFIG) in the scratch folder and delivers
into mailboxes there, INN with its inn.conf (INNCONF) there on a free port
of 127.0.0.1. No user is added to the machine: Postfix's mailboxes are
virtual ones, written as the user nobody.

Both need root (Postfix's start checks its queue's owners, innd runs as the
news user) and the Debian packages postfix and inn2. A server that cannot
start raises CannotStart with the reason.

  postfix = start_postfix(base, ["taro"])   # taro@mypc.example.jp
  env["MAIL_CONFIG"] = postfix.config        # sendmail now queues there
  ...
  stop_postfix(postfix)

  inn = start_inn(base, ["local.fyamap.mes2"])
  env["INNCONF"] = inn.conf                  # rnews now feeds it
  client = Nntp(inn.port)
  ...
  stop_inn(inn)
"""

import mailbox
import os
import re
import shutil
import signal
import socket
import subprocess
import time

INN_BIN = "/usr/lib/news/bin"
NOBODY = 65534  # the owner of the virtual mailboxes


class CannotStart(Exception):
    pass


def need_root_and(*programs):
    """Raises CannotStart unless this runs as root and the programs exist."""
    if os.geteuid() != 0:
        raise CannotStart("the servers are started as root")
    for program in programs:
        if not os.path.exists(program):
            raise CannotStart(f"{program} is not installed "
                              "(tools/install-deps.sh installs it)")


def _open_to_all(base):
    """Raises CannotStart unless the daemons, which run as other users
    (postfix, news, nobody), can reach base through its parents."""
    path = os.path.dirname(os.path.abspath(base))
    while True:
        if os.path.exists(path) and not os.stat(path).st_mode & 0o001:
            raise CannotStart(f"{path} is closed to other users: the "
                              "servers' folder must lie where they reach it")
        if path == os.path.dirname(path):
            return
        path = os.path.dirname(path)


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on at this moment."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _tail(path, size=800):
    try:
        with open(path, errors="replace") as f:
            return f.read()[-size:]
    except OSError:
        return ""


# ---- Postfix ---------------------------------------------------------------

class Postfix:
    """A running private Postfix: its folder, configuration directory and
    the folder of its mailboxes (one mbox file per user)."""

    def __init__(self, base, config, mail):
        self.base, self.config, self.mail = base, config, mail

    def mailbox_path(self, user):
        return os.path.join(self.mail, user)


def start_postfix(base, users, domain="mypc.example.jp", aliases=None):
    """Starts Postfix from the new folder base, delivering mail for
    USER@domain of each of users into base/mail/USER and taking mail only
    through sendmail (no SMTP listener). aliases maps further local parts
    to one of the users (postmaster and the package's sender addresses,
    say). Mail to any other address is refused, and nothing leaves the
    machine."""
    need_root_and("/usr/sbin/postfix", "/usr/sbin/sendmail")
    _open_to_all(base)
    os.makedirs(base, exist_ok=True)
    os.chmod(base, 0o755)
    config = os.path.join(base, "etc")
    mail = os.path.join(base, "mail")
    for folder in (config, mail, os.path.join(base, "queue"),
                   os.path.join(base, "data")):
        os.makedirs(folder)
    try:
        shutil.chown(os.path.join(base, "data"), "postfix")
    except LookupError:
        raise CannotStart("the postfix user is missing")
    os.chown(mail, NOBODY, NOBODY)
    os.chmod(mail, 0o700)
    with open("/etc/postfix/master.cf") as f:
        master = f.read()
    # No SMTP listener: the mail enters through sendmail.
    master = re.sub(r"(?m)^smtp(\s+)inet", r"#smtp\1inet", master)
    with open(os.path.join(config, "master.cf"), "w") as out:
        out.write(master)
    boxes = ", ".join(f"{user}@{domain}={user}" for user in users)
    alias = ", ".join(f"{name}@{domain}={target}@{domain}"
                      for name, target in (aliases or {}).items())
    with open(os.path.join(config, "main.cf"), "w") as out:
        out.write(f"""compatibility_level = 3.6
queue_directory = {base}/queue
data_directory = {base}/data
mail_owner = postfix
setgid_group = postdrop
myhostname = {domain}
mydomain = {domain.split('.', 1)[-1]}
myorigin = $myhostname
mydestination =
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
virtual_mailbox_domains = {domain}
virtual_mailbox_base = {mail}
virtual_mailbox_maps = inline:{{ {boxes} }}
virtual_alias_maps = {"inline:{ " + alias + " }" if alias else ""}
virtual_uid_maps = static:{NOBODY}
virtual_gid_maps = static:{NOBODY}
alias_maps =
alias_database =
default_transport = error:mail leaves no private instance
relayhost =
maillog_file = {base}/maillog
maillog_file_prefixes = {base}
smtputf8_enable = no
biff = no
""")
    postfix = Postfix(base, config, mail)
    try:
        result = subprocess.run(["postfix", "-c", config, "start"],
                                capture_output=True, timeout=60)
    except BaseException:  # Ctrl-C while it starts: nothing stays running
        stop_postfix(postfix)
        raise
    if result.returncode != 0:
        stop_postfix(postfix)
        raise CannotStart(f"postfix start failed: {result.stderr!r} "
                          f"{_tail(os.path.join(base, 'maillog'))}")
    return postfix


def stop_postfix(postfix):
    subprocess.run(["postfix", "-c", postfix.config, "stop"],
                   capture_output=True, timeout=60)


def wait_for_mail(postfix, user, count, seconds=30):
    """The messages of user's mailbox (mailbox.mboxMessage) once it holds
    count of them, or what it holds after seconds."""
    path = postfix.mailbox_path(user)
    deadline = time.monotonic() + seconds
    messages = []
    while True:
        if os.path.exists(path):
            messages = list(mailbox.mbox(path, create=False))
        if len(messages) >= count or time.monotonic() > deadline:
            return messages
        time.sleep(0.1)


def postfix_log(postfix):
    return _tail(os.path.join(postfix.base, "maillog"), 4000)


# ---- INN -------------------------------------------------------------------

class Inn:
    """A running private INN: its folder, inn.conf and NNTP port."""

    def __init__(self, base, conf, port):
        self.base, self.conf, self.port = base, conf, port


def as_news(conf, *command, timeout=60):
    return subprocess.run(["runuser", "-u", "news", "--", "env",
                           f"INNCONF={conf}", *command], capture_output=True,
                          timeout=timeout)


def start_inn(base, groups, port=None, pathhost="news.mypc.example.jp",
              domain="example.jp", streaming=True):
    """Starts innd from the new folder base with the newsgroups groups (and
    INN's own control and junk), bound to 127.0.0.1:port (a free port when
    port is None). It takes every article rnews or a peer on the loopback
    address hands it, also those with "Distribution: local", as every
    article of the package has; a peer may stream (MODE STREAM) unless
    streaming is false, and then offers each article with IHAVE."""
    need_root_and(f"{INN_BIN}/innd", "/usr/bin/rnews", f"{INN_BIN}/ctlinnd")
    port = port or free_port()
    _open_to_all(base)
    os.makedirs(base, exist_ok=True)
    os.chmod(base, 0o755)
    etc = os.path.join(base, "etc")
    shutil.copytree("/etc/news", etc)
    paths = {"pathdb": "db", "pathetc": "etc", "pathspool": "spool",
             "patharticles": "spool/articles", "pathincoming": "spool/incoming",
             "pathtmp": "spool/incoming/tmp", "pathoutgoing": "spool/outgoing",
             "pathoverview": "spool/overview", "patharchive": "spool/archive",
             "pathlog": "log", "pathrun": "run", "pathhttp": "http"}
    values = {key: os.path.join(base, sub) for key, sub in paths.items()}
    for path in values.values():
        os.makedirs(path, exist_ok=True)
    values.update(port=str(port), nnrpdpostport=str(port),
                  bindaddress="127.0.0.1",
                  server="127.0.0.1", doinnwatch="false", pgpverify="false",
                  artcutoff="0", pathhost=pathhost, domain=domain,
                  # A busy machine (a build beside the tests) does not
                  # lock the reader out.
                  nnrpdloadlimit="0")
    with open("/etc/news/inn.conf") as f:
        conf = f.read()
    for key, value in values.items():
        conf, count = re.subn(rf"(?m)^#?{key}:.*$", f"{key}: {value}", conf)
        if count == 0:
            conf += f"{key}: {value}\n"
    # Debian's incoming.conf: the loopback address is the peer ME.
    if not streaming:
        with open(os.path.join(etc, "incoming.conf"), "w") as out:
            out.write('streaming: false\nmax-connections: 8\n'
                      'peer ME {\n  hostname: "localhost, 127.0.0.1, ::1"\n}\n')
    # The stock ME entry (ME:!*/!local::) refuses "Distribution: local".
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
    inn = Inn(base, conf_path, port)
    result = as_news(conf_path, f"{INN_BIN}/makedbz", "-i", "-o")
    if result.returncode != 0:
        raise CannotStart(f"makedbz failed: {result.stderr!r}")
    try:
        result = as_news(conf_path, f"{INN_BIN}/innd")
        if result.returncode != 0:
            raise CannotStart(f"innd failed: {result.stderr!r}")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port),
                                         timeout=1).close()
                return inn
            except OSError:
                time.sleep(0.1)
        raise CannotStart(f"innd does not answer on 127.0.0.1:{port}: "
                          f"{_tail(os.path.join(base, 'log', 'news.err'))}")
    except BaseException:  # also Ctrl-C while it starts
        stop_inn(inn)
        raise


def stop_inn(inn, seconds=10):
    """Shuts innd down and waits for it to end (killing it after seconds)."""
    pid_file = os.path.join(inn.base, "run", "innd.pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read())
    except (OSError, ValueError):
        pid = 0
    as_news(inn.conf, f"{INN_BIN}/ctlinnd", "-s", "-t", "5", "shutdown",
            "private instance over", timeout=30)
    deadline = time.monotonic() + seconds
    while pid and _alive(pid):
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            break
        time.sleep(0.05)


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Nntp:
    """A small NNTP reader client on 127.0.0.1."""

    def __init__(self, port, timeout=20):
        self.sock = socket.create_connection(("127.0.0.1", port),
                                             timeout=timeout)
        self.file = self.sock.makefile("rwb")
        self.file.readline()
        self.command(b"MODE READER")

    def command(self, line):
        """Sends one command line; returns the status line."""
        self.file.write(line + b"\r\n")
        self.file.flush()
        return self.file.readline()

    def lines(self):
        """The lines of a multi-line answer, CR LF cut off, dots undone."""
        result = []
        while True:
            line = self.file.readline()
            if line == b".\r\n" or not line:
                return result
            if line.startswith(b".."):
                line = line[1:]
            result.append(line.rstrip(b"\r\n") if line.endswith(b"\r\n")
                          else line)

    def article(self, wanted):
        """The article (lines) named by a number of the current group or a
        message id, or None with the status line."""
        status = self.command(b"ARTICLE " + wanted)
        if not status.startswith(b"220 "):
            return None, status
        return self.lines(), status

    def close(self):
        try:
            self.command(b"QUIT")
        except OSError:
            pass
        self.sock.close()
