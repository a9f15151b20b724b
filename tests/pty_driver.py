"""The pseudo-terminal the interactive tests run a program on: the program
is started with the terminal's slave side, the test holds the master side,
reads the screen back byte for byte and types at it as a person would.

  spawn(command)           the terminal is the program's controlling
                           terminal (so "CON", /dev/tty, is the pty) and its
                           standard input, output and error
  spawn_on_stderr(command, stdout=FILE, cwd=, env=)
                           only standard error is on the terminal, which is
                           not the program's controlling terminal

Both return a Terminal; everything it received stays in Terminal.screen.
"""

import os
import pty
import select
import signal
import subprocess
import time


class Terminal:
    def __init__(self, fd, pid=None, process=None):
        self.fd = fd
        self.pid = pid
        self.process = process
        self.screen = b""
        self.matched = 0  # where the last expect() matched on the screen

    def read(self, deadline):
        """Adds to the screen what comes before the deadline (time.time()):
        the bytes read; b"" when nothing came in time; None once the
        terminal is closed, the program having ended."""
        ready, _, _ = select.select([self.fd], [], [],
                                    max(0, deadline - time.time()))
        if not ready:
            return b""
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # the program has ended and closed the terminal
            return None
        if not data:
            return None
        self.screen += data
        return data

    def wait_for(self, found, start, timeout=20):
        """Reads until found(the screen from start on) gives something other
        than None, which it returns; None when the time ran out or the
        terminal closed first."""
        deadline = time.time() + timeout
        while True:
            result = found(self.screen[start:])
            if result is not None:
                return result
            if not self.read(deadline):
                return None

    def expect(self, want, timeout=20):
        """Waits until the screen holds the bytes after what the previous
        expect matched; True when they came."""
        start = self.matched
        at = self.wait_for(lambda since: since.find(want) if want in since
                           else None, start, timeout)
        if at is None:
            return False
        self.matched = start + at + len(want)
        return True

    def type(self, data):
        os.write(self.fd, data)

    def drain(self, timeout=20):
        """Reads the rest of the screen until the terminal closes, at most
        for the time given."""
        deadline = time.time() + timeout
        while self.read(deadline):
            pass

    def kill(self):
        if self.process is not None:
            self.process.kill()
        else:
            os.kill(self.pid, signal.SIGKILL)

    def exit_code(self, kill=False, timeout=None):
        """Waits for the program and returns its exit code (minus the
        signal that ended it). With kill, a program still running, which
        can only be waiting for an answer, is killed first."""
        if self.process is not None:
            try:
                self.process.wait(timeout=0 if kill else timeout)
            except subprocess.TimeoutExpired:
                if not kill:
                    raise
                self.process.kill()
                self.process.wait()
            os.close(self.fd)
            return self.process.returncode
        done, status = os.waitpid(self.pid, os.WNOHANG if kill else 0)
        if done == 0:
            os.kill(self.pid, signal.SIGKILL)
            _, status = os.waitpid(self.pid, 0)
        return os.waitstatus_to_exitcode(status)

    def transcript(self, name, kill=False):
        """Reads the rest of the screen, waits for the program (see
        exit_code), writes the screen to the file and prints the exit
        code."""
        self.drain()
        code = self.exit_code(kill)
        with open(name, "wb") as out:
            out.write(self.screen)
        print(code)


def prompts_and_answers(steps):
    """The (prompt, answer) pairs of a command line's --expect TEXT --send
    TEXT words."""
    return [(steps[i + 1], steps[i + 3]) for i in range(0, len(steps), 4)]


def spawn(command):
    """Starts the command (looked up along PATH) on a new terminal that is
    its controlling terminal and all its standard streams."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    return Terminal(fd, pid=pid)


def spawn_on_stderr(command, stdout, cwd=None, env=None):
    """Starts the command with its standard error on a new terminal, its
    standard output to the file given."""
    master, slave = os.openpty()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=stdout,
                               stderr=slave)
    os.close(slave)
    return Terminal(master, process=process)
