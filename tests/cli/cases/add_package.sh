# A package (a program image and preamble with the archive behind them)
# takes new members and loses deleted ones without its first part changing
# by a byte; it keeps its permissions, and its old members stay intact.
. "$CLI/common.sh"
cp "$VECTORS/files/package-basic.exe" setup.exe
chmod 755 setup.exe
start=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().find(bytes([0x67, 0x57, 0x04, 0x01])))' setup.exe)
head -c "$start" setup.exe > prefix.bin

echo "== add"
printf 'new in the package\r\n' > NEWS.TXT
arq add setup.exe NEWS.TXT
cmp -n "$start" setup.exe prefix.bin
stat -c '%a' setup.exe
arq test setup.exe
arq extract -q setup.exe -d out
cmp out/NEWS.TXT NEWS.TXT
rm out/NEWS.TXT
same_tree "$VECTORS/expect/package-basic" out

echo "== delete"
arq delete setup.exe APP/README.TXT
cmp -n "$start" setup.exe prefix.bin
stat -c '%a' setup.exe
arq list setup.exe | sed '1,2d' | head -n -2 | awk '{ print $NF }'
arq extract -q setup.exe APP/INSTALL.EXE -d out2
cmp out2/APP/INSTALL.EXE "$VECTORS/expect/package-basic/APP/INSTALL.EXE"
