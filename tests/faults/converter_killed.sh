#!/usr/bin/env bash
# A converter killed by a signal: a TARVO stand-in that kills itself, in
# both runs or only in the type database's.  Each killed run is reported
# with its status (128 plus the signal) on standard output and as ended by
# that signal, named, on standard error; the other run still takes place,
# and the tool ends with status 1; the seeded databases stay whole, and no
# core dump of the interpreter lands in the user's directories.  A TARVO
# that exits with 137 itself is told by its exit status.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"
mv "$install/BIN/TARVO" "$install/BIN/TARVO.REAL"

# TARVO kills itself with the signal given, for the mode given ("-p", "-l"
# or "both"); otherwise it runs the real stand-in.
killing_tarvo() {
    cat >"$install/BIN/TARVO" <<SCRIPT
#!/bin/sh
if [ "$2" = both ] || [ "\$1" = "$2" ]; then
    ulimit -c 0
    kill -$1 \$\$
fi
exec "$install/BIN/TARVO.REAL" "\$@"
SCRIPT
    chmod +x "$install/BIN/TARVO"
}

# A core dump left by a program that the converter's run starts would
# land in the directory it runs in, the user's C: drive.
cores=0
ulimit -c unlimited 2>/dev/null && cores=1

n=0
for c in "KILL both 137 Killed" "SEGV both 139 Segmentation fault" "TERM -p 143 Terminated"; do
    read -r signal mode code words <<<"$c"
    n=$((n + 1))
    what="converter killed by SIG$signal ($mode)"
    killing_tarvo "$signal" "$mode"
    remember
    run_kestra 'E:\PUMPS' 300 "F:\\K$n"
    expect_status 1 "$what"
    expect_line "' ended with exit status $code." "$what"
    said="kestra: TARVO was ended by signal $((code - 128)) (SIG$signal, \"$words\") on the database F:\\K$n\\db_"
    tail=", not by an exit status of its own: it did not finish its work"
    [ "$(grep -F -- "$said" "$work/err" | grep -cF -- "$tail")" = "$([ "$mode" = both ] && echo 2 || echo 1)" ] ||
        fail "$what: not said to be ended by the signal: $(cat "$work/err")"
    ! grep -q 'TARVO ended with exit status' "$work/err" || fail "$what: said to have an exit status"
    [ "$cores" = 0 ] || [ -z "$(find "$work" -name 'core*' -type f)" ] ||
        fail "$what: a core dump was left: $(find "$work" -name 'core*' -type f)"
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

# A TARVO that exits with 137 itself is not taken for one that was killed.
cat >"$install/BIN/TARVO" <<'SCRIPT'
#!/bin/sh
exit 137
SCRIPT
what="converter that exits with 137"
run_kestra 'E:\PUMPS' 300 'F:\K137'
expect_status 1 "$what"
[ "$(grep -cE '^kestra: TARVO ended with exit status 137 on the database F:\\K137\\db_(type|inst); its own messages say why$' "$work/err")" = 2 ] ||
    fail "$what: not told by its exit status: $(cat "$work/err")"
! grep -q signal "$work/err" || fail "$what: said to be ended by a signal"
echo "ok"
