# Results that cannot be written to standard output (a full disk behind a
# redirection) make the run fail (exit 2) instead of passing for done.
. "$CLI/common.sh"

python3 "$CLI/make_archive.py" x.arq A.TXT=a
expect_exit 2 arq list x.arq > /dev/full
expect_exit 2 arq test x.arq > /dev/full
expect_exit 2 arq extract x.arq -d out > /dev/full
echo "out/A.TXT: $(cat out/A.TXT)"
echo "== quiet runs print nothing and are fine"
arq extract -q x.arq -d out --overwrite > /dev/full
