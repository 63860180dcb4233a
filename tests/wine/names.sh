#!/usr/bin/env bash
# Names as Windows keeps them, in a fresh prefix: a target or source that
# the system would change (blanks or dots at the end, a device name, the
# \\.\ form) is refused with what the system would do, and nothing is made;
# T:\CONV, where the look-alike of "T:\CONV " and "T:\CONV.." leads, holds
# a user's project that stays byte for byte.  The \\?\ form is refused
# too: Wine's cmd.exe, like the system's, reads its "?" as a wildcard, and
# its copy of WDN.DBD to NUVDB.DBD there joined the file in text mode and
# added an end-of-file mark (seen when it was let through).
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"

mkdir -p "$work/t/CONV/db_type" "$work/t/A"
printf 'the user own SYMBOLS\r\n' >"$work/t/CONV/db_type/SYMBOLS.DBD"
cp "$work/t/CONV/db_type/SYMBOLS.DBD" "$work/users"
listing() { (cd "$work/t" && find . | LC_ALL=C sort); }
before=$(listing)

while IFS='|' read -r which value reason; do
    if [ "$which" = target ]; then
        run_kestra 'S:\PUMPS' 300 "$value" </dev/null
        label="Wendle project directory"
    else
        run_kestra "$value" 300 'T:\NEW' </dev/null
        label="Ostrel project directory"
    fi
    expect_eq "$status" 1 "exit status, $which [$value]"
    grep -qxF "The $label is not a name the system keeps as it is: $value" "$work/out" ||
        fail "no refusal line for [$value]: $(cat "$work/out")"
    tr -d '\r' <"$work/err" | grep -qxF "kestra: $reason" || fail "reason for [$value]: $(cat "$work/err")"
    expect_eq "$(listing)" "$before" "what T: holds after [$value]"
    cmp -s "$work/users" "$work/t/CONV/db_type/SYMBOLS.DBD" ||
        fail "the user's T:\\CONV\\db_type\\SYMBOLS.DBD was changed by [$value]"
done <<'CASES'
target|T:\CONV |Windows drops the blanks and dots at the end of a name: "CONV " would be "CONV", another directory
target|T:\CONV..|Windows drops the blanks and dots at the end of a name: "CONV.." would be "CONV", another directory
target|T:\AUX|Windows reads "AUX" as its device AUX, wherever it stands in a path, not as a directory
target|T:\CON|Windows reads "CON" as its device CON, wherever it stands in a path, not as a directory
target|T:\NUL.txt|Windows reads "NUL.txt" as its device NUL, wherever it stands in a path, not as a directory
target|T:\COM1|Windows reads "COM1" as its device COM1, wherever it stands in a path, not as a directory
target|T:\aux.db\P|Windows reads "aux.db" as its device AUX, wherever it stands in a path, not as a directory
target|T:\A:B|Windows reads "A:B" as a stream of a file, not a directory: a colon stands only after a drive letter
target|\\.\T:\QQ|\\.\T:\QQ: the \\.\ form names the system's devices, not a directory; give it as a drive path (T:\QQ)
target|\\?\T:\QQ|\\?\T:\QQ: the command interpreter's copy reads the "?" of the \\?\ form as a wildcard, and would join the files it copies there and add an end-of-file mark; give it as a drive path (T:\QQ)
target|\\?\T:\A\QQ|\\?\T:\A\QQ: the command interpreter's copy reads the "?" of the \\?\ form as a wildcard, and would join the files it copies there and add an end-of-file mark; give it as a drive path (T:\QQ)
source|S:\PUMPS.|Windows drops the blanks and dots at the end of a name: "PUMPS." would be "PUMPS", another directory
CASES

cmp -s "$work/users" "$work/t/CONV/db_type/SYMBOLS.DBD" || fail "the user's file was changed"
echo "ok"
