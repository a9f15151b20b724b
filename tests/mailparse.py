#!/usr/bin/env python3
"""Reads one file of the mail queue (an N.txt) with Python's email package
and prints it decoded, in UTF-8, so that the queue tests judge our output by
a reader that is not ours.

Usage: mailparse.py [--news] FILE

Output: the header lines, "Name: value" with encoded words decoded and
folding removed; an empty line; the body lines decoded from ISO-2022-JP.
A multipart body prints each part as "[part TYPE]" followed by its headers,
an empty line and its lines, then "[end]". With --news the body must be the
article with every line prefixed by "N": the article is printed after a line
"[article]" in the same way.

Dates and clock stamps vary from run to run: a Date value of the form
"Sun, 5 Jun 94 09:03:07 JST" prints as "(date)", and the stamp of a
Message-Id ("TARO.94Jun0509030742.7@...") whose time lies within two seconds
of its message's Date (or, in an article, of the envelope's) prints as "TARO.(stamp)NN.7@..." (NN the two digits).
The tests of the date builders check the exact texts.

Lines starting with "!" report faults: a line that ends in two-byte mode, a
CR or LF that is not part of a CR LF line end, a file not ending in CR LF, a
news body line without its "N", a parser defect.

ESC "(J" is read as ASCII, as the package means it: the codec's YEN SIGN and
OVERLINE are turned back into backslash and tilde.
"""

import datetime
import email
import email.header
import re
import sys
from email import policy

DATE_RE = re.compile(
    r"^(Sun|Mon|Tue|Wed|Thu|Fri|Sat), (\d{1,2}) "
    r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d\d) "
    r"(\d\d):(\d\d):(\d\d) JST$")
ID_RE = re.compile(
    r"^<([^.]*)\.(\d\d)(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
    r"(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)\.(\d+)@(.*)>$")
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
          "Oct", "Nov", "Dec"]


def year_of(two):
    value = int(two)
    return 1900 + value if value >= 80 else 2000 + value


def date_time(match, year_group, month_group, day_group, hms):
    return datetime.datetime(
        year_of(match.group(year_group)),
        MONTHS.index(match.group(month_group)) + 1,
        int(match.group(day_group)), *(int(match.group(g)) for g in hms))


def text_of(data, charset="iso-2022-jp"):
    text = data.decode(charset, errors="backslashreplace")
    return text.replace("\u00a5", "\\").replace("\u203e", "~")


def header_value(value):
    parts = []
    for chunk, charset in email.header.decode_header(value):
        if isinstance(chunk, bytes) and charset == "unknown-8bit":
            parts.append(chunk.decode("cp932", errors="backslashreplace"))
        elif isinstance(chunk, bytes):
            parts.append(text_of(chunk, charset or "ascii"))
        else:  # no encoded word: raw JIS, or 8-bit bytes taken as Shift-JIS
            raw = chunk.encode("ascii", "surrogateescape")
            if b"\x1b" in raw:
                parts.append(text_of(raw))
            else:
                parts.append(raw.decode("cp932", errors="backslashreplace"))
    return "".join(parts).replace("\r\n", "").replace("\n", "")


def show_headers(msg, out, anchors):
    """Prints the headers; returns the dates to which Message-Id stamps are
    held: those given and the message's own Date."""
    anchors = list(anchors)
    for name, value in msg.items():
        if name.lower() == "date":
            match = DATE_RE.match(header_value(value))
            if match:
                anchors.append(date_time(match, 4, 3, 2, (5, 6, 7)))
    for name, value in msg.items():
        text = header_value(value)
        if name.lower() == "date" and DATE_RE.match(text):
            text = "(date)"
        elif name.lower() == "message-id":
            match = ID_RE.match(text)
            if match:
                stamp = date_time(match, 2, 3, 4, (5, 6, 7))
                if any(abs((stamp - date).total_seconds()) <= 2
                       for date in anchors):
                    text = "<%s.(stamp)NN.%s@%s>" % (
                        match.group(1), match.group(9), match.group(10))
        out.append("%s: %s" % (name, text))
    out.append("")
    return anchors


def body_lines(msg):
    data = msg.get_payload(decode=True) or b""
    charset = msg.get_content_charset() or "iso-2022-jp"
    if charset == "us-ascii":
        charset = "iso-2022-jp"
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [text_of(line, charset) for line in lines]


def show(msg, out, anchors=()):
    anchors = show_headers(msg, out, anchors)
    for defect in msg.defects:
        out.append("! " + type(defect).__name__)
    if msg.is_multipart():
        for part in msg.get_payload():
            out.append("[part %s]" % part.get_content_type())
            show(part, out, anchors)
        out.append("[end]")
    else:
        out.extend(body_lines(msg))


def check_raw(raw, out):
    lines = raw.split(b"\r\n")
    if lines[-1] != b"":
        out.append("! no CR LF at the end")
    for number, line in enumerate(lines[:-1], 1):
        if b"\r" in line or b"\n" in line:
            out.append("! bare CR or LF in line %d" % number)
        if line.rfind(b"\x1b$") > line.rfind(b"\x1b("):
            out.append("! line %d ends in two-byte mode" % number)


def main():
    args = sys.argv[1:]
    news = args and args[0] == "--news"
    if news:
        args = args[1:]
    with open(args[0], "rb") as f:
        raw = f.read()
    out = []
    check_raw(raw, out)
    msg = email.message_from_bytes(raw, policy=policy.compat32)
    if not news:
        show(msg, out)
    else:
        anchors = show_headers(msg, out, ())
        body = raw.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in raw else b""
        article = []
        for line in body.split(b"\r\n")[:-1]:
            if not line.startswith(b"N"):
                out.append("! not an N line: %r" % line)
            article.append(line[1:])
        out.append("[article]")
        show(email.message_from_bytes(b"\r\n".join(article) + b"\r\n",
                                      policy=policy.compat32), out, anchors)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
