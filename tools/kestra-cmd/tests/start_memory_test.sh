#!/usr/bin/env bash
# The memory an interpreter has touched when its copy is about to begin:
# a migration starts kestra-cmd a dozen times, most of them for a file or
# two, so its start writes no big table it may never use (each page it
# writes is a fault and a page of memory of its own).  The paused build
# stops at a FIFO before the copy opens its destination; there its
# anonymous resident memory (its data, heap and stack) must stay well
# below the 768 KiB that the table of named temporary files takes.
# Builds with the sanitizers or under valgrind keep memory of their own.
#   start_memory_test.sh PAUSED_KESTRA_CMD SANITIZE
. "$(dirname "$0")/lib.sh"
sanitize=${2:-OFF}
skip() {
    echo "skipped: $1"
    exit 77
}
[ "$sanitize" != ON ] || skip "the sanitizers keep memory of their own"
[ -z "${KESTRA_TEST_UNDER_VALGRIND:-}" ] || skip "valgrind keeps memory of its own"
[ -r /proc/self/smaps ] || skip "no /proc/PID/smaps here"

limit_kib=384
mkdir -p "$root/src" "$root/dst"
echo "one file" >"$root/src/A.DBD"
fifo="$root/pause"
mkfifo "$fifo"

KESTRA_CMD_TEST_PAUSE="$fifo" "$cmd" /c 'copy X:\src\A.DBD X:\dst' >"$root/out" 2>&1 &
pid=$!
# Opening the FIFO for writing waits for the copy to open it at its stop;
# it stays there until this end is closed.
exec 3>"$fifo"
anon=$(awk '/^[0-9a-f]+-[0-9a-f]+ / { anon = (NF < 6 || $6 == "[heap]" || $6 == "[stack]") }
    /^Rss:/ && anon { kib += $2 } END { print kib + 0 }' "/proc/$pid/smaps")
exec 3>&-
wait "$pid" || fail "the copy failed: $(cat "$root/out")"
cmp -s "$root/src/A.DBD" "$root/dst/A.DBD" || fail "the copy did not bring A.DBD"
echo "anonymous resident memory at the copy's start: $anon KiB"
[ "$anon" -gt 0 ] || fail "no anonymous memory read from /proc/$pid/smaps"
[ "$anon" -le "$limit_kib" ] ||
    fail "kestra-cmd holds $anon KiB of its own memory before its copy begins, over $limit_kib"

[ "$failures" = 0 ] || exit 1
echo "start memory test passed"
