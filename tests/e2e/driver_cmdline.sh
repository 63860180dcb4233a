#!/usr/bin/env bash
# Runs from the command line: the console output byte for byte, the
# directories on disk and the exit status.
#   driver_cmdline.sh KESTRA
. "$(dirname "$0")/driver_lib.sh"
driver_setup "$@"
mkdir "$drive/SRC"

# A whole run: the three directories made in their order, both converter
# runs started, status 0.
run_kestra 'X:\SRC' 301 'X:\OUT' </dev/null
expect_eq "$status" 0 "exit status"
expect_output $'Creating Wendle project directory: X:\\OUT
Creating Wendle DB directory: X:\\OUT\\db_inst
Creating Wendle DB directory: X:\\OUT\\db_type\n'
expect_dir OUT/db_inst
expect_dir OUT/db_type
expect_eq "$(commands_run | grep -c 'TARVO -p X:\\SRC 301 X:\\OUT\\db_type$')" 1 "type run"
expect_eq "$(commands_run | grep -c 'TARVO -l X:\\SRC 301 X:\\OUT\\db_inst$')" 1 "instance run"

# The same run again: everything is there, nothing is announced.
run_kestra 'X:\SRC' 301 'X:\OUT' </dev/null
expect_eq "$status" 0 "exit status, second run"
expect_output ''

# Only db_inst missing: one line.  Names are found without regard to case.
rmdir "$drive/OUT/db_inst"
run_kestra 'X:\SRC' 301 'x:\out' </dev/null
expect_eq "$status" 0 "exit status, db_inst missing"
expect_output $'Creating Wendle DB directory: x:\\out\\db_inst\n'
expect_dir OUT/db_inst

# Four arguments: the fourth is ignored.  A first argument that is not
# exactly -d is the source.
reset_commands
mkdir "$drive/-D"
run_kestra '-D' 302 'X:\OUT' 'X:\EXTRA' </dev/null
expect_eq "$status" 0 "exit status, four arguments"
expect_output ''
expect_missing EXTRA
expect_eq "$(commands_run | grep -c 'TARVO -p -D 302 X:\\OUT\\db_type$')" 1 "-D as the source"

# A target whose parent is missing: refused by the check before anything
# is made, with the system's reason on standard error.
reset_commands
run_kestra 'X:\SRC' 301 'X:\NONE\OUT' </dev/null
expect_eq "$status" 1 "exit status, parent missing"
expect_output $'The directory that is to hold the Wendle project directory does not exist: X:\\NONE\n'
expect_eq "$(cat "$work/err")" 'kestra: X:\NONE: No such file or directory' "reason, parent missing"
expect_missing NONE
expect_eq "$(commands_run)" "" "commands after a failed directory"

# A target on a drive that is not mapped: the reason names the entry to set.
run_kestra 'X:\SRC' 301 'Q:\OUT' </dev/null
expect_eq "$status" 1 "exit status, unmapped drive"
expect_output $'The directory that is to hold the Wendle project directory does not exist: Q:\\\n'
expect_eq "$(cat "$work/err")" \
    'kestra: Q:\: drive Q: is not mapped: set KESTRA_DRIVE_Q to the directory it stands for' \
    "reason, unmapped drive"

# A plain file in the place of a directory is no directory: the run is
# refused and nothing runs, so nothing can replace the file.
echo data >"$drive/PLAIN"
reset_commands
run_kestra 'X:\SRC' 301 'X:\PLAIN' </dev/null
expect_eq "$status" 1 "exit status, plain file as the target"
expect_output $'The Wendle project directory is a file, not a directory: X:\\PLAIN\n'
expect_eq "$(cat "$drive/PLAIN")" data "the plain file as the target"
for db in db_inst db_type; do
    mkdir -p "$drive/PLAIN_$db/db_inst" "$drive/PLAIN_$db/db_type"
    rm -r "$drive/PLAIN_$db/$db"
    echo data >"$drive/PLAIN_$db/$db"
    run_kestra 'X:\SRC' 301 "X:\\PLAIN_$db" </dev/null
    expect_eq "$status" 1 "exit status, plain file as $db"
    expect_output "The Wendle DB directory is a file, not a directory: X:\\PLAIN_$db\\$db"$'\n'
    expect_eq "$(cat "$drive/PLAIN_$db/$db")" data "the plain file as $db"
done
expect_eq "$(commands_run)" "" "commands after a plain file"

# Values that do not fit are refused, never cut, and nothing is made.
long_target="X:\\$(printf 'T%.0s' $(seq 69))"
run_kestra 'X:\SRC' 301 "$long_target" </dev/null
expect_eq "$status" 1 "exit status, target of 72"
expect_output $'Directory name is too long.\n'
run_kestra 'X:\SRC' 1234567890 'X:\NEW' </dev/null
expect_eq "$status" 1 "exit status, revision of 10"
expect_output $'Revision is too long.\n'
expect_missing NEW
run_kestra "X:\\$(printf 'S%.0s' $(seq 77))" 1 'X:\NEW' </dev/null
expect_eq "$status" 1 "exit status, source of 80"
expect_output $'Directory name is too long.\n'
expect_missing NEW

# An own directory that does not fit stops the run before anything is made.
deep=$(printf 'D%.0s' $(seq 70))
install_at "$deep"
reset_commands
run_kestra_at "$deep" 'X:\SRC' 301 'X:\DEEP' </dev/null
expect_eq "$status" 1 "exit status, own directory too long"
expect_output $'Program directory is too long.\n'
expect_missing DEEP
expect_eq "$(commands_run)" "" "commands after a failed own directory"

echo "PASS: driver_cmdline"
