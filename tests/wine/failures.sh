#!/usr/bin/env bash
# Failures under Wine's cmd.exe: a converter that ends with a non-zero
# status, and a copy that ran and failed.
. "$(dirname "$0")/wine_lib.sh"
wine_setup "$@"

# The converter ends with status 3: both runs take place, each reported.
extra_env=(TARVO_EXIT=3)
run_kestra 'S:\PUMPS' 300 'T:\CONV3' </dev/null
expect_eq "$status" 1 "exit status, converter failed"
expect_crlf
expect_output <<'OUT'
Creating Wendle project directory: T:\CONV3
Creating Wendle DB directory: T:\CONV3\db_inst
Creating Wendle DB directory: T:\CONV3\db_type
TARVO: would convert S:\PUMPS revision 300 into T:\CONV3\db_type (type database)
'"K:\Program Files\KESTRA\BIN\TARVO" -p S:\PUMPS 300 T:\CONV3\db_type
' ended with exit status 3.
TARVO: would convert S:\PUMPS revision 300 into T:\CONV3\db_inst (instance database)
'"K:\Program Files\KESTRA\BIN\TARVO" -l S:\PUMPS 300 T:\CONV3\db_inst
' ended with exit status 3.
OUT
extra_env=()
for db in db_type db_inst; do
    expect_eq "$(log_records "$work/t/CONV3/$db/TARVO.LOG")" 1 "$db records, converter failed"
done

# A directory where a copied file must go, and a NUVDB.DBD that cannot be
# written: the check refuses them from the plan before anything is copied,
# the files are left as they were, and the converter does not run.
mkdir -p "$work/t/BLOCKED/db_type/WDN.DBD" "$work/t/BLOCKED/db_inst"
run_kestra 'S:\PUMPS' 300 'T:\BLOCKED' </dev/null
expect_eq "$status" 1 "exit status, a directory in a file's place"
expect_output <<'OUT'
A directory stands where the run would write a file: T:\BLOCKED\db_type\WDN.DBD
OUT
[ -d "$work/t/BLOCKED/db_type/WDN.DBD" ] || fail "the directory in the way was changed"
[ -z "$(ls -A "$work/t/BLOCKED/db_inst")" ] || fail "copies ran into a directory in a file's place"
[ ! -e "$work/t/BLOCKED/db_type/TARVO.LOG" ] || fail "the converter ran"

mkdir -p "$work/t/RDONLY/db_type" "$work/t/RDONLY/db_inst"
echo older >"$work/t/RDONLY/db_type/NUVDB.DBD"
if make_unwritable "$work/t/RDONLY/db_type/NUVDB.DBD"; then
    # With --no-keep: a run that keeps moves a read-only file out of the
    # way first, and then goes through (the Wine tests of code pages hold
    # that); one that keeps nothing cannot replace it.
    run_kestra --no-keep 'S:\PUMPS' 300 'T:\RDONLY' </dev/null
    expect_eq "$status" 1 "exit status, read-only destination"
    # Wine shows a file without write permission as read-only; one made
    # immutable as root it shows as writable, and then the copy fails.
    grep -Eq "^(A file the run would replace is read-only: T:\\\\RDONLY\\\\db_type\\\\NUVDB\.DBD|'failed\.)\$" \
        "$work/out" || fail "read-only destination: no refusal: $(cat "$work/out")"
    expect_eq "$(cat "$work/t/RDONLY/db_type/NUVDB.DBD")" older "the read-only file"
    [ ! -e "$work/t/RDONLY/db_type/TARVO.LOG" ] || fail "the converter ran after the failed copy"
else
    echo "note: no file here is read-only to Wine (root without chattr); that case is not run"
fi

# The converter missing from the tool's directory: the check stage says so
# before anything is created.
rm "$install/BIN/TARVO.EXE"
run_kestra 'S:\PUMPS' 300 'T:\NOTARVO' </dev/null
expect_eq "$status" 1 "exit status, no converter"
expect_output <<'OUT'
The converter TARVO was not found in K:\Program Files\KESTRA\BIN\
OUT
grep -q '^kestra: .*TARVO' "$work/err" || fail "no reason on standard error"
[ ! -e "$work/t/NOTARVO" ] || fail "the target was created for a run without a converter"
echo "ok"
