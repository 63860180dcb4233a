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
# with its zero and pointer.  The converter gets PATH in host form, as
# kestra-cmd hands it over, each DOS directory its host directory and ":"
# between them, and that block is the larger one.  A filler that leaves
# room for exactly those makes a block of the limit, and the converter
# runs; one byte more is refused before anything is made.
host_form="$work/c/KESTRA/BIN:$work/c/DOS"
dos_form='C:\KESTRA\BIN\;C:\DOS'
grown=$(($(block_size "FILL=") + ${#host_form} - ${#dos_form} + 15 + 27 + pointer + 28 + pointer))
extra_env=("$(filler $((limit - grown + 1)))")
remember
run_kestra 'E:\PUMPS' 300 'F:\OVER'
expect_status 1 "environment one byte over the limit in the converter's form"
expect_line "The converter's environment would be $((limit + 1)) bytes, 1 over the limit of $limit." \
    "environment one byte over the limit in the converter's form"
[ ! -e "$drive_f/OVER" ] || fail "environment one byte over the limit: the target was made"
expect_nothing_lost "environment one byte over the limit in the converter's form"
extra_env=("$(filler $((limit - grown)))")
remember
run_kestra 'E:\PUMPS' 300 'F:\FITS'
expect_status 0 "environment at the limit after PATH, WD and IMP"
[ -f "$drive_f/FITS/db_inst/TARVO.LOG" ] || fail "environment at the limit: the converter did not run"
expect_nothing_lost "environment at the limit after PATH, WD and IMP"
extra_env=()

# A search path of many short DOS elements, which fits one entry as the
# table holds it, is several times longer in the host form the converter
# gets: refused by the check, before anything is made, as the converter
# would not start.
stack_limit=
search_path=$(printf 'C:\\A;%.0s' $(seq 8000))
host_form="$work/c/KESTRA/BIN$(printf ":$work/c/A%.0s" $(seq 8000))"
[ $((5 + 15 + ${#search_path})) -le 131071 ] || fail "the DOS search path is over the limit already"
remember
run_kestra 'E:\PUMPS' 300 'F:\SHORTS'
expect_status 1 "search path of many short elements"
expect_line "The converter's search path would be $((5 + ${#host_form})) characters, $((5 + ${#host_form} - 131071)) over the limit of 131071 for one environment entry." \
    "search path of many short elements"
[ ! -e "$drive_f/SHORTS" ] || fail "search path of many short elements: the target was made"
expect_nothing_lost "search path of many short elements"
# The same with the program's directory on the search path already: the
# search path as it is is measured in the converter's form.
search_path="C:\KESTRA\BIN\;$search_path"
remember
run_kestra 'E:\PUMPS' 300 'F:\SHORTS'
expect_status 1 "search path of many short elements that holds the program's directory"
expect_line "The converter's search path would be $((5 + ${#host_form})) characters, $((5 + ${#host_form} - 131071)) over the limit of 131071 for one environment entry." \
    "search path of many short elements that holds the program's directory"
[ ! -e "$drive_f/SHORTS" ] || fail "search path that holds the program's directory: the target was made"
expect_nothing_lost "search path of many short elements that holds the program's directory"
search_path='C:\DOS'

# One entry over the system's limit for one string: an inherited PATH that
# kestra could still be given, which its own directory in front makes too
# long.  Without the small stack limit, so that kestra can be started.
# Measured in the host form the converter gets it.
stack_limit=
long_name=$(printf 'p%.0s' $(seq $((131071 - 5 - 10))))
search_path="C:\\DOS;C:\\$long_name"
host_form="PATH=$work/c/KESTRA/BIN:$work/c/DOS:$work/c/$long_name"
remember
run_kestra 'E:\PUMPS' 300 'F:\LONGPATH'
expect_status 1 "search path too long for one entry"
grep -qx "The converter's search path would be ${#host_form} characters, $((${#host_form} - 131071)) over the limit of 131071 for one environment entry." \
    "$work/out" || fail "search path too long for one entry: no refusal"
grep -q '^kestra: shorten PATH$' "$work/err" || fail "search path too long for one entry: no reason"
[ ! -e "$drive_f/LONGPATH" ] || fail "search path too long for one entry: the target was made"
expect_nothing_lost "search path too long for one entry"
echo "ok"
