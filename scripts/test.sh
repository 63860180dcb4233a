#!/usr/bin/env bash
# Builds KESTRA and runs every test: the unit and end-to-end tests of the
# native build, the tests that need an optimised build (in a release build
# of their own), and the Windows build under Wine.  Run as root on a machine
# with apt, it first installs the Debian packages its legs need; otherwise
# it names those that are missing.  Every leg runs even when one before it
# fails, and a closing table gives each leg's result; the status is
# non-zero when any leg failed.
#
#   scripts/test.sh              Debug build in build-test/, and the
#                                optimised tests' release build in build-test-release/
#   scripts/test.sh --sanitize   AddressSanitizer and UBSan build in build-test-sanitize/
#   scripts/test.sh --no-windows without the Windows leg
#
# The build directories are the tests' own: build/ and build-windows/,
# where the README's release builds are made and packaged, stay as they are.
# A test that changes the machine outside its own directories (installing
# the package) runs only with KESTRA_TEST_SYSTEM=1 in the environment.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build="$top/build-test"
flags=()
windows=1
optimised=1
native_leg="native (Debug)"

for arg in "$@"; do
    case "$arg" in
    --sanitize)
        build="$top/build-test-sanitize"
        flags+=(-DKESTRA_SANITIZE=ON)
        native_leg="native (ASan, UBSan)"
        optimised=0
        ;;
    --no-windows) windows=0 ;;
    *)
        echo "usage: scripts/test.sh [--sanitize] [--no-windows]" >&2
        exit 2
        ;;
    esac
done

# ---- What the legs need ---------------------------------------------------

# The Debian packages of the native leg: the build (libedit-dev for the
# line editing at a terminal), GoogleTest, and the tools its end-to-end,
# package and manual-page tests run.
native_packages=(cmake g++ make libedit-dev libgtest-dev libgmock-dev googletest tmux attr groff-base
                 dpkg-dev file unzip man-db mandoc lintian binutils strace bindfs parallel)
# The Windows leg's: the MinGW-w64 cross compiler and Wine.
windows_packages=(g++-mingw-w64-x86-64 wine64 wine locales)

wanted=("${native_packages[@]}")
[ "$windows" = 0 ] || wanted+=("${windows_packages[@]}")

missing=()
if command -v dpkg >/dev/null; then
    for p in "${wanted[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
fi
if [ "${#missing[@]}" -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "== installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        if apt-get update && apt-get install -y "${missing[@]}"; then
            missing=()
        else
            echo "== apt-get could not install them all; the tests that need them are skipped"
        fi
    else
        echo "== missing packages: ${missing[*]}"
        echo "   the tests that need them are skipped; to install them, as root:"
        echo "   apt-get install ${missing[*]}"
    fi
fi

# ---- The legs -------------------------------------------------------------

legs=() results=() notes=()
record() {
    legs+=("$1")
    results+=("$2")
    notes+=("$3")
}

# The native leg: its build, then ctest; notes how many tests skipped.
run_native() {
    local log status skipped
    echo "== $native_leg: $build"
    if ! cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug "${flags[@]}" >/dev/null ||
        ! cmake --build "$build" -j "$jobs"; then
        record "$native_leg" failed "the build failed"
        return
    fi
    log=$(mktemp)
    ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" | tr '\n' ' ')
    rm -f "$log"
    local note="all tests ran"
    [ -z "$skipped" ] || note="skipped (each test says why): ${skipped% }"
    if [ "$status" = 0 ]; then
        record "$native_leg" passed "$note"
    else
        record "$native_leg" failed "ctest failed; $note"
    fi
}

# The tests labelled "optimised" (a static release program's memory, which
# a debug build would not show), in a release build of their own.
run_optimised() {
    local release="$top/build-test-release"
    if [ "$optimised" = 0 ]; then
        record "optimised (Release)" skipped "the sanitizer run has no release build"
        return
    fi
    echo "== optimised (Release): $release"
    if ! cmake -S "$top" -B "$release" -DCMAKE_BUILD_TYPE=Release >/dev/null ||
        ! cmake --build "$release" -j "$jobs"; then
        record "optimised (Release)" failed "the build failed"
    elif ctest --test-dir "$release" --output-on-failure -j "$jobs" -L optimised; then
        record "optimised (Release)" passed ""
    else
        record "optimised (Release)" failed "ctest failed"
    fi
}

run_windows() {
    if [ "$windows" = 0 ]; then
        record "Windows (Wine)" skipped "--no-windows"
    elif ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
        record "Windows (Wine)" skipped \
            "x86_64-w64-mingw32-g++ or wine is missing (apt-get install ${windows_packages[*]})"
    else
        echo "== Windows (Wine): cross build, tests under Wine"
        if "$top/scripts/test-windows.sh"; then
            record "Windows (Wine)" passed ""
        else
            record "Windows (Wine)" failed "see its output above"
        fi
    fi
}

run_native
run_optimised
run_windows

# ---- The closing table ----------------------------------------------------

echo
echo "== scripts/test.sh $*"
passed=0 failed=0 skips=0
for i in "${!legs[@]}"; do
    printf '%-22s %-8s %s\n' "${legs[$i]}" "${results[$i]}" "${notes[$i]}"
    case "${results[$i]}" in
    passed) passed=$((passed + 1)) ;;
    failed) failed=$((failed + 1)) ;;
    *) skips=$((skips + 1)) ;;
    esac
done
[ "${#missing[@]}" = 0 ] || echo "missing packages (their tests skipped): ${missing[*]}"
echo "legs: $passed passed, $failed failed, $skips skipped"
[ "$failed" = 0 ]
