#!/usr/bin/env python3
"""Finds texts of the program's windows that cannot be translated.

A string literal with words in it, handed straight to a call that shows text
to the user (a message box, the error box, a balloon or notification, a status
line, a label's or window's text), cannot be translated: it must come from the
message lookup (TranslatedMessage with a key of Msg:: in core/inilang.h) or be
a control's built-in text that the window translation replaces by object name.

The second case is recognised by where the call is: the texts a window gives
its named controls while it builds them, in a constructor (X::X) or a
function whose name starts with "build". Message boxes, balloons and status
lines are never exempt. Anything else that must stay a literal is in ALLOWED
with its reason.

Usage: check-untranslated.py [REPO_DIR]   (default: the folder above this script)
Prints FILE:LINE: the call and the literal, and fails when it finds any.
"""

import pathlib
import re
import sys

# The folders of the program with windows (the command-line tools and the
# print path speak to a terminal or the print system, not to a window user).
FOLDERS = ["app", "cabinet", "contacts", "core", "coverpages", "imaging", "sending"]

# Calls whose text a user reads in a box, a balloon or a status line.
MESSAGE_SINKS = {
    "message", "showError", "showErrorMessage", "showBalloon", "postBalloon",
    "showFaxBalloon", "addStatusLine", "addFindingLine", "reportStartFailure",
    "getOpenFileName", "getSaveFileName",
}
# A file dialog's default suffix ("pdf") is a name, not a text.
FILE_DIALOGS = {"getOpenFileName", "getSaveFileName"}
SUFFIX = re.compile(r"[a-z0-9]{1,5}")
# Calls that set a control's or window's text.
CAPTION_SINKS = {
    "setText", "setWindowTitle", "setToolTip", "setTitle", "setFormat",
    "setPlaceholderText", "addAction", "addItem", "setItems",
}

# (file, literal): texts that stay literals, each with its reason.
ALLOWED = {
    # The built-in caption of a reused window when it opens for a new contact;
    # the window translation replaces it at the show that follows.
    ("contacts/addaddr.cpp", "Add New Contact"),
    # The PDF's document title (file metadata), not a text on the page.
    ("cabinet/deliveryreport.cpp", "Delivery Report"),
}

CALL = re.compile(r"\b(" + "|".join(sorted(MESSAGE_SINKS | CAPTION_SINKS)) + r")\s*\(")
# A literal: QStringLiteral("..."), u"...", QLatin1String("...") or plain "...".
LITERAL = re.compile(r'(?:u8?|L)?"((?:[^"\\\n]|\\.)*)"')
WORDS = re.compile(r"[A-Za-z]{2,}")
# File name patterns of a file dialog's filter ("*.pdf"), which are no words.
PATTERNS = re.compile(r"\*(\.\w+)?")
# A function definition at the start of a line: "Type Class::name(" or "Class::Class(".
DEFINITION = re.compile(r"^(?=\S)(?:.*?[\s*&])?(\w+)::(~?\w+)\s*\(")
# Text handed to the lookup is what it should be.
LOOKUP = re.compile(r"\b(TranslatedMessage|message)\s*\(")


def call_arguments(text, start):
    """The text between the parenthesis at start and its match (strings skipped)."""
    depth, i = 0, start
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[start + 1:i]
        i += 1
    return text[start + 1:]


def without_lookups(arguments):
    """The arguments with every TranslatedMessage(...) call cut out."""
    out, i = "", 0
    for m in LOOKUP.finditer(arguments):
        if m.start() < i:
            continue
        out += arguments[i:m.start()]
        inner = call_arguments(arguments, m.end() - 1)
        i = m.end() + len(inner) + 1
    return out + arguments[i:]


def enclosing_function(lines, line_index):
    for i in range(line_index, -1, -1):
        m = DEFINITION.match(lines[i])
        if m:
            return m.group(1), m.group(2)
    return None, None


def strip_comments(text):
    # Line comments only outside literals; block comments are not used here.
    out = []
    for line in text.split("\n"):
        in_string, j = False, 0
        while j < len(line):
            c = line[j]
            if c == '"' and (j == 0 or line[j - 1] != "\\"):
                in_string = not in_string
            elif not in_string and line.startswith("//", j):
                line = line[:j]
                break
            j += 1
        out.append(line)
    return "\n".join(out)


def check_file(path, relative):
    text = strip_comments(path.read_text(encoding="utf-8"))
    lines = text.split("\n")
    findings = []
    for m in CALL.finditer(text):
        name = m.group(1)
        # A member named like a sink but not a call of it ("void setText(").
        before = text[max(0, m.start() - 40):m.start()]
        if re.search(r"\b(void|bool|QString|Button|int)\s+(\w+::)?$", before):
            continue
        line_index = text.count("\n", 0, m.start())
        arguments = without_lookups(call_arguments(text, m.end() - 1))
        cls, function = enclosing_function(lines, line_index)
        building = cls is not None and (function == cls or function.startswith("build"))
        if name in CAPTION_SINKS and building:
            continue
        for literal in LITERAL.finditer(arguments):
            value = literal.group(1)
            if not WORDS.search(PATTERNS.sub("", value)) or (relative, value) in ALLOWED:
                continue
            if name in FILE_DIALOGS and SUFFIX.fullmatch(value):
                continue
            findings.append(f'{relative}:{line_index + 1}: {name}(...) shows "{value}"')
    return findings


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    findings = []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*.cpp")):
            findings += check_file(path, path.relative_to(root).as_posix())
    for f in findings:
        print(f)
    if findings:
        print(f"{len(findings)} text(s) shown without the message lookup "
              "(docs/lint.md, 'Texts a user reads')", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
