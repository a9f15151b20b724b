#!/usr/bin/env python3
"""Reads back what the mail and news system took, in UTF-8.

  readback.py mail MAILBOX               the mails of an mbox mailbox
  readback.py news [-p PORT] GROUP       the articles of a newsgroup
  readback.py news [-p PORT] GROUP N     article N of it, as a news reader
                                         saves it (for kelto -f)

The mailbox is read with Python's mailbox module: each mail's sender,
date and subject (its encoded words decoded) and its first body line. The
news are read over NNTP from the server on 127.0.0.1 (port 119 unless -p
says otherwise): each article's number and subject; a saved article is the
article as the server sends it, with LF line ends. Python's email package
and codecs do the decoding, not the package's own code.
"""

import email.header
import mailbox
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_servers import Nntp  # noqa: E402


def shown(text):
    """Text from outside as it may reach the terminal: every control
    character but TAB (C0, DEL and C1) is shown as "?", so no sequence of
    it moves the cursor, retitles the window or rings."""
    return "".join("?" if (ord(c) < 0x20 and c != "\t") or
                   0x7F <= ord(c) <= 0x9F else c for c in text)


def decoded(value):
    """A header's text with its encoded words decoded; a charset Python
    does not know is read as ASCII, what is not ASCII replaced."""
    parts = []
    for chunk, charset in email.header.decode_header(value or ""):
        if isinstance(chunk, bytes):
            try:
                chunk = chunk.decode(charset or "ascii", "replace")
            except LookupError:
                chunk = chunk.decode("ascii", "replace")
        parts.append(chunk)
    return "".join(parts)


def jis_text(data):
    text = data.decode("iso-2022-jp", "replace")
    # ESC ( J text: the codec's yen sign and overline stand for \ and ~.
    return text.replace("\u00a5", "\\").replace("\u203e", "~")


def show_mail(path, out=sys.stdout):
    """Prints the mails of the mailbox; returns their messages."""
    messages = list(mailbox.mbox(path, create=False)) \
        if os.path.exists(path) else []
    for message in messages:
        out.write("From %s  %s\n" % (
            shown(message.get_from().split(" ", 1)[0]),
            shown(decoded(message["Date"]))))
        out.write("  Subject: %s\n" % shown(decoded(message["Subject"])))
        body = jis_text(message.get_payload(decode=True) or b"")
        out.write("  %s\n" % shown(next((line.strip()
                                         for line in body.splitlines()
                                         if line.strip()), "")))
    out.write("%s: %d mails\n" % (shown(path), len(messages)))
    return messages


def subject_of(lines):
    """The article's subject, decoded and fit to be shown."""
    for line in lines:
        if line == b"":
            break
        if line.lower().startswith(b"subject: "):
            return shown(decoded(line[9:].decode("ascii", "replace")))
    return ""


def group_articles(client, group):
    """(number, lines) of each article of the group, in number order."""
    status = client.command(b"GROUP " + group.encode())
    if not status.startswith(b"211 "):
        raise LookupError(f"{group}: {status.decode(errors='replace').strip()}")
    count, low, high = (int(field) for field in status.split()[1:4])
    articles = []
    for number in range(low, high + 1) if count else ():
        lines, status = client.article(str(number).encode())
        if lines is not None:
            articles.append((number, lines))
    return articles


def group_overview(client, group):
    """The server's overview lines of the group (OVER), as it gave them:
    number, subject, from, date, message-id, references, bytes, lines,
    separated by TABs."""
    status = client.command(b"GROUP " + group.encode())
    if not status.startswith(b"211 "):
        raise LookupError(f"{group}: {status.decode(errors='replace').strip()}")
    count, low, high = (int(field) for field in status.split()[1:4])
    if not count:
        return []
    status = client.command(b"OVER %d-%d" % (low, high))
    if not status.startswith(b"224"):
        raise LookupError(f"{group}: OVER: "
                          f"{status.decode(errors='replace').strip()}")
    return client.lines()


def follows_up(overview, number):
    """The number of the article that the article number follows up in the
    overview lines: the one whose Message-ID ends its References; 0 when
    there is none."""
    fields = {}
    for line in overview:
        parts = line.split(b"\t")
        if len(parts) >= 6 and parts[0].isdigit():
            fields[int(parts[0])] = parts
    references = fields.get(number, [b""] * 6)[5].split()
    if not references:
        return 0
    return next((n for n, parts in fields.items()
                 if parts[4] == references[-1]), 0)


def main():
    args = sys.argv[1:]
    if args[:1] == ["mail"] and len(args) == 2:
        show_mail(args[1])
        return 0
    if args[:1] != ["news"]:
        sys.exit(__doc__.split("\n\n")[1])
    args = args[1:]
    port = 119
    if args[:1] == ["-p"] and len(args) > 1:
        port = int(args[1])
        args = args[2:]
    if len(args) not in (1, 2):
        sys.exit(__doc__.split("\n\n")[1])
    client = Nntp(port)
    try:
        if len(args) == 1:
            articles = group_articles(client, args[0])
            for number, lines in articles:
                print("%s %d: %s" % (shown(args[0]), number,
                                     subject_of(lines)))
            print("%s: %d articles" % (shown(args[0]), len(articles)))
            return 0
        client.command(b"GROUP " + args[0].encode())
        lines, status = client.article(args[1].encode())
        if lines is None:
            sys.exit("readback: %s %s: %s" % (
                shown(args[0]), shown(args[1]),
                shown(status.decode(errors="replace").strip())))
        sys.stdout.buffer.write(b"".join(line + b"\n" for line in lines))
        return 0
    except LookupError as why:
        sys.exit(f"readback: {shown(str(why))}")
    finally:
        client.close()


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    sys.exit(main())
