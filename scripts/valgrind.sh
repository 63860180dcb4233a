#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck: every unit test
# binary, and every program an end-to-end or fault test starts (kestra,
# kestra-cmd, tarvo and the shells between them), in a plain Debug build
# in build-valgrind/.  Fails when any test fails or any process reports a
# memory error or a definite leak.  The Windows tests under Wine are left
# out.
#
#   scripts/valgrind.sh            the whole suite
#   scripts/valgrind.sh -R REGEX   only the tests whose names match
#
# ctest runs each test through this same script (its memcheck mode with
# this script as the checker); that mode starts valgrind, following every
# child process, and reads every process's log when the test has ended.
set -euo pipefail

wrap_flag=--kestra-valgrind-test
untraced_flag=--kestra-valgrind-test-untraced

# Tests whose checks cannot hold when valgrind follows children: valgrind
# adds VALGRIND_LIB and LD_PRELOAD to the environment of every process it
# follows (these tests check the environment a child gets, entry by entry
# or byte by byte), and it turns an exec that fails into an exit status
# 127 of its own (these tests check what a program that cannot be run
# gives; and without /proc, which valgrind itself needs, no program
# starts under it).  They run with their first process under memcheck and
# its children natively.
untraced='^(HostTest\.TableKeepsOrderReplacesInPlaceAndAppends|HostTest\.EnvironmentBlockMustStayUnder8192Bytes'
untraced+='|HostTest\.CommandThatCannotBeRunGivesMinusOne|kestra_cmd_run_test|e2e\.stages_cmdline'
untraced+='|faults\.big_env|e2e\.stages_check|faults\.not_started|faults\.no_proc)$'

# Tests left out of this run: a time guard whose limit cannot hold at
# valgrind's speed, the copies and runs interrupted by a signal at a
# chosen moment, which valgrind's own signal handling moves (a stopped
# run's process id came late into the next case's FIFO), and the copies whose
# calls strace fails one at a time over thousands of files, whose limit
# of open files valgrind will not lower (it keeps descriptors of its own
# at the top) and which take ten minutes at its speed.  Their code runs
# under the sanitizers in the test command.
excluded='wild_match_test|kestra_cmd_interrupt_test|kestra_cmd_interrupt_named_test|kestra_cmd_interrupt_fuse_test'
excluded+='|kestra_cmd_fallback_test|kestra_cmd_fallback_named_test|faults\.signals'

# Leaf utilities the tests call by the hundred and that start none of our
# programs: run natively, for speed.  Shells, env and timeout are followed,
# since they start the programs under test; tmux is not, as its server
# outlives the test.  setpriv is not followed either: the program it
# starts as another user could not write the log that valgrind opened for
# the same process as root.
skip='*/cp,*/cat,*/grep,*/sed,*/find,*/sort,*/cmp,*/head,*/tail,*/mkdir,*/rm,*/ls,*/tr'
skip+=',*/cut,*/diff,*/wc,*/od,*/chmod,*/mv,*/dirname,*/basename,*/mktemp,*/id,*/mount'
skip+=',*/umount,*/sleep,*/xargs,*/awk,*/mawk,*/gawk,*/touch,*/stat,*/sha256sum,*/realpath'
skip+=',*/setpriv,*/readlink,*/tmux,*/file,*/dpkg*,*/tar,*/unzip,*/zip,*/man,*/groff,*/nroff,*/cmake'
skip+=',*/ctest,*/make,*/gzip,*/zcat,*/install,*/ln,*/getfattr,*/setfattr,*/attr,*/true'
skip+=',*/cpack,*/ar,*/strip,*/readelf,*/lintian,*/nm,*-nm'
# The Debian package's programs, installed by its test, are release builds
# linked statically: memcheck cannot replace the string functions of a
# static C library and would report their word-wise reads.
skip+=',/usr/bin/kestra*,/opt/kestra/*,*/root/opt/kestra/bin/*'
# strace cannot trace under valgrind, nor can a FUSE daemon serve from it.
skip+=',*/strace,*/bindfs,*/fusermount,*/mkfifo,*/truncate,*/dd'

# Whether a process's log is that of a system program (a shell, env): its
# leaks at exit are its own affair, though its memory errors still count.
# Our programs run by path, or by a DOS path as the host starts them.
is_system_program() {
    local program
    # A shell script of a test's own (a recording interpreter, a stand-in
    # converter) runs in the system's shell, whose frames name it.
    grep -q '(in /usr/bin/bash)\|(in /bin/bash)\|(in /usr/bin/dash)\|(in /bin/dash)' "$1" && return 0
    program=$(sed -n 's/^==[0-9]*== Command: \([^ ]*\).*/\1/p' "$1" | head -n 1)
    case "$program" in
    /usr/* | /bin/* | /sbin/* | /lib/*) return 0 ;;
    */* | *\\*) return 1 ;;
    esac
    program=$(command -v "$program" 2>/dev/null) || return 1
    case "$program" in
    /usr/* | /bin/* | /sbin/*) return 0 ;;
    esac
    return 1
}

# One test, as ctest's memcheck mode starts it: --log-file=LOG, our flag,
# then the test's command.  The test's own status is kept unless a process
# reported errors: a memory error in any process, or a definite leak in one
# of our programs.
run_one_test() {
    local ctest_log=${1#--log-file=}
    local trace=yes
    [ "$2" = "$untraced_flag" ] && trace=no
    shift 2
    local logs
    logs=$(mktemp -d)
    local status=0
    # A test whose premise is the system's own limits for a child (the
    # stack limit that sizes its argument space) skips that case under
    # valgrind, which runs the tool on a stack and with limits of its own.
    export KESTRA_TEST_UNDER_VALGRIND=1
    valgrind --tool=memcheck --trace-children="$trace" --trace-children-skip="$skip" \
        --leak-check=full --errors-for-leak-kinds=none --show-leak-kinds=definite \
        --num-callers=30 --log-file="$logs/vg.%p.log" "$@" || status=$?
    local bad=()
    local log
    for log in "$logs"/vg.*.log; do
        [ -e "$log" ] || continue
        if grep -q 'ERROR SUMMARY: [1-9]' "$log" ||
            { ! is_system_program "$log" && grep -q 'definitely lost: [1-9]' "$log"; }; then
            bad+=("$log")
        fi
    done
    if [ "${#bad[@]}" -gt 0 ]; then
        cat "${bad[@]}" >"$ctest_log"
        echo "valgrind: errors in ${#bad[@]} process(es):" >&2
        cat "${bad[@]}" >&2
        status=99
    else
        : >"$ctest_log"
    fi
    rm -rf "$logs"
    return "$status"
}

if [ "${2:-}" = "$wrap_flag" ] || [ "${2:-}" = "$untraced_flag" ]; then
    run_one_test "$@"
    exit $?
fi

command -v valgrind >/dev/null || {
    echo "valgrind is not installed (apt-get install valgrind)" >&2
    exit 2
}
top=$(cd "$(dirname "$0")/.." && pwd)
self="$top/scripts/valgrind.sh"
build="$top/build-valgrind"
jobs=$(nproc 2>/dev/null || echo 2)

echo "== plain Debug build: $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# Every test but the Windows ones, each through this script as the
# checker; first those valgrind may follow into every child, then the rest.
memcheck() {
    ctest --test-dir "$build" -T memcheck \
        --overwrite MemoryCheckCommand="$self" \
        --overwrite MemoryCheckType=Valgrind \
        --overwrite MemoryCheckCommandOptions="$1" \
        --output-on-failure -j "$jobs" --timeout 1500 "${@:2}"
}
status=0
echo "== the test suite under valgrind memcheck, following every child"
memcheck "$wrap_flag" -E "[Ww]ine|[Ww]indows|^($excluded)\$|$untraced" "$@" || status=1
echo "== the tests that check a child's environment or a failed exec, children run natively"
memcheck "$untraced_flag" -R "$untraced" -E "[Ww]ine|[Ww]indows|^($excluded)\$" "$@" || status=1
[ "$status" = 0 ] && echo "valgrind: the suite is clean" || echo "valgrind: FAILED" >&2
exit "$status"
