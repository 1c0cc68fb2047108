#!/usr/bin/env python3
"""Runs one command-line test: a shell script and the output it must give.

A case is cases/NAME.sh with, beside it, any of
  NAME.sh.stdout.exact / NAME.sh.stdout.glob   what the script prints on stdout
  NAME.sh.stderr.exact / NAME.sh.stderr.glob   what it prints on stderr
  NAME.sh.exit                                 its exit status (default 0)
A .glob file is matched line by line with fnmatch; a line "..." stands for
any number of lines. The script runs in an empty directory of its own with
ARQ (the program), VECTORS (the sample archives, read in place: --vectors,
or STUB16_VECTORS when it is set), CLI (this directory) and TMPDIR (a
private, initially empty directory) set, TZ=UTC and
stdin from /dev/null. Every temporary directory arq made must be gone when
the script ends. A script that exits with 77 (and has no NAME.sh.exit)
cannot run here, for the reason it gives on stderr: the case is skipped.
A script that uses VECTORS fails before it runs, naming the file, when a
sample it names or the manifest lists is missing or unreadable: arq's own
error for a missing archive could otherwise pass for the one a case expects.

The program is --arq, else ARQ_PROGRAM; ARQ_RUNNER (or --runner), when set,
is the command that runs it (say "wine"): ARQ is then a small script that
starts the program through it. A Windows program (say arq.exe under Wine)
skips the cases ../windows/cli-posix-only.txt lists, and gets the case's
private directory as its temporary directory through STUB16_WINE_TEMP
(Windows form), which the Wine prefix of scripts/win64.sh reads TEMP from.
"""
import argparse
import difflib
import fnmatch
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


SKIP = 77
POSIX_ONLY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows", "cli-posix-only.txt")


def is_windows_program(path):
    """True for a Windows (PE) executable."""
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"MZ"
    except OSError:
        return False


def posix_only_reason(name):
    """Why the case NAME cannot run against a Windows program, or None."""
    with open(POSIX_ONLY, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                listed, _, reason = line.strip().partition(" ")
                if listed == name:
                    return reason.strip()
    return None


def windows_path(path):
    """The form a Windows program under Wine sees a host path in (Z: is /)."""
    return "Z:" + path.replace("/", "\\")


def wrapper(root, runner, program):
    """A script that runs `program` through `runner` with its arguments.

    The runner gets the TMPDIR this runner was started with, not the case's:
    Wine finds its running server through it (a server of its own per case
    would cost seconds each and outlive the case). It runs in a UTF-8
    locale, in which Wine reads the arguments and names it hands on as
    UTF-16; the case's own tools keep LC_ALL=C."""
    path = os.path.join(root, "arq")
    tmpdir = os.environ.get("TMPDIR")
    keep = f"TMPDIR={shlex.quote(tmpdir)}; export TMPDIR" if tmpdir is not None else "unset TMPDIR"
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + keep + "\nLC_ALL=C.UTF-8; export LC_ALL\nexec "
                + " ".join(shlex.quote(w) for w in runner + [program]) + ' "$@"\n')
    os.chmod(path, 0o755)
    return path


def glob_match(expected, actual):
    """Lines of `expected` (with "..." gaps) against lines of `actual`."""
    def match(i, j):
        if i == len(expected):
            return j == len(actual)
        if expected[i] == "...":
            return any(match(i + 1, k) for k in range(j, len(actual) + 1))
        return j < len(actual) and fnmatch.fnmatchcase(actual[j], expected[i]) and match(i + 1, j + 1)
    return match(0, 0)


def check(name, path, actual):
    """True when `actual` fits the expectation file for `name`, if there is one."""
    if os.path.exists(path + ".exact"):
        with open(path + ".exact", encoding="utf-8", errors="surrogateescape") as f:
            expected = f.read()
        if expected == actual:
            return True
        sys.stderr.write(f"--- {name} differs from {os.path.basename(path)}.exact:\n")
        sys.stderr.writelines(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                                   "expected", "actual"))
        return False
    if os.path.exists(path + ".glob"):
        with open(path + ".glob", encoding="utf-8", errors="surrogateescape") as f:
            expected = f.read().splitlines()
        if glob_match(expected, actual.splitlines()):
            return True
        sys.stderr.write(f"--- {name} does not match {os.path.basename(path)}.glob:\n")
        sys.stderr.write("expected:\n" + "\n".join(expected) + "\nactual:\n" + actual + "\n")
        return False
    return True


def missing_samples(script, vectors):
    """The first sample file the script needs that cannot be read, with why; or None."""
    needed = [os.path.join(vectors, "manifest.json")]
    needed += [os.path.join(vectors, rel) for rel in re.findall(r'\$VECTORS/([\w./-]+)', script)]
    for path in needed:
        if not os.access(path, os.R_OK):
            return path, "missing or unreadable"
    manifest = needed[0]
    try:
        with open(manifest, encoding="utf-8") as f:
            cases = json.load(f)["cases"]
        listed = [os.path.join(vectors, "files", c["file"]) for c in cases]
        listed += [os.path.join(vectors, "expect", c["id"]) for c in cases]
    except (OSError, ValueError, KeyError, TypeError) as e:
        return manifest, f"not a list of cases ({e})"
    for path in listed:
        if not os.access(path, os.R_OK):
            return path, "missing or unreadable"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arq", default=os.environ.get("ARQ_PROGRAM"))
    parser.add_argument("--runner", default=os.environ.get("ARQ_RUNNER"))
    parser.add_argument("--vectors", required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    if not args.arq:
        parser.error("the program: --arq or ARQ_PROGRAM")

    case = os.path.abspath(args.case)
    program = os.path.abspath(args.arq)
    windows = is_windows_program(program)
    if windows:
        reason = posix_only_reason(os.path.basename(case)[:-len(".sh")])
        if reason is not None:
            sys.stderr.write(f"--- not for a Windows program: {reason}\n")
            return SKIP
    vectors = os.path.abspath(os.environ.get("STUB16_VECTORS") or args.vectors)
    with open(case, encoding="utf-8", errors="surrogateescape") as f:
        script = f.read()
    if "VECTORS" in script:
        missing = missing_samples(script, vectors)
        if missing:
            sys.stderr.write(f"--- sample data {missing[1]}: {missing[0]}\n")
            return 1
    root = tempfile.mkdtemp(prefix="arq-cli-")
    work = os.path.join(root, "work")
    tmp = os.path.join(root, "tmp")
    os.mkdir(work)
    os.mkdir(tmp, 0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("ARQ_PASSWORD", "STUB16_DRIVES")}
    arq = wrapper(root, shlex.split(args.runner), program) if args.runner else program
    env.update(ARQ=arq, VECTORS=vectors,
               CLI=os.path.dirname(os.path.abspath(__file__)), TMPDIR=tmp, TZ="UTC", LC_ALL="C")
    if windows:
        env.update(STUB16_WINE_TEMP=windows_path(tmp))
    ok = True
    try:
        with open(os.devnull, "rb") as devnull:
            done = subprocess.run(["bash", case], cwd=work, env=env, stdin=devnull,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
        stdout = done.stdout.decode("utf-8", "surrogateescape")
        stderr = done.stderr.decode("utf-8", "surrogateescape")
        if done.returncode == SKIP and not os.path.exists(case + ".exit"):
            sys.stderr.write(stderr)
            return SKIP
        want_exit = 0
        if os.path.exists(case + ".exit"):
            with open(case + ".exit") as f:
                want_exit = int(f.read().strip())
        if done.returncode != want_exit:
            sys.stderr.write(f"--- exit status {done.returncode}, expected {want_exit}\n")
            ok = False
        ok = check("stdout", case + ".stdout", stdout) and ok
        ok = check("stderr", case + ".stderr", stderr) and ok
        left = os.listdir(tmp)
        if left:
            sys.stderr.write(f"--- temporary files left behind: {left}\n")
            ok = False
        if not ok:
            sys.stderr.write("--- stdout:\n" + stdout + "--- stderr:\n" + stderr)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", root], check=False)
        shutil.rmtree(root, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
