# `arq package` of a tree whose setup program is a program of this host:
# an ELF program (packed with its execute bit, or without one) and a "#!"
# script without execute permission. Run, the package starts it from its
# expanded tree, and removes the tree afterwards.
. "$CLI/common.sh"
mkdir launcher-tmp
export TMPDIR="$PWD/launcher-tmp"
run() { STUB16_ANSWERS=yes STUB16_TRANSCRIPT="$PWD/$1.log" "./$1.exe" < /dev/null; }

for mode in 755 644; do
  echo "== ELF setup program, mode $mode in the tree"
  rm -rf tree && mkdir -p tree/DISK1
  cp "$(type -P touch)" tree/DISK1/SETUP
  chmod "$mode" tree/DISK1/SETUP
  arq package -o "elf$mode.exe" --tree tree --setup 'DISK1\SETUP' --args "$PWD/elf$mode-ran" --no-prompt |
    sed -e 's/[0-9]* bytes packed to [0-9]*/N bytes packed to N/'
  run "elf$mode"
  [ -e "elf$mode-ran" ] && echo "started"
done

echo "== #! script without execute permission"
rm -rf tree && mkdir -p tree/DISK1
printf '#!/bin/sh\necho "ran with $1" > "$2"\n' > tree/DISK1/INSTALL.SH
chmod 644 tree/DISK1/INSTALL.SH
arq package -o script.exe --tree tree --setup 'DISK1\INSTALL.SH' --args "quietly $PWD/script-ran" --no-prompt |
  sed -e 's/[0-9]* bytes packed to [0-9]*/N bytes packed to N/'
run script
cat script-ran
ls "launcher-tmp/stub16-$(id -u)" | grep -v '\.lock$' || echo "expanded trees removed"
