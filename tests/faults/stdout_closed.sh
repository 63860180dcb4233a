#!/usr/bin/env bash
# Standard output closed, or a device that is always full.  The run is not
# cut short by it: every database is seeded whole and converted, and no
# text meant for the console lands in a file the tool or its children
# opened; but its status is 1, with a line on standard error that says
# output was lost.  --help, --version and a dry run end so too.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

# The one line on standard error that says so, with the system's reason.
expect_output_lost() {
    local reason='No space left on device'
    case "$1" in *closed*) reason='Bad file descriptor' ;; esac
    grep -qx "kestra: standard output could not be written: $reason; some of the output is lost" \
        "$work/err" || fail "$1: no line that says output was lost"
}

# Under valgrind a closed standard output is not closed for the tool:
# valgrind's own descriptors take its number.  The full device stays.
hows="closed full"
[ -z "${KESTRA_TEST_UNDER_VALGRIND:-}" ] || hows=full

n=0
for how in $hows; do
    for flag in "" -d; do
        n=$((n + 1))
        what="stdout $how${flag:+, verbose}"
        remember
        redirect='>&-'
        [ "$how" = closed ] || redirect='>/dev/full'
        run_kestra_shell "\"\$K\" $flag 'E:\\PUMPS' 300 'F:\\T$n' $redirect"
        expect_status 1 "$what"
        expect_output_lost "$what"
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
for request in --help --version "-n 'E:\\PUMPS' 300 'F:\\DRY'"; do
    for how in $hows; do
        what="$request, stdout $how"
        remember
        redirect='>&-'
        [ "$how" = closed ] || redirect='>/dev/full'
        run_kestra_shell "\"\$K\" $request $redirect"
        expect_status 1 "$what"
        expect_output_lost "$what"
        [ ! -e "$drive_f/DRY" ] || fail "$what: the dry run made the target"
        expect_nothing_lost "$what"
    done
done
echo "ok"
