#!/usr/bin/env bash
# The plan against the run: each command a dry run shows is the command the
# real run then hands to the interpreter, in the same order, and each file
# it shows under a copy is the file that copy writes, new or replacing one,
# with its source's contents; on a fresh target and again on the seeded one.
. "$(dirname "$0")/dry_run_lib.sh"
stages_setup "$@"
install_at KESTRA
make_recorder KESTRA

# The plan of the next run, what the run then did, and the two compared.
compare_with_run() {
    local what=$1
    shift
    run_kestra KESTRA -n "$@"
    expect_eq "$status" 0 "exit status of the dry run, $what"
    cp "$work/out" "$work/plan"
    [ ! -s "$work/starts" ] || fail "$what: the dry run started a child"
    run_kestra KESTRA "$@"
    expect_eq "$status" 0 "exit status of the run, $what"
    plan_as_log >"$work/planned"
    sorted_log "$work/planned" >"$work/planned.sorted"
    sorted_log "$work/starts" >"$work/ran.sorted"
    cmp -s "$work/planned.sorted" "$work/ran.sorted" ||
        fail "$what: the run did not do what the plan showed:$(echo
            diff "$work/planned.sorted" "$work/ran.sorted")"
    [ "$(grep -c '^  ' "$work/ran.sorted")" -gt 0 ] || fail "$what: no file was copied"
    : >"$work/starts"
}

compare_with_run "fresh target" 'E:\PUMPS' 300 'F:\PUMPS'

# Seeded, then changed by hand; the installation's DB folder gains a file
# of its own named like the one the run makes, which the WDN.DBD copy then
# replaces, and a hidden file, which no copy takes.
mv "$work/f/PUMPS/db_type/UNITS.DBD" "$work/f/PUMPS/db_type/units.dbd"
rm "$work/f/PUMPS/db_inst/VALVES.IMP" "$work/f/PUMPS/db_inst/NUVDB.DBD"
echo "site's own" >"$work/c/KESTRA/DB/NUVDB.DBD"
echo "hidden" >"$work/c/KESTRA/DB/.OLD.DBD"
echo "the tool folder's" >"$work/c/KESTRA/BIN/EXTRA.IMP"
compare_with_run "seeded target" 'E:\PUMPS' 301 'F:\PUMPS'
grep -qx '  C:\\KESTRA\\DB\\NUVDB.DBD -> F:\\PUMPS\\db_inst\\NUVDB.DBD (new)' "$work/plan" ||
    fail "the DB folder's NUVDB.DBD is not shown new in db_inst"
grep -qx '  F:\\PUMPS\\db_inst\\WDN.DBD -> F:\\PUMPS\\db_inst\\NUVDB.DBD (replaces the copy of C:\\KESTRA\\DB\\NUVDB.DBD)' "$work/plan" ||
    fail "the copy of WDN.DBD does not say it replaces the DB folder's NUVDB.DBD"
echo "ok"
