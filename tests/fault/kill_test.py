#!/usr/bin/env python3
"""Kill test: `arq add` and `arq delete` stopped with SIGKILL at random moments.

After every kill the archive must be the old one or the new one, byte for
byte, and `arq test` must pass on it. After the loop a normal run on the
archive must leave nothing behind: no work file or private directory beside
the archive, nothing of arq's in the temporary directory.

    kill_test.py --arq PATH [--runs N] [--seed S] [--leftovers check|report]

With --leftovers report the check after the loop prints what it found
without failing the test (the clearing of dead runs' files is arq's part).

The runs alternate between add and delete; each kill moment is drawn from the
whole length of an undisturbed run, start-up included. Prints its figures.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def make_inputs(d, rng):
    os.makedirs(d)
    for i in range(4):
        with open(os.path.join(d, f"D{i}.BIN"), "wb") as f:
            f.write(rng.randbytes(80000))
        with open(os.path.join(d, f"T{i}.TXT"), "w") as f:
            f.write("".join(f"line {j} of text file {i} with some words\n" for j in range(3000)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arq", required=True)
    ap.add_argument("--runs", type=int, default=int(os.environ.get("STUB16_KILL_RUNS", "60")))
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--leftovers", choices=("check", "report"), default="check")
    args = ap.parse_args()
    if os.environ.get("STUB16_LONG_FAULTS", "0") not in ("", "0") and "STUB16_KILL_RUNS" not in os.environ:
        args.runs = max(args.runs, 1000)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    arq = os.path.abspath(args.arq)

    work = tempfile.mkdtemp(prefix="stub16-kill-")
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    env = dict(os.environ, TMPDIR=tmp)
    env.pop("STUB16_DRIVES", None)
    failures = []

    def run(*argv, check=True):
        p = subprocess.run([arq, *argv], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL)
        if check and p.returncode != 0:
            raise SystemExit(f"arq {' '.join(argv)} exited {p.returncode}: {p.stderr.decode(errors='replace')}")
        return p

    def read(path):
        with open(os.path.join(work, path), "rb") as f:
            return f.read()

    def write(path, data):
        with open(os.path.join(work, path), "wb") as f:
            f.write(data)

    try:
        make_inputs(os.path.join(work, "in"), rng)
        os.makedirs(os.path.join(work, "arc"))
        archive = "arc/x.arq"
        first = ["in/D0.BIN", "in/T0.TXT", "in/D1.BIN", "in/T1.TXT", "in/D2.BIN", "in/T2.TXT"]
        run("add", "-q", archive, *first)
        old = read(archive)
        operations = {
            "add": ["add", "-q", archive] + sorted(f"in/{n}" for n in os.listdir(os.path.join(work, "in"))),
            "delete": ["delete", "-q", archive, "D1.BIN", "T2.TXT"],
        }
        # What each operation makes of the old archive, and how long it takes.
        new, length = {}, {}
        for name, argv in operations.items():
            write(archive, old)
            start = time.monotonic()
            run(*argv)
            length[name] = time.monotonic() - start
            new[name] = read(archive)
            if new[name] == old:
                raise SystemExit(f"{name} did not change the archive")

        outcomes = {"old": 0, "new": 0, "finished": 0}
        names = sorted(operations)
        for i in range(args.runs):
            name = names[i % len(names)]
            write(archive, old)
            delay = rng.uniform(0, length[name] * 1.2)
            p = subprocess.Popen([arq, *operations[name]], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            time.sleep(delay)
            p.send_signal(signal.SIGKILL)
            code = p.wait()
            if code == 0:
                outcomes["finished"] += 1
            where = f"run {i} ({name}, killed after {delay * 1000:.1f} ms, exit {code})"
            try:
                now = read(archive)
            except FileNotFoundError:
                failures.append(f"{where}: the archive is missing")
                continue
            if now == old:
                outcomes["old"] += 1
            elif now == new[name]:
                outcomes["new"] += 1
            else:
                failures.append(f"{where}: the archive is neither the old nor the new one ({len(now)} bytes)")
                continue
            t = run("test", "-q", archive, check=False)
            if t.returncode != 0:
                failures.append(f"{where}: arq test exits {t.returncode}: {t.stderr.decode(errors='replace')}")

        # A normal run clears what the dead runs left, and leaves nothing itself.
        write(archive, old)
        run(*operations["add"])
        if read(archive) != new["add"]:
            failures.append("the run after the kills did not make the new archive")
        leftovers = []
        left = sorted(n for n in os.listdir(os.path.join(work, "arc")) if n != "x.arq")
        if left:
            leftovers.append(f"left beside the archive after a normal run: {left}")
        left = sorted(os.listdir(tmp))
        if left:
            leftovers.append(f"left in the temporary directory after a normal run: {left}")
        if args.leftovers == "check":
            failures += leftovers
        for f in leftovers if args.leftovers == "report" else []:
            print("LEFTOVERS (reported, not checked):", f)

        print(f"kill runs {args.runs} (seed {seed}): old {outcomes['old']}, new {outcomes['new']}, "
              f"finished before the kill {outcomes['finished']}; add {length['add'] * 1000:.0f} ms, "
              f"delete {length['delete'] * 1000:.0f} ms undisturbed")
        for f in failures:
            print("FAIL:", f)
        return 1 if failures else 0
    finally:
        if os.environ.get("STUB16_KILL_KEEP"):
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
