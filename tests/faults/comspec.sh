#!/usr/bin/env bash
# An interpreter that cannot run a command: COMSPEC missing with no
# kestra-cmd beside the tool, naming no file, naming a directory, empty, or
# naming an interpreter that is killed by a signal.  The check refuses the
# run before anything is made where it can tell (no interpreter to be
# found); an interpreter that is found but dies has its first copy
# reported.  Either way the run stops with status 1 and nothing is copied
# or converted.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

printf '#!/bin/sh\nkill -KILL $$\n' >"$work/c/KILLED"
chmod +x "$work/c/KILLED"

# Each case: a name for it, then the COMSPEC entry ("-" for none).
cases=(
    "missing|-"
    "naming no file|COMSPEC=C:\\NONE\\CMD.EXE"
    "naming a directory|COMSPEC=C:\\KESTRA"
    "empty|COMSPEC="
    "killed by a signal|COMSPEC=C:\\KILLED"
)
mv "$install/BIN/kestra-cmd" "$work/kestra-cmd.away" # only COMSPEC can name one
n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    what="COMSPEC ${c%%|*}"
    entry=${c#*|}
    extra_env=()
    [ "$entry" = - ] || extra_env=("$entry")
    remember
    run_kestra 'E:\PUMPS' 300 "F:\\T$n"
    expect_status 1 "$what"
    if [ "$entry" = "COMSPEC=C:\\KILLED" ]; then
        expect_line "'copy C:\\KESTRA\\BIN\\*.DBD F:\\T$n\\db_type > nul" "$what"
        expect_line "'failed." "$what"
        [ "$(grep -c failed "$work/out")" = 1 ] || fail "$what: more than the first copy was tried"
        grep -qx 'kestra: the copy ended with exit status 137; .*' "$work/err" ||
            fail "$what: no reason on standard error"
        [ -z "$(find "$drive_f/T$n" -type f)" ] || fail "$what: files were copied"
    else
        grep -q '^The command interpreter ' "$work/out" || fail "$what: no refusal"
        grep -q '^kestra: ' "$work/err" || fail "$what: no reason on standard error"
        [ ! -e "$drive_f/T$n" ] || fail "$what: the target was made"
    fi
    expect_nothing_lost "$what"
done
echo "ok"
