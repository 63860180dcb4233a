#!/usr/bin/env bash
# Fifty migrations, eight at a time, by one of the README's recipes for
# many projects (GNU parallel, or xargs), taken from the README itself as
# it is written: four of the fifty fail (two sources missing, one target's
# parent missing, one line without its target).  Every line gets its own log, which holds the
# reason of a failure and the closing line of a run that went through; the
# table of statuses says which failed, with each line's quotes as they
# stand (the targets' names begin with a t, so that a backslash lost
# before it shows); the recipe's second block, once three causes are
# mended, runs the four again and no other: three go through, the line
# still without its target fails again with its reason.
#   many_projects.sh KESTRA KESTRA_CMD TARVO DEMO_DIR README parallel|xargs
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$1" "$2" "$3" "$4"
readme=$5
recipe=$6
case $recipe in
parallel)
    section='With GNU parallel'
    if ! command -v parallel >/dev/null; then
        echo "SKIP: the GNU parallel recipe needs GNU parallel, which is not installed"
        exit 77
    fi
    ;;
xargs) section='With xargs' ;;
*) fail "no recipe $recipe" ;;
esac
install_at KESTRA

# Block N (from 1) of the README's section, as it is written.
block() {
    awk -v sec="### $section" -v n="$1" '
        $0 == sec { on = 1; next }
        on && /^##/ { on = 0 }
        on && /^```/ { if (inside) { inside = 0; k++ } else inside = 1; next }
        on && inside && k + 1 == n { print }' "$readme"
}
run_block="$work/run.sh"
again_block="$work/again.sh"
block 1 >"$run_block"
block 2 >"$again_block"
[ -s "$run_block" ] && [ -s "$again_block" ] || fail "no two blocks in the README's section $section"

# Fifty sources, each a copy of the sample project, one line each; lines
# 7 and 41 name sources that are not there, line 23 a target whose parent
# is not there, line 33 has no target.
dir="$work/c/RUN"
mkdir -p "$dir" "$work/f/NET" "$work/home"
list="$dir/migrations.txt"
: >"$list"
failing=(7 23 33 41)
mended=(7 23 41)
for i in $(seq 50); do
    source="P$i" target="NET\\t$i"
    case $i in
    7 | 41) source="NONE$i" ;;
    23) target="NOPE\\t$i" ;;
    esac
    [ "$source" != "P$i" ] || cp -R "$work/e/PUMPS" "$work/e/P$i"
    if [ "$i" = 33 ]; then
        printf "'E:\\\\%s' %s\n" "$source" $((300 + i % 7)) >>"$list"
    else
        printf "'E:\\\\%s' %s 'F:\\\\%s'\n" "$source" $((300 + i % 7)) "$target" >>"$list"
    fi
done
[ "$(sed -n 1p "$list")" = "'E:\\P1' 301 'F:\\NET\\t1'" ] ||
    fail "the list is not as the README shows it: $(head -n 1 "$list")"

# Runs a block in C:\RUN, kestra found by name on PATH as a user would
# have it, at a terminal as a user would run it (script(1) gives it one),
# so that a job runner's notices for a terminal would show; what the block
# writes there lands in $work/err.
run_block() {
    local command
    command=$(printf 'cd %q && exec env -i HOME=%q KESTRA_DRIVE_C=%q KESTRA_DRIVE_E=%q KESTRA_DRIVE_F=%q PATH=%q bash -e %q' \
        "$dir" "$work/home" "$work/c" "$work/e" "$work/f" "$work/c/KESTRA/BIN:/usr/bin:/bin" "$1")
    status=0
    if command -v script >/dev/null; then
        script -qec "$command" /dev/null </dev/null >"$work/err" 2>&1 || status=$?
    else
        echo "note: script(1) is not installed, so the recipe runs without a terminal"
        bash -c "$command" </dev/null >"$work/err" 2>&1 || status=$?
    fi
}

# The statuses of the table, "N STATUS LINE" in line order: the job log's
# lines of the given numbers, or statuses.txt and the like as they are.
table() {
    if [ "$recipe" = parallel ]; then
        awk -F '\t' -v skip="$1" 'NR > 1 + skip { print $1 "\t" $7 }' "$dir/migrations.log" |
            sort -n | while IFS=$'\t' read -r n s; do
            printf '%s %s %s\n' "$n" "$s" "$(sed -n "${n}p" "$list")"
        done
    else
        sort -n "$dir/$2"
    fi
}

# The table as it should be for the line numbers given: status $1 for
# each of them.
wanted_table() {
    local s=$1 n
    shift
    for n in "$@"; do
        printf '%s %s %s\n' "$n" "$s" "$(sed -n "${n}p" "$list")"
    done
}

# The status of the recipe's job runner when the given number of lines failed.
runner_status() {
    if [ "$1" = 0 ]; then
        echo 0
    elif [ "$recipe" = parallel ]; then
        echo "$1"
    else
        echo 123
    fi
}

# ---- the first run: four fail, each with its reason in its log.
run_block "$run_block"
expect_eq "$status" "$(runner_status 4)" "$recipe's status, four lines failed$(echo; cat "$work/err")"
[ ! -s "$work/err" ] || fail "the recipe wrote to the terminal: $(head -n 5 "$work/err")"
{
    for i in $(seq 50); do
        case $i in
        33) wanted_table 2 "$i" ;;
        7 | 23 | 41) wanted_table 1 "$i" ;;
        *) wanted_table 0 "$i" ;;
        esac
    done
} >"$work/want"
table 0 statuses.txt >"$work/got"
cmp -s "$work/want" "$work/got" || fail "the table of statuses:$(echo; diff "$work/want" "$work/got")"

reason_of() {
    case $1 in
    23) echo 'The directory that is to hold the Wendle project directory does not exist: F:\NOPE' ;;
    33) echo 'kestra: no Wendle project directory: the input ended at its question, and nothing was changed; give the values on the command line (kestra SOURCE REVISION TARGET)' ;;
    *) echo "The Ostrel project directory does not exist: E:\\NONE$1" ;;
    esac
}
for i in $(seq 50); do
    log="$dir/logs/$i.log"
    [ -f "$log" ] || fail "no log of line $i"
    case " ${failing[*]} " in
    *" $i "*)
        grep -qF "$(reason_of "$i")" "$log" || fail "the log of line $i does not say why:$(echo; cat "$log")"
        # The line without its target ends at its question, whose text
        # the reason follows on the same line of the log.
        [ "$i" = 33 ] || grep -q '^kestra: ' "$log" || fail "the log of line $i has no kestra: line:$(echo; cat "$log")"
        ;;
    *)
        grep -q "^kestra: done: F:\\\\NET\\\\t$i\\\\db_type got 6 files" "$log" ||
            fail "the log of line $i has no closing line:$(echo; cat "$log")"
        for db in db_type db_inst; do
            target="$work/f/NET/t$i/$db"
            expect_seeded "$target" "$work/c/KESTRA"
            expect_eq "$(log_records "$target/TARVO.LOG")" 1 "t$i $db: converter runs"
            expect_eq "$(log_value "$target/TARVO.LOG" 1 revision)" $((300 + i % 7)) "t$i $db: revision"
        done
        ;;
    esac
done

# ---- three causes mended, the second block runs the four again, and no other.
cp -R "$work/e/PUMPS" "$work/e/NONE7"
cp -R "$work/e/PUMPS" "$work/e/NONE41"
mkdir "$work/f/NOPE"
sha256sum "$dir"/logs/1.log "$dir"/logs/50.log >"$work/untouched"
run_block "$again_block"
expect_eq "$status" "$(runner_status 1)" "status of the second block, one line failed again$(echo; cat "$work/err")"
[ ! -s "$work/err" ] || fail "the second block wrote to the terminal: $(head -n 5 "$work/err")"
{
    wanted_table 0 7 23
    wanted_table 2 33
    wanted_table 0 41
} >"$work/want"
table 50 statuses-again.txt >"$work/got"
cmp -s "$work/want" "$work/got" || fail "the table of the lines run again:$(echo; diff "$work/want" "$work/got")"
sha256sum -c --quiet "$work/untouched" || fail "a line that went through was run again"
expect_eq "$(log_records "$work/f/NET/t1/db_type/TARVO.LOG")" 1 "line 1's converter runs after the second block"
grep -qF "$(reason_of 33)" "$dir/logs/33.log" || fail "the log of line 33 run again does not say why"
for i in "${mended[@]}"; do
    case $i in
    23) target="$work/f/NOPE/t$i" dos="F:\\\\NOPE\\\\t$i" ;;
    *) target="$work/f/NET/t$i" dos="F:\\\\NET\\\\t$i" ;;
    esac
    grep -q "^kestra: done: $dos\\\\db_type got 6 files" "$dir/logs/$i.log" ||
        fail "the log of line $i run again has no closing line:$(echo; cat "$dir/logs/$i.log")"
    expect_seeded "$target/db_type" "$work/c/KESTRA"
    expect_eq "$(log_records "$target/db_inst/TARVO.LOG")" 1 "line $i: converter runs"
done
echo "ok"
