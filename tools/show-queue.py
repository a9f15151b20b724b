#!/usr/bin/env python3
"""Shows the pairs of a mail queue directory readably, in UTF-8.

  tools/show-queue.py SPOOL/mqueue

For each pair N.txt / N.wrk, in number order: the envelope (the three
lines of N.wrk), the headers with their encoded words decoded, and the body
decoded from ISO-2022-JP. A mail to the news user carries a news article
with every line behind "N"; it is shown unwrapped, as the news system will
store it. Python's email package and codecs do the reading, not ours.
"""

import email
import email.header
import os
import sys


def as_cp932(text):
    # The iso2022_jp codec reads a few codes as other characters than code
    # page 932 does (and ESC ( J text with a yen sign for backslash): show
    # each character as the Shift-JIS text it came from reads.
    out = []
    for ch in text:
        try:
            out.append(ch.encode("shift_jis").decode("cp932") if ch > "\x7f" else ch)
        except UnicodeError:
            out.append(ch)
    return "".join(out)


def header_text(value):
    parts = []
    for chunk, charset in email.header.decode_header(value):
        if isinstance(chunk, bytes):
            chunk = chunk.decode(charset or "ascii", "replace")
        parts.append(chunk)
    return as_cp932("".join(parts))


def show(data, indent=""):
    message = email.message_from_bytes(data)
    for name, value in message.items():
        print("%s%s: %s" % (indent, name, header_text(value)))
    print(indent)
    body = (message.get_payload(decode=True) or b"").split(b"\n")
    if body and body[-1] == b"":
        body.pop()
    for line in body:
        print(indent + as_cp932(line.decode("iso2022_jp", "replace")))
    return message, body


def main():
    queue = sys.argv[1] if len(sys.argv) > 1 else "."
    numbers = sorted((name[:-4] for name in os.listdir(queue)
                      if name.endswith(".txt") and name[:-4].isdigit()), key=int)
    for number in numbers:
        base = os.path.join(queue, number)
        with open(base + ".wrk", "rb") as f:
            envelope = f.read().decode("ascii", "replace").split("\r\n")[:3]
        with open(base + ".txt", "rb") as f:
            data = f.read().replace(b"\r\n", b"\n")
        print("== %s.txt  (envelope: %s)" % (number, " / ".join(envelope)))
        message = email.message_from_bytes(data)
        if all(line.startswith(b"N") for line in
               (message.get_payload(decode=True) or b"").split(b"\n")[:-1]) \
                and (message.get("To") or "").startswith("rnews@"):
            for name, value in message.items():
                print("%s: %s" % (name, header_text(value)))
            print("  -- the news article it carries --")
            article = [line[1:] for line in
                       message.get_payload(decode=True).split(b"\n")[:-1]]
            show(b"\n".join(article) + b"\n", "  ")
        else:
            show(data)
        print()


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    main()
