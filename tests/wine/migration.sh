#!/usr/bin/env bash
# Whole migrations by kestra.exe through Wine's cmd.exe: the tool in a
# directory whose name holds a blank, the target on a mapped drive, and a
# second run into the same target that must not stop at any question.
. "$(dirname "$0")/wine_lib.sh"
wine_setup "$@"

# A COMSPEC exported from Linux does not reach the tool: Wine's own
# cmd.exe is the interpreter.
extra_env=(COMSPEC=/bin/false)
run_kestra 'S:\PUMPS' 300 'T:\CONV' </dev/null
expect_eq "$status" 0 "exit status"
expect_crlf
expect_output <<'OUT'
Creating Wendle project directory: T:\CONV
Creating Wendle DB directory: T:\CONV\db_inst
Creating Wendle DB directory: T:\CONV\db_type
TARVO: would convert S:\PUMPS revision 300 into T:\CONV\db_type (type database)
TARVO: would convert S:\PUMPS revision 300 into T:\CONV\db_inst (instance database)
OUT
extra_env=()
for db in db_type db_inst; do
    expect_seeded "$work/t/CONV/$db"
    log="$work/t/CONV/$db/TARVO.LOG"
    expect_eq "$(log_records "$log")" 1 "$db records"
    expect_eq "$(log_value "$log" 1 source)" 'S:\PUMPS' "$db source"
    expect_eq "$(log_value "$log" 1 revision)" 300 "$db revision"
    expect_eq "$(log_value "$log" 1 dbdir)" "T:\\CONV\\$db" "$db dbdir"
    case "$(log_value "$log" 1 PATH)" in
    'K:\Program Files\KESTRA\BIN\;C:\windows\system32;'*) ;;
    *) fail "$db PATH does not begin with the tool's directory: $(log_value "$log" 1 PATH)" ;;
    esac
    # One search path, WD and IMP after the inherited entries, and the
    # interpreter told never to ask before replacing a file.
    entries=" $(log_entries "$log" 1) "
    expect_eq "$(grep -o -i ' path ' <<<"$entries" | wc -l)" 1 "$db PATH entries"
    case "$entries" in
    *" WD IMP COPYCMD "*) ;;
    *) fail "$db entries lack WD IMP COPYCMD in order:$entries" ;;
    esac
done
expect_eq "$(log_value "$work/t/CONV/db_type/TARVO.LOG" 1 mode)" -p "type mode"
expect_eq "$(log_value "$work/t/CONV/db_inst/TARVO.LOG" 1 mode)" -l "instance mode"

# The second run into the same target, under "-d", for a user whose
# COPYCMD tells copy to ask: every file is replaced without a question, and
# every echoed command stands before what it printed.
echo stale >"$work/t/CONV/db_type/UNITS.DBD"
echo stale >"$work/t/CONV/db_inst/NUVDB.DBD"
extra_env=(COPYCMD=/-Y)
run_kestra -d 'S:\PUMPS' 301 'T:\CONV' </dev/null
extra_env=()
expect_eq "$status" 0 "exit status, second run"
expect_crlf
for db in db_type db_inst; do
    expect_seeded "$work/t/CONV/$db"
    log="$work/t/CONV/$db/TARVO.LOG"
    expect_eq "$(log_records "$log")" 2 "$db records after the second run"
    expect_eq "$(log_value "$log" 2 revision)" 301 "$db revision, second run"
done
grep -q 'Creating' "$work/out" && fail "the second run created directories again"
expect_eq "$(grep -c '^copy ' "$work/out")" 8 "echoed copies"
grep -qx 'copy "K:\\Program Files\\KESTRA\\DB\\\*.DBD" T:\\CONV\\db_type ' "$work/out" ||
    fail "the copy from the DB folder was not echoed with its source in quotes"
expected_order='"K:\Program Files\KESTRA\BIN\TARVO" -p S:\PUMPS 301 T:\CONV\db_type
TARVO: would convert S:\PUMPS revision 301 into T:\CONV\db_type (type database)
"K:\Program Files\KESTRA\BIN\TARVO" -l S:\PUMPS 301 T:\CONV\db_inst
TARVO: would convert S:\PUMPS revision 301 into T:\CONV\db_inst (instance database)'
expect_eq "$(tail -n 4 "$work/out")" "$expected_order" "converter echo and output order"
echo "ok"
