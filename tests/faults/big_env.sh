#!/usr/bin/env bash
# An environment too large to hand to a child: when the inherited entries
# alone are too large, the first copy cannot be run; when they fit but the
# tool's own PATH, WD and IMP entries make them too large, the seeding goes
# through and the converter run cannot be started.  Both are reported, and
# both runs stop with status 1.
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
expect_line "'copy C:\\KESTRA\\BIN\\*.DBD F:\\HUGE\\db_type > nul" "inherited environment too large"
expect_line "'failed." "inherited environment too large"
expect_nothing_lost "inherited environment too large"

# 30 bytes short of the limit: the copies run, the converter cannot.
empty=$(block_size "FILL=")
extra_env=("$(filler $((max_block - 30 - empty)))")
[ "$(block_size "${extra_env[@]}")" = $((max_block - 30)) ] || fail "filler of the wrong size"
remember
run_kestra 'E:\PUMPS' 300 'F:\EDGE'
expect_status 1 "environment too large after PATH, WD and IMP"
expect_line "' failed." "environment too large after PATH, WD and IMP"
grep -q "^'C:\\\\KESTRA\\\\BIN\\\\TARVO -p E:\\\\PUMPS 300 F:\\\\EDGE\\\\db_type\$" "$work/out" ||
    fail "the converter run that could not start is not named"
for db in db_type db_inst; do
    for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD NUVDB.DBD; do
        [ -f "$drive_f/EDGE/$db/$f" ] || fail "$db was not seeded whole: no $f"
    done
done
[ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "a converter ran"
expect_nothing_lost "environment too large after PATH, WD and IMP"
echo "ok"
