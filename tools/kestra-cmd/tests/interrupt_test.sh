#!/usr/bin/env bash
# kestra-cmd's copy ended by a signal while it replaces a file: the old
# file stays whole and no temporary file is left beside it, for every
# signal whose default action ends the process.  The second argument says
# how the new file is written, and is checked too: "unnamed" (an unnamed
# file linked in when complete), "named" (a named temporary file, by a
# build that takes every file system for one without unnamed files) or
# "fuse" (the real program onto a FUSE mount, which has no unnamed files;
# the test is skipped, status 77, where FUSE cannot be mounted).  strace
# sends the signal at a known point of the copy, so that the test holds on
# a machine of any speed; it is skipped where strace cannot trace.
. "$(dirname "$0")/lib.sh"
kind=${2:?usage: $0 PATH-TO-KESTRA-CMD unnamed|named|fuse}
cd "$root" || exit 1
real_root=$(readlink -f "$root")
ulimit -c 0 # SIGQUIT and its kind would leave a core file

mkdir SRC dst
if [ "$kind" = fuse ]; then
    mkdir under
    if ! command -v bindfs >/dev/null || ! bindfs under dst 2>"$root.err"; then
        echo "skipped: no FUSE mount can be made here (bindfs: $(cat "$root.err" 2>/dev/null))"
        exit 77
    fi
    trap 'fusermount -u "$root/dst"; chmod -R u+w "$root"; rm -rf "$root"' EXIT
fi
# Data, not a hole: 64 MiB takes more than one write of the copy, so that
# the second write of the new file is one the copy is stopped at.
head -c 64M /dev/zero >SRC/BIG.DBD
echo old >dst/BIG.DBD

need_strace
# LeakSanitizer stops the world through ptrace, which strace holds.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# The calls that write a new file's data, whichever of them the copy uses
# (each writes at an offset; a plain write is left out, as a sanitizers'
# build makes its own writes into a pipe to probe memory, one for each
# class whose virtual calls it checks); strace counts each call on its
# own, so the signal comes at the second of whichever comes twice first,
# once a first piece of the new file is written.
data_calls=copy_file_range,pwrite64,pwritev

# Starts the copy of BIG.DBD over the old one with the signal at its
# default action, has strace send the signal when the copy writes into the
# new file for the second time, and checks that the signal ended the copy,
# that the file it was writing was the kind of new file wanted, and that
# the copy left dst as it was.
interrupt() {
    local sig=$1 status written
    env --default-signal="$sig" strace -f -y -qq -o "$root.trace" -e trace="$data_calls" \
        -e inject="$data_calls:signal=$sig:when=2" \
        "$cmd" /c 'copy X:\SRC\BIG.DBD X:\DST > nul' 2>"$root.err"
    status=$?
    [ "$status" = $((128 + $(kill -l "$sig"))) ] ||
        fail "SIG$sig: status $status, not ended by the signal ($(cat "$root.err"))"
    # The file the interrupted call wrote: its descriptor's path in dst.
    written=$(grep -v -E '^[0-9]+ +(---|[+]{3}) ' "$root.trace" | tail -n 1 |
        grep -o "<$real_root/dst/[^>]*>[(a-z)]*")
    case "$kind:$written" in
    unnamed:*"(deleted)" | named:*/.kestra-copy-*">" | fuse:*/.kestra-copy-*">") ;;
    *) fail "SIG$sig: the $kind copy was stopped writing '$written' ($(tail -n 3 "$root.trace"))" ;;
    esac
    check_names dst BIG.DBD
    check_content dst/BIG.DBD old
    rm -f "$root.err" "$root.trace"
}

# A shell leaves SIGINT and SIGQUIT ignored in a job it starts in the
# background, and so would the copy; env puts each signal back at its
# default action.
if ! env --default-signal=INT true 2>/dev/null; then
    echo "skipped: env cannot reset a signal to its default action"
    exit 77
fi
for sig in TERM INT HUP QUIT USR1 ALRM; do
    interrupt "$sig"
done

# The same copy let run to its end replaces the old file.
check_run "uninterrupted" 0 "" "" 'copy X:\SRC\BIG.DBD X:\DST > nul'
cmp -s SRC/BIG.DBD dst/BIG.DBD || fail "the whole copy differs from its source"
check_names dst BIG.DBD

finish
