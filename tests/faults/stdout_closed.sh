#!/usr/bin/env bash
# Standard output closed, or a device that is always full.  Failures to
# write are not the run's failures: it goes through with status 0, every
# database is seeded whole and converted, and no text meant for the console
# lands in a file the tool or its children opened.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

n=0
for how in closed full; do
    for flag in "" -d; do
        n=$((n + 1))
        what="stdout $how${flag:+, verbose}"
        remember
        redirect='>&-'
        [ "$how" = closed ] || redirect='>/dev/full'
        run_kestra_shell "\"\$K\" $flag 'E:\\PUMPS' 300 'F:\\T$n' $redirect"
        expect_status 0 "$what"
        for db in db_type db_inst; do
            log="$drive_f/T$n/$db/TARVO.LOG"
            [ -f "$log" ] || fail "$what: $db not converted"
            ! grep -q "KESTRA version\|file(s) copied\|would convert\|Creating Wendle" "$log" ||
                fail "$what: console text in $db\\TARVO.LOG"
            for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD NUVDB.DBD; do
                is_whole_copy "$drive_f/T$n/$db/$f" || fail "$what: $db\\$f is not whole"
            done
        done
        expect_nothing_lost "$what"
    done
done
echo "ok"
