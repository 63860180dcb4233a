#!/usr/bin/env bash
# A directory swapped for another user's link between kestra's check and
# the copy: a test build of kestra-cmd waits on a FIFO before it opens a
# destination, the test swaps the directory then, and the copy refuses
# the link instead of writing through it.  Swapped are a database
# directory in a target that others may write into (for a link, and for
# a directory of the other user's), and the target
# itself in a world-writable directory without the sticky bit.  The
# victim is root, then an ordinary user; the other user is a third id.
# Arguments: BIN_DIR DEMO_DIR PAUSING_KESTRA_CMD
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$1" "$2"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: making files of other users and running as them needs root"
    exit 77
fi
cp "$3" "$install/BIN/kestra-cmd"

other=4300
as_other=(setpriv --reuid="$other" --regid="$other" --clear-groups)
chmod 755 "$work" "$work/f"
chmod -R a+rX "$work/c" "$work/e"
fifo="$work/pause"

# Every entry below a host directory: kind, owner, mode, link text, and
# each file's checksum.
tree_of() {
    (cd "$1" && find . -printf '%y %U %m %p -> %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# Runs kestra into the target in the background; when its first copy
# waits, runs the swap given as a shell text, then lets the copy go on.
# A kestra that ends without waiting opens the FIFO itself, so that the
# test never hangs; it is then a failure.
run_swapping() {
    local target=$1 swap=$2
    mkfifo -m 644 "$fifo"
    extra_env=(KESTRA_CMD_TEST_PAUSE="$fifo")
    rm -f "$work/status"
    (
        run_kestra 'E:\PUMPS' 300 "$target"
        echo "$status" >"$work/status"
        : 2>/dev/null <"$fifo" || true
    ) &
    local runner=$!
    exec 3>"$fifo"
    rm -f "$fifo"
    [ -e "$work/status" ] && fail "$what: kestra ended before its copy waited"
    "${as_other[@]}" bash -c "$swap"
    exec 3>&-
    wait "$runner"
    status=$(cat "$work/status")
}

for victim in 0 4200; do
    if [ "$victim" = 0 ]; then
        run_as=()
    else
        run_as=(setpriv --reuid="$victim" --regid="$victim" --clear-groups)
    fi
    private="$work/private$victim"
    mkdir -p "$private/db_type"
    echo "the victim's own template" >"$private/db_type/WDN.DBD"
    chown -R "$victim:$victim" "$private"
    chmod -R go-rwx "$private"
    open="$drive_f/open$victim"
    mkdir -m 777 "$open"

    # db_type swapped in a target of the victim's that others may write.
    what="victim uid $victim, db_type swapped"
    "${run_as[@]}" mkdir -m 777 "$open/P"
    tree_of "$private" >"$work/before.private"
    run_swapping "F:\\open$victim\\P" "mv '$open/P/db_type' '$open/P/gone' && ln -s '$private/db_type' '$open/P/db_type'"
    expect_status 1 "$what"
    expect_copy_failed "$what"
    grep -qxF "Cannot copy to F:\\open$victim\\P\\db_type: F:\\open$victim\\P\\db_type is a symbolic link that another user made, uid $other" "$work/err" ||
        fail "$what: the copy did not refuse the link"
    tree_of "$private" | cmp -s - "$work/before.private" ||
        fail "$what: the copy wrote through the link"
    [ -z "$(ls -A "$open/P/gone")" ] || fail "$what: the swapped-away directory got files"

    # db_type swapped for a directory of the other user's, where the
    # victim's files would be theirs to read and change.
    what="victim uid $victim, db_type swapped for another user's directory"
    "${run_as[@]}" mkdir -m 777 "$open/Q"
    run_swapping "F:\\open$victim\\Q" "mv '$open/Q/db_type' '$open/Q/gone' && mkdir -m 777 '$open/Q/db_type'"
    expect_status 1 "$what"
    expect_copy_failed "$what"
    grep -qxF "Cannot copy to F:\\open$victim\\Q\\db_type: F:\\open$victim\\Q\\db_type belongs to another user, uid $other" "$work/err" ||
        fail "$what: the copy did not refuse the directory"
    [ -z "$(ls -A "$open/Q/db_type")" ] || fail "$what: the other user's directory got files"

    # The target itself swapped for a link to the victim's directory.
    what="victim uid $victim, target swapped"
    run_swapping "F:\\open$victim\\T" "mv '$open/T' '$open/T.gone' && ln -s '$private' '$open/T'"
    expect_status 1 "$what"
    expect_copy_failed "$what"
    grep -qxF "Cannot copy to F:\\open$victim\\T\\db_type: F:\\open$victim\\T is a symbolic link that another user made, uid $other" "$work/err" ||
        fail "$what: the copy did not refuse the link"
    tree_of "$private" | cmp -s - "$work/before.private" ||
        fail "$what: the copy wrote through the link"
done
echo "ok"
