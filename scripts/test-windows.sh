#!/usr/bin/env bash
# The Windows leg of the tests: cross-builds KESTRA with MinGW-w64 into
# build-test-windows/ and runs its tests under Wine in a fresh prefix: the
# unit tests built for Windows (the front end's and the Windows host's),
# and whole migrations by kestra.exe through Wine's own cmd.exe.
# build-windows/, where the README makes the release ZIP, stays as it is.
#
#   scripts/test-windows.sh
#
# Needs x86_64-w64-mingw32-g++ (g++-mingw-w64-x86-64) and wine (wine64, wine).
# The prefix lives in a temporary directory; its wineserver is kept running
# for the tests (wineserver -p) and stopped after them (wineserver -k).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-test-windows"
jobs=$(nproc 2>/dev/null || echo 2)

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-windows.sh: $tool is not installed" \
            "(apt-get install g++-mingw-w64-x86-64 wine64 wine)" >&2
        exit 1
    fi
done

echo "== cross build: $build"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$jobs"

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
stop_wine() {
    timeout 30 wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap stop_wine EXIT

echo "== fresh Wine prefix: $WINEPREFIX"
# The server is started first: started later it would find wineboot's own
# server still running and refuse, and that one stops once it is idle.
mkdir -p "$WINEPREFIX"
timeout 30 wineserver -p
# No Mono or Gecko: the tests need neither, and asking for them would wait.
if ! WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >"$scratch/wineboot.log" 2>&1; then
    echo "test-windows.sh: wineboot could not make the prefix:" >&2
    cat "$scratch/wineboot.log" >&2
    exit 1
fi

echo "== tests under Wine"
# A test that fails is run once more before it counts as failed: under
# load, Wine now and then refuses to start a process, with the reason
# "Internal error", in tests that start processes the same way thousands
# of times elsewhere in the leg.  Each failure's output stays in the log above
# the rerun, so a failure of our own that comes and goes still shows.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
