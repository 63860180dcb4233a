#!/usr/bin/env bash
# kestra-cmd's big copy, which fills one chunk of unnamed files while a
# second thread syncs and names the chunks before it, seen through strace:
# no file takes its name before a sync that began after its last write;
# a failed sync, link or rename in that thread is reported by the file's
# name, the files before it are placed, the old file stays whole and no
# temporary name is left; and a signal that ends the copy while that
# thread renames lets the rename finish.  Skipped (status 77) where
# strace is missing or cannot trace, or the copy makes no unnamed files.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
real_root=$(readlink -f "$root")

need_strace
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# 5,000 files (a big copy from 4,096 on), F03000 replacing an old one.
count=5000
mkdir SRC DST
awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) {
    f = sprintf("SRC/F%05d.DBD", i); print "new " i >f; close(f) } }'
reset_dst() {
    rm -rf DST && mkdir DST && echo old >DST/F03000.DBD
}

# Checks DST after a copy that stopped at file number first: the files
# before it new, F03000 new or old as it was reached, none from first on
# but the old one, and no temporary name.
check_stopped_at() {
    local what=$1 first=$2
    local got want
    got=$(cd DST && ls -A | LC_ALL=C sort | awk '{ f = $0; getline line <f; print f, line }')
    want=$(awk -v n="$count" -v first="$first" 'BEGIN { for (i = 0; i < n; i++)
        if (i < first) printf "F%05d.DBD new %d\n", i, i; else if (i == 3000) print "F03000.DBD old" }')
    [ "$got" = "$want" ] || fail "$what: DST holds $(diff <(echo "$got") <(echo "$want") | head -5)"
}

# -- The order: every unnamed file's last write (its data or its time)
# comes before the start of a syncfs that ended before the file was
# linked in, under its name or under the temporary name of its rename.
reset_dst
strace -f -y -o "$root.trace" \
    -e trace=pwrite64,write,copy_file_range,ftruncate,utimensat,syncfs,fsync,linkat,renameat,openat \
    "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >"$root.out" 2>"$root.err" ||
    fail "big copy: status $? ($(cat "$root.err"))"
if ! grep -q 'O_TMPFILE.* = [0-9]' "$root.trace"; then
    echo "skipped: this copy makes no unnamed files, so it does not overlap"
    rm -f "$root.trace" "$root.out" "$root.err"
    exit 77
fi
check_content "$root.out" "        $count file(s) copied."
diff -r SRC DST >/dev/null || fail "big copy: the copies differ"
read -r links early <<<"$(awk '
    function inode(l) { return match(l, /#[0-9]+>/) ? substr(l, RSTART + 1, RLENGTH - 2) : "" }
    / <unfinished \.\.\.>$/ { held[$1] = $0; started[$1] = NR; next }
    { line = $0; start = NR }
    /^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/ { line = held[$1] " " $0; start = started[$1] }
    line ~ /(pwrite64|write|copy_file_range|ftruncate|utimensat)\(/ && inode(line) != "" {
        last_write[inode(line)] = NR }
    line ~ /syncfs\(.* = 0$/ { synced_from = start }
    line ~ /linkat\(.* = 0$/ && inode(line) != "" {
        links++
        if (!(inode(line) in last_write) || last_write[inode(line)] > synced_from) early++ }
    END { print links + 0, early + 0 }
' "$root.trace")"
[ "$links" = "$count" ] || fail "big copy: $links of $count files were seen linked in"
[ "$early" = 0 ] || fail "big copy: $early file(s) linked in before a sync that began after their last write"
# The filling thread names only the last, short chunk, once the namer
# has ended.
read -r namer_last main_first <<<"$(awk 'NR == 1 { main = $1 }
    /linkat\(.* = 0$|renameat\(.* = 0$/ { if ($1 == main) { if (!first) first = NR } else last = NR }
    END { print last + 0, first + 0 }' "$root.trace")"
[ "$namer_last" -gt 0 ] || fail "big copy: no file was named by a second thread"
[ "$main_first" = 0 ] || [ "$main_first" -gt "$namer_last" ] ||
    fail "big copy: the filling thread named a file while the namer ran"
rm -f "$root.trace" "$root.out" "$root.err"

# -- A small copy into the big directory looks its names up without
# reading the directory.
mkdir ONE && echo "newer 7" >ONE/F00007.DBD
strace -f -y -o "$root.trace" -e trace=getdents64,getdents "$cmd" /c 'copy X:\ONE\F00007.DBD X:\DST' >/dev/null 2>&1 ||
    fail "small copy into a big directory: status $?"
check_content DST/F00007.DBD "newer 7"
grep -q "getdents.*/DST>" "$root.trace" && fail "small copy into a big directory: it read the directory"
rm -rf "$root.trace" ONE

# -- Failures in the namer thread (strace counts each thread's calls on
# their own): a link, the rename of F03000, a sync.  The probe for linking
# a descriptor is the filling thread's, so the namer's link number 2501 is
# that of F02500.
run_failing() {
    local what=$1 inject=$2
    reset_dst
    strace -f -o /dev/null -e trace=linkat,renameat,syncfs -e inject="$inject" \
        "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >"$root.out" 2>"$root.err"
    status=$?
    [ "$status" = 1 ] || fail "$what: status $status ($(cat "$root.err"))"
}
for c in "link:linkat:error=EIO:when=2501:2500" "rename:renameat:error=EIO:when=1:3000"; do
    IFS=: read -r what call inject when first <<<"$c"
    run_failing "failed $what" "$call:$inject:$when"
    check_content "$root.err" "Cannot copy X:\\SRC\\F0$first.DBD to X:\\DST\\F0$first.DBD: Input/output error"
    check_content "$root.out" "        $first file(s) copied."
    check_stopped_at "failed $what" "$first"
done

# A failed sync: the chunks it covered depend on how far the filling was,
# so the file reported is the first of a chunk, and the count says so.
run_failing "failed sync" "syncfs:error=EIO:when=2"
first=$(sed -n 's/^Cannot copy X:\\SRC\\F\([0-9]*\)\.DBD to X:\\DST\\F[0-9]*\.DBD: Input\/output error$/\1/p' "$root.err")
if [ -z "$first" ]; then
    fail "failed sync: message '$(cat "$root.err")'"
else
    first=$((10#$first))
    [ $((first % 1024)) = 0 ] && [ "$first" -ge 1024 ] ||
        fail "failed sync: reported file $first is not the first of a later chunk"
    check_content "$root.out" "        $first file(s) copied."
    check_stopped_at "failed sync" "$first"
fi
rm -f "$root.out" "$root.err"

# -- A signal while the namer thread renames F03000: strace holds the
# rename for three seconds, and the signal comes once the temporary name
# it renames is linked in.  The copy ends by the signal; F03000 is the new file
# (the rename was let finish) and no temporary name is left.
reset_dst
strace -f -o "$root.trace" -e trace=linkat,renameat -e inject=renameat:delay_enter=3000000:when=1 \
    "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >/dev/null 2>"$root.err" &
pid=$!
for ((tries = 0; tries < 3000; tries++)); do
    grep -q 'linkat(.*"\.kestra-copy-' "$root.trace" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
done
copy_pid=$(pgrep -P "$pid" | head -1)
[ -n "$copy_pid" ] && kill -TERM "$copy_pid"
wait "$pid"
status=$?
[ "$status" = $((128 + 15)) ] || fail "signal while renaming: status $status ($(cat "$root.err"))"
check_content DST/F03000.DBD "new 3000"
[ -z "$(ls -A DST | grep -v '^F[0-9]*\.DBD$')" ] ||
    fail "signal while renaming: left $(ls -A DST | grep -v '^F[0-9]*\.DBD$')"
rm -f "$root.trace" "$root.err"

finish
