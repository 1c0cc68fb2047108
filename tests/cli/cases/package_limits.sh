# Trees a package cannot hold are refused before anything is written:
# names no member can carry and files of 4 GiB or more (exit 3); a package
# whose archive would pass 2 GiB is not put in place (exit 2). Sparse
# files: nothing of them is read.
. "$CLI/common.sh"
launcher="$(dirname "$ARQ")/stub16"
build() { arq package -o "$1" --tree "$2" --setup SETUP.EXE --no-prompt --stub "$launcher"; }
mkdir -p tree
echo setup > tree/SETUP.EXE

echo "== names"
for name in 'a:b' 'x*y' 'q?r'; do
  mkdir -p "odd/$name.d"
  echo setup > "odd/$name.d/SETUP.EXE"
  echo x > "odd/$name.d/$name"
  expect_exit 3 build odd.exe "odd/$name.d"
done
echo "== a file of 4 GiB"
cp -R tree huge
truncate -s 4G huge/DATA.BIN
expect_exit 3 build huge.exe huge
echo "== an archive past 2 GiB"
cp -R tree big
truncate -s 2500M big/DATA.ZIP
expect_exit 2 build big.exe big
ls
