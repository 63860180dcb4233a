#!/usr/bin/env bash
# Standard output a pipe whose reader has gone.  A broken pipe is a failure
# to write, which the run does not detect: it must not end the tool in the
# middle of a migration nor give a status outside the documented ones
# (0 done, 1 failed); every database is seeded whole.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

for flag in "" -d; do
    what="broken pipe${flag:+, verbose}"
    remember
    run_kestra_shell "\"\$K\" $flag 'E:\\PUMPS' 300 'F:\\BP$flag' | (exit 0); exit \${PIPESTATUS[0]}"
    [ "$status" = 0 ] || [ "$status" = 1 ] ||
        fail "$what: exit status $status (128 + $((status - 128)) is a signal)"
    for db in db_type db_inst; do
        for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD NUVDB.DBD; do
            is_whole_copy "$drive_f/BP$flag/$db/$f" || fail "$what: $db\\$f is not whole"
        done
    done
    expect_nothing_lost "$what"
done
echo "ok"
