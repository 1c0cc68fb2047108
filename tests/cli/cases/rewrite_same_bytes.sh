# Adding into an archive and deleting from it write the very archive a fresh
# add writes: re-adding a tree into its own archive changes no byte, a
# wildcard delete of half the members leaves what an add of the other half
# makes, and one file added to a large archive goes in front of the old
# members as they were. Names with characters the engine must be handed in
# sets ([ ] ^ ;) are among them. The end record's fields beside its empty
# name are whatever the last member walked left there, so the members are
# compared, not the end records.
. "$CLI/common.sh"
# same_members A B: both hold the same bytes up to their 41-byte end records.
same_members() { cmp <(head -c -41 "$1") <(head -c -41 "$2"); }
export TZ=UTC0
mkdir -p tree/sub tree/Other
for i in $(seq 1 120); do
  printf 'member %d %0*d\n' "$i" $((i * 13)) 0 >"tree/sub/A$i.DAT"
  printf 'other %d %0*d\n' "$i" $((i * 11)) 7 >"tree/Other/B$i.DAT"
done
for name in 'A[1]^x;9.DAT' 'A^.DAT' 'B[2].DAT' 'b;c.dat' 'A]9.DAT'; do
  echo "$name" >"tree/$name"
done
find tree -type f -exec touch -d @700000000 {} +

(cd tree && arq add -q ../fresh.arq -r .)
cp fresh.arq again.arq
(cd tree && arq add -q ../again.arq -r .)
cmp fresh.arq again.arq || fail "re-adding the tree changed the archive"

cp fresh.arq half.arq
arq delete half.arq 'A*' | tail -n 1
find tree -name 'A*' -type f -delete
(cd tree && arq add -q ../other.arq -r .)
same_members half.arq other.arq || fail "the delete left another archive than an add of the rest"

echo "new member" >NEW.DAT
touch -d @700000000 NEW.DAT
arq add -q one.arq NEW.DAT
arq add -q fresh.arq NEW.DAT
head -c -41 one.arq >expected.arq
cat again.arq >>expected.arq
same_members fresh.arq expected.arq || fail "one file added did not go in front of the old members"
arq list fresh.arq | tail -n 1
