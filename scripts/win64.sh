#!/usr/bin/env bash
# Cross-builds the Windows programs (64-bit, mingw-w64) into build-win64/ and
# runs their tests under Wine: the unit tests that need no POSIX host, the
# arq command-line cases (tests/windows/ lists what runs only on Linux), the
# comparison of the archives arq.exe and a Linux arq write, and last the
# launcher's scenarios, driven by the Linux build's driver against the Win64
# test launcher on a virtual display.
#
#   bash scripts/win64.sh              build, then every Windows test
#   bash scripts/win64.sh -R cli_      build, then only these (ctest options)
#
# Wine runs in a prefix of its own (build-win64/wineprefix, made once) with
# one wineserver for the whole run: starting one per program costs seconds
# each. Wine's helper processes write to files under build-win64/wine-logs/,
# never to a pipe of ours, which they would keep open long after the tests.
# The launcher's dialogs need a display: one Xvfb on a free display number
# serves the run and goes with the wineserver at the end.
# Exits 0 only when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

packages=(cmake make g++ python3 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
          libz-mingw-w64-dev googletest libgtest-dev zlib1g-dev libcli11-dev nlohmann-json3-dev xvfb)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null
fi

jobs=$(nproc 2>/dev/null || echo 2)
build=${STUB16_WIN64_BUILD:-$root/build-win64}  # another directory for a second run side by side

echo "== the Linux side (build-win64/linux/): arq, to compare the archives both write, and the scenario driver"
linux=$build/linux
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB16_TESTS=ON -DSTUB16_FUZZ=OFF \
  -DSTUB16_WERROR=ON >/dev/null
cmake --build "$linux" -j"$jobs" --target arq launcher_scenario_tests >/dev/null

echo "== cross-build (x86_64-w64-mingw32) into build-win64/"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB16_WERROR=ON -DSTUB16_LINUX_ARQ="$linux/bin/arq" \
  -DSTUB16_LINUX_SCENARIO="$linux/tests/scenario/launcher_scenario_tests" >/dev/null
cmake --build "$build" -j"$jobs"

# Debian's wine64 loader itself: its wine wrapper adds a hint about 32-bit
# Wine to the programs' error output.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
logs=$build/wine-logs
mkdir -p "$logs" "$build/wine-temp"
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
# The prefix takes TEMP and TMP from this setting (see below), so that each
# command-line case gets its own private directory as Windows' temporary
# directory; everything else uses this one.
export STUB16_WINE_TEMP="Z:${build//\//\\}\\wine-temp"

# The prefix is made before anything of ours goes into it: Wine gives a
# prefix its C: and Z: only when it makes its dosdevices directory.
if [ ! -f "$WINEPREFIX/.stub16-ready" ]; then
  echo "== making the Wine prefix (build-win64/wineprefix)"
  rm -rf "$WINEPREFIX"  # what a run stopped half-way left
  "$wine" wineboot -i >"$logs/wineboot.log" 2>&1
  for name in TEMP TMP; do
    "$wine" reg add 'HKCU\Environment' /v "$name" /t REG_EXPAND_SZ /d '%STUB16_WINE_TEMP%' /f \
      >>"$logs/wineboot.log" 2>&1
  done
  # Its server goes, so that the one started below sees the drives added
  # next.
  "$wineserver" -k >>"$logs/wineboot.log" 2>&1 || true
  touch "$WINEPREFIX/.stub16-ready"
fi

# Drives M:, N: and O: for the launcher's scenarios, each through a link of
# its own that a test points at its directory: Wine's mount manager only
# knows the drives the prefix had when it started.
mkdir -p "$WINEPREFIX/dosdevices" "$build/wine-drives/none"
for letter in m n o; do
  [ -L "$build/wine-drives/$letter" ] || ln -sfn "$build/wine-drives/none" "$build/wine-drives/$letter"
  ln -sfn "$build/wine-drives/$letter" "$WINEPREFIX/dosdevices/$letter:"
done

# One server for the run (or the one a run before left) and one display,
# both stopped however the run ends.
"$wineserver" -p >"$logs/wineserver.log" 2>&1 || true
xvfb=""
stop() {
  "$wineserver" -k >>"$logs/wineserver.log" 2>&1 || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap stop EXIT
# Xvfb picks a free display itself and writes its number to descriptor 3.
rm -f "$logs/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$logs/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$logs/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$logs/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=:$(tr -d '[:space:]' <"$logs/display")

# Wine's helper processes (services, devices) start with the first program:
# started here, they write to a file and not to ctest's pipes.
"$wine" cmd /c exit >"$logs/helpers.log" 2>&1 || true

# The launcher's scenarios (label "scenario") after every other test, each
# part of the run only when the options select some of its tests.
selected() { ctest --test-dir "$build" -N "$@" | grep -c '^ *Test *#' || true; }
others=$(selected -LE scenario "$@")
scenarios=$(selected -L scenario "$@")
if ((others + scenarios == 0)); then
  echo "no tests selected" >&2
  exit 1
fi
# Under load, Wine now and then fails to start a program at all (a test
# that ends within milliseconds and prints nothing): what failed runs once
# more, named in the log, and must pass then.
run_tests() {
  ctest --test-dir "$build" -j"$jobs" --output-on-failure "$@" && return 0
  echo "== once more, what failed:"
  ctest --test-dir "$build" -N --rerun-failed | grep '^ *Test *#' || true
  ctest --test-dir "$build" --output-on-failure --rerun-failed
}
status=0
if ((others)); then
  echo "== Windows tests under Wine"
  run_tests -LE scenario "$@" || status=$?
fi
if ((scenarios)); then
  echo "== the launcher's scenarios under Wine"
  scenario_started=$(date +%s)
  run_tests -L scenario "$@" || status=$?
  echo "scenarios: $(($(date +%s) - scenario_started)) s"
fi

echo "win64: $(($(date +%s) - started)) s"
exit "$status"
