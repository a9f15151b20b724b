#!/usr/bin/env python3
"""Judges a queued message with attached parts by Python's email package.

Usage: mime_judge.py QUEUE_FILE [ORIGINAL]

Prints one line per part of the multipart body: its Content-Type and
Content-Transfer-Encoding values and, when ORIGINAL is given, whether the
part's data decoded by the email package is the original file: "same" when
equal byte for byte, "same-text" when equal but for CR LF line ends, else
"differs". A part without headers or data is reported as "! empty part",
and each defect the package finds as "! " and its name. Attached parts are
those with a Content-Transfer-Encoding; a
7bit one is decoded from ISO-2022-JP to Shift-JIS (cp932) before it is
compared, unless the original is in JIS already.
"""

import email
import sys
from email import policy


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=policy.compat32)
    original = None
    if len(sys.argv) > 2:
        with open(sys.argv[2], "rb") as f:
            original = f.read()
    if not message.is_multipart():
        print("not multipart")
        return
    for part in message.get_payload():
        if not part.keys() and not str(part.get_payload()).strip():
            print("! empty part")
            continue
        line = "%s | %s" % (part.get("Content-Type", "-"),
                            part.get("Content-Transfer-Encoding", "-"))
        attached = part.get("Content-Transfer-Encoding") is not None
        if original is not None and attached and not part.is_multipart():
            data = part.get_payload(decode=True) or b""
            if part.get("Content-Transfer-Encoding") == "7bit" and \
                    b"\x1b" not in original:
                data = data.decode("iso-2022-jp").encode("cp932")
            if data == original:
                line += " | same"
            elif data.replace(b"\r\n", b"\n").rstrip(b"\n") == \
                    original.replace(b"\r\n", b"\n").rstrip(b"\n"):
                line += " | same-text"
            else:
                line += " | differs"
        print(line)
    for defect in message.defects:
        print("! " + type(defect).__name__)


if __name__ == "__main__":
    main()
