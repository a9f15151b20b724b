"""A small NNTP server on 127.0.0.1 for the queue runner's tests: a news
server taking a peer's feed (IHAVE; with streaming, MODE STREAM, CHECK and
TAKETHIS), which answers what the test tells it to and keeps what it took.

  server = NntpStandin(streaming=True, answers={b"<a@x>": b"437 no"})
  ... morvane-deliver with define deliver.newsServer 127.0.0.1:PORT ...
  server.taken        # {message id: the article's bytes, LF line ends}
  server.commands     # every command line it got
  server.stop()

An article it took once it has: offered again, it is not wanted (435,
438). answers maps a Message-ID to the answer it gets instead of being
taken:
to IHAVE (435, 436) or CHECK (438, 431) when it is one of those, else to
the article (437, 436) or TAKETHIS (439). fault names how it misbehaves
once after articles taken: "close" (400 and the end), "bye" (205 and the
end), "break" (the connection reset without a word, before the next
article), "hang" (reads on, answers nothing), "garbage" (a line that
is not NNTP), "long" (a reply line of 100 kB), "flood" (64 MB without
a line end, reading nothing more). split sends every reply a
byte at a time; reverse answers streamed commands in reverse order, a few
at a time (out of order, as a server may).
"""

import socket
import threading
import time


class NntpStandin:
    def __init__(self, streaming=True, answers=None, fault=None, after=0,
                 split=False, reverse=False, greeting=b"200 stand-in ready"):
        self.streaming, self.answers = streaming, answers or {}
        self.fault, self.after = fault, after
        self.split, self.reverse, self.greeting = split, reverse, greeting
        self.taken, self.commands, self.connections = {}, [], 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        try:
            socket.create_connection(("127.0.0.1", self.port), 2).close()
        except OSError:
            pass
        self.thread.join(10)
        self.listener.close()

    def _serve(self):
        while not self.stopping:
            conn, _ = self.listener.accept()
            if self.stopping:
                conn.close()
                return
            self.connections += 1
            try:
                _Session(self, conn).run()
            except (OSError, EOFError):
                pass
            finally:
                conn.close()


class _Session:
    def __init__(self, server, conn):
        self.server, self.conn = server, conn
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.held = []  # streamed answers held back (reverse)
        self.faulted = False

    def send(self, data):
        if self.server.split:
            for i in range(len(data)):
                self.conn.sendall(data[i:i + 1])
                time.sleep(0.001)
        else:
            self.conn.sendall(data)

    def answer(self, line, streamed=False):
        if streamed and self.server.reverse:
            self.held.append(line)
            if len(self.held) >= 3:
                self.flush()
            return
        self.send(line + b"\r\n")

    def flush(self):
        if self.held:
            self.send(b"".join(l + b"\r\n" for l in reversed(self.held)))
            self.held = []

    def line(self):
        while b"\n" not in self.buffer:
            if self.server.reverse and self.held:
                if not self._more(0.05):
                    self.flush()  # nothing more comes: the answers go
                continue
            got = self.conn.recv(65536)
            if not got:
                raise EOFError
            self.buffer += got
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.rstrip(b"\r")

    def _more(self, seconds):
        self.conn.settimeout(seconds)
        try:
            got = self.conn.recv(65536)
        except socket.timeout:
            return False
        finally:
            self.conn.settimeout(None)
        if not got:
            raise EOFError
        self.buffer += got
        return True

    def article(self):
        lines = []
        while True:
            line = self.line()
            if line == b".":
                return b"".join(l + b"\n" for l in lines)
            lines.append(line[1:] if line.startswith(b".") else line)

    def misbehave(self):
        """The fault, once enough articles were taken: True when the
        session ends here."""
        server = self.server
        if server.fault is None or self.faulted or \
                len(server.taken) < server.after:
            return False
        self.faulted = True
        fault = server.fault
        if fault == "close":
            self.flush()
            self.send(b"400 stand-in going down\r\n")
        elif fault == "bye":
            self.flush()
            self.send(b"205 stand-in says goodbye\r\n")
        elif fault == "break":
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                 b"\x01\x00\x00\x00\x00\x00\x00\x00")
        elif fault == "hang":
            while self.conn.recv(65536):
                pass
        elif fault == "garbage":
            self.send(b"hello, is anybody there?\r\n")
            return False
        elif fault == "long":
            self.send(b"239 " + b"x" * 100000 + b"\r\n")
            return False
        elif fault == "flood":
            self.flush()
            block = b"x" * 65536
            try:
                for _ in range(1024):
                    self.conn.sendall(block)
            except OSError:
                pass  # the runner has gone
        return True

    def run(self):
        server = self.server
        self.send(server.greeting + b"\r\n")
        if not server.greeting.startswith(b"20"):
            return
        while True:
            line = self.line()
            server.commands.append(line)
            words = line.split(b" ")
            verb = words[0].upper()
            if verb in (b"IHAVE", b"CHECK", b"TAKETHIS") and self.misbehave():
                return
            wanted = server.answers.get(words[1] if len(words) > 1 else b"")
            if wanted is None and len(words) > 1 and words[1] in server.taken:
                # Its history: what it took once it has.
                wanted = b"435 Duplicate" if verb == b"IHAVE" else b"438"
            if verb == b"CAPABILITIES":
                self.send(b"101 Capability list:\r\nVERSION 2\r\nIHAVE\r\n" +
                          (b"STREAMING\r\n" if server.streaming else b"") +
                          b".\r\n")
            elif verb == b"MODE" and server.streaming:
                self.send(b"203 Streaming permitted\r\n")
            elif verb == b"IHAVE":
                if wanted and wanted[:3] in (b"435", b"436"):
                    self.answer(wanted)
                    continue
                self.answer(b"335 Send it")
                text = self.article()
                if wanted:
                    self.answer(wanted)
                else:
                    server.taken[words[1]] = text
                    self.answer(b"235 Article transferred OK")
            elif verb == b"CHECK" and server.streaming:
                if wanted and wanted[:3] in (b"438", b"431"):
                    self.answer(wanted[:3] + b" " + words[1] + wanted[3:], True)
                else:
                    self.answer(b"238 " + words[1], True)
            elif verb == b"TAKETHIS" and server.streaming:
                text = self.article()
                if wanted:
                    self.answer(b"439 " + words[1] + wanted[3:], True)
                else:
                    server.taken[words[1]] = text
                    self.answer(b"239 " + words[1], True)
            elif verb == b"QUIT":
                self.flush()
                self.send(b"205 bye\r\n")
                return
            else:
                self.answer(b"500 What?")
