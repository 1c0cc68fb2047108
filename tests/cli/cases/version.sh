# arq --version prints "arq VERSION" alone on stdout and exits 0, without a
# command; --help names the version in its first line. VERSION is the one
# set in project() of the top CMakeLists.txt.
. "$CLI/common.sh"
version=$(sed -n 's/^project(stub16 VERSION \([0-9][0-9.]*\) .*/\1/p' "$CLI/../../CMakeLists.txt")
[ -n "$version" ] || fail "no version in project()"

echo "== --version"
arq --version > out.txt 2> err.txt || fail "--version exits $?"
[ "$(cat out.txt)" = "arq $version" ] || fail "--version printed: $(cat out.txt)"
[ "$(wc -l < out.txt)" = 1 ] || fail "--version printed more than one line"
[ ! -s err.txt ] || fail "--version wrote to stderr: $(cat err.txt)"

echo "== --help"
arq --help > help.txt
head -1 help.txt | grep -q "^arq $version " || fail "--help begins: $(head -1 help.txt)"
