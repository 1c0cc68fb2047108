# A write that fails part way (here a file size limit stands in for a full
# disk) is exit 2 and leaves the old archive exactly as it was - also when
# the limit is only reached while the kept members are carried over - and
# a new archive is then not created. An interrupt does the same. Nothing
# temporary is left behind.
. "$CLI/common.sh"
noise() { python3 -c "import sys, random; random.seed($2); sys.stdout.buffer.write(random.randbytes($1))"; }
leftovers() { ls -A | grep -e '^\.arq-' -e '^CX' && fail "temporary files left behind"; true; }
limited() { (trap '' XFSZ; ulimit -f "$1"; shift; "$ARQ" "$@"); }

noise 40000 1 > OLD.BIN
noise 300000 2 > LARGE.BIN
echo small > SMALL.TXT
arq add -q old.arq OLD.BIN
cp old.arq saved.arq

echo "== the new member does not fit"
expect_exit 2 limited 100 add old.arq LARGE.BIN
cmp old.arq saved.arq
echo "== the new member fits, the old ones carried after it do not"
expect_exit 2 limited 20 add old.arq SMALL.TXT
cmp old.arq saved.arq
echo "== a new archive is not created"
expect_exit 2 limited 100 add new.arq SMALL.TXT LARGE.BIN
[ ! -e new.arq ] || fail "a partial archive was created"
leftovers

echo "== an interrupt while packing"
seq 1 2500000 > BIG.TXT
"$ARQ" add old.arq BIG.TXT &
pid=$!
# The work file, in the run's private directory, shows that packing has begun.
while ! compgen -G '.arq-*/CX*' > /dev/null; do sleep 0.01; done
kill -INT $pid
expect_exit 130 wait $pid
cmp old.arq saved.arq
leftovers
