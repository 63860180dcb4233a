#!/usr/bin/env bash
# Lines of a megabyte at each prompt, and values too long on the command
# line.  A long answer is refused with its message and the question asked
# again, never cut to fit; a long argument stops the run with status 1
# before anything is created.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

megabyte() {
    head -c 1048576 /dev/zero | tr '\0' "$1"
}

# Each answer first as a megabyte line (the target's after a drive, so
# that a cut would leave a valid answer), then as a good one.
{
    megabyte A
    printf '\nE:\\PUMPS\n'
    megabyte 9
    printf '\n301\nF:\\'
    megabyte B
    printf '\nF:\\LONG\n'
} >"$work/input"
remember
run_kestra <"$work/input"
expect_status 0 "megabyte answers"
[ "$(grep -c '^Directory name is too long\.$\|): Directory name is too long\.$' "$work/out")" = 2 ] ||
    fail "megabyte answers: not two refusals of a directory"
grep -q ': Revision is too long\.$' "$work/out" || fail "megabyte answers: revision not refused"
[ "$(ls "$drive_f")" = LONG ] || fail "megabyte answers: created $(ls "$drive_f" | cut -c1-20)"
grep -qx 'revision=301' "$drive_f/LONG/db_type/TARVO.LOG" || fail "megabyte answers: wrong revision"
expect_nothing_lost "megabyte answers"

# A megabyte with no line feed, then the end of input: refused, then left.
rm -rf "${drive_f:?}/LONG"
remember
run_kestra < <(megabyte 'C')
expect_status 2 "megabyte without a line end"
grep -q ': Directory name is too long\.$' "$work/out" || fail "megabyte without a line end: not refused"
[ -z "$(ls -A "$drive_f")" ] || fail "megabyte without a line end: something was created"

# Arguments of 100000 characters (a megabyte is beyond what the system
# passes as one argument).
long=$(head -c 100000 /dev/zero | tr '\0' D)
for args in "F:\\$long|300|F:\\X" "E:\\PUMPS|$long|F:\\X" "E:\\PUMPS|300|F:\\$long"; do
    IFS='|' read -r a1 a2 a3 <<<"$args"
    remember
    run_kestra "$a1" "$a2" "$a3"
    expect_status 1 "long argument"
    grep -qx 'Directory name is too long\.\|Revision is too long\.' "$work/out" ||
        fail "long argument: no message"
    [ -z "$(ls -A "$drive_f")" ] || fail "long argument: something was created"
    expect_nothing_lost "long argument"
done
echo "ok"
