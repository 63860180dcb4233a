#!/usr/bin/env bash
# Benchmarks of KESTRA against what a user would do instead, measured side
# by side in one run: alternating runs, the median of several of each.
#
#   bench/run.sh [--quick] [--keep]
#
# Builds kestra, kestra-cmd and tarvo in release mode in build-bench, lays
# out temporary installations, runs every case and prints a table of
# ratios with their targets: one copy command against cp + sync, whole
# migrations against the shell script with one sync, a second run against
# the first, the dry run, a big file replaced, each ratio the median of
# the pairs' ratios with their range as the spread; and, where a journaled
# ext4 image can be loop-mounted in the work directory (as root), the
# journal commits of one migration beside the shell script's.  --quick uses small counts and sizes (a smoke
# run: it checks that every case works; its figures mean little).  --keep
# leaves the temporary directory.  The exit status is 1 when a run goes
# wrong, and in a full run also when a target is missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build="$top/build-bench"
quick=0
keep=0
for arg in "$@"; do
    case $arg in
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    *)
        echo "usage: bench/run.sh [--quick] [--keep]" >&2
        exit 2
        ;;
    esac
done

# Counts: one copy command (files, runs), whole migrations (files, runs,
# target ratio), the second run, the dry run (files, target ms).
if [ "$quick" = 1 ]; then
    runs=3 copy_counts=(100 1000) copy_runs=(3 3) copy_goals=(0.95 0.75)
    seed_counts=(100 1000) seed_runs=(3 3) seed_goals=(1.0 0.8)
    second_count=1000 second_runs=3 dry_counts=(1000) dry_goals=(100)
    big_mib=64 big_runs=3 dir_entries=5000 journal_count=100
else
    runs=21 copy_counts=(1000 10000) copy_runs=(11 7) copy_goals=(0.95 0.75)
    seed_counts=(1000 10000 50000) seed_runs=(11 7 5) seed_goals=(1.0 0.8 0.8)
    second_count=10000 second_runs=7 dry_counts=(10000 50000) dry_goals=(100 500)
    big_mib=256 big_runs=12 dir_entries=100000 journal_count=1000
fi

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
# The journal case's image is mounted inside the work directory; a run
# that stops while it is mounted unmounts it first.
if [ "$keep" = 1 ]; then
    trap 'umount "$work/ext4" 2>/dev/null || true; echo "== Left in $work" >&2' EXIT
else
    trap 'umount "$work/ext4" 2>/dev/null || true; rm -rf "$work"' EXIT
fi
c="$work/c" # drive C: the installations
e="$work/e" # drive E: the source project
f="$work/f" # drive F: the new projects
mkdir -p "$c" "$e" "$f"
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

# Runs a command with its output discarded; REPLY is its wall time in µs.
timed() {
    local t0=$EPOCHREALTIME t1
    "$@" >/dev/null 2>&1 || die "failed: $*"
    t1=$EPOCHREALTIME
    REPLY=$((${t1/./} - ${t0/./}))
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

# The same migration by the shell script, its copies followed by sync: the
# copies of kestra-cmd are on the disk before the converter runs too.
run_shell() {
    timed "$here/baseline.sh" "$1/BIN" "$1/DB" "$f/$2" 'E:\PUMPS' 300 "F:\\$2" sync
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
# the pairs and SPREAD to their range.  With "second", each kestra run is
# a second run into a target that a first run has just made, and S is
# that first run.  With "keep", both are second runs into such a target,
# the kestra run keeping what it replaces and S with --no-keep, in
# alternating order.
compare_migrations() {
    local tool=$1 n=$2 mode=${3:-} i ks=() ss=() rs=()
    for ((i = 1; i <= n; i++)); do
        if [ "$mode" = second ]; then
            run_kestra "$tool" "K$i" && ss+=("$REPLY")
            sync
            run_kestra "$tool" "K$i" && ks+=("$REPLY")
        elif [ "$mode" = keep ]; then
            run_kestra "$tool" "K$i" && sync
            if ((i % 2)); then
                run_kestra "$tool" "K$i" && ks+=("$REPLY") && sync
                run_kestra "$tool" "K$i" --no-keep && ss+=("$REPLY")
            else
                run_kestra "$tool" "K$i" --no-keep && ss+=("$REPLY") && sync
                run_kestra "$tool" "K$i" && ks+=("$REPLY")
            fi
        elif ((i % 2)); then
            run_kestra "$tool" "K$i" && ks+=("$REPLY")
            run_shell "$tool" "S$i" && ss+=("$REPLY")
        else
            run_shell "$tool" "S$i" && ss+=("$REPLY")
            run_kestra "$tool" "K$i" && ks+=("$REPLY")
        fi
        [ -n "$mode" ] || same_result "K$i" "S$i"
        rs+=("$(ratio "${ks[-1]}" "${ss[-1]}")")
        rm -rf "$f/K$i" "$f/S$i"
        sync # each pair starts with nothing left to write back
    done
    echo "$tool$mode kestra ${ks[*]}" >>"$work/runs.log"
    echo "$tool$mode baseline ${ss[*]}" >>"$work/runs.log"
    K=$(median "${ks[@]}")
    S=$(median "${ss[@]}")
    R=$(printf '%.2f' "$(median "${rs[@]}")")
    SPREAD=$(spread "${rs[@]}")
}

# Alternating runs of one copy command of C:\TOOL\DB\*.DBD into a new
# directory, by kestra-cmd and by cp followed by sync; sets K, S, R and
# SPREAD as compare_migrations does.
compare_copies() {
    local tool=$1 n=$2 i ks=() ss=() rs=()
    kcopy() { "./$tool/BIN/kestra-cmd" /c "copy C:\\$tool\\DB\\*.DBD F:\\CK"; }
    scopy() { cp "$c/$tool/DB/"*.DBD "$f/CS/" && sync; }
    for ((i = 1; i <= n; i++)); do
        mkdir -p "$f/CK" "$f/CS"
        if ((i % 2)); then
            timed kcopy && ks+=("$REPLY")
            timed scopy && ss+=("$REPLY")
        else
            timed scopy && ss+=("$REPLY")
            timed kcopy && ks+=("$REPLY")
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
    R=$(printf '%.2f' "$(median "${rs[@]}")")
    SPREAD=$(spread "${rs[@]}")
}

# The journal commits one migration of C:\TOOL makes on a journaled ext4
# file system, by kestra and by the shell script: F: is moved onto a
# loop-mounted image in the work directory for it.  Sets JK and JS, or
# JOURNAL_SKIP to the reason none can be mounted.
journal_commits() {
    local tool=$1 image="$work/ext4.img" mnt="$work/ext4" dev info old_f=$f
    JOURNAL_SKIP=
    if [ "$(id -u)" != 0 ]; then
        JOURNAL_SKIP="a loop mount needs root"
        return
    fi
    truncate -s 2G "$image"
    mkdir -p "$mnt"
    if ! mkfs.ext4 -q -F "$image" >/dev/null 2>&1 || ! mount -o loop "$image" "$mnt" 2>/dev/null; then
        JOURNAL_SKIP="no ext4 image could be made and mounted here"
        rm -f "$image"
        return
    fi
    dev=$(findmnt -n -o SOURCE "$mnt")
    info="/proc/fs/jbd2/$(basename "$dev")-8/info"
    if [ ! -r "$info" ]; then
        JOURNAL_SKIP="the journal's counts are not in /proc/fs/jbd2"
    else
        export KESTRA_DRIVE_F="$mnt"
        f=$mnt
        commits() { awk 'NR == 1 { print $1 }' "$info"; }
        sync
        local before
        before=$(commits) && run_kestra "$tool" JK && sync && JK=$(($(commits) - before))
        before=$(commits) && run_shell "$tool" JS && sync && JS=$(($(commits) - before))
        f=$old_f
        export KESTRA_DRIVE_F="$f"
    fi
    umount "$mnt"
    rm -f "$image"
}

# Peak resident memory in KiB of kestra, and the highest of its
# interpreters, over one migration of C:\TOOL into F:\NAME.
peak_of_migration() {
    local tool=$1 name=$2 log="$work/rss-cmd-$1.log"
    rm -f "$log" "$work/rss-kestra-$name.log"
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

row() { # case, kestra, baseline, ratio, spread, target, verdict
    printf '%-38s %11s %11s %6s %11s %9s  %s\n' "$@"
}

# Case 1: one copy command.
for k in "${!copy_counts[@]}"; do
    count=${copy_counts[k]} n=${copy_runs[k]}
    echo "== 1: one copy command of $count files, $n runs each" >&2
    rm -rf "${c:?}/COPY"
    install_tool COPY
    rm -f "$c/COPY/DB/"*
    add_dbd_files COPY "$count"
    sync
    compare_copies COPY "$n"
    check "$R" "<=" "${copy_goals[k]}"
    lines+=("$(row "1 copy $count files vs cp+sync" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "<= ${copy_goals[k]}" "$V")")
    rm -rf "${c:?}/COPY"
done

# Case 2: whole migrations, a few files (the demo's installation), then
# many DBD files.
echo "== 2: whole migration, a few files, $runs runs each" >&2
install_tool K
compare_migrations K "$runs"
check "$R" "<=" 0.8
lines+=("$(row "2 migration, a few files vs sh+sync" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "<= 0.80" "$V")")
peak_of_migration K RSS
kestra_peak=$PEAK_KESTRA cmd_peak=$PEAK_CMD
for k in "${!seed_counts[@]}"; do
    count=${seed_counts[k]} n=${seed_runs[k]}
    echo "== 2: whole migration of $count DBD files, $n runs each" >&2
    rm -rf "${c:?}/SEED"
    install_tool SEED
    add_dbd_files SEED "$count"
    sync
    compare_migrations SEED "$n"
    check "$R" "<=" "${seed_goals[k]}"
    lines+=("$(row "2 migration, $count files vs sh+sync" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "<= ${seed_goals[k]}" "$V")")
    if [ "$count" = "$journal_count" ]; then
        journal_commits SEED
    fi
done
peak_of_migration SEED RSS
((PEAK_KESTRA > kestra_peak)) && kestra_peak=$PEAK_KESTRA
((PEAK_CMD > cmd_peak)) && cmd_peak=$PEAK_CMD

# Case 2j: the journal commits of a migration of journal_count files.
if [ -n "$JOURNAL_SKIP" ]; then
    lines+=("$(row "2j journal commits, $journal_count files" "" "" "" "" "" "skipped: $JOURNAL_SKIP")")
else
    lines+=("$(row "2j journal commits, $journal_count files" "$JK" "$JS" "" "" "(shown)" "")")
fi

# Case 2d: the dry run (its plan) of many files, and case 2s: a second
# run into the same target against the first.
for k in "${!dry_counts[@]}"; do
    count=${dry_counts[k]}
    rm -rf "${c:?}/SEED"
    install_tool SEED
    add_dbd_files SEED "$count"
    sync
    echo "== 2d: dry run of $count files, $runs runs" >&2
    ds=()
    for ((i = 1; i <= runs; i++)); do
        timed "./SEED/BIN/kestra" -n 'E:\PUMPS' 300 'F:\DRY' && ds+=("$REPLY")
    done
    echo "dry $count ${ds[*]}" >>"$work/runs.log"
    D=$(median "${ds[@]}")
    lo=$(printf '%s\n' "${ds[@]}" | sort -n | head -1) hi=$(printf '%s\n' "${ds[@]}" | sort -n | tail -1)
    check "$(awk -v d="$D" 'BEGIN { print d / 1000 }')" "<=" "${dry_goals[k]}"
    lines+=("$(row "2d dry run, $count files" "$(ms "$D")" "" "" "$((lo / 1000))-$((hi / 1000))ms" "<= ${dry_goals[k]} ms" "$V")")
done
rm -rf "${c:?}/SEED"
install_tool SEED
add_dbd_files SEED "$second_count"
sync
echo "== 2s: second runs of $second_count files, $second_runs runs" >&2
compare_migrations SEED "$second_runs" second
check "$R" "<=" 1.2
lines+=("$(row "2s second run, $second_count vs the first" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "<= 1.20" "$V")")
echo "== 2k: second runs of $second_count files kept against --no-keep, $second_runs runs" >&2
compare_migrations SEED "$second_runs" keep
check "$R" "<=" 1.1
lines+=("$(row "2k keeping $second_count replaced vs --no-keep" "$(ms "$K")" "$(ms "$S")" "$R" "$SPREAD" "<= 1.10" "$V")")
rm -rf "${c:?}/SEED"

# Case 3: replacing one big file, as a second run replaces every database
# file: kestra-cmd's durable copy against cp over the file followed by
# sync, pair by pair, with plain cp (whose copy is not yet on the disk)
# beside them.  Each run starts with nothing left to write back.
echo "== 3: replacing a $big_mib MiB file, $big_runs pairs" >&2
mkdir -p "$c/BIG" "$f/OUTK" "$f/OUTC" "$f/OUTP"
head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$c/BIG/DATA.BIN"
for out in OUTK OUTC OUTP; do cp "$c/BIG/DATA.BIN" "$f/$out/"; done
cat "$c/BIG/DATA.BIN" >/dev/null
sync
kestra_cmd_replace() { ./K/BIN/kestra-cmd /c 'copy C:\BIG\DATA.BIN F:\OUTK'; }
cp_sync_replace() { cp BIG/DATA.BIN "$f/OUTC/" && sync; }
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
lines+=("$(row "3 replace $big_mib MiB, cp+sync vs it" "$(ms "$K")" "$(ms "$C")" "$r" "$(spread "${sync_ratios[@]}")" ">= 1.00" "$V")")
lines+=("$(row "3 replace $big_mib MiB, plain cp vs it" "$(ms "$K")" "$(ms "$P")" "$(printf '%.2f' "$(median "${cp_ratios[@]}")")" "$(spread "${cp_ratios[@]}")" "(shown)" "")")

# Case 4: one case-insensitive resolution that scans a big directory.
echo "== 4: resolving a name among $dir_entries entries" >&2
mkdir -p "$work/resolve"
secs=$("$tools/resolve_bench" "$work/resolve" "$dir_entries" 7) || die "resolve_bench failed"
rm -rf "$work/resolve"
us=$(awk -v s="$secs" 'BEGIN { printf "%d", s * 1e6 }')
check "$secs" "<=" 0.05
lines+=("$(row "4 resolve among $dir_entries entries" "$(ms "$us")" "" "" "" "<= 50 ms" "$V")")

# Case 5: peak resident memory.
kib() { awk -v k="$1" 'BEGIN { printf "%.2f MiB", k / 1024 }'; }
check "$kestra_peak" "<" 4096
lines+=("$(row "5 peak RSS of kestra" "$(kib "$kestra_peak")" "" "" "" "< 4 MiB" "$V")")
check "$cmd_peak" "<" 8192
lines+=("$(row "5 peak RSS of kestra-cmd" "$(kib "$cmd_peak")" "" "" "" "< 8 MiB" "$V")")

echo
row "case" "kestra" "baseline" "ratio" "spread" "target" "result"
printf '%s\n' "${lines[@]}"
if [ "$quick" = 1 ]; then
    echo "(quick run: small counts; the figures are a smoke test, not a measurement)"
    exit 0
fi
[ "$failures" = 0 ]
