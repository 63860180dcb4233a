#!/usr/bin/env bash
# A read-only target: a directory that cannot be created in it is
# reported, a file that cannot be replaced is refused by the check, each
# run stops with status 1, and what the target held stays as it was.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

# F:\RO is read-only; an earlier run left F:\RO\OLD seeded.
mkdir -p "$drive_f/RO/OLD/db_type" "$drive_f/RO/OLD/db_inst"
echo "old template" >"$drive_f/RO/OLD/db_type/WDN.DBD"
echo "my notes" >"$drive_f/RO/OLD/NOTES.TXT"
make_read_only "$drive_f/RO" || {
    echo "skipped: no read-only mount can be made here"
    exit 77
}

# A new project directory cannot be created there: the check says so
# before anything is made.
remember
run_kestra 'E:\PUMPS' 300 'F:\RO\NEW'
expect_status 1 "read-only, new target"
expect_line 'The directory that is to hold the Wendle project directory takes no new entries: F:\RO' "read-only, new target"
grep -q '^Creating' "$work/out" && fail "read-only, new target: a directory was to be made"
expect_nothing_lost "read-only, new target"

# The databases exist, but nothing can be copied into them: the check
# says so from the plan, before any copy.  As root the mount is read-only,
# so the directory takes no file; as a user the old file is read-only.
remember
run_kestra 'E:\PUMPS' 300 'F:\RO\OLD'
expect_status 1 "read-only, old target"
grep -Eq '^(A file the run would replace is read-only|The run cannot write into the directory of): F:\\RO\\OLD\\db_type\\WDN\.DBD$' \
    "$work/out" || fail "read-only, old target: no refusal: $(cat "$work/out")"
grep -q "^'copy" "$work/out" && fail "read-only, old target: a copy ran"
expect_nothing_lost "read-only, old target"
[ "$(cat "$drive_f/RO/OLD/db_type/WDN.DBD")" = "old template" ] || fail "the old WDN.DBD changed"
echo "ok"
