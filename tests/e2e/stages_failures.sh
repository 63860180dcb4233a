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
# Each run's reason names the database it failed on.
expect_eq "$(cat "$work/err")" 'kestra: TARVO ended with exit status 3 on the database F:\CONV3\db_type; its own messages say why
kestra: TARVO ended with exit status 3 on the database F:\CONV3\db_inst; its own messages say why' \
    "reasons, converter failed"
extra_env=()

# A directory where a file must go: the check refuses it from the plan,
# before anything is made or copied.
mkdir -p "$work/f/BLOCKED/db_type/WDN.DBD" "$work/f/BLOCKED/db_inst"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\BLOCKED'
expect_eq "$status" 1 "exit status, a directory in a file's place"
expect_output <<'OUT'
A directory stands where the run would write a file: F:\BLOCKED\db_type\WDN.DBD
OUT
[ -z "$(ls -A "$work/f/BLOCKED/db_inst")" ] || fail "a copy ran into a directory in a file's place"

# A copy that ran, said 0 and brought nothing (an interpreter that is none):
# the copy's message, the first file missing named, and nothing after it runs.
printf '#!/bin/sh\nexit 0\n' >"$work/c/KESTRA/BIN/NOCOPY"
chmod +x "$work/c/KESTRA/BIN/NOCOPY"
extra_env=('COMSPEC=C:\KESTRA\BIN\NOCOPY')
run_kestra KESTRA 'E:\PUMPS' 300 'F:\NOTHING'
expect_eq "$status" 1 "exit status, a copy that brought nothing"
expect_output <<'OUT'
Creating Wendle project directory: F:\NOTHING
Creating Wendle DB directory: F:\NOTHING\db_inst
Creating Wendle DB directory: F:\NOTHING\db_type
'copy C:\KESTRA\BIN\*.DBD F:\NOTHING\db_type > nul
'failed.
OUT
expect_eq "$(cat "$work/err")" \
    'kestra: the copy ended with exit status 0 but did not bring F:\NOTHING\db_type\WDN.DBD' \
    "reason, a copy that brought nothing"
[ -z "$(ls -A "$work/f/NOTHING/db_inst")" ] || fail "a copy ran after the one that brought nothing"
[ ! -e "$work/f/NOTHING/db_type/TARVO.LOG" ] || fail "the converter ran after a copy that brought nothing"
rm "$work/c/KESTRA/BIN/NOCOPY"
extra_env=()

# An interpreter that cannot be found: refused before anything is made.
extra_env=('COMSPEC=C:\NONE\CMD.EXE')
run_kestra KESTRA 'E:\PUMPS' 300 'F:\NOCMD'
expect_eq "$status" 1 "exit status, no interpreter"
expect_output <<'OUT'
The command interpreter that COMSPEC names was not found: C:\NONE\CMD.EXE
OUT
expect_eq "$(cat "$work/err")" 'kestra: C:\NONE\CMD.EXE: No such file or directory; COMSPEC names the command interpreter, kestra-cmd: set it to where that is, or unset COMSPEC, and kestra runs its commands through the kestra-cmd beside it' \
    "reason, no interpreter"
[ ! -e "$work/f/NOCMD" ] || fail "the target was made"
extra_env=()

# The tool copied without its interpreter, COMSPEC not set: the reason says
# where kestra looked for kestra-cmd and why, since the user named none.
install_at ALONE
rm "$work/c/ALONE/BIN/kestra-cmd"
run_kestra ALONE 'E:\PUMPS' 300 'F:\ALONE'
expect_eq "$status" 1 "exit status, no kestra-cmd beside the tool"
expect_output <<'OUT'
The command interpreter that COMSPEC names was not found: C:\ALONE\BIN\kestra-cmd
OUT
expect_eq "$(cat "$work/err")" 'kestra: C:\ALONE\BIN\kestra-cmd: No such file or directory; COMSPEC is not set, so kestra runs its commands through the kestra-cmd beside it: install the two together' \
    "reason, no kestra-cmd beside the tool"
[ ! -e "$work/f/ALONE" ] || fail "the target was made without an interpreter"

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
