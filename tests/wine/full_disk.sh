#!/usr/bin/env bash
# A full disk under Wine, in a fresh prefix: drive F: is a small tmpfs.
# The first run into it goes through; the disk is then filled up to 16 KB.
# A second run that keeps what it replaces needs each new file's whole
# room, the kept ones holding theirs, and is refused before any copy.  A
# second run with --no-keep goes through: cmd.exe's copy writes each file
# it replaces in place, so the run needs room only for what the files
# add.  A third run, after a 64 KB file has joined the installation,
# stops with exit status 1 before any copy, since the check stage can
# tell that the copies would not fit; every file on the drive stays byte
# for byte as it was.
#
# Mounting needs root; elsewhere the test is skipped (status 77).
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1

skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "mounting a small tmpfs for a full disk needs root"

wine_setup "$@"
volume="$work/f"
mkdir -p "$volume"
mount -t tmpfs -o size=1m kestra-full "$volume" 2>"$work/mount.err" ||
    skip "no small tmpfs can be mounted here: $(cat "$work/mount.err")"
unmount_volume() {
    umount "$volume" 2>/dev/null || umount -l "$volume" 2>/dev/null || true
    wine_cleanup
}
trap unmount_volume EXIT
map_drive f "$volume"

run_kestra 'S:\PUMPS' 300 'F:\NET' </dev/null
expect_eq "$status" 0 "exit status, first run"
for db in db_type db_inst; do
    expect_seeded "$volume/NET/$db"
    # What the converter made of the database in the first run.
    printf 'converted\r\n' >"$volume/NET/$db/SYMBOLS.DBD"
done

# Fill the disk, then leave 16 KB: less than the files of the second run.
dd if=/dev/zero of="$volume/FILLER" bs=4096 2>/dev/null || true
truncate -s -16384 "$volume/FILLER"
(cd "$volume" && find . -type f -exec sha256sum {} + | sort -k 2) >"$work/before"

run_kestra 'S:\PUMPS' 301 'F:\NET' </dev/null
expect_eq "$status" 1 "exit status, a second run keeping what it replaces"
grep -q '^The drive of the Wendle project directory has too little free space' "$work/out" ||
    fail "a second run keeping what it replaces was not refused for room"
(cd "$volume" && find . -type f -exec sha256sum {} + | sort -k 2) >"$work/after"
cmp -s "$work/before" "$work/after" ||
    fail "the refused run changed the disk:$(echo; diff "$work/before" "$work/after")"

run_kestra --no-keep 'S:\PUMPS' 301 'F:\NET' </dev/null
expect_eq "$status" 0 "exit status, second run with room for the difference only"
expect_eq "$(log_records "$volume/NET/db_type/TARVO.LOG")" 2 "converter runs after the second run"

# A new installed file of 64 KB: its two copies do not fit in 16 KB.
head -c 65536 /dev/urandom >"$install/DB/EXTRA.DBD"
(cd "$volume" && find . -type f -exec sha256sum {} + | sort -k 2) >"$work/before"
run_kestra --no-keep 'S:\PUMPS' 302 'F:\NET' </dev/null
rm "$install/DB/EXTRA.DBD"
expect_eq "$status" 1 "exit status, full disk"
expect_eq "$(sed -n '3,$p' "$work/out" | wc -l)" 1 "lines after the banner, full disk"
grep -q '^The drive of the Wendle project directory has too little free space: the copies need [0-9]* bytes, [0-9]* are free\.$' \
    "$work/out" || fail "the full disk was not reported"
grep -q '^kestra: F:\\NET: make room' "$work/err" || fail "no reason on standard error"
(cd "$volume" && find . -type f -exec sha256sum {} + | sort -k 2) >"$work/after"
cmp -s "$work/before" "$work/after" ||
    fail "the refused run changed the disk:$(echo; diff "$work/before" "$work/after")"
expect_eq "$(log_records "$volume/NET/db_type/TARVO.LOG")" 2 "converter runs after the refusal"
echo "ok"
