# Execute permission survives a round trip through an archive: a regular
# file its owner may run is stored as a program name is (the member's mode
# with the execute bits), so a copy of an ELF program and a script come
# back runnable; other files stay as before. Set-uid, set-gid and sticky
# bits never come back, and the umask of the extraction applies.
. "$CLI/common.sh"
mkdir tree
cp "$(type -P true)" tree/prog
printf '#!/bin/sh\necho script ran\n' > tree/run.sh
printf 'data' > tree/data.txt
printf 'mine' > tree/private.txt
cp tree/prog tree/setuid
chmod 755 tree/prog tree/run.sh
chmod 644 tree/data.txt
chmod 600 tree/private.txt
chmod 6755 tree/setuid
chmod +t tree/setuid 2>/dev/null || true
modes() { (cd "$1" && stat -c '%a %n' *); }

echo "== stored"
(cd tree && arq add -q ../a.arq prog run.sh data.txt private.txt setuid)
arq list --json a.arq | python3 -c '
import json, sys
for m in json.load(sys.stdin)["members"]:
    print("%#06x %s" % (m["mode"], m["name"]))'

echo "== extracted (umask 022)"
(umask 022 && arq extract -q a.arq -d out)
modes out
./out/PROG && ./out/RUN.SH

echo "== extracted (umask 077)"
(umask 077 && arq extract -q a.arq -d out77)
modes out77

echo "== the same tree gives the same archive"
(cd tree && arq add -q ../b.arq prog run.sh data.txt private.txt setuid)
cmp a.arq b.arq && echo same
