#!/usr/bin/env bash
# The plan's memory failing, made so by strace in kestra alone: memory for
# the plan's listings that cannot be had stops a second run before it
# writes anything, with the reason, and the user's files in the target
# stay byte for byte.  Skipped where strace is missing or cannot trace.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

need_strace
# AddressSanitizer maps memory of the same size as the plan's listings,
# which a trace cannot tell apart.
if grep -qa __asan_init "$bin_dir/kestra"; then
    echo "skipped: a sanitizers' build maps memory a trace cannot tell from the plan's"
    exit 77
fi
strace=$(command -v strace)
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# A first run into F:\PUMPS and a file changed by hand there, so that the
# second run has files to replace and to keep.
run_kestra 'E:\PUMPS' 300 'F:\PUMPS'
expect_status 0 "first run: $(cat "$work/err")"
echo "changed by hand" >>"$drive_f/PUMPS/db_type/UNITS.DBD"

run_as=("$strace" -qq -o "$work/trace" -e trace=mmap)
run_kestra -n 'E:\PUMPS' 301 'F:\PUMPS'
n=$(awk 'index($0, "mmap(") == 1 { n++
         if ($0 ~ /^mmap[(]NULL, 65536, PROT_READ[|]PROT_WRITE, MAP_PRIVATE[|]MAP_ANONYMOUS, -1, 0[)]/) {
             print n; exit } }' "$work/trace")
if [ -z "$n" ]; then
    fail "no mmap of the plan's first listing in the trace"
else
    remember
    run_as=("$strace" -qq -o "$work/trace" -e trace=mmap -e inject="mmap:error=ENOMEM:when=$n")
    run_kestra 'E:\PUMPS' 301 'F:\PUMPS'
    grep -q 'ENOMEM .*(INJECTED)' "$work/trace" || fail "no memory: the mmap was not made to fail"
    expect_status 1 "no memory"
    expect_line "The files the copies would write could not be looked over." "no memory"
    grep -qx 'kestra: Cannot allocate memory' "$work/err" || fail "no memory: the reason: $(cat "$work/err")"
    [ ! -e "$drive_f/PUMPS/KESTRA.OLD" ] || fail "no memory: a kept set was made"
    expect_nothing_lost "no memory"
fi
echo "PASS: plan_calls"
