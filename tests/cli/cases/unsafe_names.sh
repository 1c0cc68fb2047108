# Members whose names would leave the destination (absolute, with a drive,
# with "..") are refused one by one (exit 1); the safe members around them
# are extracted and nothing is written outside the destination.
. "$CLI/common.sh"

python3 "$CLI/make_archive.py" evil.arq 'FIRST.TXT=ok' '../UP.TXT=up' '/ABS.TXT=abs' 'C:/DRIVE.TXT=drive' \
  'SUB/../../ESCAPE.TXT=escape' 'SUB\..\..\BACK.TXT=back' 'SUB/..=dots' 'LAST/GOOD.TXT=ok'
mkdir -p inside/dest
cd inside
expect_exit 1 arq extract ../evil.arq -d dest
cd ..
find . -type f | sort
echo "== test refuses them the same way"
expect_exit 1 arq test evil.arq
