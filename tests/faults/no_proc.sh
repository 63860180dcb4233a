#!/usr/bin/env bash
# Without /proc the tool cannot read its own path: it says so and why,
# not that its file is on no mapped drive, and stops with status 1
# before anything is made.  Run in a private mount namespace with an
# empty tmpfs over /proc; skipped where no such namespace can be made.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null ||
    ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: no private mount namespace can be made here (needs root and unshare)"
    exit 77
fi
run_as=(unshare -m --propagation private bash -c
    'mount -t tmpfs -o size=16k tmpfs /proc && exec "$@"' -)
remember
run_kestra 'E:\PUMPS' 300 'F:\NOPROC'
expect_status 1 "no /proc"
expect_line 'Unable to find the program'"'"'s own directory.' "no /proc"
grep -qxF "kestra: the program's own file cannot be read from /proc/self/exe (No such file or directory): the system's /proc must be mounted" \
    "$work/err" || fail "no /proc: the reason does not say why"
! grep -q 'no mapped drive' "$work/err" || fail "no /proc: blamed on the drive map"
[ ! -e "$drive_f/NOPROC" ] || fail "no /proc: the target was made"
expect_nothing_lost "no /proc"
echo "ok"
