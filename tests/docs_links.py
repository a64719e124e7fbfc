#!/usr/bin/env python3
"""Checks the project's Markdown documents: every relative link leads to a file that exists, every
anchor (in the same file or another one) to a heading there, and every file of docs/ can be reached
from README.md by following links. Usage: docs_links.py SOURCE_DIR"""
import pathlib
import re
import sys

# Links inside code are examples, not links.
FENCE = re.compile(r"^(```|~~~).*?^\1", re.M | re.S)
CODE_SPAN = re.compile(r"(`+).+?\1", re.S)
LINK = re.compile(r"\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}[ \t]+(.+?)[ \t#]*$", re.M)


def slug(heading):
    """The anchor a heading gets on the usual Markdown hosts: lower case, punctuation dropped
    (hyphens and underscores kept), each space a hyphen."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).replace("`", "")
    return re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")


def anchors(text):
    seen = {}
    result = set()
    for match in HEADING.finditer(FENCE.sub("", text)):
        base = slug(match.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        result.add(base if n == 0 else f"{base}-{n}")
    return result


def links(text):
    prose = CODE_SPAN.sub("", FENCE.sub("", text))
    return [m.group(1) for m in LINK.finditer(prose)]


def main(root):
    root = pathlib.Path(root).resolve()
    files = [root / "README.md", root / "HACKING.md", *sorted((root / "docs").glob("*.md"))]
    texts = {f: f.read_text(encoding="utf-8") for f in files if f.exists()}
    problems = [f"missing: {f.relative_to(root)}" for f in files if f not in texts]
    known_anchors = {f: anchors(t) for f, t in texts.items()}
    edges = {f: set() for f in texts}

    for source, text in texts.items():
        for target in links(text):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # https:, mailto: and the like
                continue
            path, _, anchor = target.partition("#")
            dest = (source.parent / path).resolve() if path else source
            where = f"{source.relative_to(root)}: ({target})"
            if not dest.exists():
                problems.append(f"{where} leads to no file")
                continue
            if dest.is_file() and dest.suffix == ".md" and dest not in known_anchors:
                known_anchors[dest] = anchors(dest.read_text(encoding="utf-8"))
            if anchor and anchor not in known_anchors.get(dest, set()):
                problems.append(f"{where} names no heading of {dest.relative_to(root)}")
            if dest in edges:
                edges[source].add(dest)

    reached, todo = set(), [root / "README.md"]
    while todo:
        f = todo.pop()
        if f in reached or f not in edges:
            continue
        reached.add(f)
        todo.extend(edges[f])
    for f in texts:
        if f.parent == root / "docs" and f not in reached:
            problems.append(f"{f.relative_to(root)} cannot be reached from README.md")

    for p in problems:
        print(p)
    print(f"{len(texts)} documents, {sum(len(links(t)) for t in texts.values())} links, "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
