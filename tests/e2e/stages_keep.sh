#!/usr/bin/env bash
# A second run keeps what it replaces: every file the first run left in
# the database directories (the converter's work and the user's changes)
# goes into TARGET\KESTRA.OLD\<run>, byte for byte, before a copy replaces
# it; the databases get the new copies and are converted again; the last
# line of the run names the folder.  A run that stops part-way has kept
# every file it replaced; --no-keep keeps nothing.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA
target="$work/f/PUMPS"
extra_env=(TARVO_CONVERT=1)

# The database files of the target with their sums, by path below it.
db_sums() {
    (cd "$target" && find db_type db_inst -type f ! -name TARVO.LOG -print0 | LC_ALL=C sort -z |
        xargs -0 sha256sum)
}

# The kept folders of the target, one a line, in the order they sort.
kept_runs() {
    [ -d "$target/KESTRA.OLD" ] || return 0
    (cd "$target/KESTRA.OLD" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' |
        LC_ALL=C sort)
}

# Checks that the kept set $1 holds exactly the files of the sums in $2.
expect_kept_set() {
    local run=$1 sums=$2
    (cd "$target/KESTRA.OLD/$run" && find . -type f -print0 | LC_ALL=C sort -z |
        xargs -0 sha256sum | sed 's|  \./|  |') >"$work/kept.sums"
    diff "$sums" "$work/kept.sums" >"$work/kept.diff" ||
        fail "the kept set $run is not the first run's files:$(echo; cat "$work/kept.diff")"
}

# ---- a first run, the converter's and the user's work, a second run ----
run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "first run"
[ ! -e "$target/KESTRA.OLD" ] || fail "a first run into a new target made a kept folder"
grep -q "^converted from 300" "$target/db_type/NUVDB.DBD" || fail "the converter wrote nothing"
echo "changed by hand" >>"$target/db_type/UNITS.DBD"
echo "changed by hand" >>"$target/db_inst/PIPES.IMP"
echo "the user's" >"$target/db_inst/NOTES.TXT"
db_sums | grep -v NOTES.TXT >"$work/first.sums"

run_kestra KESTRA 'E:\PUMPS' 301 'F:\PUMPS'
expect_eq "$status" 0 "second run"
runs=$(kept_runs)
expect_eq "$(echo "$runs" | wc -l)" 1 "kept folders after the second run"
[[ "$runs" =~ ^[0-9]{8}-[0-9]{6}$ ]] || fail "the kept folder's name is not the run's time: $runs"
expect_kept_set "$runs" "$work/first.sums"
for db in db_type db_inst; do
    for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD; do
        cmp -s "$work/c/KESTRA/DB/$f" "$target/$db/$f" || fail "$db/$f is not the new copy"
    done
    grep -q "^converted from 301" "$target/$db/NUVDB.DBD" || fail "$db was not converted again"
    expect_eq "$(log_records "$target/$db/TARVO.LOG")" 2 "$db converter runs"
done
expect_eq "$(cat "$target/db_inst/NOTES.TXT")" "the user's" "a file no copy writes"
expect_eq "$(tail -n 1 "$work/err")" \
    "kestra: kept 12 files that this run replaced, in F:\\PUMPS\\KESTRA.OLD\\$runs" "last line"
first_run=$runs

# ---- the dry run says where each replaced file would go; --no-keep ----
run_kestra KESTRA -n 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "dry run"
grep -qxF '    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\UNITS.DBD)' "$work/out" ||
    fail "the dry run does not say where UNITS.DBD would be kept"
run_kestra KESTRA -n --no-keep 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "dry run, --no-keep"
expect_eq "$(sed -n 4p "$work/out")" "Replaced files are not kept (--no-keep)." "dry run, --no-keep"
! grep -q "kept first" "$work/out" || fail "the dry run with --no-keep names a kept file"
run_kestra KESTRA --no-keep 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "--no-keep"
expect_eq "$(kept_runs)" "$first_run" "kept folders after --no-keep"
! grep -q "kept" "$work/err" || fail "--no-keep says it kept files"
grep -q "^converted from 302" "$target/db_type/NUVDB.DBD" || fail "--no-keep: not converted"

# ---- where the file system makes no link, the kept file is a copy ----
# strace refuses kestra's own links (not those of its children), as a
# file system without links would.  LeakSanitizer, in a checked build,
# needs the ptrace that strace holds, so it is left out of this run.
if can_trace; then
    db_sums | grep -v NOTES.TXT >"$work/before.sums"
    before_runs=$(kept_runs)
    status=0
    (
        cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
            KESTRA_DRIVE_F="$work/f" 'PATH=C:\DOS' TARVO_CONVERT=1 ASAN_OPTIONS=detect_leaks=0 \
            "$(command -v strace)" -o "$work/links" -e trace=linkat -e inject=linkat:error=EPERM \
            "$work/c/KESTRA/BIN/kestra" 'E:\PUMPS' 302 'F:\PUMPS'
    ) >"$work/out" 2>"$work/err" || status=$?
    expect_eq "$status" 0 "a second run where no link can be made: $(cat "$work/err")"
    grep -q 'EPERM (Operation not permitted) (INJECTED)' "$work/links" || fail "no link was refused"
    run=$(comm -13 <(echo "$before_runs") <(kept_runs))
    expect_kept_set "$run" "$work/before.sums"
else
    echo "note: strace cannot run here: the copy in place of a link is left untested"
fi

# ---- a second run that stops part-way ----
# A file over the file-size limit among the installed ones: the copy of
# the DB folder's files into db_type fails after the first copy replaced
# WDN.DBD.  Every file the run replaced is kept; nothing is converted.
head -c 200000 /dev/urandom >"$work/c/KESTRA/DB/BIG.DBD"
db_sums | grep -v NOTES.TXT >"$work/before.sums"
before_runs=$(kept_runs)
status=0
(
    cd "$work/c" && ulimit -f 100 && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
        KESTRA_DRIVE_F="$work/f" 'PATH=C:\DOS' TARVO_CONVERT=1 "$work/c/KESTRA/BIN/kestra" \
        'E:\PUMPS' 304 'F:\PUMPS'
) >"$work/out" 2>"$work/err" || status=$?
expect_eq "$status" 1 "a run that stops part-way"
run=$(comm -13 <(echo "$before_runs") <(kept_runs))
[ -n "$run" ] || fail "the run that stopped kept nothing"
while read -r line; do
    name=${line#*  }
    grep -qxF "$(cd "$target" && sha256sum "$name")" "$work/before.sums" && continue
    # A file that changed was replaced: its old self is in the kept set.
    grep -qxF "$(cd "$target/KESTRA.OLD/$run" && sha256sum "$name" 2>/dev/null)" \
        "$work/before.sums" || fail "$name was replaced and is not kept"
done <"$work/before.sums"
grep -qxF "$(cd "$target/KESTRA.OLD/$run" && sha256sum db_type/WDN.DBD)" "$work/before.sums" ||
    fail "the replaced db_type/WDN.DBD is not kept"
! grep -q "^converted from 304" "$target/db_type/NUVDB.DBD" || fail "a half-seeded database was converted"
tail -n 1 "$work/err" | grep -q "^kestra: the run stopped after keeping [0-9]* files* it replaces, in F:\\\\PUMPS\\\\KESTRA.OLD\\\\$run$" ||
    fail "the last line does not say where the kept files are: $(tail -n 1 "$work/err")"
echo "ok"
