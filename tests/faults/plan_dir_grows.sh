#!/usr/bin/env bash
# A target directory that holds more names than its size suggests, as a
# directory whose size the system does not give: strace makes the look at
# the size of the target's directory fail, so that the plan makes no room
# for its names beforehand and the room grows as they come.  The plan
# must still find every name there, a re-cased one too, and plan the
# second run as it does when the size is had.  Skipped where strace is
# missing or cannot trace.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

need_strace
strace=$(command -v strace)
# The leak check of a sanitizers' build does not work under a tracer.
extra_env=(ASAN_OPTIONS=detect_leaks=0)

# Enough files that the plan reads the target directory rather than look
# up each name, and more than room made for none can hold.
for ((i = 0; i < 300; i++)); do
    printf 'file %d\n' "$i" >"$(printf '%s/DB/D%06d.DBD' "$install" "$i")"
done
run_kestra 'E:\PUMPS' 300 'F:\PUMPS'
expect_status 0 "first run: $(cat "$work/err")"
# A name a user gave another case: the copy replaces it by that name.
mv "$drive_f/PUMPS/db_type/D000123.DBD" "$drive_f/PUMPS/db_type/d000123.dbd"

run_as=("$strace" -qq -y -o "$work/trace" -e trace=statx)
run_kestra -n 'E:\PUMPS' 301 'F:\PUMPS'
expect_status 0 "clean dry run: $(cat "$work/err")"
cp "$work/out" "$work/out.clean"
grep -q 'd000123.dbd' "$work/out.clean" || fail "clean dry run: the re-cased name is not planned"
# The look at the directory's size: a statx of the open directory itself
# that asks for its size alone.
n=$(awk 'index($0, "statx(") == 1 { n++
         if (index($0, "/PUMPS/db_type>, \"\", ") > 0 && index($0, ", STATX_SIZE, ") > 0) {
             print n; exit } }' "$work/trace")
if [ -z "$n" ]; then
    fail "no look at the size of the target's db_type in the trace"
fi
remember
run_as=(timeout 60 "$strace" -qq -y -o "$work/trace" -e trace=statx
    -e inject="statx:error=EIO:when=$n")
run_kestra -n 'E:\PUMPS' 301 'F:\PUMPS'
grep -q 'EIO .*(INJECTED)' "$work/trace" || fail "the look at the directory's size was not made to fail"
expect_status 0 "a directory whose size is not had"
cmp -s "$work/out" "$work/out.clean" ||
    fail "a directory whose size is not had: the plan differs: $(diff "$work/out.clean" "$work/out" | head -20)"
expect_nothing_lost "a directory whose size is not had"
echo "PASS: plan_dir_grows"
