#!/usr/bin/env bash
# Room on each volume the run writes on.  A database directory that is a
# small file system of its own (a mount point, a bind mount of a directory
# of one, the user's own link into one), and a folder of kept files that
# is one, are each refused by the dry run and by the run alike, before
# anything changes, with a message naming the place and the room needed
# and free; the drive stays byte for byte as it was.  A second run with
# --no-keep asks only for the room its copies really take at their peak
# (a replaced file's room comes back once its batch is placed): it goes
# through with exactly that room free, is refused one page short, and a
# run that keeps needs more.  The same for free entries: a first run goes
# through with exactly the entries it makes and is refused one short.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: mounting small file systems and bind mounts needs root"
    exit 77
fi
mount_tmpfs 4 || { echo "skipped: no tmpfs could be mounted here"; exit 77; }

# A database file of 25 pages, which no small file system below holds.
head -c 102400 /dev/urandom >"$install/DB/BIG.DBD"

# Both the dry run and the run (with the options of the array options)
# are refused with this line and reason, and the targets' drive, mounts
# included, is byte for byte as it was.
options=()
expect_room_refused() {
    local what=$1 target=$2 line=$3 reason=$4 how
    for how in -n run; do
        remember
        if [ "$how" = -n ]; then
            run_kestra -n "${options[@]}" 'E:\PUMPS' 300 "$target"
        else
            run_kestra "${options[@]}" 'E:\PUMPS' 300 "$target"
        fi
        expect_status 1 "$what ($how)"
        grep -qx -- "$line" "$work/out" || fail "$what ($how): no line [$line]"
        grep -qx -- "kestra: $reason" "$work/err" || fail "$what ($how): no reason [$reason]"
        grep -q '^Creating' "$work/out" && fail "$what ($how): the run created a directory"
        snapshot_of "$drive_f" | cmp -s - "$work/before.target" || fail "$what ($how): the drive changed"
        expect_untouched "$what ($how)"
    done
}

# The room figure a refusal names: the bytes the copies need.
needed() {
    sed -n 's/.*: the copies need \([0-9]*\) bytes, [0-9]* are free\.$/\1/p' "$work/out"
}

# A database directory that is a small tmpfs of its own, on a first run.
mkdir -p "$drive_f/MOUNTED/db_inst"
mount -t tmpfs -o size=64k tmpfs "$drive_f/MOUNTED/db_inst"
mounts+=("$drive_f/MOUNTED/db_inst")
expect_room_refused "db_inst a mount point" 'F:\MOUNTED' \
    'The drive of the Wendle DB directory F:\\MOUNTED\\db_inst has too little free space: the copies need [0-9]* bytes, 65536 are free\.' \
    'F:\\MOUNTED\\db_inst: make room on its drive, or choose a target on another drive'

# db_type a bind mount of a directory on a small tmpfs.
mount_tmpfs 64
mkdir "$mounted/sub"
mkdir -p "$drive_f/BOUND/db_type"
mount --bind "$mounted/sub" "$drive_f/BOUND/db_type"
mounts+=("$drive_f/BOUND/db_type")
expect_room_refused "db_type a bind mount" 'F:\BOUND' \
    'The drive of the Wendle DB directory F:\\BOUND\\db_type has too little free space: the copies need [0-9]* bytes, 65536 are free\.' \
    'F:\\BOUND\\db_type: make room on its drive, or choose a target on another drive'

# db_inst the user's own link into a small tmpfs.
mount_tmpfs 64
mkdir -p "$drive_f/LINKED"
ln -s "$mounted" "$drive_f/LINKED/db_inst"
expect_room_refused "db_inst a link into a small file system" 'F:\LINKED' \
    'The drive of the Wendle DB directory F:\\LINKED\\db_inst has too little free space: the copies need [0-9]* bytes, 65536 are free\.' \
    'F:\\LINKED\\db_inst: make room on its drive, or choose a target on another drive'

# A second run whose folder of kept files is a small tmpfs: the kept
# files are copied there, and take their room again.  With --no-keep the
# same run goes through, as nothing is kept.
run_kestra 'E:\PUMPS' 300 'F:\KEPT'
expect_status 0 "first run into F:\\KEPT"
mkdir "$drive_f/KEPT/KESTRA.OLD"
mount -t tmpfs -o size=64k tmpfs "$drive_f/KEPT/KESTRA.OLD"
mounts+=("$drive_f/KEPT/KESTRA.OLD")
expect_room_refused "the folder of kept files a mount point" 'F:\KEPT' \
    'The drive of the folder of the files that runs keep, F:\\KEPT\\KESTRA\.OLD, has too little free space: the copies need [0-9]* bytes, 65536 are free\.' \
    'F:\\KEPT\\KESTRA\.OLD: make room on its drive, or run with --no-keep'
run_kestra --no-keep 'E:\PUMPS' 300 'F:\KEPT'
expect_status 0 "the folder of kept files a mount point, --no-keep"
[ -z "$(ls -A "$drive_f/KEPT/KESTRA.OLD")" ] || fail "--no-keep: something was kept"

# --no-keep at the edge of its room, on a drive of 1 MiB: after a first
# run, a filler leaves exactly the room the second run's copies take at
# their peak.  The check's figure is that peak: the run goes through with
# it free, and one page less is refused by the check, before anything
# changes.  A run that keeps needs more, as its old files hold their room.
mount_tmpfs 1024
drive_f=$mounted
run_kestra 'E:\PUMPS' 300 'F:\EDGE'
expect_status 0 "first run into the small drive"
free_now() { echo $(($(stat -f -c '%a * %S' "$drive_f"))); }
head -c $(($(free_now) - 4096)) /dev/zero >"$drive_f/FILLER"
run_kestra -n --no-keep 'E:\PUMPS' 300 'F:\EDGE'
expect_status 1 "--no-keep with one page free"
peak=$(needed)
[ -n "$peak" ] || fail "--no-keep with one page free: no room figure"
rm "$drive_f/FILLER"
run_kestra -n 'E:\PUMPS' 300 'F:\EDGE'
keeping=$(needed)
[ -z "$keeping" ] || fail "a keeping run refused with the drive nearly empty"
head -c $(($(free_now) - peak + 4096)) /dev/zero >"$drive_f/FILLER"
[ "$(free_now)" = $((peak - 4096)) ] || fail "the filler left $(free_now) bytes, not $((peak - 4096))"
options=(--no-keep)
expect_room_refused "--no-keep one page short" 'F:\EDGE' \
    "The drive of the Wendle project directory has too little free space: the copies need $peak bytes, $((peak - 4096)) are free\\." \
    "F:\\\\EDGE: make room on its drive, or choose a target on another drive"
options=()
run_kestra 'E:\PUMPS' 300 'F:\EDGE'
expect_status 1 "a keeping run with less than the --no-keep peak"
rm "$drive_f/FILLER"
head -c $(($(free_now) - peak)) /dev/zero >"$drive_f/FILLER"
[ "$(free_now)" = "$peak" ] || fail "the filler left $(free_now) bytes, not $peak"
run_kestra -n 'E:\PUMPS' 300 'F:\EDGE'
expect_status 1 "a keeping run with exactly the --no-keep peak free"
keeping=$(needed)
[ -n "$keeping" ] && [ "$keeping" -gt "$peak" ] || fail "a keeping run asks for $keeping, not more than $peak"
remember
run_kestra --no-keep 'E:\PUMPS' 300 'F:\EDGE'
expect_status 0 "--no-keep with exactly its peak free"
[ -f "$drive_f/EDGE/db_inst/TARVO.LOG" ] || fail "--no-keep at the edge: the converter did not run"
cmp -s "$drive_f/EDGE/db_type/BIG.DBD" "$install/DB/BIG.DBD" || fail "--no-keep at the edge: BIG.DBD not copied"
[ ! -e "$drive_f/EDGE/KESTRA.OLD" ] || fail "--no-keep at the edge: something was kept"
# A user's own hard link of a database file keeps its room when the run
# replaces it: the same room is then one file's room short.
ln "$drive_f/EDGE/db_type/BIG.DBD" "$drive_f/BIG.LINK"
run_kestra -n --no-keep 'E:\PUMPS' 300 'F:\EDGE'
expect_status 1 "--no-keep at the edge, a replaced file linked elsewhere"
[ "$(needed)" -gt "$peak" ] || fail "a replaced file linked elsewhere: no more room asked for"
rm "$drive_f/BIG.LINK"

# A first run at the edge of its free entries: the check's figure is the
# entries its directories and copies make (a new file is one entry while
# it waits for its name and after).  With exactly that many free every
# copy goes through, and the drive is full only when the converter makes
# its own log, which no check of the copies counts; with one fewer the
# run is refused before anything is made.
entries_drive() { # nr_inodes: a fresh tmpfs of that many entries as F:, its root one of them
    mounted=$(mktemp -d "$work/mnt.XXXXXX")
    mount -t tmpfs -o "size=2m,nr_inodes=$1" tmpfs "$mounted"
    mounts+=("$mounted")
    drive_f=$mounted
}
entries_drive 4
run_kestra -n 'E:\PUMPS' 300 'F:\NEW'
made=$(sed -n 's/.*can take too few new files: the copies make \([0-9]*\), 3 more fit\.$/\1/p' "$work/out")
[ -n "$made" ] || fail "no refusal for too few entries"
entries_drive "$made"
expect_room_refused "one entry short" 'F:\NEW' \
    "The drive of the Wendle project directory can take too few new files: the copies make $made, $((made - 1)) more fit\\." \
    'F:\\: remove files from its drive, or choose a target on another drive'
entries_drive $((made + 1))
run_kestra 'E:\PUMPS' 300 'F:\NEW'
grep -q "failed\.$" "$work/out" && fail "exactly the entries the run makes: a copy failed"
for f in "$install"/DB/*.DBD "$install"/DB/*.IMP; do
    for db in db_type db_inst; do
        [ -f "$drive_f/NEW/$db/$(basename "$f")" ] || fail "exactly the entries: $db/$(basename "$f") not copied"
    done
done
grep -qxF "TARVO: cannot open file 'F:\\NEW\\db_type\\TARVO.LOG': No space left on device" "$work/err" ||
    fail "exactly the entries: the drive was not full only at the converter's log"
echo "ok"
