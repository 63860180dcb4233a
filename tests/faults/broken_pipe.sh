#!/usr/bin/env bash
# Standard output a pipe whose reader has gone.  A broken pipe is a failure
# to write: it must not end the tool in the middle of a migration (kestra
# ignores SIGPIPE), every database is seeded whole, and the status is 1
# with a line that says output was lost.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

for flag in "" -d; do
    what="broken pipe${flag:+, verbose}"
    remember
    # The reader has ended before kestra starts, so that every write fails.
    run_kestra_shell "exec {w}> >(exec true); wait \$!; \"\$K\" $flag 'E:\\PUMPS' 300 'F:\\BP$flag' >&\$w"
    [ "$status" = 1 ] || fail "$what: exit status $status, expected 1"
    grep -qx 'kestra: standard output could not be written: Broken pipe; some of the output is lost' \
        "$work/err" || fail "$what: no line that says output was lost"
    for db in db_type db_inst; do
        for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD NUVDB.DBD; do
            is_whole_copy "$drive_f/BP$flag/$db/$f" || fail "$what: $db\\$f is not whole"
        done
    done
    expect_nothing_lost "$what"
done
echo "ok"
