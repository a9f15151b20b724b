#!/usr/bin/env python3
"""Every page the README and doc/ point at is there.

Usage: readme_links_test.py SOURCE_DIR

Checks README.md and doc/*.md: a relative link names a file of the tree, a
link to "#anchor" (alone or after a page) names a heading of that page as
the usual Markdown renderers make anchors of headings, and a doc/NAME.md
mentioned in the text exists. Fenced code blocks are left out.
"""

import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
DOC_MENTION = re.compile(r"(?<![\w/])doc/[\w.-]+\.md")


def prose_lines(path):
    """The page's lines outside fenced code blocks."""
    fenced = False
    with open(path, encoding="utf-8") as page:
        for line in page:
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if not fenced:
                yield line


def anchors(path):
    """The anchors of the page's headings."""
    seen = {}
    for line in prose_lines(path):
        match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        slug = "".join(c for c in match.group(1).lower()
                       if c.isalnum() or c in " -_").replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        yield slug if count == 0 else f"{slug}-{count}"


def main():
    source = sys.argv[1]
    pages = [os.path.join(source, "README.md")]
    doc = os.path.join(source, "doc")
    pages += sorted(os.path.join(doc, name) for name in os.listdir(doc)
                    if name.endswith(".md"))
    faults = []
    for page in pages:
        shown = os.path.relpath(page, source)
        here = os.path.dirname(page)
        for line in prose_lines(page):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue  # another site, mail
                name, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(here, name)) if name \
                    else page
                if not os.path.exists(linked):
                    faults.append(f"{shown}: link to missing {target}")
                elif anchor and linked.endswith(".md") and \
                        anchor not in set(anchors(linked)):
                    faults.append(f"{shown}: no heading for {target}")
            for mention in DOC_MENTION.findall(line):
                if not os.path.exists(os.path.join(source, mention)):
                    faults.append(f"{shown}: names missing {mention}")
    for fault in faults:
        print(fault)
    print(f"{len(pages)} pages checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
