#!/usr/bin/env bash
# The memory of the one plan: the dry run of an installation of many DBD
# files (whose plan holds each twice, for both database directories) may
# take at most a few dozen bytes more for each planned file than the dry
# run of the sample installation, measured as the peak resident memory of
# the same static, optimised kestra; and so may the dry run of a second
# run, once the installation has seeded the target and a file stands
# where each planned file lands.  Other builds say nothing of it: a
# debug build is not optimised, the sanitizers and valgrind keep memory
# of their own, and a dynamic program's libraries count against it.
#   plan_memory.sh KESTRA KESTRA_CMD TARVO DEMO_DIR BUILD_TYPE SANITIZE PEAK_RSS
. "$(dirname "$0")/stages_lib.sh"
build_type=$5 sanitize=$6 peak_rss=$7
skip() {
    echo "skipped: $1"
    exit 77
}
case $build_type in
Release | MinSizeRel | RelWithDebInfo) ;;
*) skip "a $build_type build is not optimised" ;;
esac
[ "$sanitize" != ON ] || skip "the sanitizers keep memory of their own"
[ -z "${KESTRA_TEST_UNDER_VALGRIND:-}" ] || skip "valgrind keeps memory of its own"
file -L "$1" 2>/dev/null | grep -q 'statically linked' || skip "kestra is not linked statically"
stages_setup "$@"

# The peak resident memory of one dry run of C:\<dir> into F:\PUMPS, in KiB,
# in PEAK.  Not called in a command substitution, so that its skip and its
# failure end the test, not a subshell.
peak_of_dry_run() {
    local log="$work/peak.log"
    rm -f "$log"
    (cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
        KESTRA_DRIVE_F="$work/f" "$peak_rss" -o "$log" "$work/c/$1/BIN/kestra" -n 'E:\PUMPS' 300 \
        'F:\PUMPS' >"$work/out" 2>"$work/err") || fail "the dry run of C:\\$1 failed: $(cat "$work/err")"
    local kib
    kib=$(awk '{ print $2 }' "$log")
    [ "${kib:--1}" -gt 0 ] || skip "the system does not let a test trace kestra"
    PEAK=$kib
}

install_at SMALL
install_at MANY
count=30000
text="DBD record of a big installation, a few dozen bytes long."
for ((i = 0; i < count; i++)); do
    printf '%s %d\n' "$text" "$i" >"$work/c/MANY/DB/D$i.DBD"
done
peak_of_dry_run SMALL
small=$PEAK
peak_of_dry_run MANY
many=$PEAK
planned=$((2 * count))
per_file=$(((many - small) * 1024 / planned))
echo "peak $small KiB for the sample, $many KiB for $planned planned files: $per_file bytes each"
[ "$per_file" -le 48 ] ||
    fail "the plan takes $per_file bytes of memory for each planned file, over 48"

# The second run: the target seeded by the same installation.
run_kestra MANY 'E:\PUMPS' 300 'F:\PUMPS'
[ "$status" = 0 ] || fail "the migration of C:\MANY failed: $(cat "$work/err")"
[ -f "$work/f/PUMPS/db_inst/D$((count - 1)).DBD" ] || fail "the migration seeded no DBD file"
peak_of_dry_run MANY
again=$PEAK
grep -q 'replaces the file there' "$work/out" || fail "the second dry run replaces no file"
per_file=$(((again - small) * 1024 / planned))
echo "peak $again KiB for the second run's $planned planned files: $per_file bytes each"
[ "$per_file" -le 25 ] ||
    fail "the second run's plan takes $per_file bytes of memory for each planned file, over 25"

# kestra-cmd's own memory in the copy of a second run: the copy that
# replaces every file of a directory against the copy of a few files into
# a new one.  The names it finds in the destination are those of its
# sources, and cost no second copy of their text: long names show it.
peak_of_copy() {
    local log="$work/peak.log"
    rm -f "$log"
    (cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_F="$work/f" \
        "$peak_rss" -o "$log" "$work/c/MANY/BIN/kestra-cmd" /c "copy $1 $2" >"$work/out" \
        2>"$work/err") || fail "the copy $1 $2 failed: $(cat "$work/err")"
    PEAK=$(awk '{ print $2 }' "$log")
}
mkdir "$work/c/LONG" "$work/f/FEW" "$work/f/LONG"
long=LONG_NAME_OF_A_DATABASE_FILE_OF_THE_BIG_INSTALLATION_NUMBER
for ((i = 0; i < count; i++)); do
    echo "$i" >"$work/c/LONG/$long$i.DBD"
done
peak_of_copy 'C:\SMALL\DB\*.DBD' 'F:\FEW'
few=$PEAK
peak_of_copy 'C:\LONG\*.DBD' 'F:\LONG'
peak_of_copy 'C:\LONG\*.DBD' 'F:\LONG'
grep -q "$count file(s) copied" "$work/out" || fail "the second copy did not copy $count files: $(cat "$work/out")"
per_file=$(((PEAK - few) * 1024 / count))
echo "kestra-cmd: peak $few KiB for a few files, $PEAK KiB replacing $count: $per_file bytes each"
[ "$per_file" -le 180 ] ||
    fail "kestra-cmd takes $per_file bytes of memory for each file it replaces, over 180"
echo "ok"
