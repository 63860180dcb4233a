#!/usr/bin/env bash
# Benchmarks of KESTRA against what a user would do instead, measured side
# by side in one run: alternating runs, the median of several of each.
#
#   bench/run.sh [--quick] [--keep] [--cases 1,2,2d,2s,3,4] [--counts 1000,10000]
#
# Builds kestra, kestra-cmd and tarvo in release mode in build-bench, lays
# out temporary installations, runs every case and prints a table of
# ratios with their targets: one copy command against cp + sync, whole
# migrations against the shell script with one sync, a second run against
# the first, the dry run, a big file replaced, each ratio the median of
# the pairs' ratios with their range as the spread.  Beside kestra and the
# shell script, the floor (bench/floor.cc) does a migration's copies in
# one process with the fewest barriers that keep each file whole or
# absent: how far kestra is from the best possible.
#
# As root, every timed row runs on a journaled ext4 image that the bench
# makes in its work directory, loop-mounts as drive F: and removes, as a
# user's disk would be, and the journal commits of each side are counted
# (the medians, kestra/other); without root the rows run on the work
# directory's file system, and the commits are not shown.  --quick uses
# small counts and sizes (a smoke run: it checks that every case works;
# its figures mean little).  --keep leaves the temporary directory;
# --cases runs only the cases named (case 5, the peak memory, comes with
# case 2); --counts runs the migrations of case 2 only for the counts of
# files named, among those the run has (1000, 10000, 50000 and 200000,
# or 100 and 1000 with --quick), the few files' migration still first.
# The exit status is 1 when a run goes wrong, and in a full run also when a
# target is missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build="$top/build-bench"
quick=0
keep=0
cases=
counts=
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    --cases)
        [ $# -gt 1 ] || set -- --usage
        cases=" ${2//,/ } "
        shift
        ;;
    --counts)
        [ $# -gt 1 ] || set -- --usage
        counts=" ${2//,/ } "
        shift
        ;;
    *)
        echo "usage: bench/run.sh [--quick] [--keep] [--cases 1,2,2d,2s,3,4] [--counts 1000,10000]" >&2
        exit 2
        ;;
    esac
    shift
done

# Whether a case is run: all of them unless --cases names some.
want() {
    [ -z "$cases" ] || [[ $cases == *" $1 "* ]]
}

# Counts: one copy command (files, runs), whole migrations (files, runs,
# target ratio), the second run, the dry run (files, target ms of a first
# and of a second run), the files of the last migration case, whose peak
# memory is measured.
if [ "$quick" = 1 ]; then
    runs=3 copy_counts=(100 1000) copy_runs=(3 3) copy_goals=(0.95 0.75)
    seed_counts=(100 1000) seed_runs=(3 3) seed_goals=(1.0 1.0)
    second_count=1000 second_runs=3 dry_counts=(1000) dry_goals=(100) dry2_goals=(100)
    big_mib=64 big_runs=3 dir_entries=5000
else
    runs=21 copy_counts=(1000 10000) copy_runs=(11 7) copy_goals=(0.95 0.75)
    seed_counts=(1000 10000 50000 200000) seed_runs=(11 7 5 3) seed_goals=(1.0 0.72 0.72 0.8)
    second_count=10000 second_runs=7 dry_counts=(10000 50000) dry_goals=(50 250) dry2_goals=(80 400)
    big_mib=256 big_runs=12 dir_entries=100000
fi
# The few files' goal: no more journal commits than ten commands, each
# durable before it names its files, and the final sync make, with one
# to spare.
few_commits_goal=12

die() {
    echo "bench: $*" >&2
    exit 1
}

# ---- Build ------------------------------------------------------------------

jobs=$(nproc 2>/dev/null || echo 2)
echo "== Building (release) in $build" >&2
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRA_TESTS=OFF >/dev/null
cmake --build "$build" --target kestra kestra-cmd tarvo -j "$jobs" >/dev/null
cmake -S "$here" -B "$build/bench-tools" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench-tools" -j "$jobs" >/dev/null
bin="$build/bin"
tools="$build/bench-tools"

# ---- Installations ----------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/kestra-bench.XXXXXX")
# The journaled image is mounted inside the work directory; a run that
# stops while it is mounted unmounts it first.
if [ "$keep" = 1 ]; then
    trap 'umount "$work/ext4" 2>/dev/null || true; rm -f "$work/ext4.img"; echo "== Left in $work" >&2' EXIT
else
    trap 'umount "$work/ext4" 2>/dev/null || true; rm -rf "$work"' EXIT
fi
c="$work/c" # drive C: the installations
e="$work/e" # drive E: the source project
f="$work/f" # drive F: the new projects, on the journaled image where it can be
mkdir -p "$c" "$e"

# The journaled disk: a sparse ext4 image with room for the inodes of the
# biggest case's trees, loop-mounted; JOURNAL_INFO is its journal's
# counts, or JOURNAL_SKIP says why there is none.
JOURNAL_INFO='' JOURNAL_SKIP=''
if [ "$(id -u)" != 0 ]; then
    JOURNAL_SKIP="a loop mount needs root"
elif ! truncate -s 16G "$work/ext4.img" ||
    ! mkfs.ext4 -q -F -N 3000000 "$work/ext4.img" >/dev/null 2>&1 ||
    ! mkdir -p "$work/ext4" || ! mount -o loop "$work/ext4.img" "$work/ext4" 2>/dev/null; then
    JOURNAL_SKIP="no ext4 image could be made and mounted here"
    rm -f "$work/ext4.img"
else
    f="$work/ext4/f"
    dev=$(findmnt -n -o SOURCE "$work/ext4")
    JOURNAL_INFO="/proc/fs/jbd2/$(basename "$dev")-8/info"
    [ -r "$JOURNAL_INFO" ] || {
        JOURNAL_INFO=
        JOURNAL_SKIP="the journal's counts are not in /proc/fs/jbd2"
    }
fi
mkdir -p "$f"
if [ -n "$JOURNAL_SKIP" ]; then
    where="the work directory's file system, not a journaled image: $JOURNAL_SKIP"
else
    where="a journaled ext4 image (loop-mounted)"
fi
echo "== Timed rows run on $where" >&2
cp -R "$top/demo/source/PUMPS" "$e/PUMPS"

# An installation in C:\NAME: the programs and WDN.DBD in BIN, the sample
# data directory in DB.  BIN also holds an IMP file, so that all ten
# copies of a migration have something to copy.
install_tool() {
    local dir="$c/$1"
    mkdir -p "$dir/BIN"
    cp "$bin/kestra" "$bin/kestra-cmd" "$dir/BIN/"
    cp "$bin/tarvo" "$dir/BIN/TARVO"
    cp "$top/demo/install/bin/"* "$dir/BIN/"
    cp "$top/demo/install/DB/PIPES.IMP" "$dir/BIN/LOCAL.IMP"
    cp -R "$top/demo/install/DB" "$dir/DB"
}

# Adds count DBD files of a few hundred bytes to the data directory of C:\NAME.
add_dbd_files() {
    local dir="$c/$1/DB" count=$2 i
    local text="DBD record of the sample installation, kept for the seeding benchmark."
    text="$text$text$text"
    for ((i = 0; i < count; i++)); do
        printf '%s %d\n' "$text" "$i" >"$(printf '%s/D%06d.DBD' "$dir" "$i")"
    done
}

# A small environment of our own: the child's environment block is bounded.
for name in $(compgen -e); do
    case $name in
    PATH | HOME | TMPDIR) ;;
    *) unset "$name" 2>/dev/null || true ;;
    esac
done
export LC_ALL=C KESTRA_DRIVE_C="$c" KESTRA_DRIVE_E="$e" KESTRA_DRIVE_F="$f"
cd "$c"

# ---- Measuring --------------------------------------------------------------

# The journal's commits so far, or 0 without a journal.
commits() {
    if [ -n "$JOURNAL_INFO" ]; then
        awk 'NR == 1 { print $1 }' "$JOURNAL_INFO"
    else
        echo 0
    fi
}

# Runs a command with its output discarded; REPLY is its wall time in µs
# and COMMITS the journal commits made meanwhile.
timed() {
    local c0 t0 t1
    c0=$(commits)
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || die "failed: $*"
    t1=$EPOCHREALTIME
    REPLY=$((${t1/./} - ${t0/./}))
    COMMITS=$(($(commits) - c0))
}

median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One migration by kestra into F:\NAME, with the installation C:\TOOL.
run_kestra() {
    local tool=$1 target=$2
    shift 2
    timed "./$tool/BIN/kestra" "$@" 'E:\PUMPS' 300 "F:\\$target"
}

# The same migration by the shell script, its copies followed by sync -f
# of the target: the copies of kestra-cmd are on the disk before the
# converter runs too.
run_shell() {
    timed "$here/baseline.sh" "$1/BIN" "$1/DB" "$f/$2" 'E:\PUMPS' 300 "F:\\$2" sync
}

# The same migration with its copies made by the floor program.
run_floor() {
    timed "$here/baseline.sh" "$1/BIN" "$1/DB" "$f/$2" 'E:\PUMPS' 300 "F:\\$2" floor "$tools/floor"
}

# Both trees hold the same files (the converter's logs differ in PATH).
same_result() {
    diff -r -x TARVO.LOG "$f/$1" "$f/$2" >/dev/null ||
        die "kestra and the shell script made different trees: $f/$1 $f/$2"
    [ -f "$f/$1/db_type/NUVDB.DBD" ] && [ -f "$f/$1/db_inst/TARVO.LOG" ] ||
        die "the migration into $f/$1 is incomplete"
}

# The spread of the ratios of pairs: the lowest and the highest.
spread() {
    printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'
}

# Alternating migrations of the installation C:\TOOL; sets K and S to the
# median µs of kestra and of the shell script, R to the median ratio of
# the pairs and SPREAD to their range, KC and SC to the median journal
# commits of each; and FL, RF and SPREAD_F to the floor's median µs, its
# median ratio to the shell script and their range.  With "second", each
# kestra run is a second run into a target that a first run has just
# made, and S is that first run.  With "keep", both are second runs into
# such a target, the kestra run keeping what it replaces and S with
# --no-keep, in alternating order.
compare_migrations() {
    local tool=$1 n=$2 mode=${3:-} i ks=() ss=() fs=() rs=() rfs=() kcs=() scs=()
    for ((i = 1; i <= n; i++)); do
        if [ "$mode" = second ]; then
            run_kestra "$tool" "K$i" && ss+=("$REPLY") && scs+=("$COMMITS")
            sync
            run_kestra "$tool" "K$i" && ks+=("$REPLY") && kcs+=("$COMMITS")
        elif [ "$mode" = keep ]; then
            run_kestra "$tool" "K$i" && sync
            if ((i % 2)); then
                run_kestra "$tool" "K$i" && ks+=("$REPLY") && kcs+=("$COMMITS") && sync
                run_kestra "$tool" "K$i" --no-keep && ss+=("$REPLY") && scs+=("$COMMITS")
            else
                run_kestra "$tool" "K$i" --no-keep && ss+=("$REPLY") && scs+=("$COMMITS") && sync
                run_kestra "$tool" "K$i" && ks+=("$REPLY") && kcs+=("$COMMITS")
            fi
        elif ((i % 2)); then
            run_kestra "$tool" "K$i" && ks+=("$REPLY") && kcs+=("$COMMITS") && sync
            run_shell "$tool" "S$i" && ss+=("$REPLY") && scs+=("$COMMITS") && sync
            run_floor "$tool" "L$i" && fs+=("$REPLY")
        else
            run_floor "$tool" "L$i" && fs+=("$REPLY") && sync
            run_shell "$tool" "S$i" && ss+=("$REPLY") && scs+=("$COMMITS") && sync
            run_kestra "$tool" "K$i" && ks+=("$REPLY") && kcs+=("$COMMITS")
        fi
        if [ -z "$mode" ]; then
            same_result "K$i" "S$i"
            same_result "L$i" "S$i"
            rfs+=("$(ratio "${fs[-1]}" "${ss[-1]}")")
        fi
        rs+=("$(ratio "${ks[-1]}" "${ss[-1]}")")
        rm -rf "$f/K$i" "$f/S$i" "$f/L$i"
        sync # each pair starts with nothing left to write back
    done
    echo "$tool$mode kestra ${ks[*]} commits ${kcs[*]}" >>"$work/runs.log"
    echo "$tool$mode baseline ${ss[*]} commits ${scs[*]}" >>"$work/runs.log"
    K=$(median "${ks[@]}")
    S=$(median "${ss[@]}")
    R=$(printf '%.2f' "$(median "${rs[@]}")")
    SPREAD=$(spread "${rs[@]}")
    KC=$(median "${kcs[@]}") SC=$(median "${scs[@]}")
    if [ -z "$mode" ]; then
        echo "$tool floor ${fs[*]}" >>"$work/runs.log"
        FL=$(median "${fs[@]}")
        RF=$(printf '%.2f' "$(median "${rfs[@]}")")
        SPREAD_F=$(spread "${rfs[@]}")
    fi
}

# The commits column: kestra's and the other's medians, on the journal.
commits_shown() {
    if [ -n "$JOURNAL_INFO" ]; then
        echo "$1/$2"
    else
        echo "-"
    fi
}

# Alternating runs of one copy command of C:\TOOL\DB\*.DBD into a new
# directory, by kestra-cmd and by cp followed by sync; sets K, S, R and
# SPREAD as compare_migrations does.
compare_copies() {
    local tool=$1 n=$2 i ks=() ss=() rs=() kcs=() scs=()
    kcopy() { "./$tool/BIN/kestra-cmd" /c "copy C:\\$tool\\DB\\*.DBD F:\\CK"; }
    scopy() { cp "$c/$tool/DB/"*.DBD "$f/CS/" && sync -f "$f/CS"; }
    for ((i = 1; i <= n; i++)); do
        mkdir -p "$f/CK" "$f/CS"
        if ((i % 2)); then
            timed kcopy && ks+=("$REPLY") && kcs+=("$COMMITS") && sync
            timed scopy && ss+=("$REPLY") && scs+=("$COMMITS")
        else
            timed scopy && ss+=("$REPLY") && scs+=("$COMMITS") && sync
            timed kcopy && ks+=("$REPLY") && kcs+=("$COMMITS")
        fi
        diff -r "$f/CK" "$f/CS" >/dev/null || die "kestra-cmd and cp copied different files"
        rs+=("$(ratio "${ks[-1]}" "${ss[-1]}")")
        rm -rf "$f/CK" "$f/CS"
        sync
    done
    echo "copy $tool kestra-cmd ${ks[*]}" >>"$work/runs.log"
    echo "copy $tool cp+sync ${ss[*]}" >>"$work/runs.log"
    K=$(median "${ks[@]}")
    S=$(median "${ss[@]}")
    KC=$(median "${kcs[@]}") SC=$(median "${scs[@]}")
    R=$(printf '%.2f' "$(median "${rs[@]}")")
    SPREAD=$(spread "${rs[@]}")
}

# Peak resident memory in KiB of kestra, and the highest of its
# interpreters, over one migration of C:\TOOL into F:\NAME; with
# "second", over a second run into the target a first run has made.
peak_of_migration() {
    local tool=$1 name=$2 log="$work/rss-cmd-$1.log"
    rm -f "$log" "$work/rss-kestra-$name.log"
    if [ "${3:-}" = second ]; then
        "./$tool/BIN/kestra" 'E:\PUMPS' 300 "F:\\$name" >/dev/null 2>&1 ||
            die "the first migration into F:\\$name failed"
    fi
    printf '#!/bin/sh\nexec "%s" -o "%s" "%s" "$@"\n' "$tools/peak_rss" "$log" \
        "$c/$tool/BIN/kestra-cmd" >"$c/$tool/BIN/rsscmd"
    chmod +x "$c/$tool/BIN/rsscmd"
    COMSPEC="C:\\$tool\\BIN\\rsscmd" "$tools/peak_rss" -o "$work/rss-kestra-$name.log" \
        "./$tool/BIN/kestra" 'E:\PUMPS' 300 "F:\\$name" >/dev/null 2>&1 ||
        die "the measured migration into F:\\$name failed"
    [ "$(grep -c . "$log")" = 12 ] || die "expected 12 interpreter runs in $log"
    PEAK_KESTRA=$(awk '{ print $2 }' "$work/rss-kestra-$name.log")
    PEAK_CMD=$(awk 'm < $2 { m = $2 } END { print m }' "$log")
    rm -rf "${f:?}/$name"
}

# ---- The table --------------------------------------------------------------

failures=0
# Sets V to PASS or FAIL for: value, op, limit.
check() {
    if awk -v v="$1" -v l="$3" -v op="$2" \
        'BEGIN { exit !(op == "<=" ? v <= l : op == "<" ? v < l : v >= l) }'; then
        V=PASS
    else
        V=FAIL
        failures=$((failures + 1))
    fi
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
lines=()

row() { # case, kestra, baseline, ratio, spread, commits, target, verdict
    printf '%-40s %11s %11s %6s %11s %9s %10s  %s\n' "$@"
}

# Case 1: one copy command.
for k in "${!copy_counts[@]}"; do
    want 1 || break
    count=${copy_counts[k]} n=${copy_runs[k]}
    echo "== 1: one copy command of $count files, $n runs each" >&2
    rm -rf "${c:?}/COPY"
    install_tool COPY
    rm -f "$c/COPY/DB/"*
    add_dbd_files COPY "$count"
    sync
    compare_copies COPY "$n"
    check "$R" "<=" "${copy_goals[k]}"
    lines+=("$(row "1 copy $count files vs cp+sync" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "$(commits_shown "$KC" "$SC")" "<= ${copy_goals[k]}" "$V")")
    rm -rf "${c:?}/COPY"
done

# Case 2: whole migrations, a few files (the demo's installation), then
# many DBD files; each with the floor beside it.  The peak memory of
# kestra is measured at the most files, on a first and a second run.
install_tool K
kestra_peak=0 cmd_peak=0
if want 2; then
    echo "== 2: whole migration, a few files, $runs runs each" >&2
    compare_migrations K "$runs"
    check "$R" "<=" 1.7
    if [ -n "$JOURNAL_INFO" ] && [ "$V" = PASS ]; then
        check "$KC" "<=" "$few_commits_goal"
    elif [ -z "$JOURNAL_INFO" ]; then
        V="$V (commits not counted: $JOURNAL_SKIP)"
    fi
    lines+=("$(row "2 migration, a few files vs sh+sync" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "$(commits_shown "$KC" "$SC")" "<= 1.70, $few_commits_goal c" "$V")")
    lines+=("$(row "2f floor, a few files vs sh+sync" "$(ms "$FL")" "$(ms "$S")" "$RF" "$SPREAD_F" "" "(shown)" "")")
    peak_of_migration K RSS
    kestra_peak=$PEAK_KESTRA cmd_peak=$PEAK_CMD
    peak_count=
    for k in "${!seed_counts[@]}"; do
        count=${seed_counts[k]} n=${seed_runs[k]}
        [ -z "$counts" ] || [[ $counts == *" $count "* ]] || continue
        echo "== 2: whole migration of $count DBD files, $n runs each" >&2
        rm -rf "${c:?}/SEED"
        install_tool SEED
        add_dbd_files SEED "$count"
        sync
        compare_migrations SEED "$n"
        check "$R" "<=" "${seed_goals[k]}"
        lines+=("$(row "2 migration, $count files vs sh+sync" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "$(commits_shown "$KC" "$SC")" "<= ${seed_goals[k]}" "$V")")
        lines+=("$(row "2f floor, $count files vs sh+sync" "$(ms "$FL")" "$(ms "$S")" "$RF" "$SPREAD_F" "" "(shown)" "")")
        peak_count=$count
    done
    # The peak memory at the most files migrated; with no count run, of
    # the few files' installation.
    [ -n "$peak_count" ] || peak_count=few tool=K
    [ "$peak_count" = few ] || tool=SEED
    peak_of_migration "$tool" RSS
    peak_first=$PEAK_KESTRA
    ((PEAK_CMD > cmd_peak)) && cmd_peak=$PEAK_CMD
    peak_of_migration "$tool" RSS second
    peak_second=$PEAK_KESTRA
    ((PEAK_CMD > cmd_peak)) && cmd_peak=$PEAK_CMD
fi

# Case 2d: the plan of many files, by the dry run of a first run and of a
# second run (into the target a first run has made); case 2s: a second
# run into the same target against the first.
for k in "${!dry_counts[@]}"; do
    want 2d || break
    count=${dry_counts[k]}
    rm -rf "${c:?}/SEED"
    install_tool SEED
    add_dbd_files SEED "$count"
    sync
    for run in first second; do
        echo "== 2d: dry run of $count files, a $run run, $runs runs" >&2
        rm -rf "$f/DRY"
        [ "$run" = first ] || run_kestra SEED DRY
        ds=()
        for ((i = 1; i <= runs; i++)); do
            timed "./SEED/BIN/kestra" -n 'E:\PUMPS' 300 'F:\DRY' && ds+=("$REPLY")
        done
        echo "dry $run $count ${ds[*]}" >>"$work/runs.log"
        D=$(median "${ds[@]}")
        lo=$(printf '%s\n' "${ds[@]}" | sort -n | head -1) hi=$(printf '%s\n' "${ds[@]}" | sort -n | tail -1)
        goal=${dry_goals[k]}
        [ "$run" = first ] || goal=${dry2_goals[k]}
        check "$(awk -v d="$D" 'BEGIN { print d / 1000 }')" "<=" "$goal"
        lines+=("$(row "2d dry run, $count files, $run run" "$(ms "$D")" "" "" "$((lo / 1000))-$((hi / 1000))ms" "" "<= $goal ms" "$V")")
    done
    rm -rf "$f/DRY"
done
if want 2s; then
    rm -rf "${c:?}/SEED"
    install_tool SEED
    add_dbd_files SEED "$second_count"
    sync
    echo "== 2s: second runs of $second_count files, $second_runs runs" >&2
    compare_migrations SEED "$second_runs" second
    check "$R" "<=" 1.15
    lines+=("$(row "2s second run, $second_count vs the first" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "$(commits_shown "$KC" "$SC")" "<= 1.15" "$V")")
    echo "== 2k: second runs of $second_count files kept against --no-keep, $second_runs runs" >&2
    compare_migrations SEED "$second_runs" keep
    check "$R" "<=" 1.1
    lines+=("$(row "2k keeping $second_count replaced vs --no-keep" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "$(commits_shown "$KC" "$SC")" "<= 1.10" "$V")")
    rm -rf "${c:?}/SEED"
fi

# Case 3: replacing one big file, as a second run replaces every database
# file: kestra-cmd's durable copy against cp over the file followed by
# sync, pair by pair, with plain cp (whose copy is not yet on the disk)
# beside them.  Each run starts with nothing left to write back.
if want 3; then
    echo "== 3: replacing a $big_mib MiB file, $big_runs pairs" >&2
    mkdir -p "$c/BIG" "$f/OUTK" "$f/OUTC" "$f/OUTP"
    head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$c/BIG/DATA.BIN"
    for out in OUTK OUTC OUTP; do cp "$c/BIG/DATA.BIN" "$f/$out/"; done
    cat "$c/BIG/DATA.BIN" >/dev/null
    sync
    kestra_cmd_replace() { ./K/BIN/kestra-cmd /c 'copy C:\BIG\DATA.BIN F:\OUTK'; }
    cp_sync_replace() { cp BIG/DATA.BIN "$f/OUTC/" && sync -f "$f/OUTC"; }
    cp_replace() { cp BIG/DATA.BIN "$f/OUTP/"; }
    ks=() cs=() ps=() sync_ratios=() cp_ratios=()
    for ((i = 1; i <= big_runs; i++)); do
        if ((i % 2)); then
            timed kestra_cmd_replace && k=$REPLY && sync
            timed cp_sync_replace && s_=$REPLY
        else
            timed cp_sync_replace && s_=$REPLY
            timed kestra_cmd_replace && k=$REPLY && sync
        fi
        timed cp_replace && p=$REPLY && sync
        ks+=("$k") cs+=("$s_") ps+=("$p")
        sync_ratios+=("$(ratio "$s_" "$k")") cp_ratios+=("$(ratio "$p" "$k")")
        cmp -s "$c/BIG/DATA.BIN" "$f/OUTK/DATA.BIN" || die "kestra-cmd's copy differs"
    done
    echo "replace kestra-cmd ${ks[*]}" >>"$work/runs.log"
    echo "replace cp+sync ${cs[*]}" >>"$work/runs.log"
    echo "replace cp ${ps[*]}" >>"$work/runs.log"
    K=$(median "${ks[@]}") C=$(median "${cs[@]}") P=$(median "${ps[@]}")
    "$tools/peak_rss" -o "$work/rss-big.log" ./K/BIN/kestra-cmd /c 'copy C:\BIG\DATA.BIN F:\OUTK' \
        >/dev/null || die "kestra-cmd could not copy the big file"
    big_peak=$(awk '{ print $2 }' "$work/rss-big.log")
    ((big_peak > cmd_peak)) && cmd_peak=$big_peak
    rm -rf "$c/BIG" "$f/OUTK" "$f/OUTC" "$f/OUTP"
    r=$(printf '%.2f' "$(median "${sync_ratios[@]}")")
    check "$r" ">=" 1.0
    lines+=("$(row "3 replace $big_mib MiB, cp+sync vs it" "$(ms "$K")" "$(ms "$C")" "$r" "$(spread "${sync_ratios[@]}")" "" ">= 1.00" "$V")")
    lines+=("$(row "3 replace $big_mib MiB, plain cp vs it" "$(ms "$K")" "$(ms "$P")" "$(printf '%.2f' "$(median "${cp_ratios[@]}")")" "$(spread "${cp_ratios[@]}")" "" "(shown)" "")")
fi

# Case 4: one case-insensitive resolution that scans a big directory.
if want 4; then
    echo "== 4: resolving a name among $dir_entries entries" >&2
    mkdir -p "$f/resolve"
    secs=$("$tools/resolve_bench" "$f/resolve" "$dir_entries" 7) || die "resolve_bench failed"
    rm -rf "$f/resolve"
    us=$(awk -v s="$secs" 'BEGIN { printf "%d", s * 1e6 }')
    check "$secs" "<=" 0.05
    lines+=("$(row "4 resolve among $dir_entries entries" "$(ms "$us")" "" "" "" "" "<= 50 ms" "$V")")
fi

# Case 5: peak resident memory, with the migrations of case 2.
if want 2; then
    kib() { awk -v k="$1" 'BEGIN { printf "%.2f MiB", k / 1024 }'; }
    check "$peak_first" "<=" 10240
    lines+=("$(row "5 peak RSS of kestra, $peak_count files" "$(kib "$peak_first")" "" "" "" "" "<= 10 MiB" "$V")")
    check "$peak_second" "<=" 10240
    lines+=("$(row "5 peak RSS, $peak_count files, second run" "$(kib "$peak_second")" "" "" "" "" "<= 10 MiB" "$V")")
    check "$kestra_peak" "<" 4096
    lines+=("$(row "5 peak RSS of kestra, a few files" "$(kib "$kestra_peak")" "" "" "" "" "< 4 MiB" "$V")")
    check "$cmd_peak" "<" 8192
    lines+=("$(row "5 peak RSS of kestra-cmd" "$(kib "$cmd_peak")" "" "" "" "" "< 8 MiB" "$V")")
fi

echo
echo "Timed rows on $where."
row "case" "kestra" "baseline" "ratio" "spread" "commits" "target" "result"
printf '%s\n' "${lines[@]}"
if [ "$quick" = 1 ]; then
    echo "(quick run: small counts; the figures are a smoke test, not a measurement)"
    exit 0
fi
[ "$failures" = 0 ]
