#!/usr/bin/env bash
# The disk fills during the seeding: on a small tmpfs where mounting is
# allowed, otherwise under a file-size limit.  The copy that meets it is
# reported, the run stops with status 1 before any conversion, and no
# partial file is left: a file that was there keeps its old contents.
# FAULTS_NO_MOUNT=1 takes the file-size limit even where tmpfs would mount.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

# A database file larger than the room left, installed in the DB folder.
head -c 300000 /dev/urandom >"$install/DB/BIG.DBD"
if [ -z "${FAULTS_NO_MOUNT:-}" ] && mount_tmpfs 160; then
    drive_f=$mounted
else
    file_limit=100
fi

# What the earlier run left in F:\OLD, and a file of the user's.
mkdir -p "$drive_f/OLD/db_type" "$drive_f/OLD/db_inst"
echo "old big" >"$drive_f/OLD/db_type/BIG.DBD"
echo "old big" >"$drive_f/OLD/db_inst/BIG.DBD"
echo "old template" >"$drive_f/OLD/db_type/WDN.DBD"
echo "my notes" >"$drive_f/OLD/NOTES.TXT"

for target in NEW OLD; do
    what="disk full, F:\\$target"
    remember
    run_kestra 'E:\PUMPS' 300 "F:\\$target"
    expect_status 1 "$what"
    expect_banner "$what"
    expect_copy_failed "$what"
    grep -q "No space left on device\|File too large" "$work/err" ||
        fail "$what: the interpreter did not give the reason"
    [ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "$what: a database was converted"
    expect_nothing_lost "$what"
done
[ "$(cat "$drive_f/OLD/db_type/BIG.DBD")" = "old big" ] || fail "the old BIG.DBD was replaced"
echo "ok${file_limit:+ (under a file-size limit of ${file_limit}k: no tmpfs could be mounted)}"
