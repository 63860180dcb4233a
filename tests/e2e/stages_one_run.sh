#!/usr/bin/env bash
# One run at a time works in a target.  A run held at its first copy by a
# command interpreter that waits at a gate (a FIFO the test opens) holds
# its target: a second run into it, by the same name, under another case,
# through "..", through a link, or with -n, is refused at once, exit 1,
# with the line that another run (its process id) is working there, and
# the tree is byte for byte as it was; a run into another target of the
# same directory goes through meanwhile.  The hold ends with its run, also
# with a run killed by SIGKILL while its interpreter still runs.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA
gated=()
trap 'kill -KILL "${gated[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# The first command whose text matches GATE_MATCH (any, when it is unset)
# says so on $GATE.waiting and waits until $GATE.fifo is opened.
cat >"$work/c/KESTRA/BIN/gate-cmd" <<'GATE'
#!/bin/sh
PATH=/usr/bin:/bin
if [ ! -e "$GATE.passed" ]; then
    case "$2" in
    ${GATE_MATCH:-*})
        : >"$GATE.passed"
        echo $$ >"$GATE.waiting"
        cat "$GATE.fifo" >/dev/null
        ;;
    esac
fi
exec "${0%/*}/kestra-cmd" "$@"
GATE
chmod +x "$work/c/KESTRA/BIN/gate-cmd"

# Starts kestra with these arguments through the gated interpreter and
# returns once it waits at the gate: $gated_pid is kestra, $gate_cmd the
# interpreter that waits.
start_gated() {
    gate="$work/gate"
    rm -f "$gate".*
    mkfifo "$gate.fifo" "$gate.waiting"
    exec 3<>"$gate.waiting" # open both ways, so that neither side's open waits
    (cd "$work/c" && exec env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
        KESTRA_DRIVE_F="$work/f" 'PATH=C:\DOS' 'COMSPEC=C:\KESTRA\BIN\gate-cmd' "GATE=$gate" \
        "$work/c/KESTRA/BIN/kestra" "$@") >"$work/gated.out" 2>"$work/gated.err" </dev/null &
    gated_pid=$!
    gated+=("$gated_pid")
    # Two minutes bound only a failure.
    read -r -t 120 -u 3 gate_cmd || fail "the held run never reached its gate$(echo; cat "$work/gated.out" "$work/gated.err")"
    gated+=("$gate_cmd")
    exec 3<&-
}

# Lets the held run on and waits for its end.
open_gate() {
    echo go >"$gate.fifo"
    gated_status=0
    wait "$gated_pid" || gated_status=$?
}

# The whole tree of drive F:, every entry with its type, mode, size and
# time of change, and every file's sum.
tree_of() {
    (cd "$work/f" && find . -printf '%p %y %m %s %T@ %C@\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# Runs kestra with these arguments and checks that it is refused as a
# second run into the target the held run works in, named as typed, and
# that it changed nothing.
expect_refused() {
    local what=$1
    shift
    tree_of >"$work/tree.before"
    run_kestra KESTRA "$@"
    local typed=${*: -1}
    expect_eq "$status" 1 "$what: exit status$(echo; cat "$work/out" "$work/err")"
    grep -qxF "Another run is working in the Wendle project directory: $typed" "$work/out" ||
        fail "$what: no line that another run is working there"
    grep -qxF "kestra: $typed: another run (process $gated_pid) is working there; let it end, then run again" \
        "$work/err" || fail "$what: the reason does not name the other run"
    ! grep -q "^Creating\|^TARVO" "$work/out" || fail "$what: the refused run went on"
    tree_of | cmp -s - "$work/tree.before" || fail "$what: the tree changed"
}

# ---- a first run into a new target, held after it made the target ----
start_gated 'E:\PUMPS' 300 'F:\PUMPS'
expect_refused "the same target" 'E:\PUMPS' 300 'F:\PUMPS'
expect_refused "a dry run" -n 'E:\PUMPS' 300 'F:\PUMPS'
expect_refused "under another case" 'E:\PUMPS' 300 'F:\pumps'
expect_refused "through .." 'E:\PUMPS' 300 'F:\NONE\..\PUMPS'
ln -s "$work/f/PUMPS" "$work/f/LINKED"
expect_refused "through a link" 'E:\PUMPS' 300 'F:\LINKED'
rm "$work/f/LINKED"
mkdir "$work/f/SUB"
ln -s "$work/f" "$work/f/SUB/UP"
expect_refused "through a link on the way" 'E:\PUMPS' 300 'F:\SUB\UP\PUMPS'
rm -r "$work/f/SUB"
# Another target of the same directory, new, and one that stands: neither waits.
run_kestra KESTRA 'E:\PUMPS' 300 'F:\OTHER'
expect_eq "$status" 0 "a run into another target meanwhile$(echo; cat "$work/out" "$work/err")"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\OTHER'
expect_eq "$status" 0 "a second run into another target meanwhile$(echo; cat "$work/err")"
open_gate
expect_eq "$gated_status" 0 "the held run$(echo; cat "$work/gated.err")"
for db in db_type db_inst; do
    expect_seeded "$work/f/PUMPS/$db" "$work/c/KESTRA"
done

# ---- the hold ends with its run ----
run_kestra KESTRA 'E:\PUMPS' 301 'F:\PUMPS'
expect_eq "$status" 0 "a run after the held one ended$(echo; cat "$work/err")"
# The lock files of targets in F:\ are named after its device and inode.
place=$(printf 'kestra-%x-%x-' "$(stat -c %d "$work/f")" "$(stat -c %i "$work/f")")
leftover=$(find /run/lock /tmp -maxdepth 1 -name "$place*" 2>/dev/null || true)
[ -z "$leftover" ] || fail "a lock file outlived its run: $leftover"

# ---- a run killed outright, its interpreter still at the gate ----
# Nothing of the hold stays with the dead run, nor went to its child.
start_gated 'E:\PUMPS' 302 'F:\PUMPS'
kill -KILL "$gated_pid"
wait "$gated_pid" || true
kill -0 "$gate_cmd" || fail "the interpreter of the killed run ended with it"
run_kestra KESTRA 'E:\PUMPS' 303 'F:\PUMPS'
expect_eq "$status" 0 "a run after one killed by SIGKILL$(echo; cat "$work/out" "$work/err")"
kill -KILL "$gate_cmd"
: >"$gate.fifo" # the interpreter's reader of the gate ends
# The killed run's lock file was taken by the next run, which removed it.
leftover=$(find /run/lock /tmp -maxdepth 1 -name "$place*" 2>/dev/null || true)
[ -z "$leftover" ] || fail "the killed run's lock file outlived the next run: $leftover"
echo "ok"
