# Members whose names would collide as files (a member A beside a directory
# A of another member's path, names that differ only in letter case) are
# each tested on their own: a test puts nothing in place, so no member's
# verdict depends on the ones before it.
. "$CLI/common.sh"

python3 "$CLI/make_archive.py" names.arq A/B=inner A=outer a/b=again 'A/B/C=deeper'
arq test names.arq
