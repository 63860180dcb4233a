#!/usr/bin/env bash
# A target on a file system that sets no limit of files (a tmpfs mounted
# with nr_inodes=0 reports none, and none free): the check cannot count
# the entries that fit, and lets the run go, which seeds both databases;
# the dry run says the same.  Mounting needs root.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: mounting a tmpfs needs root"
    exit 77
fi
mounted=$(mktemp -d "$work/mnt.XXXXXX")
if ! mount -t tmpfs -o nr_inodes=0,size=8m tmpfs "$mounted" 2>/dev/null; then
    echo "skipped: no tmpfs could be mounted here"
    exit 77
fi
mounts+=("$mounted")
[ "$(stat -f -c %c "$mounted")" = 0 ] || fail "the tmpfs reports a limit of files: $(stat -f -c %c "$mounted")"
drive_f=$mounted

run_kestra -n 'E:\PUMPS' 300 'F:\NEW'
expect_status 0 "dry run: $(cat "$work/err")"
expect_line 'Would create Wendle project directory: F:\NEW' "dry run"
[ ! -e "$drive_f/NEW" ] || fail "the dry run made the target"

remember
run_kestra 'E:\PUMPS' 300 'F:\NEW'
expect_status 0 "run: $(cat "$work/out") $(cat "$work/err")"
! grep -q 'too few new files' "$work/out" || fail "the run was refused for want of files"
for db in db_type db_inst; do
    cmp -s "$install/DB/UNITS.DBD" "$drive_f/NEW/$db/UNITS.DBD" || fail "$db was not seeded"
done
expect_untouched "run"
echo "PASS: no_file_limit"
