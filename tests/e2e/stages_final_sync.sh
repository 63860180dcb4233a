#!/usr/bin/env bash
# One durable point for the seeding, seen through strace: kestra's own
# copies leave the sync of their directories to kestra (each new file is
# still synced before it takes its name), and kestra syncs the target's
# file system once, after the last copy has placed its files and before
# the converter starts.  Skipped (status 77) where strace cannot trace.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
strace_bin=$(command -v strace) || { echo "skipped: strace is missing" && exit 77; }
"$strace_bin" -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here" && exit 77; }
install_at KESTRA
real_f=$(readlink -f "$work/f")

(cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f" \
    PATH='C:\DOS' ASAN_OPTIONS=detect_leaks=0 "$strace_bin" -f -y -s 200 -o "$work/trace" \
    -e trace=execve,fsync,fdatasync,syncfs,linkat,renameat,renameat2 \
    "$work/c/KESTRA/BIN/kestra" 'E:\PUMPS' 300 'F:\PUMPS') >"$work/out" 2>"$work/err" || status=$?
expect_eq "${status:-0}" 0 "the run ($(cat "$work/err"))"
for db in db_type db_inst; do expect_seeded "$work/f/PUMPS/$db" "$work/c/KESTRA"; done

# Joins the halves of calls that strace split, then finds: directory syncs
# in the target, kestra's syncfs calls, where the last name was given and
# where the converter started, and names given by a copy before it had
# synced any file.
read -r dir_syncs kestra_syncs sync_at last_name converter_at early <<<"$(awk '
    / <unfinished \.\.\.>$/ { l = $0; sub(/ <unfinished \.\.\.>$/, "", l); held[$1] = l; next }
    /^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/ {
        l = $0; sub(/^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/, "", l); $0 = held[$1] l }
    NR == 1 { kestra = $1 }
    /f?d?a?t?a?sync\([0-9]+<[^>#]*\/db_(type|inst)>\) = 0/ { dir_syncs++; next }
    /(fsync|fdatasync|syncfs)\(.* = 0$/ { synced[$1] = 1 }
    /linkat\(.* = 0$/ && !/"\.kestra-copy-[^"]*", [A-Z_]*\) = 0$/ && !synced[$1] { early++ }
    /renameat2?\(.* = 0$/ && !synced[$1] { early++ }
    $1 == kestra && /syncfs\(.* = 0$/ { kestra_syncs++; sync_at = NR }
    /(linkat|renameat2?)\(.* = 0$/ { last_name = NR }
    /execve\(.*TARVO/ && !converter_at { converter_at = NR }
    END { print dir_syncs + 0, kestra_syncs + 0, sync_at + 0, last_name + 0, converter_at + 0, early + 0 }
' "$work/trace")"
expect_eq "$dir_syncs" 0 "directory syncs by kestra's own copies"
[ "$last_name" -gt 0 ] || fail "no copy was seen giving a file its name"
expect_eq "$early" 0 "names given by a copy before its files were synced"
expect_eq "$kestra_syncs" 1 "syncs of the target's file system by kestra"
[ "$sync_at" -gt "$last_name" ] || fail "kestra synced before the last copy had placed its files"
[ "$converter_at" -gt "$sync_at" ] || fail "the converter started before kestra synced the copies"
echo "ok"
