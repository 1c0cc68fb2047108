# `arq package` refuses, before it writes anything, what would give a
# package that cannot work: bad usage and texts the preamble cannot hold
# are exit 3, a tree, launcher or output that cannot be used exit 4. The
# texts it can hold reach the launcher as typed.
. "$CLI/common.sh"
mkdir -p tree/DISK1 tree/.HIDDEN dupes
echo setup > tree/DISK1/SETUP.EXE
echo hidden > tree/.HIDDEN/RUN.EXE
echo one > dupes/readme.txt
echo two > dupes/README.TXT
echo notes > notes.txt
long=$(head -c 65536 /dev/zero | tr '\0' 'x')

# refuse CODE ARGS...: the build is refused with exit CODE and writes nothing.
refuse() {
  local code=$1
  shift
  expect_exit "$code" arq package "$@"
  [ ! -e out.exe ] || fail "a refused build wrote its output: $*"
  ls -a | grep '^\.out\.exe\.' && fail "a refused build left its temporary file: $*"
  return 0
}
ok=(-o out.exe --tree tree --setup DISK1/SETUP.EXE)

echo "== exit 3" >&2
refuse 3 --tree tree --setup DISK1/SETUP.EXE --no-prompt 2>/dev/null
refuse 3 -o out.exe --no-prompt
refuse 3 -o out.exe --tree tree --no-prompt
refuse 3 "${ok[@]}"
refuse 3 "${ok[@]}" --title Setup 2>/dev/null
refuse 3 "${ok[@]}" --title Setup --text Go --no-prompt 2>/dev/null
refuse 3 "${ok[@]}" --from notes.txt 2>/dev/null
refuse 3 "${ok[@]}" --title '' --text Go
refuse 3 "${ok[@]}" --title Setup --text "$long" 2>&1 >/dev/null | cut -c1-80 >&2
refuse 3 "${ok[@]}" --no-prompt --product ''
refuse 3 "${ok[@]}" --no-prompt --args '/a  /b'
refuse 3 "${ok[@]}" --no-prompt --args ' /a'
refuse 3 -o out.exe --tree tree --setup DISK1/MISSING.EXE --no-prompt
refuse 3 -o out.exe --tree tree --setup 'DISK1\..\DISK1\SETUP.EXE' --no-prompt
refuse 3 -o out.exe --tree tree --setup .HIDDEN/RUN.EXE --no-prompt
refuse 3 -o out.exe --tree tree --setup DISK1 --no-prompt
refuse 3 -o tree/DISK1/out.exe --tree tree --setup DISK1/SETUP.EXE --no-prompt
refuse 3 -o out.exe --tree dupes --setup README.TXT --no-prompt
# The title's last bytes and the text's length would read as a member
# signature, which the launcher would take for the start of the archive.
refuse 3 "${ok[@]}" --title 'SetupgW' --text "$(head -c 260 /dev/zero | tr '\0' 'y')"

echo "== exit 4" >&2
refuse 4 -o out.exe --tree missing --setup SETUP.EXE --no-prompt
refuse 4 -o out.exe --tree notes.txt --setup SETUP.EXE --no-prompt
refuse 4 "${ok[@]}" --no-prompt --stub missing-launcher
refuse 4 -o missing/out.exe --tree tree --setup DISK1/SETUP.EXE --no-prompt
mkdir out.exe
expect_exit 4 arq package "${ok[@]}" --no-prompt
rmdir out.exe

echo "== texts as typed"
arq package "${ok[@]}" --title "Setup of ${long:0:65526}" --text 'one\ntwo\\nthree \x' --args '--x "a b"' > /dev/null
arq info --json out.exe | python3 -c '
import json, sys
d = json.load(sys.stdin)
print(len(d["dialog_title"]), repr(d["dialog_text"]), repr(d["arguments"]), d["product"])'
echo "== arguments padded with blanks, as old packages have them"
arq package "${ok[@]}" --no-prompt --args '/s   ' > /dev/null
arq info out.exe | grep '^Arguments:'
echo "== a setup program named without .EXE, the tree in lower case"
mkdir -p lower/disk1
echo setup > lower/disk1/setup.exe
arq package -o lower.exe --tree lower --setup disk1/setup --no-prompt
arq list --json lower.exe | python3 -c 'import json,sys; print([m["name"] for m in json.load(sys.stdin)["members"]])'
