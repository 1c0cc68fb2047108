# On a terminal a missing disk is asked for: the directory typed is used as
# that disk, and an empty answer gives the set up (exit 2).
. "$CLI/common.sh"

# Answers each "(Enter to give up): " with the next argument; prints the
# questions seen and ends with the command's exit status.
on_tty() {
  python3 - "$@" <<'PY'
import os, pty, sys
answers, command = sys.argv[1:sys.argv.index("--")], sys.argv[sys.argv.index("--") + 1:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
seen = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    while b"(Enter to give up): " in seen:
        before, seen = seen.split(b"(Enter to give up): ", 1)
        print(before.decode().splitlines()[-1].strip() + " (Enter to give up):")
        os.write(fd, (answers.pop(0) if answers else "").encode() + b"\n")
status = os.waitpid(pid, 0)[1]
sys.exit(os.waitstatus_to_exitcode(status))
PY
}

python3 -c 'import random; r = random.Random(7); open("BIG.BIN", "wb").write(bytes(r.getrandbits(8) for _ in range(500000)))'
arq add -q SET.ARQ BIG.BIN --volume-size 360K --volumes DISKS
mv DISKS/disk2 MOVED

on_tty MOVED -- "$ARQ" extract -q DISKS/disk1/SET.ARQ -d OUT
cmp BIG.BIN OUT/BIG.BIN && echo "same bytes"
echo "== given up"
expect_exit 2 on_tty "" -- "$ARQ" test -q DISKS/disk1/SET.ARQ
