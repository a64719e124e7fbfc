#!/usr/bin/env python3
"""Turns the Windows guide (Markdown) into the README-Windows.txt of the .zip: plain text that
Notepad shows as it is meant, so the guide is written once. Usage: windows_readme.py GUIDE OUT"""
import re
import sys
import textwrap

WIDTH = 78
NBSP = "\u00a0"
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
LINK = re.compile(r"\[((?:[^\]\\]|\\.)*)\]\(([^)\s]+)\)")


def plain(text):
    """The text of a Markdown paragraph without its markup. A link keeps its words, and one to
    another of the project's documents says which, since the reader of the .zip has no links."""

    def link(m):
        words, target = m.group(1), m.group(2)
        path = target.partition("#")[0]
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            return words
        if not path:
            return f'"{words}"'  # a section of this guide, by its title
        name = path.split("/")[-1]
        return f"{words} (docs/{name} of the project)" if name.endswith(".md") else words

    out = []
    pos = 0
    # Code spans keep every character; emphasis and links are undone only outside them.
    for m in CODE_SPAN.finditer(text):
        out.append(prose(text[pos:m.start()], link))
        # Non-breaking spaces keep a path or a command on one line through the wrapping.
        out.append(m.group(2).strip().replace(" ", NBSP))
        pos = m.end()
    out.append(prose(text[pos:], link))
    return "".join(out)


def prose(text, link):
    text = LINK.sub(link, text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text, flags=re.S)
    text = re.sub(r"(?<![\w*])\*(?=\S)(.+?)(?<=\S)\*(?![\w*])", r"\1", text, flags=re.S)
    return re.sub(r"\\([\\`*_|#\[\]()-])", r"\1", text)


def wrap(text, first="", rest=""):
    lines = textwrap.wrap(re.sub(r"[ \t\n]+", " ", text).strip(), WIDTH, initial_indent=first,
                          subsequent_indent=rest, break_long_words=False, break_on_hyphens=False)
    return [line.replace(NBSP, " ") for line in lines]


def cells(row):
    return [c.strip() for c in re.split(r"(?<!\\)\|", row.strip().strip("|"))]


def convert(markdown):
    lines = markdown.split("\n")
    out = []
    i = 0

    def blank():
        if out and out[-1] != "":
            out.append("")

    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        fence = re.match(r"^(\s*)(```|~~~)", line)
        heading = re.match(r"^(#{1,6})\s+(.*?)\s*#*$", line)
        item = re.match(r"^(\s*)([-*]|\d+\.)\s+(.*)$", line)
        if fence:
            blank()
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(fence.group(2)):
                code = lines[i][len(fence.group(1)):] if lines[i].startswith(fence.group(1)) else lines[i]
                out.append(("    " + code).rstrip())
                i += 1
            i += 1
            out.append("")
        elif heading:
            blank()
            title = plain(heading.group(2))
            out += [title, ("=" if len(heading.group(1)) == 1 else "-") * len(title), ""]
            i += 1
        elif line.lstrip().startswith("|"):
            blank()
            rows = []
            while i < len(lines) and lines[i].lstrip().startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            # The header and its rule are left out: each row reads as its first cell, then the rest.
            for row in rows[2:]:
                out += wrap(plain(row[0]), "  ")
                out += wrap("; ".join(plain(c) for c in row[1:] if c), "      ", "      ")
            out.append("")
        elif item:
            marker = "-" if item.group(2) in "-*" else item.group(2)
            text = [item.group(3)]
            i += 1
            while i < len(lines) and lines[i].startswith(" ") and lines[i].strip() and \
                    not re.match(r"^\s*([-*]|\d+\.)\s", lines[i]) and not lines[i].lstrip().startswith("```"):
                text.append(lines[i])
                i += 1
            lead = "  " + marker + " "
            out += wrap(plain(" ".join(text)), lead, " " * len(lead))
            if i >= len(lines) or not re.match(r"^\s*([-*]|\d+\.)\s", lines[i]):
                out.append("")
        else:
            text = []
            while i < len(lines) and lines[i].strip() and not re.match(
                    r"^(\s*(```|~~~|\||[-*]\s|\d+\.\s)|#)", lines[i]):
                text.append(lines[i])
                i += 1
            out += wrap(plain(" ".join(text)))
            out.append("")
    while out and out[-1] == "":
        out.pop()
    return out


def main(guide, target):
    with open(guide, encoding="utf-8") as f:
        lines = convert(f.read())
    # A byte-order mark and CRLF line ends, so that every Notepad shows the UTF-8 text right.
    with open(target, "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
