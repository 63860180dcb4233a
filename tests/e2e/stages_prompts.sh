#!/usr/bin/env bash
# A whole migration from answers to the prompts, through a pipe: the
# default revision, both databases seeded, and the converter's record.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA

run_kestra KESTRA < <(printf 'E:\\PUMPS\n\nF:\\PUMPS\n')
expect_eq "$status" 0 "exit status"
expect_output <<'OUT'
Ostrel project directory (<CR> to exit): Ostrel revision [300]: Wendle project directory (<CR> to exit): Creating Wendle project directory: F:\PUMPS
Creating Wendle DB directory: F:\PUMPS\db_inst
Creating Wendle DB directory: F:\PUMPS\db_type
TARVO: would convert E:\PUMPS revision 300 into F:\PUMPS\db_type (type database)
TARVO: would convert E:\PUMPS revision 300 into F:\PUMPS\db_inst (instance database)
OUT
for db in db_type db_inst; do
    expect_seeded "$work/f/PUMPS/$db" "$work/c/KESTRA"
    log="$work/f/PUMPS/$db/TARVO.LOG"
    expect_eq "$(log_value "$log" 1 revision)" 300 "$db revision"
    expect_eq "$(log_value "$log" 1 source)" 'E:\PUMPS' "$db source"
    expect_eq "$(log_value "$log" 1 PATH)" "$work/c/KESTRA/BIN:$work/c/DOS" "$db PATH"
done

# Source on the command line, revision and target typed, in "-d" mode.
run_kestra KESTRA -d 'E:\PUMPS' < <(printf '7\nF:\\TYPED\n')
expect_eq "$status" 0 "exit status, typed target"
expect_eq "$(log_value "$work/f/TYPED/db_inst/TARVO.LOG" 1 revision)" 7 "typed revision"
grep -qx 'C:\\KESTRA\\BIN\\TARVO -l E:\\PUMPS 7 F:\\TYPED\\db_inst' "$work/out" ||
    fail "the -l command was not echoed"
echo "ok"
