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
mv "$work/kestra-cmd.away" "$install/BIN/kestra-cmd"

# A COMSPEC that names no DOS command interpreter here: one kept from
# Windows, on a drive not mapped, and a shell of the system, which would
# pass the check and then fail at the first copy.  Each is refused before
# anything is made, by the dry run as by the run, with the step to take.
unset_step='unset COMSPEC, and kestra runs its commands through the kestra-cmd beside it'
shell=$(awk '/^\// { print; exit }' /etc/shells 2>/dev/null || true)
# (The tool stands on C: here, so the Windows one names D:.)
cases=("from Windows|COMSPEC=D:\WINDOWS\SYSTEM32\CMD.EXE|kestra: D:\WINDOWS\SYSTEM32\CMD.EXE: it is on drive D:, which is not mapped: a COMSPEC kept from Windows names no interpreter here, and the one here is kestra-cmd; $unset_step")
# The shell as a DOS path on Z:, which stands for the whole file system.
shell=${shell:+Z:${shell//\//\\}}
[ -z "$shell" ] || cases+=("a shell|COMSPEC=$shell|kestra: $shell: it is a shell of this system, not kestra-cmd, and reads no DOS command; $unset_step")
for c in "${cases[@]}"; do
    IFS='|' read -r what entry reason <<<"$c"
    for flag in -n ""; do
        n=$((n + 1))
        extra_env=("$entry")
        remember
        run_kestra $flag 'E:\PUMPS' 300 "F:\\T$n"
        expect_status 1 "COMSPEC $what $flag"
        expect_line "The command interpreter that COMSPEC names was not found: ${entry#COMSPEC=}" \
            "COMSPEC $what $flag"
        [ "$(cat "$work/err")" = "$reason" ] ||
            fail "COMSPEC $what $flag: the reason is not [$reason]"
        [ ! -e "$drive_f/T$n" ] || fail "COMSPEC $what $flag: the target was made"
        expect_nothing_lost "COMSPEC $what $flag"
    done
done
extra_env=()
echo "ok"
