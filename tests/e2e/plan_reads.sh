#!/usr/bin/env bash
# The plan reads each source directory once, however many of the run's
# copies take files from it: the installation's data directory, which the
# *.DBD and the *.IMP copies of both databases list, is read in one pass,
# and each copy still plans its own files.  Skipped where strace is
# missing or cannot trace.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
need_strace
# LeakSanitizer stops the world through ptrace, which strace holds.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

install_at MANY
for ((i = 0; i < 300; i++)); do
    echo "record $i" >"$work/c/MANY/DB/D$i.DBD"
done
data=$(readlink -f "$work/c/MANY/DB")
(cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f" \
    ASAN_OPTIONS="${ASAN_OPTIONS}" strace -qq -y -o "$work/trace" -e trace=getdents64 \
    "$work/c/MANY/BIN/kestra" -n 'E:\PUMPS' 300 'F:\PUMPS' >"$work/out" 2>"$work/err") ||
    fail "the dry run failed: $(cat "$work/err")"
# A pass over the directory ends with the read that finds no more entries.
passes=$(awk -v dir="<$data>" 'index($0, "getdents64(") == 1 && index($0, dir) > 0 &&
                                / = 0$/ { n++ } END { print n + 0 }' "$work/trace")
[ "$passes" = 1 ] || fail "the data directory was read $passes times, not once"
# Each copy of the directory plans the files of its own pattern: every
# file line under a copy of C:\MANY\DB\*.EXT names a file of that EXT.
awk '/^Would run: / { ext = ""; if (match($0, /^Would run: copy C:\\MANY\\DB\\[*][.][A-Z]+ /))
                         ext = substr($0, RSTART + 29, RLENGTH - 30); next }
     /^  C:\\MANY\\DB\\/ { name = $1; sub(/^.*[.]/, "", name)
                         if (name != ext) print "wrong: " $0; else n[ext]++ }
     END { print "DBD " n["DBD"] + 0; print "IMP " n["IMP"] + 0 }' "$work/out" >"$work/counts"
printf 'DBD %d\nIMP %d\n' $((2 * 303)) 4 | cmp -s - "$work/counts" ||
    fail "the copies of C:\\MANY\\DB plan other files than their own: $(head -5 "$work/counts")"
for db in db_type db_inst; do
    for name in D0.DBD D299.DBD PIPES.IMP VALVES.IMP; do
        grep -qxF "  C:\\MANY\\DB\\$name -> F:\\PUMPS\\$db\\$name (new)" "$work/out" ||
            fail "C:\\MANY\\DB\\$name is not planned into $db"
    done
done
echo "ok"
