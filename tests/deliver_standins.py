#!/usr/bin/env python3
"""Stand-ins for the mail and news commands that the queue runner hands
batches to, for the batch trees of tests/deliver_fixture.py.

  deliver_standins.py sendmail ARGS...   sendmail: with -bs an SMTP server
                                         on standard input and output, else
                                         one call for one mail
  deliver_standins.py rnews              rnews: one article, or a batch of
                                         "#! rnews COUNT" records

Each keeps what it took in $FAKE_OUT/NAME.N, N counting across all the
stand-ins' files: the mail's or article's envelope lines, "---" and the
bytes (for SMTP the data without its dot-stuffing, with LF line ends; for
a one-call sendmail its arguments and standard input). An rnews batch is
read whole and checked first; a malformed one is refused and nothing of it
kept. $FAKE_OUT/batches gets a line with the articles of each batch taken,
$FAKE_OUT/smtp.PID.log every command line a conversation got.

$STANDIN holds words that make them misbehave:
  nogreet         no greeting: reads on and says nothing
  badgreet        greets with 554
  noehlo          refuses EHLO (HELO works)
  nopipelining    offers no PIPELINING, and notes a client that sends a
                  command before the reply to the last one ($FAKE_OUT/
                  violations)
  lazy            replies to MAIL and RCPT only once DATA came, as a server
                  that holds its replies while commands come may
  refusesender=ADDR
                  refuses the sender ADDR (553), and a recipient after it
                  (503, as after no MAIL at all)
  refuse=ADDR     refuses the recipient ADDR (550)
  tempfail=ADDR   answers 451 to the data of a mail to ADDR
  die=N           after N mails taken, reads the next mail's data and exits
  hang=N          after N mails taken, reads the next mail's data and hangs
  close=N         after N mails taken, answers the next MAIL with 421
  garble=N        after N mails taken, answers the next MAIL with a line
                  that is not SMTP
  slow=SECONDS    waits that long before taking each mail
  rnewsfail       rnews reads it all and exits with code 75
  rewrite=N       rnews first rewrites the queue's N.txt in place (its
                  mail header, then 2 MB of empty lines), then reads
"""

import os
import re
import select
import sys
import time

OUT = os.environ.get("FAKE_OUT", ".")
WORDS = os.environ.get("STANDIN", "").replace(",", " ").split()


def word(name):
    for w in WORDS:
        if w == name:
            return True
        if w.startswith(name + "="):
            return w.split("=", 1)[1]
    return None


def keep(name, head, data):
    """NAME.N with the next free N among the stand-ins' files, written
    whole under another name first: a stand-in killed on the way leaves
    nothing that looks taken."""
    temporary = os.path.join(OUT, f"partial-{os.getpid()}")
    with open(temporary, "wb") as out:
        out.write(head + b"---\n" + data)
    n = sum(1 for f in os.listdir(OUT) if re.search(r"\.\d", f))
    while True:
        try:
            os.link(temporary, os.path.join(OUT, f"{name}.{n}"))
            break
        except FileExistsError:
            n += 1
    os.unlink(temporary)


def one_call(args):
    data = sys.stdin.buffer.read()
    keep("sendmail", b"".join(a.encode() + b"\n" for a in args), data)


class Server:
    def __init__(self):
        self.buffer = b""  # read from standard input, not yet taken
        self.log = open(os.path.join(OUT, f"smtp.{os.getpid()}.log"), "ab")
        self.taken = 0
        self.held = []  # replies held back (lazy)

    def fill(self):
        got = os.read(0, 65536)
        if not got:
            sys.exit(0)
        self.buffer += got

    def ran_ahead(self):
        """True when the client sent more before this reply."""
        return bool(self.buffer) or \
            select.select([0], [], [], 0.02)[0] != []

    def reply(self, text, hold=False):
        if word("nopipelining") and self.ran_ahead():
            with open(os.path.join(OUT, "violations"), "a") as v:
                v.write(f"a command came before the reply {text!r}\n")
        if hold:
            self.held.append(text)
            return
        os.write(1, "".join(line + "\r\n"
                            for line in self.held + [text]).encode())
        self.held = []

    def raw_line(self):
        while b"\n" not in self.buffer:
            self.fill()
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line + b"\n"

    def line(self):
        got = self.raw_line()
        self.log.write(got)
        self.log.flush()
        return got.rstrip(b"\r\n")

    def data(self):
        lines = []
        while True:
            got = self.raw_line()
            if not got.endswith(b"\r\n"):
                with open(os.path.join(OUT, "violations"), "a") as v:
                    v.write(f"a data line without CR LF: {got!r}\n")
            line = got[:-2] if got.endswith(b"\r\n") else got[:-1]
            if line == b".":
                return b"".join(l + b"\n" for l in lines)
            if line.startswith(b"."):
                line = line[1:]
            lines.append(line)

    def run(self):
        if word("nogreet"):
            with open(os.path.join(OUT, "sendmail.pid"), "w") as f:
                f.write(str(os.getpid()))
            while os.read(0, 65536):
                pass
            time.sleep(600)
            return
        if word("badgreet"):
            self.reply("554 5.3.2 mypc.example.jp no service here")
            return
        self.reply("220 mypc.example.jp ESMTP stand-in")
        sender = recipient = None
        lazy = bool(word("lazy"))
        while True:
            line = self.line()
            verb = line[:4].upper()
            if verb == b"EHLO":
                if word("noehlo"):
                    self.reply("502 5.5.2 Error: command not recognized")
                    continue
                offers = ["250-mypc.example.jp"]
                if not word("nopipelining"):
                    offers.append("250-PIPELINING")
                offers += ["250-8BITMIME", "250 SIZE 10240000"]
                self.reply("\r\n".join(offers))
            elif verb == b"HELO":
                self.reply("250 mypc.example.jp")
            elif verb == b"MAIL":
                if word("close") and self.taken >= int(word("close")):
                    self.reply("421 4.3.2 mypc.example.jp going down")
                    return
                if word("garble") and self.taken >= int(word("garble")):
                    self.reply("hello, is anybody there?")
                    continue
                address = line[10:].strip()
                refused = word("refusesender")
                if refused and address == b"<" + refused.encode() + b">":
                    self.reply(f"553 5.7.1 <{refused}>: Sender address "
                               "rejected: not owned by user", hold=lazy)
                    continue
                sender = address
                self.reply("250 2.1.0 Ok", hold=lazy)
            elif verb == b"RCPT":
                address = line[8:].strip()
                refused = word("refuse")
                if sender is None:
                    self.reply("503 5.5.1 Error: need MAIL command",
                               hold=lazy)
                elif refused and address == b"<" + refused.encode() + b">":
                    self.reply(f"550 5.1.1 <{refused}>: Recipient address "
                               "rejected: no such user", hold=lazy)
                else:
                    recipient = address
                    self.reply("250 2.1.5 Ok", hold=lazy)
            elif verb == b"DATA":
                if sender is None or recipient is None:
                    self.reply("554 5.5.1 Error: no valid recipients")
                    continue
                self.reply("354 End data with <CR><LF>.<CR><LF>")
                data = self.data()
                if word("slow"):
                    time.sleep(float(word("slow")))
                for limit, act in (("die", "die"), ("hang", "hang")):
                    if word(limit) and self.taken >= int(word(limit)):
                        if act == "hang":
                            with open(os.path.join(OUT, "sendmail.pid"), "w") as f:
                                f.write(str(os.getpid()))
                            time.sleep(600)
                        os._exit(1)
                tempfail = word("tempfail")
                if tempfail and recipient == b"<" + tempfail.encode() + b">":
                    self.reply(f"451 4.3.0 <{tempfail}>: try again later")
                else:
                    keep("smtp", b"MAIL FROM:" + sender + b"\nRCPT TO:" +
                         recipient + b"\n", data)
                    self.taken += 1
                    self.reply(f"250 2.0.0 Ok: queued as {self.taken}")
                sender = recipient = None
            elif verb == b"RSET":
                sender = recipient = None
                self.reply("250 2.0.0 Ok")
            elif verb == b"QUIT":
                self.reply("221 2.0.0 Bye")
                return
            else:
                self.reply("502 5.5.2 Error: command not recognized")


def rnews():
    if word("rewrite"):
        queue = os.path.join(os.environ["MORVANE_ROOT"], "spool", "mqueue")
        with open(os.path.join(queue, word("rewrite") + ".txt"), "r+b") as f:
            f.truncate(0)
            f.write(b"To: rnews@mypc.example.jp\r\n\r\n" + b"\r\n" * (1 << 20))
    data = sys.stdin.buffer.read()
    if word("rnewsfail"):
        print("rnews: cannot take it now", file=sys.stderr)
        sys.exit(75)
    articles = []
    if data.startswith(b"#! rnews "):
        pos = 0
        while pos < len(data):
            end = data.find(b"\n", pos)
            match = re.fullmatch(rb"#! rnews (\d+)", data[pos:end]) \
                if end >= 0 else None
            if match is None:
                print(f"rnews: bad batch at byte {pos}", file=sys.stderr)
                sys.exit(1)
            size = int(match.group(1))
            article = data[end + 1:end + 1 + size]
            if len(article) != size:
                print("rnews: batch cut short", file=sys.stderr)
                sys.exit(1)
            articles.append(article)
            pos = end + 1 + size
        with open(os.path.join(OUT, "batches"), "a") as out:
            out.write(f"{len(articles)}\n")
    else:
        articles.append(data)
    for article in articles:
        keep("rnews", b"", article)


if __name__ == "__main__":
    if sys.argv[1] == "rnews":
        rnews()
    elif "-bs" in sys.argv[2:]:
        Server().run()
    else:
        one_call(sys.argv[2:])
