# Names whose bytes are UTF-8 (what `arq add` stores from a Linux tree) are
# shown as UTF-8 by list, --json and the messages, and extract makes exactly
# those bytes again: the engine upper-cases only the ASCII letters (-L
# gives them in lower case). Names that are not UTF-8 are shown in ASCII in
# the table (\xNN for every other byte) and as Latin-1 in JSON; control
# characters, C1 ones included, never reach a terminal raw.
. "$CLI/common.sh"

mkdir -p tree/Grüße
printf 'naive\n' > tree/Grüße/naïve.txt
printf 'nihon\n' > tree/日本.txt
(cd tree && arq add -q -r ../names.arq Grüße 日本.txt)

echo "== table"
arq list names.arq | sed -n '3,4p' | awk '{print $NF}'
echo "== json"
arq list --json names.arq | python3 -c 'import json,sys; print(json.load(sys.stdin)["members"][0]["name"])'
echo "== extract"
arq extract names.arq -d out
(cd out && find . -type f | sort)
[ "$(cat out/GRüßE/NAïVE.TXT)" = naive ] || fail "NAïVE.TXT"
echo "== extract -L: the ASCII letters in lower case, the other bytes as they are"
arq extract -q -L names.arq -d low
(cd low && find . -type f | sort)
echo "== a message names the member as UTF-8"
expect_exit 1 arq extract names.arq '日本.txt' -d out

echo "== names that are not UTF-8, and control characters"
python3 "$CLI/make_archive.py" odd.arq 'CAF\xc9.TXT=latin' 'CSI\xc2\x9b2J.TXT=c1' 'RAW\x9b2J.TXT=raw' \
  'MIX\xc3\xa9\xff.TXT=mixed'
arq list odd.arq | sed -n '3,6p' | awk '{print $NF}'
arq list --json odd.arq | python3 -c 'import json,sys; print([m["name"] for m in json.load(sys.stdin)["members"]])'
