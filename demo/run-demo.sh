#!/usr/bin/env bash
# Builds kestra, kestra-cmd and tarvo, lays a sample installation out in a
# temporary directory, prints the plan of a migration of the sample project
# (a dry run), runs that migration verbosely, and shows the tree it
# produced and what the converter recorded.
#
#   demo/run-demo.sh [--keep]     --keep leaves the temporary directory
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build="$top/build-demo"
keep=0
[ "${1:-}" = "--keep" ] && keep=1

echo "== Building (release) in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRA_TESTS=OFF >/dev/null
cmake --build "$build" --target kestra kestra-cmd tarvo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

work=$(mktemp -d)
if [ "$keep" = 1 ]; then
    trap 'echo "== Left in $work"' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi

# Drive C: holds the installation, E: the source projects, F: the new projects.
mkdir -p "$work/c/KESTRA/BIN" "$work/e" "$work/f"
cp "$build/bin/kestra" "$build/bin/kestra-cmd" "$work/c/KESTRA/BIN/"
cp "$build/bin/tarvo" "$work/c/KESTRA/BIN/TARVO"
cp "$here/install/bin/"* "$work/c/KESTRA/BIN/"
cp -R "$here/install/DB" "$work/c/KESTRA/DB"
cp -R "$here/source/PUMPS" "$work/e/PUMPS"

export KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f"
unset COMSPEC

echo "== Installation (C: is $work/c)"
(cd "$work/c" && find KESTRA | sort)
echo
# A DOS search path for the tool to extend; the host's own PATH is not needed.
echo "== kestra -n E:\\PUMPS 300 F:\\PUMPS   (the plan; nothing is changed)"
(cd "$work/c" && PATH='C:\DOS;C:\UTIL' ./KESTRA/BIN/kestra -n 'E:\PUMPS' 300 'F:\PUMPS')
echo
echo "== kestra -d E:\\PUMPS 300 F:\\PUMPS"
status=0
(cd "$work/c" && PATH='C:\DOS;C:\UTIL' ./KESTRA/BIN/kestra -d 'E:\PUMPS' 300 'F:\PUMPS') ||
    status=$?
echo "== Exit status: $status"
echo
echo "== The new project (F: is $work/f)"
(cd "$work/f" && find PUMPS | sort)
echo
echo "== F:\\PUMPS\\db_type\\WDN.DBD: the DB folder's copy won over the tool folder's"
cat "$work/f/PUMPS/db_type/WDN.DBD" 2>/dev/null || echo "(not there)"
for db in db_type db_inst; do
    log="$work/f/PUMPS/$db/TARVO.LOG"
    echo
    echo "== What the converter recorded in F:\\PUMPS\\$db\\TARVO.LOG (environment names left out)"
    if [ -f "$log" ]; then
        grep -v '^entry=' "$log"
    else
        echo "(no log: the converter did not run)"
    fi
done
exit "$status"
