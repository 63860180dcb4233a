#!/usr/bin/env bash
# One run per target under Wine: while another process holds a target
# (hold_probe, through the Windows host's own hold), kestra.exe into it,
# by the same name, under another case, or through "..", with -n too, is
# refused at once with the line that another run is working there, and
# changes nothing; a run into another target goes through meanwhile.  The
# hold ends with its process, also with one killed outright.
. "$(dirname "$0")/wine_lib.sh"
wine_setup "$@"
probe=$4
holders=()
trap 'kill -KILL "${holders[@]}" 2>/dev/null || true; wine_cleanup' EXIT
cp "$probe" "$work/t/HOLD.EXE"

# Starts hold_probe on the target and waits for its answer: $holder is its
# process, and its standard input stays open on descriptor 5 until it is
# to end.
start_holder() {
    rm -f "$work/hold.in" "$work/hold.out"
    mkfifo "$work/hold.in" "$work/hold.out"
    (cd "$work/t" && exec env -i HOME="$HOME" PATH=/usr/bin:/bin WINEPREFIX="$WINEPREFIX" \
        WINEDEBUG=-all wine 'T:\HOLD.EXE' "$1") <"$work/hold.in" >"$work/hold.out" 2>&1 &
    holder=$!
    holders+=("$holder")
    exec 5>"$work/hold.in"
    local answer
    read -r -t "$wine_timeout" answer <"$work/hold.out" || fail "hold_probe did not answer"
    answer=${answer%$'\r'}
    expect_eq "$answer" taken "hold_probe on $1"
}

stop_holder() {
    exec 5>&-
    wait "$holder" || fail "hold_probe did not end well"
}

tree_of() {
    (cd "$work/t" && find . ! -name 'hold.*' -printf '%p %y %s %T@\n' | LC_ALL=C sort)
}

mkdir -p "$work/t/PUMPS"
start_holder 'T:\PUMPS'
for typed in 'T:\PUMPS' 't:\pumps' 'T:\NONE\..\PUMPS'; do
    for dry in "" -n; do
        tree_of >"$work/tree.before"
        run_kestra $dry 'S:\PUMPS' 300 "$typed" </dev/null
        expect_eq "$status" 1 "$typed $dry: exit status$(echo; cat "$work/out" "$work/err")"
        grep -qxF "Another run is working in the Wendle project directory: $typed" "$work/out" ||
            fail "$typed $dry: no line that another run is working there"
        tr -d '\r' <"$work/err" | grep -qxF "kestra: $typed: another run is working there; let it end, then run again" ||
            fail "$typed $dry: no reason"
        tree_of | cmp -s - "$work/tree.before" || fail "$typed $dry: the tree changed"
    done
done
run_kestra 'S:\PUMPS' 300 'T:\OTHER' </dev/null
expect_eq "$status" 0 "a run into another target meanwhile$(echo; cat "$work/out" "$work/err")"
stop_holder
run_kestra 'S:\PUMPS' 300 'T:\PUMPS' </dev/null
expect_eq "$status" 0 "a run after the hold ended$(echo; cat "$work/out" "$work/err")"
expect_seeded "$work/t/PUMPS/db_type"

# A target that does not stand yet is held by its name, whatever its case.
start_holder 'T:\FRESH'
run_kestra 'S:\PUMPS' 300 't:\fresh' </dev/null
expect_eq "$status" 1 "a new target under another case$(echo; cat "$work/out" "$work/err")"
grep -qxF 'Another run is working in the Wendle project directory: t:\fresh' "$work/out" ||
    fail "a new target under another case: no line that another run is working there"
[ ! -e "$work/t/fresh" ] && [ ! -e "$work/t/FRESH" ] || fail "the refused run made the new target"
stop_holder

# A holder killed outright gives the hold up with its process.
start_holder 'T:\NEW'
kill -KILL "$holder"
wait "$holder" || true
exec 5>&-
run_kestra 'S:\PUMPS' 300 'T:\NEW' </dev/null
expect_eq "$status" 0 "a run after its holder was killed$(echo; cat "$work/out" "$work/err")"
echo "ok"
