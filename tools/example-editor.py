#!/usr/bin/env python3
"""The user's edits of the example, played as an editor for kelto.

  EDITOR="python3 tools/example-editor.py" kelto -f ARTICLE

kelto opens the compose file in the editor; this one makes the edits that
the user of the example makes, prints a line for each, and saves:

- a download request: keeps the entries of the library list numbered in
  EXAMPLE_KEEP (default "86 85"), deletes the others, and names the file
  of each entry given as NUMBER=NAME in EXAMPLE_NAME (default
  "85=KITADAKE.TXT");
- a reply: writes the user's answer to its subject after the last quoted
  line;
- anything else: leaves it as it is.

The compose file is read as UTF-8 (the copy kelto gives an editor on a
UTF-8 console), else as code page 932, and saved as it came, with its line
ends.
"""

import os
import re
import sys

# The user's answers, by a word of the subject they answer.
ANSWERS = {
    "残雪": ["", "雪崩の跡は見ませんでしたが、本谷橋から上の",
           "南向きの斜面は昼過ぎから緩んでいました。",
           "朝のうちに通過するのがよいと思います。"],
    "ザック": ["", "私は背面長を調節できる35リットルのものを使っています。",
            "小屋泊まりならこの大きさで足ります。"],
    "": ["", "ありがとうございました。"],
}


def say(text):
    sys.stdout.write("editor: %s\n" % text)
    sys.stdout.flush()


def download(lines):
    keep = os.environ.get("EXAMPLE_KEEP", "86 85").split()
    names = dict(item.split("=", 1) for item in
                 os.environ.get("EXAMPLE_NAME", "85=KITADAKE.TXT").split())
    # Each entry is the block from its "# --- " line to the next.
    head, blocks = [], []
    for line in lines:
        if line.startswith("# --- "):
            blocks.append([line])
        elif blocks:
            blocks[-1].append(line)
        else:
            head.append(line)
    kept, dropped = [], []
    out = list(head)
    for block in blocks:
        down = next((i for i, l in enumerate(block) if l.startswith("Down: ")),
                    None)
        number = block[down].rsplit(",", 1)[1] if down is not None else ""
        if number not in keep:
            dropped.append(number)
            # The signature after the last entry stays.
            if block is blocks[-1]:
                tail = next((i for i, l in enumerate(block)
                             if i > (down or 0) and l == ""), len(block))
                out.extend(block[tail + 1:])
            continue
        if number in names:
            block[down] += "," + names[number]
        kept.append(number)
        out.extend(block)
    say("kept the entries %s of the list, deleted %s" %
        (", ".join(kept) or "none", ", ".join(dropped) or "none"))
    for number in kept:
        if number in names:
            say("named the file of entry %s %s" % (number, names[number]))
    return out


def reply(lines):
    marks = [m.group(1) for m in
             (re.match(r'^\t"(.*)" == ', line) for line in lines) if m]
    mark = marks[0] if marks else ">"
    last = max((i for i, line in enumerate(lines) if line.startswith(mark)),
               default=len(lines) - 1)
    subject = next((line for line in lines if line.startswith("X-Subject: ")),
                   "")
    answer = next(text for word, text in ANSWERS.items() if word in subject)
    say("wrote the answer below the quote (%d lines)" % (len(answer) - 1))
    return lines[:last + 1] + answer + lines[last + 1:]


def main():
    path = sys.argv[-1]
    with open(path, "rb") as f:
        data = f.read()
    try:
        text, codec = data.decode("utf-8"), "utf-8"
    except UnicodeDecodeError:
        text, codec = data.decode("cp932"), "cp932"
    end = "\r\n" if "\r\n" in text else "\n"
    lines = text.split(end)
    last = lines.pop() if lines and lines[-1] == "" else None
    if any(line.startswith("Down: ") for line in lines):
        lines = download(lines)
    elif any(line.startswith("X-Mes-Message-id: ") for line in lines):
        lines = reply(lines)
    else:
        say("left the mail as it is")
    if last is not None:
        lines.append(last)
    with open(path, "wb") as f:
        f.write(end.join(lines).encode(codec))


if __name__ == "__main__":
    main()
