# A file that cannot be read and a directory that cannot be listed are named
# with the system's reason and left out (exit 1); the rest is added, and
# what the archive held of them stays. Run as an ordinary user: root reads
# everything, so as root the tool runs under the uid of nobody.
. "$CLI/common.sh"

as_user=()
if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv > /dev/null || ! id nobody > /dev/null 2>&1; then
    echo "skipped: running as root without setpriv and a user nobody" >&2
    exit 77
  fi
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
user_arq() { "${as_user[@]}" "$ARQ" "$@"; }

mkdir -p t/sub t/ok
echo a > t/ok/a.txt
echo s > t/sub/s.txt
echo x > t/x.txt
if [ "$(id -u)" = 0 ]; then
  # nobody has to reach this directory and needs a temporary directory of its own.
  chmod 0711 ..
  mkdir user-tmp
  chown -R nobody .
  user_arq() { TMPDIR=$PWD/user-tmp "${as_user[@]}" "$ARQ" "$@"; }
fi
user_arq add -q -r a.arq t
chmod 000 t/sub t/x.txt
echo A2 > t/ok/a.txt
expect_exit 1 user_arq add -r a.arq t
arq list a.arq | awk 'NR > 2 { print $1, $NF }'
