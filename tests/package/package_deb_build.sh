#!/usr/bin/env bash
# The README's release build and Debian package, made from this source tree
# in OUT/build as a user makes them in build/: a Release configuration, a
# build, then cpack -G DEB in the build directory.  The other package_deb
# tests share what it makes.  The tests are left out (-DKESTRA_TESTS=OFF),
# as in the README's quick build; the build directory is kept, so a later
# run builds only what changed.
#   package_deb_build.sh CMAKE CPACK CXX SOURCE_DIR OUT
set -euo pipefail
cmake=$1 cpack=$2 cxx=$3 src=$4 out=$5
build="$out/build"
mkdir -p "$out"
log="$out/build.log"
jobs=$(nproc 2>/dev/null || echo 2)

step() {
    "$@" >>"$log" 2>&1 || {
        cat "$log" >&2
        echo "FAIL: $* failed" >&2
        exit 1
    }
}

: >"$log"
step "$cmake" -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRA_TESTS=OFF \
    -DCMAKE_CXX_COMPILER="$cxx"
step "$cmake" --build "$build" -j "$jobs"
rm -f "$build"/kestra_*.deb
(cd "$build" && step "$cpack" -G DEB)
debs=("$build"/kestra_2.53.1_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: cpack made no kestra_2.53.1 package in $build" >&2; exit 1; }
echo "PASS: ${debs[0]}"
