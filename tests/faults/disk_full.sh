#!/usr/bin/env bash
# A disk too small for the seeding.  On a small tmpfs, where mounting is
# allowed, the check sees the volume's free space and refuses the run
# before anything is made.  Under a file-size limit, which no check can
# see, the disk fills during the seeding: the copy that meets it is
# reported, the run stops with status 1 before any conversion, and no
# partial file is left: a file that was there keeps its old contents.
# FAULTS_NO_MOUNT=1 leaves the tmpfs out.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

# A database file installed in the DB folder that fits the small tmpfs
# once but not in both database directories, and is over the file-size
# limit.
head -c 120000 /dev/urandom >"$install/DB/BIG.DBD"
fresh_drive=$drive_f

# What the earlier run left in F:\OLD, and a file of the user's.
lay_out_old() {
    mkdir -p "$drive_f/OLD/db_type" "$drive_f/OLD/db_inst"
    echo "old big" >"$drive_f/OLD/db_type/BIG.DBD"
    echo "old big" >"$drive_f/OLD/db_inst/BIG.DBD"
    echo "old template" >"$drive_f/OLD/db_type/WDN.DBD"
    echo "my notes" >"$drive_f/OLD/NOTES.TXT"
}

# Each target on the current F:, refused by the check or failing at a copy.
try_targets() {
    local how=$1 target what
    for target in NEW OLD; do
        what="disk full ($how), F:\\$target"
        remember
        run_kestra 'E:\PUMPS' 300 "F:\\$target"
        expect_status 1 "$what"
        expect_banner "$what"
        if [ "$how" = tmpfs ]; then
            grep -q '^The drive of the Wendle project directory has too little free space: the copies need [0-9]* bytes, [0-9]* are free\.$' \
                "$work/out" || fail "$what: no refusal before the copies"
            grep -q '^kestra: F:.*: make room on its drive' "$work/err" || fail "$what: no reason"
            [ "$target" = OLD ] || [ ! -e "$drive_f/NEW" ] || fail "$what: the target was made"
        else
            expect_copy_failed "$what"
            grep -q "No space left on device\|File too large" "$work/err" ||
                fail "$what: the interpreter did not give the reason"
        fi
        [ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "$what: a database was converted"
        expect_nothing_lost "$what"
    done
    [ "$(cat "$drive_f/OLD/db_type/BIG.DBD")" = "old big" ] || fail "$how: the old BIG.DBD was replaced"
}

note=" (no tmpfs could be mounted: only the file-size limit was tried)"
if [ -z "${FAULTS_NO_MOUNT:-}" ] && mount_tmpfs 200; then
    drive_f=$mounted
    lay_out_old
    try_targets tmpfs
    note=""
fi
drive_f=$fresh_drive
lay_out_old
file_limit=100
try_targets "file-size limit"
file_limit=
echo "ok$note"
