#!/usr/bin/env bash
# A "-d" migration: every command echoed before it runs, the interpreter's
# and the converter's own output after it, missing sources reported; byte
# for byte.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA

run_kestra KESTRA -d 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "exit status"
# The echoed copy commands end in a blank before their line feed.
expect_output <<'OUT'
Creating Wendle project directory: F:\PUMPS
Creating Wendle DB directory: F:\PUMPS\db_inst
Creating Wendle DB directory: F:\PUMPS\db_type
copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_type 
        1 file(s) copied.
copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_type 
        3 file(s) copied.
copy F:\PUMPS\db_type\WDN.DBD F:\PUMPS\db_type\NUVDB.DBD 
        1 file(s) copied.
copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_inst 
        1 file(s) copied.
copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_inst 
        3 file(s) copied.
copy F:\PUMPS\db_inst\WDN.DBD F:\PUMPS\db_inst\NUVDB.DBD 
        1 file(s) copied.
'C:\KESTRA\BIN\*.IMP' does not exist, not copied
copy C:\KESTRA\DB\*.IMP F:\PUMPS\db_type 
        2 file(s) copied.
'C:\KESTRA\BIN\*.IMP' does not exist, not copied
copy C:\KESTRA\DB\*.IMP F:\PUMPS\db_inst 
        2 file(s) copied.
C:\KESTRA\BIN\TARVO -p E:\PUMPS 300 F:\PUMPS\db_type
TARVO: would convert E:\PUMPS revision 300 into F:\PUMPS\db_type (type database)
C:\KESTRA\BIN\TARVO -l E:\PUMPS 300 F:\PUMPS\db_inst
TARVO: would convert E:\PUMPS revision 300 into F:\PUMPS\db_inst (instance database)
OUT
# Standard error holds only the closing line.
expect_eq "$(cat "$work/err")" "kestra: done: F:\PUMPS\db_type got 6 files (0 replaced a file), F:\PUMPS\db_inst got 6 files (0 replaced a file); both TARVO runs ended with status 0" "standard error"
for db in db_type db_inst; do
    expect_seeded "$work/f/PUMPS/$db" "$work/c/KESTRA"
done

# A data directory that is missing is reported like one without a match.
rm -rf "$work/c/KESTRA/DB"
run_kestra KESTRA -d 'E:\PUMPS' 300 'F:\NODATA'
expect_eq "$status" 0 "exit status without DB folder"
for kind in DBD IMP; do
    expect_eq "$(grep -cxF "'C:\\KESTRA\\DB\\*.$kind' does not exist, not copied" "$work/out")" 2 \
        "reports of the missing data directory's $kind files"
done
cmp -s "$work/c/KESTRA/BIN/WDN.DBD" "$work/f/NODATA/db_type/NUVDB.DBD" ||
    fail "NUVDB.DBD is not the tool folder's WDN.DBD"
echo "ok"
