# A package (a program image and preamble with the archive behind them)
# takes new members and loses deleted ones; its first part changes only in
# the preamble's total size, which follows the members (the launcher's
# gauge reaches 100 % there). It keeps its permissions, and its old
# members stay intact.
. "$CLI/common.sh"
cp "$VECTORS/files/package-basic.exe" setup.exe
chmod 755 setup.exe
start=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().find(bytes([0x67, 0x57, 0x04, 0x01])))' setup.exe)
head -c "$start" setup.exe > prefix.bin
# The first part as it must stay: all but the four bytes of the total size.
same_prefix() {
  python3 - "$start" setup.exe prefix.bin <<'PY'
import sys
start = int(sys.argv[1])
new, old = open(sys.argv[2], "rb").read()[:start], open(sys.argv[3], "rb").read()
at = old.find(bytes([0x67, 0x57, 0x04, 0x02])) + 4
assert new[:at] == old[:at] and new[at + 4:] == old[at + 4:], "the first part changed beyond the total size"
PY
}
arq info setup.exe | grep '^Total size:'

echo "== add"
printf 'new in the package\r\n' > NEWS.TXT
arq add setup.exe NEWS.TXT
same_prefix
arq info setup.exe | grep '^Total size:'
stat -c '%a' setup.exe
arq test setup.exe
arq extract -q setup.exe -d out
cmp out/NEWS.TXT NEWS.TXT
rm out/NEWS.TXT
same_tree "$VECTORS/expect/package-basic" out

echo "== delete"
arq delete setup.exe APP/README.TXT
same_prefix
arq info setup.exe | grep '^Total size:'
stat -c '%a' setup.exe
arq list setup.exe | sed '1,2d' | head -n -2 | awk '{ print $NF }'
arq extract -q setup.exe APP/INSTALL.EXE -d out2
cmp out2/APP/INSTALL.EXE "$VECTORS/expect/package-basic/APP/INSTALL.EXE"
