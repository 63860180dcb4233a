#!/usr/bin/env bash
# Zero bytes, bytes above 127 and Ctrl-Z in answers and arguments.  Bytes
# above 127 are names like any other, kept byte for byte from the prompt to
# the directory created, the messages and the converter; an answer's text
# ends at its first zero byte, and nothing after it is used; Ctrl-Z ends
# the input.  Every run ends with a documented status and loses nothing.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

high=$'\xc3\x9c\xff\x80' # UTF-8 U-umlaut, then two bytes that are no UTF-8
cp -R "$work/e/PUMPS" "$work/e/P$high"

# Bytes above 127 through the prompts, and then on the command line.
printf 'E:\\P%s\n3%s\nF:\\%s\n' "$high" "$high" "$high" >"$work/input"
remember
run_kestra <"$work/input"
expect_status 0 "bytes above 127 at the prompts"
grep -qF "): Creating Wendle project directory: F:\\$high" "$work/out" ||
    fail "bytes above 127: not announced byte for byte"
[ -d "$drive_f/$high/db_type" ] || fail "bytes above 127: F:\\<bytes>\\db_type not created"
log="$drive_f/$high/db_type/TARVO.LOG"
grep -qxF "source=E:\\P$high" "$log" || fail "bytes above 127: the converter got another source"
grep -qxF "revision=3$high" "$log" || fail "bytes above 127: the converter got another revision"
expect_nothing_lost "bytes above 127 at the prompts"

remember
run_kestra "E:\\P$high" 300 "F:\\A$high"
expect_status 0 "bytes above 127 on the command line"
[ -f "$drive_f/A$high/db_inst/TARVO.LOG" ] || fail "bytes above 127 on the command line: not converted"
expect_nothing_lost "bytes above 127 on the command line"

# Zero bytes: each answer's text ends at the first one.
printf 'E:\\PUMPS\0JUNK\n30\0X\nF:\\NU\0LL\n' >"$work/input"
remember
run_kestra <"$work/input"
expect_status 0 "zero bytes at the prompts"
[ -d "$drive_f/NU/db_type" ] || fail "zero bytes: F:\\NU not created"
[ -z "$(find "$drive_f" -name '*LL*' -o -name '*JUNK*')" ] || fail "zero bytes: a name holds the rest"
grep -qx 'revision=30' "$drive_f/NU/db_type/TARVO.LOG" || fail "zero bytes: wrong revision"
expect_nothing_lost "zero bytes at the prompts"

# Ctrl-Z inside the first answer: it ends the input, so the target prompt
# meets its end and the run is left with status 2, nothing created.
rm -rf "${drive_f:?}"/*
printf 'E:\\PUMPS\x1aF:\\Z\n300\nF:\\Z\n' >"$work/input"
remember
run_kestra <"$work/input"
expect_status 2 "Ctrl-Z"
grep -qF 'Ostrel revision [300]: Wendle project directory (<CR> to exit): ' "$work/out" ||
    fail "Ctrl-Z: not the revision's default and the target's question"
[ -z "$(ls -A "$drive_f")" ] || fail "Ctrl-Z: something was created"
echo "ok"
