#!/usr/bin/env python3
"""Checks that the code names the docs mention still exist in the sources.

Every backticked name in docs/*.md that looks like a code identifier is looked
up as a word in the repository's other tracked files; a name found nowhere is
printed with its doc and line, and the check fails. The rule (docs/lint.md):

- a name followed by parentheses, `name()` or `name(args)`: the name;
- a qualified name, `Dialogs::showError`: each part;
- a CamelCase word, `FaxStore` or `saveFaxInfo` (a lower-case letter or a
  digit followed by a capital): the word.

Anything else (file names, paths, keys, commands, snake_case without
parentheses) is prose, not checked. Fenced code blocks are skipped. Names of
other projects (Qt, libtiff, OpenSSL, CUPS, the C library) are allowed by the
list below.

Usage: check-doc-names.py [REPO_DIR]   (default: the folder above this script)
"""

import pathlib
import re
import subprocess
import sys

# Names that are not ours. Qt's are allowed by their form (Q or q followed by
# a capital, and the Qt namespace); the others the docs mention are listed.
ALLOWED = {
    "std",
    "SetEnv",  # a directive of the print scheduler's configuration
    "OutputDebugString",  # where a Windows program's log goes without a console
}

SPAN = re.compile(r"`([^`\n]+)`")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
IDENT = r"~?[A-Za-z_][A-Za-z0-9_]*"
CALL = re.compile(rf"^({IDENT}(?:::{IDENT})*)\([^()]*\)$")
QUALIFIED = re.compile(rf"^{IDENT}(?:::{IDENT})+$")
CAMEL = re.compile(r"^[A-Za-z][A-Za-z0-9]*$")
HUMP = re.compile(r"[a-z0-9][A-Z]")


def names_in(span):
    """The code names a backticked span stands for; empty when it is prose."""
    text = span.strip()
    call = CALL.match(text)
    if call:
        return [p.lstrip("~") for p in call.group(1).split("::")]
    if QUALIFIED.match(text):
        return [p.lstrip("~") for p in text.split("::")]
    if CAMEL.match(text) and HUMP.search(text):
        return [text]
    return []


def is_allowed(name):
    return (name in ALLOWED or name == "Qt" or re.match(r"^[Qq][A-Z]", name) is not None)


def source_words(repo):
    files = subprocess.run(["git", "-C", str(repo), "ls-files", "-z"], check=True,
                           capture_output=True).stdout.decode().split("\0")
    words = set()
    for name in files:
        if not name or name.startswith("docs/") or name.endswith((".md", ".png", ".tif", ".bmp",
                                                                   ".ico", ".pdf", ".jpg")):
            continue
        try:
            text = (repo / name).read_text(encoding="utf-8", errors="replace")
        except (IsADirectoryError, FileNotFoundError):
            continue
        words.update(WORD.findall(text))
    return words


def doc_names(path):
    """(line number, name) of every checked name in a doc, outside fenced blocks."""
    fenced = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for span in SPAN.findall(line):
            for name in names_in(span):
                yield number, name


def main():
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent)
    words = source_words(repo)
    missing = []
    for doc in sorted((repo / "docs").glob("*.md")):
        for number, name in doc_names(doc):
            if name not in words and not is_allowed(name):
                missing.append(f"docs/{doc.name}:{number}: `{name}` is not in the sources")
    for line in missing:
        print(line)
    if missing:
        print(f"{len(missing)} names in docs/ not found in the sources (docs/lint.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
