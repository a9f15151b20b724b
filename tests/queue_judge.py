#!/usr/bin/env python3
"""Reads the mail queue (and the capture log) as an outsider would.

The converter's tests must not judge its output with its own decoder, so
this reader uses only Python's email package and codecs: encoded words are
decoded by email.header, bodies by the iso2022_jp codec, the capture log and
the programs' standard output by the cp932 codec.

Output, one record per line, fields separated by TAB, every text field
escaped (backslash, TAB, CR, LF and other control bytes as \\\\, \\t, \\r,
\\n, \\xHH):

  log    <index> <text>            a capture-log line (DOS rules: CR ends a
                                   line, LF after it belongs to it, 0x1A
                                   ends the file), decoded from cp932
  text   <index> <text>            a line of a --text file (LF ends a line)
  pair   <N>                       a queue pair N.txt / N.wrk
  wrk    <N> <text>                a line of N.wrk
  header <N> <name> <value>        a header of N.txt, encoded words decoded
  body   <N> <mode> <text>         a body line of N.txt, decoded
  aheader, abody                   the same for the news article that a
                                   mail to the news user carries, after the
                                   "N" that begins each of its lines is
                                   taken off
  error  <N> <text>                something an outsider cannot read

<mode> tells how the raw line ends: "J" after ESC ( J, "B" after ESC ( B,
"-" when the line has no escape at all, "K" when it is left in two-byte
mode (which is wrong: every line must end in single-byte mode).
"""

import argparse
import email
import email.header
import os
import re
import sys

ESCAPES = {"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"}


def esc(text):
    out = []
    for ch in text:
        if ch in ESCAPES:
            out.append(ESCAPES[ch])
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def emit(*fields):
    sys.stdout.write("\t".join(fields) + "\n")


def dos_lines(data):
    """Lines of a DOS text file: CR ends a line, an LF after it is part of
    the line end, 0x1A or the physical end ends the file."""
    cut = data.find(b"\x1a")
    if cut >= 0:
        data = data[:cut]
    lines = data.split(b"\r")
    if lines and lines[-1] in (b"", b"\n"):
        lines.pop()
    return [line[1:] if line.startswith(b"\n") else line for line in lines]


def as_cp932(text):
    """The text as code page 932 reads the same Shift-JIS codes. The
    iso2022_jp codec reads some JIS X 0208 codes as other characters than
    cp932 does (WAVE DASH for FULLWIDTH TILDE, ...), and JIS X 0201 Roman
    (after ESC ( J) has the yen sign and overline where the Shift-JIS text
    had 0x5C and 0x7E; each character goes back to its Shift-JIS code and
    is read again with cp932."""
    out = []
    for ch in text:
        try:
            out.append(ch.encode("shift_jis").decode("cp932") if ch > "\x7f" else ch)
        except UnicodeError:
            out.append(ch)
    return "".join(out)


def jis_text(raw):
    """Decodes one ISO-2022-JP line."""
    return as_cp932(raw.decode("iso2022_jp"))


def line_mode(raw):
    escapes = re.findall(rb"\x1b(\$B|\$@|\(J|\(B)", raw)
    if not escapes:
        return "-"
    last = escapes[-1]
    return {b"(J": "J", b"(B": "B"}.get(last, "K")


def decoded_header(value):
    """The header value with its encoded words decoded, parts joined as
    RFC 2047 readers join them."""
    parts = []
    for chunk, charset in email.header.decode_header(value):
        if isinstance(chunk, bytes):
            chunk = chunk.decode(charset or "ascii")
        parts.append(chunk)
    return as_cp932("".join(parts))


def judge_message(number, data, prefix):
    """Emits the headers and body lines of one message; returns its body
    lines, raw."""
    message = email.message_from_bytes(data)
    for name, value in message.items():
        try:
            emit(prefix + "header", number, esc(name), esc(decoded_header(value)))
        except (UnicodeDecodeError, LookupError) as error:
            emit("error", number, esc("header %s: %s" % (name, error)))
    payload = message.get_payload(decode=True) or b""
    raw_lines = payload.split(b"\n")
    if raw_lines and raw_lines[-1] == b"":
        raw_lines.pop()
    for raw in raw_lines:
        try:
            emit(prefix + "body", number, line_mode(raw), esc(jis_text(raw)))
        except UnicodeDecodeError as error:
            emit("error", number, esc("body line %r: %s" % (raw, error)))
    return message, raw_lines


def judge_pair(queue, number, news_user):
    with open(os.path.join(queue, number + ".txt"), "rb") as f:
        txt = f.read()
    with open(os.path.join(queue, number + ".wrk"), "rb") as f:
        wrk = f.read()
    emit("pair", number)
    for name, data in (("txt", txt), ("wrk", wrk)):
        if data.replace(b"\r\n", b"").find(b"\n") >= 0 or data.replace(
                b"\r\n", b"").find(b"\r") >= 0 or not data.endswith(b"\r\n"):
            emit("error", number, "%s: a line does not end in CR LF" % name)
    for line in wrk.split(b"\r\n")[:-1]:
        emit("wrk", number, esc(line.decode("ascii", "replace")))
    if any(byte >= 0x80 for byte in txt):
        emit("error", number, "txt: 8-bit byte in a 7-bit message")

    message, raw_lines = judge_message(number, txt.replace(b"\r\n", b"\n"), "")
    if not (message.get("To") or "").startswith(news_user + "@"):
        return
    article = []
    for raw in raw_lines:
        if not raw.startswith(b"N"):
            emit("error", number, esc("article line without N: %r" % raw))
            continue
        article.append(raw[1:])
    judge_message(number, b"\n".join(article) + b"\n", "a")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("queue", nargs="?", help="the mqueue directory")
    parser.add_argument("--log", help="a capture log to decode")
    parser.add_argument("--text", help="a cp932 text file (LF lines) to decode")
    parser.add_argument("--news-user", default="rnews")
    args = parser.parse_args()
    sys.stdout.reconfigure(encoding="utf-8", newline="\n")

    if args.log:
        with open(args.log, "rb") as f:
            for index, line in enumerate(dos_lines(f.read())):
                emit("log", str(index), esc(line.decode("cp932", "replace")))
    if args.text:
        with open(args.text, "rb") as f:
            lines = f.read().split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        for index, line in enumerate(lines):
            emit("text", str(index), esc(line.decode("cp932", "replace")))
    if args.queue:
        numbers = sorted(
            (name[:-4] for name in os.listdir(args.queue)
             if name.endswith(".txt") and name[:-4].isdigit()), key=int)
        for name in os.listdir(args.queue):
            stem, dot, suffix = name.partition(".")
            if name == "sequence.seq":
                continue
            if not (stem.isdigit() and suffix in ("txt", "wrk")):
                emit("error", "-", esc("stray file in the queue: " + name))
            elif not os.path.exists(os.path.join(
                    args.queue, stem + (".wrk" if suffix == "txt" else ".txt"))):
                emit("error", stem, esc("half a pair: " + name))
        for number in numbers:
            if os.path.exists(os.path.join(args.queue, number + ".wrk")):
                judge_pair(args.queue, number, args.news_user)


if __name__ == "__main__":
    main()
