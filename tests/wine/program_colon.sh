#!/usr/bin/env bash
# The tool's own directory with a percent sign and, after it, a colon
# (Wine shows a host directory's colon as it is): cmd.exe would read
# %NAME:A=B% from that percent sign to the next one of the command text as
# a substitution in the value of NAME, so the converter's path cannot be
# handed over whole.  The check refuses it and names the percent sign;
# nothing is made.
. "$(dirname "$0")/wine_lib.sh"
wine_setup "$@"

bin="$work/k/T%OS:X/BIN"
mkdir -p "$bin"
cp "$kestra_exe" "$bin/KESTRA.EXE"
cp "$tarvo_exe" "$bin/TARVO.EXE"
cp "$demo_dir/install/bin/"* "$bin/"
cp -R "$demo_dir/install/DB" "$bin/../DB"
kestra_dos='K:\T%OS:X\BIN\KESTRA.EXE'
run_kestra 'S:\PUMPS' 300 'T:\COLON' </dev/null
expect_eq "$status" 1 "exit status, tool in K:\\T%OS:X: $(cat "$work/out")"
grep -qxF "The program directory holds the character '%', which cannot be passed to the command interpreter." \
    "$work/out" || fail "the refusal does not name the program directory's percent sign: $(cat "$work/out")"
tr -d '\r' <"$work/err" | grep -qxF "kestra: choose a name without '%'" ||
    fail "no reason with the next step: $(cat "$work/err")"
[ ! -e "$work/t/COLON" ] || fail "T:\\COLON was made for a converter that cannot be started right"
echo "ok"
