#!/usr/bin/env bash
# kestra-cmd's big copy, whose files several threads make and fill while
# one names them in order, seen through strace: no file takes its name
# before every earlier file of the copy has taken its own, on two
# processors or on all; a file that cannot be filled stops the naming
# there, with its name and the reason; and a copy killed at a known call
# of a filling thread or of the namer leaves every name with its old file
# or its whole new one, and the next copy removes what it left.  Skipped
# (status 77) where strace is missing or cannot trace, or the copy makes
# no unnamed files.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
real_root=$(readlink -f "$root")

need_strace
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# Source files F00000... ("new N"); every third one replaces an old file.
make_sources() {
    rm -rf SRC && mkdir SRC
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) {
        f = sprintf("SRC/F%05d.DBD", i); print "new " i >f; close(f) } }'
}
reset_dst() {
    rm -rf DST && mkdir DST
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i += 3) {
        f = sprintf("DST/F%05d.DBD", i); print "old " i >f; close(f) } }'
}
copy_text='copy X:\SRC\*.DBD X:\DST'

# The threads of a trace that made unnamed files, and the final names
# given by links and renames in the order the calls ended (a call split
# by strace -f ends at its "resumed" half).
fill_threads_of() {
    awk '/O_TMPFILE/ { t[$1] = 1 } END { print length(t) }' "$1"
}
names_in_order() {
    awk '/ <unfinished \.\.\.>$/ { held[$1] = $0; next }
         { line = $0 }
         /^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/ { line = held[$1] " " $0 }
         line ~ /(linkat|renameat)\(/ && line ~ / = 0$/ {
             n = split(line, q, "\"")
             # The new name is the last quoted argument.
             if (q[n - 1] !~ /^\.kestra-copy-/) print q[n - 1] }' "$1"
}

# -- The order, with several filling threads: on the first two processors
# and on every one this process may run on.
count=5000
make_sources "$count"
cpus=$(nproc)
for pin in "0,1" ""; do
    what="order (processors ${pin:-all})"
    reset_dst "$count"
    runner=()
    if [ -n "$pin" ]; then
        if ! command -v taskset >/dev/null || [ "$cpus" -lt 2 ]; then
            echo "note: $what not tried: taskset is missing or fewer than two processors"
            continue
        fi
        runner=(taskset -c "$pin")
    fi
    "${runner[@]}" strace -f --seccomp-bpf -o "$root.trace" -P "$real_root/DST" -e trace=openat,linkat,renameat \
        "$cmd" /c "$copy_text" >"$root.out" 2>"$root.err" || fail "$what: status $? ($(cat "$root.err"))"
    if ! grep -q 'O_TMPFILE.* = [0-9]' "$root.trace"; then
        echo "skipped: this copy makes no unnamed files, so it does not overlap"
        exit 77
    fi
    check_content "$root.out" "        $count file(s) copied."
    diff -r SRC DST >/dev/null || fail "$what: the copies differ"
    # The main thread makes the first file; two threads the rest.
    threads=$(fill_threads_of "$root.trace")
    [ "$threads" = 3 ] || fail "$what: $threads threads made unnamed files, wanted the first's and 2"
    got=$(names_in_order "$root.trace")
    want=$(cd SRC && ls | LC_ALL=C sort)
    [ "$got" = "$want" ] ||
        fail "$what: names given out of order: $(diff <(echo "$got") <(echo "$want") | head -4 | tr '\n' ' ')"
done

# -- Three filling threads from 8,192 files, four from 16,384, where the
# processors allow them (two run beside the opening and the naming
# threads).
for c in "9000 3" "16400 4"; do
    read -r count most <<<"$c"
    what="$most threads"
    make_sources "$count"
    reset_dst "$count"
    strace -f --seccomp-bpf -o "$root.trace" -P "$real_root/DST" -e trace=openat,linkat,renameat \
        "$cmd" /c "$copy_text" >"$root.out" 2>"$root.err" || fail "$what: status $? ($(cat "$root.err"))"
    check_content "$root.out" "        $count file(s) copied."
    diff -r SRC DST >/dev/null || fail "$what: the copies differ"
    want=$((cpus - 2)) && ((want < 2)) && want=2
    ((want > most)) && want=$most
    threads=$(fill_threads_of "$root.trace")
    [ "$threads" = $((want + 1)) ] ||
        fail "$what: $threads threads made unnamed files, wanted 1 + $want on $cpus processors"
    [ "$(names_in_order "$root.trace")" = "$(cd SRC && ls | LC_ALL=C sort)" ] || fail "$what: names given out of order"
done
rm -f "$root.trace"

# Checks DST after a copy that stopped at file number first: the files
# before it new, the old ones from it on as they were, nothing else.
check_stopped_at() {
    local what=$1 first=$2 n=$3
    local got want
    got=$(cd DST && ls -A | LC_ALL=C sort | awk '{ f = $0; getline line <f; print f, line }')
    want=$(awk -v n="$n" -v first="$first" 'BEGIN { for (i = 0; i < n; i++)
        if (i < first) printf "F%05d.DBD new %d\n", i, i; else if (i % 3 == 0) printf "F%05d.DBD old %d\n", i, i }')
    [ "$got" = "$want" ] || fail "$what: DST holds $(diff <(echo "$got") <(echo "$want") | head -5 | tr '\n' ' ')"
}

# -- A file a filling thread cannot fill or make: strace fails the read of
# one source (-P picks that file's calls, whichever thread makes it), or
# each filling thread's 1000th unnamed file (-P on the destination picks
# the calls made in it).  The files before the one
# that failed are placed; it and every later one are not, and the message
# names it with the reason.
count=5000
make_sources "$count"
for c in "read:EIO:Input/output error:2500" "read:ENOMEM:Cannot allocate memory:4321" "make:ENOSPC:No space left on device:"; do
    IFS=: read -r how errname reason first <<<"$c"
    what="failed $how ($errname)"
    reset_dst "$count"
    if [ "$how" = read ]; then
        strace -f --seccomp-bpf -o /dev/null -P "$real_root/SRC/F0$first.DBD" -e trace=pread64 \
            -e inject=pread64:error="$errname" "$cmd" /c "$copy_text" >"$root.out" 2>"$root.err"
    else
        strace -f --seccomp-bpf -o /dev/null -P "$real_root/DST" -e trace=openat \
            -e inject=openat:error="$errname":when=1001 \
            "$cmd" /c "$copy_text" >"$root.out" 2>"$root.err"
    fi
    status=$?
    [ "$status" = 1 ] || fail "$what: status $status ($(cat "$root.err"))"
    if [ -z "$first" ]; then
        first=$(sed -n 's/^Cannot copy X:\\SRC\\F\([0-9]*\)\.DBD to X:\\DST\\F[0-9]*\.DBD: .*$/\1/p' "$root.err")
        first=$((10#${first:-0}))
        # Each thread's 1000th file is one of the first thousands.
        ((first >= 1000 && first < 4000)) || fail "$what: reported file $first ($(cat "$root.err"))"
    fi
    check_content "$root.err" "$(printf 'Cannot copy X:\\SRC\\F%05d.DBD to X:\\DST\\F%05d.DBD: %s' "$((10#$first))" "$((10#$first))" "$reason")"
    check_content "$root.out" "        $((10#$first)) file(s) copied."
    check_stopped_at "$what" "$((10#$first))" "$count"
done
rm -f "$root.out" "$root.err"

# Checks that every name in DST holds its old file or its whole new one,
# that no old file's name is missing, and that the temporaries left are
# the copy's own; gives in $strays how many there are.
check_old_or_new() {
    local what=$1 n=$2 bad
    bad=$(cd DST && ls -A | awk -v n="$n" '
        /^\.kestra-copy-[0-9]+-[0-9]+$/ { next }
        !/^F[0-9]+\.DBD$/ { print "stray name " $0; next }
        { i = substr($0, 2, 5) + 0; getline line <$0; close($0); seen[i] = 1
          if (line != "new " i && !(i % 3 == 0 && line == "old " i)) print $0 " holds " line }
        END { for (i = 0; i < n; i += 3) if (!(i in seen)) print "old F" i " missing" }')
    [ -z "$bad" ] || fail "$what: $(echo "$bad" | head -3 | tr '\n' ' ')"
    strays=$(ls -A DST | grep -c '^\.kestra-copy-')
}

# -- Killed at a known call: a filling thread reading F02500, the namer's
# 200th rename (F00597's, between its temporary link and the rename), its
# 1500th link, its second sync.  The names hold old or whole new files;
# only the rename leaves a temporary name.  The next copy removes it and
# copies every file.
for c in "fill:pread64:-P $real_root/SRC/F02500.DBD:1:0" "rename:renameat::200:1" \
    "link:linkat::1501:0" "sync:syncfs::2:0"; do
    IFS=: read -r what call filter when want_strays <<<"$c"
    what="killed at $what"
    reset_dst "$count"
    # shellcheck disable=SC2086
    run_killed_at "$call" "$when" "$copy_text" $filter
    [ "$status" != 0 ] || fail "$what: the copy was not killed"
    check_old_or_new "$what" "$count"
    if [ "$want_strays" = 1 ]; then
        [ "$strays" -ge 1 ] || fail "$what: no temporary left, so the kill came elsewhere"
        check_content "DST/F00597.DBD" "old 597"
    fi
    run_cmd "$copy_text"
    [ "$status" = 0 ] || fail "$what, the next copy: status $status ($err)"
    diff -r SRC DST >/dev/null || fail "$what, the next copy: DST is not SRC: $(diff -rq SRC DST | head -3 | tr '\n' ' ')"
done
rm -f "$root.err"

finish
