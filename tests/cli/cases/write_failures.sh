# A member that cannot be put in place is a failure (exit 2), never
# reported as extracted, and leaves no temporary file: a directory in the
# way of its name. (A member larger than the free space is covered by the
# engine's tests on a simulated drive: the real free space differs by machine.)
. "$CLI/common.sh"

python3 "$CLI/make_archive.py" two.arq A.TXT=hello B.TXT=bye
mkdir -p out/A.TXT
expect_exit 2 arq extract two.arq -d out --overwrite
find out | sort
