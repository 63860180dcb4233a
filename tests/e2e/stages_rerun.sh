#!/usr/bin/env bash
# A second run into the same target: nothing is created again, every
# seeded file is replaced by the installed one, the converter runs again.
# Each run that goes through ends with a closing line on standard error
# that counts the files each database directory got and how many of them
# replaced a file, then, when it replaced any, a line that says where it
# kept them; --quiet leaves out the closing line alone.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA

# The closing line, counts for db_type then db_inst.
expect_closing_line() {
    expect_eq "$(head -n 1 "$work/err")" "kestra: done: F:\PUMPS\db_type got $1 files ($2 replaced a file), F:\PUMPS\db_inst got $3 files ($4 replaced a file); both TARVO runs ended with status 0" "$5: the closing line"
}

run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "first run"
expect_closing_line 6 0 6 0 "first run"
echo "changed by hand" >"$work/f/PUMPS/db_type/UNITS.DBD"
rm "$work/f/PUMPS/db_inst/VALVES.IMP"
echo "changed by hand" >"$work/f/PUMPS/db_inst/NUVDB.DBD"
echo "kept" >"$work/f/PUMPS/db_type/NOTES.TXT"

run_kestra KESTRA 'E:\PUMPS' 301 'F:\PUMPS'
expect_eq "$status" 0 "second run"
expect_closing_line 6 6 6 5 "second run"
expect_eq "$(sed -n '2,$p' "$work/err")" \
    "kestra: kept 11 files that this run replaced, in F:\PUMPS\KESTRA.OLD\\$(ls "$work/f/PUMPS/KESTRA.OLD")" \
    "second run: the kept files' line"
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

# --quiet leaves out the closing line, never the line that says where the
# files this run replaced were kept.
ls "$work/f/PUMPS/KESTRA.OLD" >"$work/sets_before"
run_kestra KESTRA --quiet 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "quiet run"
quiet_set=$(ls "$work/f/PUMPS/KESTRA.OLD" | grep -v -x -F -f "$work/sets_before")
[ -n "$quiet_set" ] || fail "quiet run: no new kept set"
expect_eq "$(cat "$work/err")" \
    "kestra: kept 12 files that this run replaced, in F:\PUMPS\KESTRA.OLD\\$quiet_set" \
    "quiet run: the kept files' line alone"
expect_eq "$(log_records "$work/f/PUMPS/db_inst/TARVO.LOG")" 3 "quiet run: converted"
echo "ok"
