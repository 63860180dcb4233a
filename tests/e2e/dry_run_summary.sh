#!/usr/bin/env bash
# The dry run's summary at scale: with 10,000 installed files, a dry run
# ends with one summary per database directory, below every file line,
# and its counts are the ones the run that follows gives in its closing
# line, on a fresh target and on a second run; the converted database is
# named when it is replaced, and not when it is not; the kept folder is
# named, or --no-keep said.
#   dry_run_summary.sh KESTRA KESTRA_CMD TARVO DEMO_DIR VERSION
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$1" "$2" "$3" "$4"
install_at KESTRA
db="$work/c/KESTRA/DB"
for i in $(seq 5000); do
    printf 'd%s' "$i" >"$db/D$i.DBD"
    printf 'i%s' "$i" >"$db/I$i.IMP"
done

# The summary of the last dry run: the lines from "Summary:" to the end.
summary() {
    awk '/^Summary:$/ { on = 1 } on' "$work/out"
}

# "got N replaced M" for each database directory, from the summary.
summary_counts() {
    summary | sed -n 's/^  F:\\T\\\(db_[a-z]*\) would get \([0-9]*\) files\{0,1\}: \([0-9]*\) new, \([0-9]*\) replacing a file there$/\1 \2 \3 \4/p' |
        while read -r name got new replaced; do
            [ $((new + replaced)) = "$got" ] || fail "$name: $new new and $replaced replacing are not $got"
            echo "$name got $got replaced $replaced"
        done
}

# The same from the closing line of the last run.
closing_counts() {
    sed -n 's/^kestra: done: F:\\T\\db_type got \([0-9]*\) files (\([0-9]*\) replaced a file), F:\\T\\db_inst got \([0-9]*\) files (\([0-9]*\) replaced a file);.*$/db_type got \1 replaced \2\ndb_inst got \3 replaced \4/p' "$work/err"
}

# A dry run, then the run, and the summary's counts held against the
# closing line's.  Prints the summary.
dry_then_run() {
    local what=$1
    shift
    run_kestra KESTRA -n "$@" 'E:\PUMPS' 300 'F:\T'
    expect_eq "$status" 0 "$what: dry run's exit status$(echo; tail -n 3 "$work/err")"
    grep -n '^Would run: C:\\KESTRA\\BIN\\TARVO -l ' "$work/out" | cut -d: -f1 >"$work/last_run"
    [ "$(($(cat "$work/last_run") + 1))" = "$(grep -n '^Summary:$' "$work/out" | cut -d: -f1)" ] ||
        fail "$what: the summary does not follow the last file and command lines"
    summary >"$work/summary"
    summary_counts >"$work/planned"
    [ "$(wc -l <"$work/planned")" = 2 ] || fail "$what: not two database lines: $(cat "$work/summary")"
    run_kestra KESTRA "$@" 'E:\PUMPS' 300 'F:\T'
    expect_eq "$status" 0 "$what: the run's exit status$(echo; tail -n 3 "$work/err")"
    closing_counts >"$work/done"
    [ -s "$work/done" ] || fail "$what: no closing line: $(tail -n 3 "$work/err")"
    cmp -s "$work/planned" "$work/done" ||
        fail "$what: the summary's counts are not the closing line's:$(echo; diff "$work/planned" "$work/done")"
}

# A fresh target: every file new, nothing replaced or kept.
dry_then_run "fresh target"
expect_eq "$(cat "$work/summary")" "Summary:
  F:\\T\\db_type would get 10006 files: 10006 new, 0 replacing a file there
  F:\\T\\db_inst would get 10006 files: 10006 new, 0 replacing a file there" "fresh target's summary"

# A second run, with files gone from the target since: the converted
# database of db_inst is gone, so only db_type's is replaced.
rm "$work/f/T/db_inst/NUVDB.DBD" "$work/f/T/db_inst/D7.DBD" "$work/f/T/db_type/I9.IMP"
dry_then_run "second run"
expect_eq "$(cat "$work/summary")" "Summary:
  F:\\T\\db_type would get 10006 files: 1 new, 10005 replacing a file there
    NUVDB.DBD, the converted database, would be replaced
    10005 replaced files would be kept in F:\\T\\KESTRA.OLD\\YYYYMMDD-HHMMSS\\db_type
  F:\\T\\db_inst would get 10006 files: 2 new, 10004 replacing a file there
    10004 replaced files would be kept in F:\\T\\KESTRA.OLD\\YYYYMMDD-HHMMSS\\db_inst" "second run's summary"
grep -qx 'kestra: kept 20009 files that this run replaced, in F:\\T\\KESTRA\.OLD\\[0-9]\{8\}-[0-9]\{6\}' "$work/err" ||
    fail "the run did not keep the files its dry run counted: $(tail -n 2 "$work/err")"

# A third, with --no-keep: the same counts, and nothing to be kept.  The
# converted database of db_inst is one a user renamed in lower case, and
# still the converted database.
mv "$work/f/T/db_inst/NUVDB.DBD" "$work/f/T/db_inst/nuvdb.dbd"
dry_then_run "--no-keep" --no-keep
expect_eq "$(cat "$work/summary")" "Summary:
  F:\\T\\db_type would get 10006 files: 0 new, 10006 replacing a file there
    NUVDB.DBD, the converted database, would be replaced
    10006 replaced files would not be kept (--no-keep)
  F:\\T\\db_inst would get 10006 files: 0 new, 10006 replacing a file there
    NUVDB.DBD, the converted database, would be replaced
    10006 replaced files would not be kept (--no-keep)" "--no-keep summary"
echo "ok"
