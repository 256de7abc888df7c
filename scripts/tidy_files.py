#!/usr/bin/env python3
"""Runs clang-tidy over the files of a compile database, two at a time, and
remembers the files it found clean.

    tidy_files.py CLANG_TIDY BUILD_DIR SOURCE_DIR FILE_REGEX HEADER_REGEX

A file found clean is not checked again while nothing that can change the
answer changed: the key of a file is a hash of clang-tidy's version, the
.clang-tidy file, the file's compile command, its preprocessed text, its own
text and the text of every header of the product (a NOLINT comment lives in
the source, which preprocessing drops). Paths of the source and build folders
are taken out of the key, so another checkout of the same tree reuses it. The
keys live in $FAXDESK_TIDY_CACHE (default: ~/.cache/faxdesk-tidy); an empty
value switches the memory off.

Prints clang-tidy's output of every file it checked; exits 1 when a file had
findings or clang-tidy failed, 0 otherwise.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def main() -> int:
    tidy, build, src, file_regex, header_regex = sys.argv[1:6]
    jobs = int(os.environ.get("TIDY_JOBS", "2"))
    cache = os.environ.get("FAXDESK_TIDY_CACHE",
                           os.path.join(os.path.expanduser("~"), ".cache", "faxdesk-tidy"))

    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if re.search(file_regex, e["file"])]

    version = subprocess.run([tidy, "--version"], capture_output=True, text=True).stdout
    common = hashlib.sha256(version.encode())
    with open(os.path.join(src, ".clang-tidy"), "rb") as f:
        common.update(f.read())
    headers = subprocess.run(["git", "-C", src, "ls-files", "*.h"], capture_output=True,
                             text=True).stdout.split()
    for h in sorted(headers):
        path = os.path.join(src, h)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                common.update(h.encode() + b"\0" + f.read())

    def neutral(data: bytes) -> bytes:
        return data.replace(build.encode(), b"@BUILD@").replace(src.encode(), b"@SRC@")

    def key_of(entry) -> str:
        args = shlex.split(entry["command"])
        if "-o" in args:
            i = args.index("-o")
            del args[i:i + 2]
        pre = subprocess.run(args + ["-E", "-P", "-o", "-"], cwd=entry["directory"],
                             capture_output=True)
        if pre.returncode != 0:
            return ""
        h = common.copy()
        h.update(neutral(" ".join(args).encode()))
        with open(entry["file"], "rb") as f:
            h.update(f.read())
        h.update(neutral(pre.stdout))
        return h.hexdigest()

    def check(entry):
        key = key_of(entry) if cache else ""
        stamp = os.path.join(cache, key) if key else ""
        if stamp and os.path.exists(stamp):
            return entry["file"], True, "", True
        run = subprocess.run(
            [tidy, "-quiet", "-p", build, "-header-filter", header_regex,
             "-extra-arg=-Wno-unknown-warning-option", entry["file"]],
            capture_output=True, text=True)
        out = run.stdout + run.stderr
        findings = re.search(r"^/.*:\d+:\d+: (warning|error):", out, re.M)
        clean = run.returncode == 0 and not findings
        if clean and stamp:
            os.makedirs(cache, exist_ok=True)
            with open(stamp, "w", encoding="utf-8") as f:
                f.write(entry["file"] + "\n")
        return entry["file"], clean, out, False

    failed = 0
    remembered = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, clean, out, cached in pool.map(check, entries):
            remembered += cached
            if out.strip():
                print(out, end="" if out.endswith("\n") else "\n")
            if not clean:
                failed += 1
    print(f"tidy: {len(entries)} file(s), {remembered} unchanged since a clean run, "
          f"{failed} with findings.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
