# A dead run's private directory is cleared without following the links in
# it: a symbolic link to a directory or a file outside goes as a name, what
# it points to stays.
. "$CLI/common.sh"

mkdir -p outside/deep
echo "keep" > outside/deep/file.txt
echo "keep too" > outside/single.txt
# A run that ended long ago (no process has this number) left its directory.
dead="$TMPDIR/arq-run-999999999-abcdef"
mkdir -p "$dead/sub"
echo "work" > "$dead/sub/CX000001.TMP"
ln -s "$PWD/outside" "$dead/dirlink"
ln -s "$PWD/outside/single.txt" "$dead/filelink"

echo "plain" > a.txt
arq add -q x.arq a.txt
[ ! -e "$dead" ] || fail "the dead run's directory was kept"
cat outside/deep/file.txt outside/single.txt
