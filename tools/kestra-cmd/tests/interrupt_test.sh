#!/usr/bin/env bash
# kestra-cmd's copy ended by a signal while it replaces a file: the old
# file stays whole and no temporary file is left beside it, for every
# signal whose default action ends the process.  The second argument says
# how the new file is written, and is checked too: "unnamed" (an unnamed
# file linked in when complete), "named" (a named temporary file, by a
# build that takes every file system for one without unnamed files) or
# "fuse" (the real program onto a FUSE mount, which has no unnamed files;
# the test is skipped, status 77, where FUSE cannot be mounted).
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
# Data, not a hole, so that the copy takes long enough to be caught.
head -c 64M /dev/zero >SRC/BIG.DBD
echo old >dst/BIG.DBD

# The host path of the first file that process pid has open in dst, if any.
open_in_dst() {
    local fd link
    for fd in /proc/"$1"/fd/*; do
        link=$(readlink "$fd" 2>/dev/null) || continue
        case "$link" in "$real_root/dst/"*) echo "$link" && return ;; esac
    done
}

# Starts the copy of BIG.DBD over the old one with the signal at its
# default action, sends the signal once the new file is open, and checks
# that the signal ended the copy and that it left dst as it was.
interrupt() {
    local sig=$1 pid link tries
    env --default-signal="$sig" "$cmd" /c 'copy X:\SRC\BIG.DBD X:\DST > nul' 2>"$root.err" &
    pid=$!
    for ((tries = 0; tries < 2000; tries++)); do
        link=$(open_in_dst "$pid")
        [ -z "$link" ] && kill -0 "$pid" 2>/dev/null || break
    done
    kill -s "$sig" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    local status=$?
    [ "$status" = $((128 + $(kill -l "$sig"))) ] ||
        fail "SIG$sig: status $status, not ended by the signal ($(cat "$root.err"))"
    case "$kind:$link" in
    unnamed:*" (deleted)" | named:*/.kestra-copy-* | fuse:*/.kestra-copy-*) ;;
    *) fail "SIG$sig: the $kind copy had '$link' open in dst" ;;
    esac
    check_names dst BIG.DBD
    check_content dst/BIG.DBD old
    rm -f "$root.err"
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
