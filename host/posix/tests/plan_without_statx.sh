#!/usr/bin/env bash
# The plan on a kernel without statx: every look at a file falls back to
# fstatat, and whether a file is marked immutable to its flags, and the
# plan's tests hold as they are.  strace makes each statx fail as such a
# kernel fails it.
#   plan_without_statx.sh POSIX_PLAN_TESTS
set -u
skip() {
    echo "skipped: $1"
    exit 77
}
[ -z "${KESTRA_TEST_UNDER_VALGRIND:-}" ] || skip "strace cannot trace under valgrind"
command -v strace >/dev/null || skip "strace is not installed"
# The leak checker of a sanitizer build cannot work under a tracer.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
inject=(strace -f -qq -o /dev/null -e trace=statx -e inject=statx:error=ENOSYS)
"${inject[@]}" true 2>/dev/null || skip "strace cannot trace here"
exec "${inject[@]}" "$1"
