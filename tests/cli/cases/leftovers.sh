# A run killed with SIGKILL leaves its private directories, with the engine's
# work file in them, behind. The next run clears what dead runs left (its
# temporary directory under $TMPDIR and the .arq-* directory beside the
# archive) and never touches what a live run holds. A dead run is made
# deterministically: `delete` is killed while it waits for a password on a
# terminal, with the new archive half made.
. "$CLI/common.sh"

mkdir bin arc
cat > bin/hold.py <<'PY'
# hold.py PIDFILE RELEASE COMMAND...: runs COMMAND on a terminal; once it asks
# for a password, writes its pid to PIDFILE, waits for RELEASE to exist and
# kills it with SIGKILL.
import os, pty, signal, sys, time
pidfile, release, command = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
shown = b""
while b"(empty: skip encrypted members): " not in shown:
    shown += os.read(fd, 1024)
with open(pidfile + ".new", "w") as f:
    f.write(str(pid))
os.rename(pidfile + ".new", pidfile)
while not os.path.exists(release):
    time.sleep(0.02)
os.kill(pid, signal.SIGKILL)
os.waitpid(pid, 0)
PY

# held NAME: starts `arq delete` on arc/x.arq and returns once it waits.
held() {
  python3 bin/hold.py "bin/$1.pid" "bin/$1.release" "$ARQ" delete arc/x.arq S.TXT &
  while [ ! -e "bin/$1.pid" ]; do sleep 0.02; done
}
# killed NAME: ends the run started by `held NAME` with SIGKILL.
killed() {
  touch "bin/$1.release"
  wait
}
leftovers() {
  echo "$(ls -A arc | sed 's/^\.arq-.*/.arq-*/' | tr '\n' ' ')| $(ls -A "$TMPDIR" | sed 's/-run-.*/-run-*/')"
}

echo "plain" > a.txt
echo "secret" > s.txt
arq add -q arc/x.arq a.txt
ARQ_PASSWORD=pw arq add -q --encrypt arc/x.arq s.txt

echo "== a live run's files are kept by other runs"
held live
leftovers
arq list arc/x.arq > /dev/null
arq add -q arc/x.arq a.txt
leftovers
killed live

echo "== the next runs clear what the dead run left"
leftovers
arq list arc/x.arq > /dev/null
leftovers
arq add -q arc/x.arq a.txt
leftovers
arq list arc/x.arq | tail -1

echo "== the work file is made in the run's private directory"
held inside
ls -A arc/.arq-*/ | grep 'CX'
killed inside
arq add -q arc/x.arq a.txt
leftovers

echo "== an archive a dead run left only in its private directory goes back"
held lost
killed lost
rm arc/x.arq
arq add -q arc/x.arq a.txt
leftovers
arq list arc/x.arq | tail -1

echo "== directories of runs killed before they took their lock"
# Named after the process that made them: one that has ended, and this
# shell, which lives. Directories of other names count as dead once they
# have stayed empty for a minute.
sh -c 'exit 0' &
dead=$!
wait $dead
mkdir "arc/.arq-$dead-AAAAAA" "arc/.arq-$$-BBBBBB" arc/.arq-stale arc/.arq-fresh \
  "$TMPDIR/arq-run-$dead-AAAAAA" "$TMPDIR/arq-run-$$-BBBBBB" "$TMPDIR/arq-run-stale"
touch -d '2 minutes ago' arc/.arq-stale "$TMPDIR/arq-run-stale"
arq add -q arc/x.arq a.txt
ls -A arc "$TMPDIR" | sed "s/-$$-/-LIVE-/; s|^$TMPDIR:|TMPDIR:|"
rmdir "arc/.arq-$$-BBBBBB" arc/.arq-fresh "$TMPDIR/arq-run-$$-BBBBBB"
