#!/usr/bin/env bash
# A converter killed by a signal: a TARVO stand-in that kills itself, in
# both runs or only in the type database's.  Each killed run is reported
# with its status (128 plus the signal), the other run still takes place,
# and the tool ends with status 1; the seeded databases stay whole.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"
mv "$install/BIN/TARVO" "$install/BIN/TARVO.REAL"

# TARVO kills itself with the signal given, for the mode given ("-p", "-l"
# or "both"); otherwise it runs the real stand-in.
killing_tarvo() {
    cat >"$install/BIN/TARVO" <<SCRIPT
#!/bin/sh
if [ "$2" = both ] || [ "\$1" = "$2" ]; then
    kill -$1 \$\$
fi
exec "$install/BIN/TARVO.REAL" "\$@"
SCRIPT
    chmod +x "$install/BIN/TARVO"
}

n=0
for c in "KILL both 137" "SEGV both 139" "TERM -p 143"; do
    read -r signal mode code <<<"$c"
    n=$((n + 1))
    what="converter killed by SIG$signal ($mode)"
    killing_tarvo "$signal" "$mode"
    remember
    run_kestra 'E:\PUMPS' 300 "F:\\K$n"
    expect_status 1 "$what"
    expect_line "' ended with exit status $code." "$what"
    grep -q "^'C:\\\\KESTRA\\\\BIN\\\\TARVO -l E:\\\\PUMPS 300 F:\\\\K$n\\\\db_inst\$" "$work/out" ||
        [ "$mode" != both ] || fail "$what: the instance run is not reported"
    if [ "$mode" = both ]; then
        [ "$(grep -c "^' ended with exit status $code\.\$" "$work/out")" = 2 ] ||
            fail "$what: not both runs reported"
        [ -z "$(find "$drive_f/K$n" -name TARVO.LOG)" ] || fail "$what: a killed run left a log"
    else
        [ "$(grep -c "ended with exit status" "$work/out")" = 1 ] || fail "$what: the other run failed"
        [ -f "$drive_f/K$n/db_inst/TARVO.LOG" ] || fail "$what: the instance run did not take place"
    fi
    for db in db_type db_inst; do
        for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD NUVDB.DBD; do
            is_whole_copy "$drive_f/K$n/$db/$f" || fail "$what: $db\\$f is not whole"
        done
    done
    expect_nothing_lost "$what"
done
echo "ok"
