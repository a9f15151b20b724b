#!/usr/bin/env python3
"""Reads a queued mail with Python's own email package and prints it in UTF-8.

Usage: sorvidet_parse.py FILE HEADER...

Prints each named header decoded from its encoded words ("Name: value", one
line each, "Name: <none>" when absent), then "charset: " and the body's
charset, an empty line, and the body decoded strictly with that charset,
lines ending in LF. Exits 1 when the body does not decode.
"""

import email
import email.policy
import sys


def main():
    path, names = sys.argv[1], sys.argv[2:]
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    out = []
    for name in names:
        value = message[name]
        out.append("%s: %s" % (name, "<none>" if value is None else str(value)))
    charset = message.get_content_charset() or "us-ascii"
    out.append("charset: " + charset)
    raw = message.get_payload(decode=True)
    try:
        body = raw.decode(charset, errors="strict")
    except (UnicodeDecodeError, LookupError) as error:
        sys.stderr.write("body does not decode: %s\n" % error)
        return 1
    sys.stdout.buffer.write(
        ("\n".join(out) + "\n\n" + body.replace("\r\n", "\n")).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
