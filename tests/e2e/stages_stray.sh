#!/usr/bin/env bash
# A second run killed while it renames new files over the old ones: strace
# kills the interpreter at its 40th rename of a copy of many files, so at
# a known point and on a machine of any speed.  Every name then holds its
# old file or its whole new one, and the new files filled under temporary
# names are left behind; a dry run plans as if they were not there, and
# the next run removes them and replaces every file.  Temporary names that
# are not this user's, whose process still runs, or that only look like
# one, are left alone.  Skipped (status 77) where strace cannot trace or
# the test does not run as root (a stray of another user is made by chown).
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA
need_strace
if [ "$(id -u)" != 0 ]; then
    echo "skipped: a file of another user needs root to make"
    exit 77
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# Enough files that the copy of DB\*.DBD makes more than 40 renames.
db="$work/c/KESTRA/DB"
for ((i = 0; i < 120; i++)); do
    printf 'first %d\n' "$i" >"$(printf '%s/D%04d.DBD' "$db" "$i")"
done
run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "first run"
# The second run's files: each new one is its name and a line of its own.
for ((i = 0; i < 120; i++)); do
    printf 'second %d\n' "$i" >"$(printf '%s/D%04d.DBD' "$db" "$i")"
done
target="$work/f/PUMPS/db_type"

# Beside the copies: a user's file that only looks like a temporary one,
# a temporary name of a process that still runs (this shell), and one of
# another user whose process is gone.
dead=$(
    sh -c 'echo $$'
)
echo "user's" >"$target/.kestra-copy-notes"
echo "live" >"$target/.kestra-copy-$$-0"
echo "other's" >"$target/.kestra-copy-$dead-7"
chown nobody "$target/.kestra-copy-$dead-7"

# The interpreter, killed at its 40th rename: only the big copies make as
# many.  LeakSanitizer, in a sanitizers' build, cannot run under strace.
printf '#!/bin/sh\nexport ASAN_OPTIONS=detect_leaks=0\nexec %s -f -o /dev/null -e trace=renameat,renameat2 -e inject=renameat,renameat2:signal=KILL:when=40 "%s" "$@"\n' "$(command -v strace)" \
    "$work/c/KESTRA/BIN/kestra-cmd" >"$work/c/KESTRA/BIN/killcmd"
chmod +x "$work/c/KESTRA/BIN/killcmd"
extra_env=('COMSPEC=C:\KESTRA\BIN\killcmd')
run_kestra KESTRA 'E:\PUMPS' 301 'F:\PUMPS'
extra_env=()
[ "$status" != 0 ] || fail "the killed run: status 0"

# Every name old or whole new, some of each; temporary files left.
old=0 new=0
for ((i = 0; i < 120; i++)); do
    name=$(printf 'D%04d.DBD' "$i")
    case $(cat "$target/$name") in
    "first $i") old=$((old + 1)) ;;
    "second $i") new=$((new + 1)) ;;
    *) fail "the killed run: $name holds '$(cat "$target/$name")'" ;;
    esac
done
[ "$old" -gt 0 ] && [ "$new" -gt 0 ] || fail "the killed run: $old old and $new new files"
strays=$(cd "$target" && ls -A | grep -c -E '^\.kestra-copy-[0-9]+-[0-9]+$')
[ "$strays" -gt 3 ] || fail "the killed run left $strays temporary names, wanted its own besides the test's 2"

# A dry run plans the same with the strays there and without them.
run_kestra KESTRA -n 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "dry run with the strays"
cp "$work/out" "$work/plan_with"
mkdir "$work/aside"
mv "$target"/.kestra-copy-* "$work/aside/"
run_kestra KESTRA -n 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "dry run without the strays"
cmp -s "$work/plan_with" "$work/out" ||
    fail "the strays change the plan:$(echo; diff "$work/plan_with" "$work/out")"
mv "$work/aside"/.kestra-copy-* "$target/"

# The next run removes the strays of the killed run and no other file.
run_kestra KESTRA 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "the next run"
for ((i = 0; i < 120; i++)); do
    name=$(printf 'D%04d.DBD' "$i")
    expect_eq "$(cat "$target/$name")" "second $i" "the next run: $name"
done
expect_eq "$(cd "$target" && ls -A | grep '^\.' | LC_ALL=C sort | tr '\n' ' ')" \
    "$(printf '%s\n' ".kestra-copy-$$-0" ".kestra-copy-$dead-7" .kestra-copy-notes | LC_ALL=C sort | tr '\n' ' ')" \
    "the next run: the dot files left"
expect_eq "$(cat "$target/.kestra-copy-notes")" "user's" "the user's file"
expect_eq "$(cat "$target/.kestra-copy-$$-0")" "live" "the live process's file"
expect_eq "$(cat "$target/.kestra-copy-$dead-7")" "other's" "the other user's file"
echo "ok"
