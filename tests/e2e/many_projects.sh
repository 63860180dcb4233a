#!/usr/bin/env bash
# Fifty migrations into fifty targets at once, eight at a time, run by the
# xargs command line of the README's section on many projects, taken from
# the README itself: every one ends with status 0, its line in the status
# file says so, and every target is seeded whole and converted once with
# its own values.
#   many_projects.sh KESTRA KESTRA_CMD TARVO DEMO_DIR README
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$1" "$2" "$3" "$4"
readme=$5
install_at KESTRA
mkdir -p "$work/f/NETWORK"

# The README's xargs line, the one command of its block.
command=$(awk '/^## Migrating many projects at once/ { on = 1 } /^## Troubleshooting/ { on = 0 }
    on && /^xargs -P 8 / { print }' "$readme")
[ "$(printf '%s\n' "$command" | wc -l)" = 1 ] && [ -n "$command" ] ||
    fail "no single xargs line in the README's section: [$command]"

# Fifty sources, each a copy of the sample project, and one line each.
# The targets' names begin with a t, so that a backslash before it is
# seen to reach kestra and the status file as it stands.
list="$work/c/migrations.txt"
: >"$list"
for i in $(seq 50); do
    cp -R "$work/e/PUMPS" "$work/e/P$i"
    printf "'E:\\\\P%s' %s 'F:\\\\NETWORK\\\\t%s'\n" "$i" $((300 + i % 7)) "$i" >>"$list"
done
[ "$(head -n 1 "$list")" = "'E:\\P1' 301 'F:\\NETWORK\\t1'" ] ||
    fail "the list is not as the README shows it: $(head -n 1 "$list")"

# Run from C:\, kestra found by name on PATH as a user would have it.
status=0
(cd "$work" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f" \
    PATH="$work/c/KESTRA/BIN:/usr/bin:/bin" bash -c "cd c && $command") \
    >"$work/out" 2>"$work/err" || status=$?
expect_eq "$status" 0 "xargs exit status$(echo; cat "$work/err")"
statuses="$work/c/statuses.txt"
expect_eq "$(wc -l <"$statuses")" 50 "lines in statuses.txt"
expect_eq "$(grep -cv '^0 ' "$statuses" || true)" 0 "migrations that did not end with 0$(echo; grep -v '^0 ' "$statuses" || true)"
for i in $(seq 50); do
    grep -qxF "0 E:\\P$i $((300 + i % 7)) F:\\NETWORK\\t$i" "$statuses" || fail "no status line for t$i"
    for db in db_type db_inst; do
        target="$work/f/NETWORK/t$i/$db"
        expect_seeded "$target" "$work/c/KESTRA"
        log="$target/TARVO.LOG"
        expect_eq "$(log_records "$log")" 1 "t$i $db: converter runs"
        expect_eq "$(log_value "$log" 1 revision)" $((300 + i % 7)) "t$i $db: revision"
    done
done
echo "ok"
