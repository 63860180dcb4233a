#!/usr/bin/env bash
# kestra-cmd's copy stopped by a signal while it replaces a file: the old
# file stays whole and no temporary file is left beside it.  The second
# argument says how the program under test writes the new file, "unnamed"
# (an unnamed file linked in when complete) or "named" (a named temporary
# file, as on a file system without unnamed files), and is checked too.
. "$(dirname "$0")/lib.sh"
kind=${2:?usage: $0 PATH-TO-KESTRA-CMD unnamed|named}
cd "$root" || exit 1
real_root=$(readlink -f "$root")

mkdir SRC dst
truncate -s 1G SRC/BIG.DBD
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
    unnamed:*" (deleted)" | named:*/.kestra-copy-*) ;;
    *) fail "SIG$sig: the $kind copy had '$link' open in dst" ;;
    esac
    check_names dst BIG.DBD
    check_content dst/BIG.DBD old
    rm -f "$root.err"
}

# A shell leaves SIGINT ignored in a job it starts in the background, and
# so would the copy; env puts each signal back at its default action.
if env --default-signal=INT true 2>/dev/null; then
    for sig in TERM INT HUP; do
        interrupt "$sig"
    done
else
    echo "skip: env cannot reset a signal to its default action"
    exit 0
fi

# The same copy let run to its end replaces the old file.
check_run "uninterrupted" 0 "" "" 'copy X:\SRC\BIG.DBD X:\DST > nul'
[ "$(stat -c %s dst/BIG.DBD)" = 1073741824 ] || fail "the whole copy has $(stat -c %s dst/BIG.DBD) bytes"
check_names dst BIG.DBD

finish
