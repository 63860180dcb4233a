#!/usr/bin/env bash
# An environment too large to hand to a child: whether the inherited
# entries alone are too large or the tool's own PATH, WD and IMP entries
# make them so, the check refuses the run before anything is made, saying
# by how much; a block that fits with them goes through.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"
max_block=8192 # a child's environment block must stay under this

# The block the tool would hand over with these extra entries: every entry
# with its zero, the COMSPEC entry the host adds, and a final zero.
block_size() {
    base_env_for
    local size=1 e
    for e in "${base_env[@]}" "$@" 'COMSPEC=C:\KESTRA\BIN\kestra-cmd'; do
        size=$((size + ${#e} + 1))
    done
    echo "$size"
}
filler() {
    printf 'FILL=%*s' "$1" '' | tr ' ' x
}

# Too large from the start.
extra_env=("$(filler 9000)")
remember
run_kestra 'E:\PUMPS' 300 'F:\HUGE'
expect_status 1 "inherited environment too large"
grep -qx "The converter's environment would be [0-9]* bytes, [0-9]* over the limit of 8191." \
    "$work/out" || fail "inherited environment too large: no refusal"
grep -q '^kestra: .*shorten PATH' "$work/err" || fail "inherited environment too large: no reason"
[ ! -e "$drive_f/HUGE" ] || fail "inherited environment too large: the target was made"
expect_nothing_lost "inherited environment too large"

# 30 bytes short of the limit before PATH, WD and IMP: those make it too
# large, and the check says so before anything is made.
empty=$(block_size "FILL=")
extra_env=("$(filler $((max_block - 30 - empty)))")
[ "$(block_size "${extra_env[@]}")" = $((max_block - 30)) ] || fail "filler of the wrong size"
remember
run_kestra 'E:\PUMPS' 300 'F:\EDGE'
expect_status 1 "environment too large after PATH, WD and IMP"
grep -qx "The converter's environment would be [0-9]* bytes, [0-9]* over the limit of 8191." \
    "$work/out" || fail "environment too large after PATH, WD and IMP: no refusal"
[ ! -e "$drive_f/EDGE" ] || fail "environment too large after PATH, WD and IMP: the target was made"
[ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "a converter ran"
expect_nothing_lost "environment too large after PATH, WD and IMP"

# Just within the limit with the tool's own entries: PATH gains
# "C:\KESTRA\BIN\;" (15 characters) and WD and IMP are added whole, so a
# filler that leaves room for exactly those makes a block of 8191 bytes.
grown=$(($(block_size "FILL=") + 15 + 27 + 28))
extra_env=("$(filler $((max_block - 1 - grown)))")
remember
run_kestra 'E:\PUMPS' 300 'F:\FITS'
expect_status 0 "environment at the limit after PATH, WD and IMP"
expect_nothing_lost "environment at the limit after PATH, WD and IMP"
echo "ok"
