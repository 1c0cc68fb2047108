# Every name add accepts extracts again, at any depth of the destination:
# a member name of the engine's full 254 characters, with directories and
# without, below a destination whose own path is far longer than that.
. "$CLI/common.sh"
a=$(printf 'a%.0s' $(seq 1 120))
b=$(printf 'b%.0s' $(seq 1 120))
dir="L/$a/$b"
mkdir -p "$dir"
file=$(printf 'c%.0s' $(seq 1 $((254 - ${#dir} - 1))))
echo deep > "$dir/$file"
flat=$(printf 'f%.0s' $(seq 1 254))
mkdir F
echo flat > "F/$flat"
arq add -q -r tree.arq L
arq add -q flat.arq "F/$flat"
deep="out/$(printf 'd%.0s' $(seq 1 200))/$(printf 'e%.0s' $(seq 1 200))"
arq extract -q tree.arq -d "$deep"
arq extract -q flat.arq -d "$deep"
upper() { echo "$1" | tr a-z A-Z; }
[ "$(cat "$deep/$(upper "$dir/$file")")" = deep ] || fail "the tree member is not there"
[ "$(cat "$deep/$(upper "$flat")")" = flat ] || fail "the flat member is not there"
arq test -q tree.arq
echo done
