# A member that cannot be put in place is a failure (exit 2), never
# reported as extracted, and leaves no temporary file: a directory in the
# way of its name, a member larger than the free space.
. "$CLI/common.sh"

python3 "$CLI/make_archive.py" two.arq A.TXT=hello B.TXT=bye
mkdir -p out/A.TXT
expect_exit 2 arq extract two.arq -d out --overwrite
find out | sort

echo "== larger than the free space"
python3 "$CLI/make_archive.py" huge.arq --original-size 4000000000 HUGE.BIN=x
expect_exit 2 arq extract huge.arq -d big
find big | sort
