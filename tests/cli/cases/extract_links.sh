# Symbolic links planted in the destination never lead a member out of it:
# a member whose directories below the destination go through a link (found
# in any letter case, at any depth) is refused (exit 1), and a link standing
# where a member's file goes is replaced by the file, never written through.
# The destination itself may be a link: the user chose it.
. "$CLI/common.sh"

python3 "$CLI/make_archive.py" evil.arq 'FIRST.TXT=ok' 'LINKDIR/PWNED.TXT=pwned' 'A/DEEP/B/PWNED.TXT=deep' \
  'ALIAS/LOOP.TXT=loop' 'FILE.TXT=new' 'DANGLING.TXT=new' 'A/DEEP/GOOD.TXT=ok'
mkdir -p elsewhere dest/a/deep dest/real
ln -s ../elsewhere dest/linkdir
ln -s ../../../elsewhere dest/a/deep/b
ln -s real dest/alias
echo old > elsewhere/target.txt
ln -s ../elsewhere/target.txt dest/file.txt
ln -s ../elsewhere/dangling.txt dest/dangling.txt

echo "== links on the way are refused"
expect_exit 1 arq extract evil.arq -d dest --overwrite
find elsewhere dest -type f | sort
echo "== a link where the file goes is replaced, its target kept"
for f in elsewhere/target.txt dest/file.txt dest/dangling.txt; do echo "$f: $(cat "$f")"; done
[ ! -L dest/file.txt ] && [ ! -L dest/dangling.txt ] || fail "a link was left where a member's file goes"

echo "== a destination that is a link"
mkdir realdest
ln -s realdest linkdest
arq extract -q evil.arq FIRST.TXT -d linkdest
echo "$(cat realdest/FIRST.TXT)"

echo "== a link planted while the question about an existing file waits"
python3 "$CLI/make_archive.py" race.arq 'SUB/F.TXT=new'
mkdir -p race/SUB outside
echo old > race/SUB/F.TXT
python3 - "$ARQ" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], [sys.argv[1], "extract", "-q", "race.arq", "-d", "race"])
shown = b""
while not shown.endswith(b"[N]one: "):
    shown += os.read(fd, 1024)
os.rename("race/SUB", "outside/SUB")
os.symlink("../outside/SUB", "race/SUB")
os.write(fd, b"y\n")
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    shown += data
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode().replace("\r", ""))
print("exit", os.waitstatus_to_exitcode(status))
PY
echo "outside/SUB/F.TXT: $(cat outside/SUB/F.TXT)"
