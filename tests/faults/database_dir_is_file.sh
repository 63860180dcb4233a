#!/usr/bin/env bash
# A database directory that is a file: the run must stop with status 1 and
# a message before anything is copied, and the file must stay as it was.
# Each of the two database directories in turn.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

for db in db_type db_inst; do
    what="$db is a file"
    mkdir -p "$drive_f/P_$db"
    echo "a file of the user's" >"$drive_f/P_$db/$db"
    remember
    run_kestra 'E:\PUMPS' 300 "F:\\P_$db"
    expect_status 1 "$what"
    expect_banner "$what"
    expect_line "The Wendle DB directory is a file, not a directory: F:\\P_$db\\$db" "$what"
    grep -q '^kestra: .*it is a file' "$work/err" || fail "$what: no reason on standard error"
    ! grep -qi "copy " "$work/out" "$work/err" || fail "$what: a copy was tried"
    [ "$(cat "$drive_f/P_$db/$db")" = "a file of the user's" ] ||
        fail "$what: the file was overwritten"
    expect_nothing_lost "$what"
    [ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "$what: a database was converted"
done
echo "ok"
