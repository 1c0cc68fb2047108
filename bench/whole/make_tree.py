#!/usr/bin/env python3
"""Writes a tree of COUNT small files for the scale benchmark: sizes 1-8 KiB (uniform, fixed
seed), 1,000 files a directory, names A#####.DAT and B#####.DAT in turn (so that a pattern such
as A*.DAT picks half of them). The contents are text-like (slices of one text of words from a small
list and random numbers) so that every tool compresses them; the same arguments always give the same bytes.

usage: make_tree.py DIR COUNT [--seed N]
"""
import argparse
import os
import random

WORDS = (b"the of and to in is that for it as with was on be by this are at from or an have not "
         b"which but all one were can there their file data member archive header size time name "
         b"directory volume disk setup program expand compress table code").split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("count", type=int)
    parser.add_argument("--seed", type=int, default=16)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    # One text of 2 MiB, each file a slice of it at a random offset: quick to write for 100,000
    # files, and no two files alike.
    parts = []
    length = 0
    while length < 2 << 20:
        word = rng.choice(WORDS) if rng.random() < 0.85 else str(rng.randint(0, 99999)).encode()
        parts.append(word)
        length += len(word) + 1
    text = b" ".join(parts)
    total = 0
    for i in range(args.count):
        sub = os.path.join(args.dir, "d%03d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(sub, exist_ok=True)
        size = rng.randint(1024, 8192)
        at = rng.randrange(len(text) - size)
        body = text[at:at + size]
        name = "%s%05d.DAT" % ("AB"[i % 2], i)
        with open(os.path.join(sub, name), "wb") as f:
            f.write(body)
        total += len(body)
    print(total)


if __name__ == "__main__":
    main()
