#!/usr/bin/env bash
# Failures a user meets in the copies and the converter runs, each with its
# message and exit status 1.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA

# The converter ends with a non-zero status: both runs still take place.
extra_env=(TARVO_EXIT=3)
run_kestra KESTRA 'E:\PUMPS' 300 'F:\CONV3'
expect_eq "$status" 1 "exit status, converter failed"
expect_output <<'OUT'
Creating Wendle project directory: F:\CONV3
Creating Wendle DB directory: F:\CONV3\db_inst
Creating Wendle DB directory: F:\CONV3\db_type
TARVO: would convert E:\PUMPS revision 300 into F:\CONV3\db_type (type database)
'C:\KESTRA\BIN\TARVO -p E:\PUMPS 300 F:\CONV3\db_type
' ended with exit status 3.
TARVO: would convert E:\PUMPS revision 300 into F:\CONV3\db_inst (instance database)
'C:\KESTRA\BIN\TARVO -l E:\PUMPS 300 F:\CONV3\db_inst
' ended with exit status 3.
OUT
extra_env=()

# A copy that ran and failed (a directory stands where a file must go):
# the same message as one that cannot run, and nothing after it runs.
mkdir -p "$work/f/BLOCKED/db_type/WDN.DBD" "$work/f/BLOCKED/db_inst"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\BLOCKED'
expect_eq "$status" 1 "exit status, copy failed"
expect_output <<'OUT'
'copy C:\KESTRA\BIN\*.DBD F:\BLOCKED\db_type > nul
'failed.
OUT
[ -z "$(ls -A "$work/f/BLOCKED/db_inst")" ] || fail "copies ran after the failed one"
[ ! -e "$work/f/BLOCKED/db_type/TARVO.LOG" ] || fail "the converter ran after the failed copy"

# An interpreter that cannot be found: refused before anything is made.
extra_env=('COMSPEC=C:\NONE\CMD.EXE')
run_kestra KESTRA 'E:\PUMPS' 300 'F:\NOCMD'
expect_eq "$status" 1 "exit status, no interpreter"
expect_output <<'OUT'
The command interpreter that COMSPEC names was not found: C:\NONE\CMD.EXE
OUT
expect_eq "$(cat "$work/err")" 'kestra: C:\NONE\CMD.EXE: No such file or directory' \
    "reason, no interpreter"
[ ! -e "$work/f/NOCMD" ] || fail "the target was made"
extra_env=()

# The converter missing from the tool's directory: refused before anything
# is made, naming the directory it was looked for in.
rm "$work/c/KESTRA/BIN/TARVO"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\NOTARVO'
expect_eq "$status" 1 "exit status, no converter"
expect_output <<'OUT'
The converter TARVO was not found in C:\KESTRA\BIN\
OUT
grep -q '^kestra: no program file .*; put the program there: install -m 755 YOUR-TARVO /.*/TARVO$' \
    "$work/err" || fail "no reason, no converter"
[ ! -e "$work/f/NOTARVO" ] || fail "the target was made"
echo "ok"
