#!/usr/bin/python3
"""Runs every command the README shows, as shown, on a freshly seeded root.

    /usr/bin/python3 tests/readme/commands.py --roomtint build/roomtint [--readme README.md]

The README's commands are the lines of its indented code blocks that start
with "$ " (a line ending in a backslash goes on on the next one); the other
lines of a block are what the commands print and are not run, except after
"$ cat FILE", whose lines are the file's content and are written to FILE
first. A block that holds commands which cannot run here (a server that
waits for Ctrl+C, packages to install, minutes of rendering) is marked on a
line of its own before it:

    <!-- README test: not run, WHY -->

Each command runs with bash in one scratch working directory, in order, with
HOME in a scratch directory (so the user's own root is new and the first
command seeds it from the sample set), TMPDIR in another, and the directory
of --roomtint first on PATH; each must end with status 0. Exit status 0
when all did.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
SKIP = re.compile(r"^<!-- README test: not run, (.+) -->$")


def blocks(text):
    """(first line number, lines, reason not to run or None) of every indented code block."""
    out, lines = [], text.split("\n")
    i, reason = 0, None
    while i < len(lines):
        line = lines[i]
        mark = SKIP.match(line.strip())
        if mark:
            reason = mark.group(1)
            i += 1
            continue
        if line.startswith("    ") and (i == 0 or not lines[i - 1].strip()):
            start, block = i, []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i][4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            out.append((start + 1, block, reason))
            reason = None
            continue
        if line.strip():
            reason = None
        i += 1
    return out


def commands(block):
    """The commands of a block, each with the files its "$ cat FILE" shows."""
    out, i = [], 0
    while i < len(block):
        line = block[i]
        i += 1
        if not line.startswith("$ "):
            continue
        command = line[2:]
        while command.endswith("\\") and i < len(block):
            command += "\n" + block[i]
            i += 1
        files = {}
        cat = re.fullmatch(r"cat (\S+)", command.strip())
        if cat:
            content = []
            while i < len(block) and not block[i].startswith("$ "):
                content.append(block[i])
                i += 1
            files[cat.group(1)] = "\n".join(content) + "\n"
        out.append((command, files))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--roomtint", required=True)
    parser.add_argument("--readme", default=os.path.join(REPO, "README.md"))
    opts = parser.parse_args()
    with open(opts.readme, encoding="utf-8") as f:
        text = f.read()

    scratch = tempfile.mkdtemp(prefix="roomtint-readme-")
    work, home, tmp = (os.path.join(scratch, d) for d in ("work", "home", "tmp"))
    for d in (work, home, tmp):
        os.makedirs(d)
    env = dict(os.environ, HOME=home, TMPDIR=tmp,
               PATH=os.path.dirname(os.path.abspath(opts.roomtint)) + os.pathsep + os.environ.get("PATH", ""))
    env.pop("XDG_DATA_HOME", None)
    ran, skipped, failures = 0, 0, []
    try:
        for line, block, reason in blocks(text):
            shown = commands(block)
            if not shown:
                continue
            if reason:
                skipped += len(shown)
                print("README line %d: %d commands not run: %s" % (line, len(shown), reason))
                continue
            for command, files in shown:
                for name, content in files.items():
                    with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                        f.write(content)
                done = subprocess.run(["bash", "-c", command], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                ran += 1
                status = "ok" if done.returncode == 0 else "FAILED with status %d" % done.returncode
                print("README line %d: $ %s: %s" % (line, command.replace("\n", " "), status))
                if done.returncode != 0:
                    failures.append(command)
                    sys.stdout.write(done.stderr.decode(errors="replace")[-2000:])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d commands run, %d failed, %d not run (marked)" % (ran, len(failures), skipped))
    if ran == 0:
        print("FAILED: the README shows no command to run")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
