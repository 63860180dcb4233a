#!/usr/bin/env bash
# An installation, a source and a target whose names hold a blank: each
# reaches the interpreter and the converter as one word.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at 'Program Files/KESTRA'
mv "$work/e/PUMPS" "$work/e/MY PUMPS"

run_kestra 'Program Files/KESTRA' -d 'E:\MY PUMPS' 300 'F:\NEW NET'
expect_eq "$status" 0 "exit status"
expect_output <<'OUT'
Creating Wendle project directory: F:\NEW NET
Creating Wendle DB directory: F:\NEW NET\db_inst
Creating Wendle DB directory: F:\NEW NET\db_type
copy "C:\Program Files\KESTRA\BIN\*.DBD" "F:\NEW NET\db_type" 
        1 file(s) copied.
copy "C:\Program Files\KESTRA\DB\*.DBD" "F:\NEW NET\db_type" 
        3 file(s) copied.
copy "F:\NEW NET\db_type\WDN.DBD" "F:\NEW NET\db_type\NUVDB.DBD" 
        1 file(s) copied.
copy "C:\Program Files\KESTRA\BIN\*.DBD" "F:\NEW NET\db_inst" 
        1 file(s) copied.
copy "C:\Program Files\KESTRA\DB\*.DBD" "F:\NEW NET\db_inst" 
        3 file(s) copied.
copy "F:\NEW NET\db_inst\WDN.DBD" "F:\NEW NET\db_inst\NUVDB.DBD" 
        1 file(s) copied.
'C:\Program Files\KESTRA\BIN\*.IMP' does not exist, not copied
copy "C:\Program Files\KESTRA\DB\*.IMP" "F:\NEW NET\db_type" 
        2 file(s) copied.
'C:\Program Files\KESTRA\BIN\*.IMP' does not exist, not copied
copy "C:\Program Files\KESTRA\DB\*.IMP" "F:\NEW NET\db_inst" 
        2 file(s) copied.
"C:\Program Files\KESTRA\BIN\TARVO" -p "E:\MY PUMPS" 300 "F:\NEW NET\db_type"
TARVO: would convert E:\MY PUMPS revision 300 into F:\NEW NET\db_type (type database)
"C:\Program Files\KESTRA\BIN\TARVO" -l "E:\MY PUMPS" 300 "F:\NEW NET\db_inst"
TARVO: would convert E:\MY PUMPS revision 300 into F:\NEW NET\db_inst (instance database)
OUT
for db in db_type db_inst; do
    expect_seeded "$work/f/NEW NET/$db" "$work/c/Program Files/KESTRA"
    log="$work/f/NEW NET/$db/TARVO.LOG"
    expect_eq "$(log_value "$log" 1 source)" 'E:\MY PUMPS' "$db source"
    expect_eq "$(log_value "$log" 1 dbdir)" "F:\\NEW NET\\$db" "$db dbdir"
    expect_eq "$(log_value "$log" 1 PATH)" "$work/c/Program Files/KESTRA/BIN:$work/c/DOS" "$db PATH"
done

# An empty revision on the command line reaches the converter as an empty word.
run_kestra 'Program Files/KESTRA' 'E:\MY PUMPS' '' 'F:\EMPTY REV'
expect_eq "$status" 0 "exit status, empty revision"
expect_eq "$(log_value "$work/f/EMPTY REV/db_type/TARVO.LOG" 1 revision)" "" "empty revision"
expect_eq "$(log_value "$work/f/EMPTY REV/db_type/TARVO.LOG" 1 dbdir)" 'F:\EMPTY REV\db_type' \
    "dbdir after an empty revision"

# A name with a double quote cannot be passed safely: the check refuses the
# run before anything is made, naming the value and the character.
run_kestra 'Program Files/KESTRA' 'E:\MY PUMPS' 300 'F:\SAY"HI'
expect_eq "$status" 1 "exit status, double quote"
grep -qx "The Wendle project directory holds the character '\"', which cannot be passed to the command interpreter." \
    "$work/out" || fail "no refusal for the double quote"
[ ! -e "$work/f/SAY\"HI" ] || fail "the target was made before the refusal"
echo "ok"
