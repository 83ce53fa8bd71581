#!/usr/bin/env python3
"""Checks that every relative link in README.md and docs/*.md points to a file that exists and,
where it names an anchor, to a heading of that file. Addresses with a scheme (https:, mailto:)
are not followed. Prints each broken link with its file and line and exits 1 when there is one.

  check-links.py [--root DIR]"""
import argparse
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def anchor(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped, each
    blank a hyphen (so "Session controller (foundation)" is "session-controller-foundation")."""
    text = re.sub(r"`", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def lines_outside_code(path):
    """The file's lines with their numbers, leaving out fenced and indented code blocks."""
    fenced = False
    previous_blank = True
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            if FENCE.match(line):
                fenced = not fenced
                continue
            indented_code = previous_blank and line.startswith("    ")
            previous_blank = (line.strip() == "") or (indented_code and previous_blank)
            if fenced or indented_code:
                continue
            yield number, line


def anchors_of(path, cache):
    if path not in cache:
        found = set()
        seen = {}
        for _, line in lines_outside_code(path):
            match = HEADING.match(line)
            if not match:
                continue
            name = anchor(match.group(2))
            # A second heading of the same text gets "-1", a third "-2".
            count = seen.get(name, 0)
            found.add(name if count == 0 else f"{name}-{count}")
            seen[name] = count + 1
        cache[path] = found
    return cache[path]


def check(root):
    files = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        files += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    broken = []
    cache = {}
    for path in files:
        if not os.path.isfile(path):
            continue
        for number, line in lines_outside_code(path):
            for match in LINK.finditer(line):
                target = match.group(1)
                if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                    continue
                file_part, _, fragment = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                where = f"{os.path.relpath(path, root)}:{number}: {target}"
                if not os.path.exists(resolved):
                    broken.append(f"{where}: no file {os.path.relpath(resolved, root)}")
                elif fragment:
                    if not resolved.endswith(".md") or fragment not in anchors_of(resolved, cache):
                        broken.append(f"{where}: no heading #{fragment} in {os.path.relpath(resolved, root)}")
    return broken


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    root = os.path.abspath(parser.parse_args().root)
    broken = check(root)
    for line in broken:
        print(line, file=sys.stderr)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
