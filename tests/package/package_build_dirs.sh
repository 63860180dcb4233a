#!/usr/bin/env bash
# The scripts that build KESTRA (the test scripts, the valgrind run, the
# fuzz targets, the benchmarks and the demo) keep off the build directories
# of the README's install steps (each `-B DIR` in README.md), so that
# running them never turns the build a user installs or packages into
# another one; and each script, in each of its modes, builds in directories
# of its own.  Each runs from a copy in a scratch tree, with cmake, ctest
# and the other tools that would build or test replaced by stubs that
# record their arguments.
#   package_build_dirs.sh SOURCE_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_lib.sh"

src=$1
scratch_setup
tree="$work/tree"
mkdir -p "$tree" "$work/stubs" "$work/logs" "$work/tmp"
cp -p "$src/README.md" "$tree/"
for script in scripts/test.sh scripts/test-windows.sh scripts/valgrind.sh fuzz/run.sh \
    bench/run.sh demo/run-demo.sh; do
    mkdir -p "$tree/$(dirname "$script")"
    cp -p "$src/$script" "$tree/$script"
done

for tool in cmake ctest valgrind wine wineboot wineserver x86_64-w64-mingw32-g++ \
    x86_64-w64-mingw32-g++-posix; do
    printf '#!/bin/sh\necho "%s $*" >>"$KESTRA_STUB_LOG"\n' "$tool" >"$work/stubs/$tool"
    chmod +x "$work/stubs/$tool"
done

# The README's build directories, relative to the top of the tree, and a
# file in each that no script may change.
readme_dirs=$(grep -oE -- '-B [^ `]+' "$src/README.md" | awk '{ print $2 }' | LC_ALL=C sort -u)
[ -n "$readme_dirs" ] || fail "README.md names no build directory (-B DIR)"
for d in $readme_dirs; do
    mkdir -p "$tree/$d"
    echo "the user's $d" >"$tree/$d/CMakeCache.txt"
done

# name|command, run from the top of the tree.
runs='test|scripts/test.sh
test-sanitize|scripts/test.sh --sanitize --no-windows
valgrind|scripts/valgrind.sh
fuzz|fuzz/run.sh 1
bench|bench/run.sh --quick
demo|demo/run-demo.sh'

# The directories a log's commands build or test in, one a line, relative
# to the tree: cmake -B DIR, cmake --build DIR, ctest --test-dir DIR.
dirs_of_log() {
    awk '{
        for (i = 1; i < NF; i++)
            if ($i == "-B" || ($1 == "cmake" && $i == "--build") || $i == "--test-dir")
                print $(i + 1)
    }' "$1" | while read -r d; do
        realpath -m --relative-to="$tree" "$d"
    done | LC_ALL=C sort -u
}

all_dirs=
while IFS='|' read -r name command; do
    log="$work/logs/$name"
    : >"$log"
    read -ra words <<<"$command"
    # The scripts fail once they look for what the stubs did not build.
    (cd "$tree" && env KESTRA_STUB_LOG="$log" PATH="$work/stubs:$PATH" TMPDIR="$work/tmp" \
        timeout 120 "${words[@]}") >"$work/logs/$name.out" 2>&1 || true
    dirs=$(dirs_of_log "$log")
    [ -n "$dirs" ] || fail "$command ran no build (output: $(cat "$work/logs/$name.out"))"
    for d in $dirs; do
        for r in $readme_dirs; do
            [ "$d" != "$r" ] || fail "$command builds in $d, the README's build directory"
        done
        case " $all_dirs " in
        *" $d "*) fail "$command builds in $d, which another script or mode uses too" ;;
        esac
    done
    all_dirs="$all_dirs ${dirs//$'\n'/ }"
done <<<"$runs"

for d in $readme_dirs; do
    [ "$(ls -A "$tree/$d")" = CMakeCache.txt ] && [ "$(cat "$tree/$d/CMakeCache.txt")" = "the user's $d" ] ||
        fail "the README's $d was changed"
done
echo "PASS:$all_dirs"
