#!/usr/bin/env bash
# A second run into the same target: nothing is created again, every
# seeded file is replaced by the installed one, the converter runs again.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA

run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "first run"
echo "changed by hand" >"$work/f/PUMPS/db_type/UNITS.DBD"
echo "changed by hand" >"$work/f/PUMPS/db_inst/NUVDB.DBD"
echo "kept" >"$work/f/PUMPS/db_type/NOTES.TXT"

run_kestra KESTRA 'E:\PUMPS' 301 'F:\PUMPS'
expect_eq "$status" 0 "second run"
expect_output <<'OUT'
TARVO: would convert E:\PUMPS revision 301 into F:\PUMPS\db_type (type database)
TARVO: would convert E:\PUMPS revision 301 into F:\PUMPS\db_inst (instance database)
OUT
for db in db_type db_inst; do
    expect_seeded "$work/f/PUMPS/$db" "$work/c/KESTRA"
    log="$work/f/PUMPS/$db/TARVO.LOG"
    expect_eq "$(log_records "$log")" 2 "$db records"
    expect_eq "$(log_value "$log" 1 revision)" 300 "$db first revision"
    expect_eq "$(log_value "$log" 2 revision)" 301 "$db second revision"
done
expect_eq "$(cat "$work/f/PUMPS/db_type/NOTES.TXT")" kept "a file of the user's"
echo "ok"
