#!/usr/bin/env python3
"""Unwraps a queued news mail into the article a news system stores.

Usage: kelto_article.py [--sjis] QUEUED_TXT ARTICLE

The article is the mail's body lines after their "N", with CR LF line ends:
its header as submission and news delivery left it (Japanese in encoded
words) and its body in ISO-2022-JP, as a news server keeps it. With --sjis
the body lines are read from ISO-2022-JP and written in code page 932, as a
news reader saves an article. Python's codecs do the reading, not ours.
"""

import sys


def to_sjis(line):
    text = line.decode("iso-2022-jp")
    # ESC "(J" means ASCII here: the codec's yen sign and overline go back.
    text = text.replace("\u00a5", "\\").replace("\u203e", "~")
    return text.encode("cp932")


def main():
    args = sys.argv[1:]
    sjis = args[0] == "--sjis"
    if sjis:
        args = args[1:]
    with open(args[0], "rb") as f:
        raw = f.read()
    body = raw.split(b"\r\n\r\n", 1)[1]
    lines = []
    in_header = True
    for line in body.split(b"\r\n")[:-1]:
        if not line.startswith(b"N"):
            sys.exit("not an N line: %r" % line)
        line = line[1:]
        if not in_header and sjis:
            line = to_sjis(line)
        if line == b"":
            in_header = False
        lines.append(line)
    with open(args[1], "wb") as f:
        f.write(b"".join(line + b"\r\n" for line in lines))


if __name__ == "__main__":
    main()
