#!/usr/bin/env bash
# An environment too large to hand to a child: the limits are the system's
# (the space it gives a new program, less 16384 bytes for the interpreter's
# arguments, and 131071 characters for one entry).  Whether the inherited
# entries alone are too large or the tool's own PATH, WD and IMP entries
# make them so, the check refuses the run before anything is made, saying
# by how much; a block that fits with them goes through.  A stack limit of
# 256 KiB makes the system's space the 128 KiB it gives at the least.
. "$(dirname "$0")/faults_lib.sh"
if [ -n "${KESTRA_TEST_UNDER_VALGRIND:-}" ]; then
    echo "skipped: under valgrind the tool sees valgrind's own stack limit, not the one set here"
    exit 77
fi
faults_setup "$@"
stack_limit=256
limit=$((131072 - 16384))
pointer=8

# The block the tool would hand over with these extra entries, as the
# system counts it: every entry with its zero and its pointer, the COMSPEC
# entry the host adds, and the final null pointer.
block_size() {
    base_env_for
    local size=$pointer e
    for e in "${base_env[@]}" "$@" 'COMSPEC=C:\KESTRA\BIN\kestra-cmd'; do
        size=$((size + ${#e} + 1 + pointer))
    done
    echo "$size"
}
filler() {
    printf 'FILL=%*s' "$1" '' | tr ' ' x
}
refusal="^The converter's environment would be [0-9]* bytes, [0-9]* over the limit of $limit\.\$"

# Too large from the start, though small enough for kestra itself to start:
# the copies, which get the table as it is, would not start.
extra_env=("$(filler $((limit + 100)))")
remember
run_kestra 'E:\PUMPS' 300 'F:\HUGE'
expect_status 1 "inherited environment too large"
grep -q "^The environment the copies would get is [0-9]* bytes, [0-9]* over the limit of $limit\.\$" \
    "$work/out" || fail "inherited environment too large: no refusal"
grep -q '^kestra: .*shorten PATH' "$work/err" || fail "inherited environment too large: no reason"
[ ! -e "$drive_f/HUGE" ] || fail "inherited environment too large: the target was made"
expect_nothing_lost "inherited environment too large"

# 30 bytes short of the limit before PATH, WD and IMP: those make it too
# large, and the check says so before anything is made.
empty=$(block_size "FILL=")
extra_env=("$(filler $((limit - 30 - empty)))")
[ "$(block_size "${extra_env[@]}")" = $((limit - 30)) ] || fail "filler of the wrong size"
remember
run_kestra 'E:\PUMPS' 300 'F:\EDGE'
expect_status 1 "environment too large after PATH, WD and IMP"
grep -q "$refusal" "$work/out" || fail "environment too large after PATH, WD and IMP: no refusal"
[ ! -e "$drive_f/EDGE" ] || fail "environment too large after PATH, WD and IMP: the target was made"
[ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "a converter ran"
expect_nothing_lost "environment too large after PATH, WD and IMP"

# Just within the limit with the tool's own entries: PATH gains
# "C:\KESTRA\BIN\;" (15 characters) and WD and IMP are added whole, each
# with its zero and pointer, so a filler that leaves room for exactly
# those makes a block of the limit, and the converter runs.
grown=$(($(block_size "FILL=") + 15 + 27 + pointer + 28 + pointer))
extra_env=("$(filler $((limit - grown)))")
remember
run_kestra 'E:\PUMPS' 300 'F:\FITS'
expect_status 0 "environment at the limit after PATH, WD and IMP"
[ -f "$drive_f/FITS/db_inst/TARVO.LOG" ] || fail "environment at the limit: the converter did not run"
expect_nothing_lost "environment at the limit after PATH, WD and IMP"

# One entry over the system's limit for one string: an inherited PATH that
# kestra could still be given, which its own directory in front makes too
# long.  Without the small stack limit, so that kestra can be started.
stack_limit=
search_path="C:\\DOS;C:\\$(printf 'p%.0s' $(seq $((131071 - 5 - 10))))"
remember
run_kestra 'E:\PUMPS' 300 'F:\LONGPATH'
expect_status 1 "search path too long for one entry"
grep -qx "The converter's search path would be 131086 characters, 15 over the limit of 131071 for one environment entry." \
    "$work/out" || fail "search path too long for one entry: no refusal"
grep -q '^kestra: shorten PATH$' "$work/err" || fail "search path too long for one entry: no reason"
[ ! -e "$drive_f/LONGPATH" ] || fail "search path too long for one entry: the target was made"
expect_nothing_lost "search path too long for one entry"
echo "ok"
