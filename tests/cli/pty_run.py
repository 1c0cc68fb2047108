#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal, as a person at a terminal would.

  pty_run.py [--answer TEXT]... -- COMMAND...

Standard input, output and error of COMMAND are a new terminal 100 columns
wide. Each time it shows a question (a prompt of arq's), the next answer is
typed, with Enter; the answers ^D and ^C are the end-of-input and interrupt
keys instead. Everything the terminal showed is written to stdout
byte for byte; the exit status is the command's (128 + N for signal N).
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios

QUESTIONS = (b"[N]one: ", b"(empty: skip encrypted members): ", b"password to encrypt with: ",
             b"the same password again: ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    shown = b""
    unanswered = b""
    answers = list(args.answer)
    while True:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            os.kill(pid, signal.SIGKILL)
            sys.stderr.write("pty_run: no output for 60 s\n")
            break
        try:
            data = os.read(fd, 4096)
        except OSError:  # the terminal closes when the command ends
            break
        if not data:
            break
        shown += data
        unanswered += data
        if answers and any(unanswered.endswith(q) for q in QUESTIONS):
            answer = answers.pop(0)
            keys = {"^D": b"\x04", "^C": b"\x03"}
            os.write(fd, keys.get(answer, answer.encode() + b"\n"))
            unanswered = b""
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(shown)
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    sys.exit(main())
