#!/usr/bin/env bash
# A whole migration from the command line: what it prints, what it leaves
# on disk, and what the converter was given (arguments and environment).
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA
install="$work/c/KESTRA"

extra_env=(FOO=1)
run_kestra KESTRA 'E:\PUMPS' 400 'F:\PUMPS'
expect_eq "$status" 0 "exit status"
expect_output <<'OUT'
Creating Wendle project directory: F:\PUMPS
Creating Wendle DB directory: F:\PUMPS\db_inst
Creating Wendle DB directory: F:\PUMPS\db_type
TARVO: would convert E:\PUMPS revision 400 into F:\PUMPS\db_type (type database)
TARVO: would convert E:\PUMPS revision 400 into F:\PUMPS\db_inst (instance database)
OUT
for db in db_type db_inst; do
    expect_seeded "$work/f/PUMPS/$db" "$install"
    log="$work/f/PUMPS/$db/TARVO.LOG"
    expect_eq "$(log_records "$log")" 1 "$db records"
    expect_eq "$(log_value "$log" 1 source)" 'E:\PUMPS' "$db source"
    expect_eq "$(log_value "$log" 1 revision)" 400 "$db revision"
    expect_eq "$(log_value "$log" 1 dbdir)" "F:\\PUMPS\\$db" "$db dbdir"
    expect_eq "$(log_value "$log" 1 WD)" XXXXXXXXXXXXXXXXXXXXXXX "$db WD"
    expect_eq "$(log_value "$log" 1 IMP)" XXXXXXXXXXXXXXXXXXXXXXX "$db IMP"
    # The converter gets PATH in host terms from kestra-cmd.
    expect_eq "$(log_value "$log" 1 PATH)" "$work/c/KESTRA/BIN:$work/c/DOS" "$db PATH"
    # PATH replaced in its place; COMSPEC added by the host at start; WD and IMP last.
    expect_eq "$(log_entries "$log" 1)" \
        "KESTRA_DRIVE_C KESTRA_DRIVE_E KESTRA_DRIVE_F PATH FOO COMSPEC WD IMP" "$db entries"
done
expect_eq "$(log_value "$work/f/PUMPS/db_type/TARVO.LOG" 1 mode)" -p "type mode"
expect_eq "$(log_value "$work/f/PUMPS/db_inst/TARVO.LOG" 1 mode)" -l "instance mode"
[ ! -e "$install/DB/TARVO.LOG" ] || fail "the converter wrote into the installation"

# A search path that holds the tool's directory in another case stays as it is;
# inherited WD and IMP are replaced in their places.
search_path='c:\kestra\bin\;C:\DOS'
extra_env=(WD=old IMP=old)
run_kestra KESTRA 'E:\PUMPS' 300 'F:\SECOND'
expect_eq "$status" 0 "exit status, second target"
log="$work/f/SECOND/db_type/TARVO.LOG"
expect_eq "$(log_value "$log" 1 PATH)" "$work/c/KESTRA/BIN:$work/c/DOS" "PATH kept"
expect_eq "$(log_value "$log" 1 WD)" XXXXXXXXXXXXXXXXXXXXXXX "WD replaced"
expect_eq "$(log_entries "$log" 1)" \
    "KESTRA_DRIVE_C KESTRA_DRIVE_E KESTRA_DRIVE_F PATH WD IMP COMSPEC" "entries, second target"

# No search path at all: the new one is the tool's directory and a separator, last but two.
unset search_path
extra_env=()
run_kestra KESTRA 'E:\PUMPS' 300 'F:\THIRD'
expect_eq "$status" 0 "exit status, third target"
log="$work/f/THIRD/db_inst/TARVO.LOG"
expect_eq "$(log_value "$log" 1 PATH)" "$work/c/KESTRA/BIN" "PATH made"
expect_eq "$(log_entries "$log" 1)" \
    "KESTRA_DRIVE_C KESTRA_DRIVE_E KESTRA_DRIVE_F COMSPEC PATH WD IMP" "entries, third target"
echo "ok"
