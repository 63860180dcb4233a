#!/usr/bin/env bash
# Builds KESTRA and runs every test: the unit and end-to-end tests of the
# native build, and the Windows build under Wine when its tools are here.
#
#   scripts/test.sh              Debug build in build-test/
#   scripts/test.sh --sanitize   AddressSanitizer and UBSan build in build-test-sanitize/
#   scripts/test.sh --no-windows without the Windows leg
#
# The build directories are the tests' own: build/ and build-windows/,
# where the README's release builds are made and packaged, stay as they are.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build="$top/build-test"
flags=()
windows=1

for arg in "$@"; do
    case "$arg" in
    --sanitize)
        build="$top/build-test-sanitize"
        flags+=(-DKESTRA_SANITIZE=ON)
        ;;
    --no-windows) windows=0 ;;
    *)
        echo "usage: scripts/test.sh [--sanitize] [--no-windows]" >&2
        exit 2
        ;;
    esac
done

echo "== native build: $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ "$windows" = 0 ]; then
    echo "== Windows leg: skipped (--no-windows)"
elif [ ! -x "$top/scripts/test-windows.sh" ]; then
    echo "== Windows leg: skipped (no Windows test script in this tree)"
elif ! command -v x86_64-w64-mingw32-g++ >/dev/null || ! command -v wine >/dev/null; then
    echo "== Windows leg: SKIPPED: x86_64-w64-mingw32-g++ or wine is not installed"
    echo "   (apt-get install g++-mingw-w64-x86-64 wine64 wine)"
else
    echo "== Windows leg: cross build, tests under Wine"
    "$top/scripts/test-windows.sh"
fi
