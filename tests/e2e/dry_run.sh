#!/usr/bin/env bash
# The dry run, -n: on a fresh target and on one that holds seeded
# databases, the whole plan byte for byte, with nothing created, copied or
# started; -n and -d in either order; a dry run that the check refuses;
# a dry run whose values are asked for.
. "$(dirname "$0")/dry_run_lib.sh"
stages_setup "$@"
install_at KESTRA
make_recorder KESTRA

# A fresh target: its three directories, and every file new.
snapshot >"$work/before"
run_kestra KESTRA -n 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "exit status, fresh target"
expect_output <<'OUT'
Dry run: nothing is created, copied or run.
Would create Wendle project directory: F:\PUMPS
Would create Wendle DB directory: F:\PUMPS\db_inst
Would create Wendle DB directory: F:\PUMPS\db_type
Would run: copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_type > nul
  C:\KESTRA\BIN\WDN.DBD -> F:\PUMPS\db_type\WDN.DBD (new)
Would run: copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_type > nul
  C:\KESTRA\DB\SYMBOLS.DBD -> F:\PUMPS\db_type\SYMBOLS.DBD (new)
  C:\KESTRA\DB\UNITS.DBD -> F:\PUMPS\db_type\UNITS.DBD (new)
  C:\KESTRA\DB\WDN.DBD -> F:\PUMPS\db_type\WDN.DBD (replaces the copy of C:\KESTRA\BIN\WDN.DBD)
Would run: copy F:\PUMPS\db_type\WDN.DBD F:\PUMPS\db_type\NUVDB.DBD > nul
  F:\PUMPS\db_type\WDN.DBD -> F:\PUMPS\db_type\NUVDB.DBD (new)
Would run: copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_inst > nul
  C:\KESTRA\BIN\WDN.DBD -> F:\PUMPS\db_inst\WDN.DBD (new)
Would run: copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_inst > nul
  C:\KESTRA\DB\SYMBOLS.DBD -> F:\PUMPS\db_inst\SYMBOLS.DBD (new)
  C:\KESTRA\DB\UNITS.DBD -> F:\PUMPS\db_inst\UNITS.DBD (new)
  C:\KESTRA\DB\WDN.DBD -> F:\PUMPS\db_inst\WDN.DBD (replaces the copy of C:\KESTRA\BIN\WDN.DBD)
Would run: copy F:\PUMPS\db_inst\WDN.DBD F:\PUMPS\db_inst\NUVDB.DBD > nul
  F:\PUMPS\db_inst\WDN.DBD -> F:\PUMPS\db_inst\NUVDB.DBD (new)
Would run: copy C:\KESTRA\DB\*.IMP F:\PUMPS\db_type > nul
  C:\KESTRA\DB\PIPES.IMP -> F:\PUMPS\db_type\PIPES.IMP (new)
  C:\KESTRA\DB\VALVES.IMP -> F:\PUMPS\db_type\VALVES.IMP (new)
Would run: copy C:\KESTRA\DB\*.IMP F:\PUMPS\db_inst > nul
  C:\KESTRA\DB\PIPES.IMP -> F:\PUMPS\db_inst\PIPES.IMP (new)
  C:\KESTRA\DB\VALVES.IMP -> F:\PUMPS\db_inst\VALVES.IMP (new)
Would set: PATH=C:\KESTRA\BIN\;C:\DOS
Would set: WD=XXXXXXXXXXXXXXXXXXXXXXX
Would set: IMP=XXXXXXXXXXXXXXXXXXXXXXX
Would run: C:\KESTRA\BIN\TARVO -p E:\PUMPS 300 F:\PUMPS\db_type
Would run: C:\KESTRA\BIN\TARVO -l E:\PUMPS 300 F:\PUMPS\db_inst
Summary:
  F:\PUMPS\db_type would get 6 files: 6 new, 0 replacing a file there
  F:\PUMPS\db_inst would get 6 files: 6 new, 0 replacing a file there
OUT
[ ! -s "$work/err" ] || fail "a dry run that passed wrote to standard error"
expect_unchanged "$work/before" "fresh target"
cp "$work/out" "$work/plain"

# -n and -d in either order: the same plan, with the commands as a
# verbose run hands them over (no "> nul", the interpreter's output shown).
sed 's/ > nul$/ /' "$work/plain" >"$work/verbose"
for options in "-n -d" "-d -n"; do
    # shellcheck disable=SC2086 # the two options are two words
    run_kestra KESTRA $options 'E:\PUMPS' 300 'F:\PUMPS'
    expect_eq "$status" 0 "exit status, $options"
    cmp -s "$work/verbose" "$work/out" ||
        fail "$options: not the verbose plan:$(echo; diff "$work/verbose" "$work/out")"
    expect_unchanged "$work/before" "$options"
done

# Values asked for: the questions, then the same plan.
printf 'E:\\PUMPS\n\nF:\\PUMPS\n' >"$work/answers"
run_kestra KESTRA -n <"$work/answers"
expect_eq "$status" 0 "exit status, values asked for"
{
    head -n 2 "$work/plain"
    printf 'Ostrel project directory (<CR> to exit): Ostrel revision [300]: '
    printf 'Wendle project directory (<CR> to exit): '
    tail -n +3 "$work/plain"
} >"$work/asked"
cmp -s "$work/asked" "$work/out" || fail "values asked for:$(echo; diff "$work/asked" "$work/out")"
expect_unchanged "$work/before" "values asked for"

# A target that holds seeded databases, changed by hand since: every file
# there is replaced, under the name it has there; a file gone comes back
# new; the user's own file is not in the plan.  The search path holds the
# tool's directory already, so PATH is not set.
run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "exit status, the run that seeds"
mv "$work/f/PUMPS/db_type/UNITS.DBD" "$work/f/PUMPS/db_type/units.dbd"
rm "$work/f/PUMPS/db_inst/VALVES.IMP"
echo "kept" >"$work/f/PUMPS/db_type/NOTES.TXT"
: >"$work/starts"
snapshot >"$work/before"
search_path='C:\KESTRA\BIN\;C:\DOS'
run_kestra KESTRA -n 'E:\PUMPS' 301 'F:\PUMPS'
expect_eq "$status" 0 "exit status, seeded target"
expect_output <<'OUT'
Dry run: nothing is created, copied or run.
Would run: copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_type > nul
  C:\KESTRA\BIN\WDN.DBD -> F:\PUMPS\db_type\WDN.DBD (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\WDN.DBD)
Would run: copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_type > nul
  C:\KESTRA\DB\SYMBOLS.DBD -> F:\PUMPS\db_type\SYMBOLS.DBD (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\SYMBOLS.DBD)
  C:\KESTRA\DB\UNITS.DBD -> F:\PUMPS\db_type\units.dbd (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\units.dbd)
  C:\KESTRA\DB\WDN.DBD -> F:\PUMPS\db_type\WDN.DBD (replaces the copy of C:\KESTRA\BIN\WDN.DBD)
Would run: copy F:\PUMPS\db_type\WDN.DBD F:\PUMPS\db_type\NUVDB.DBD > nul
  F:\PUMPS\db_type\WDN.DBD -> F:\PUMPS\db_type\NUVDB.DBD (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\NUVDB.DBD)
Would run: copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_inst > nul
  C:\KESTRA\BIN\WDN.DBD -> F:\PUMPS\db_inst\WDN.DBD (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\WDN.DBD)
Would run: copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_inst > nul
  C:\KESTRA\DB\SYMBOLS.DBD -> F:\PUMPS\db_inst\SYMBOLS.DBD (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\SYMBOLS.DBD)
  C:\KESTRA\DB\UNITS.DBD -> F:\PUMPS\db_inst\UNITS.DBD (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\UNITS.DBD)
  C:\KESTRA\DB\WDN.DBD -> F:\PUMPS\db_inst\WDN.DBD (replaces the copy of C:\KESTRA\BIN\WDN.DBD)
Would run: copy F:\PUMPS\db_inst\WDN.DBD F:\PUMPS\db_inst\NUVDB.DBD > nul
  F:\PUMPS\db_inst\WDN.DBD -> F:\PUMPS\db_inst\NUVDB.DBD (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\NUVDB.DBD)
Would run: copy C:\KESTRA\DB\*.IMP F:\PUMPS\db_type > nul
  C:\KESTRA\DB\PIPES.IMP -> F:\PUMPS\db_type\PIPES.IMP (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\PIPES.IMP)
  C:\KESTRA\DB\VALVES.IMP -> F:\PUMPS\db_type\VALVES.IMP (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\VALVES.IMP)
Would run: copy C:\KESTRA\DB\*.IMP F:\PUMPS\db_inst > nul
  C:\KESTRA\DB\PIPES.IMP -> F:\PUMPS\db_inst\PIPES.IMP (replaces the file there)
    (kept first as F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\PIPES.IMP)
  C:\KESTRA\DB\VALVES.IMP -> F:\PUMPS\db_inst\VALVES.IMP (new)
Would set: WD=XXXXXXXXXXXXXXXXXXXXXXX
Would set: IMP=XXXXXXXXXXXXXXXXXXXXXXX
Would run: C:\KESTRA\BIN\TARVO -p E:\PUMPS 301 F:\PUMPS\db_type
Would run: C:\KESTRA\BIN\TARVO -l E:\PUMPS 301 F:\PUMPS\db_inst
Summary:
  F:\PUMPS\db_type would get 6 files: 0 new, 6 replacing a file there
    NUVDB.DBD, the converted database, would be replaced
    6 replaced files would be kept in F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type
  F:\PUMPS\db_inst would get 6 files: 1 new, 5 replacing a file there
    NUVDB.DBD, the converted database, would be replaced
    5 replaced files would be kept in F:\PUMPS\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst
OUT
expect_unchanged "$work/before" "seeded target"
search_path='C:\DOS'

# Values the check refuses: its message and exit status 1, nothing else.
cases=(
    "missing source|E:\\NONE|F:\\NEW|The Ostrel project directory does not exist: E:\\NONE"
    "target's parent missing|E:\\PUMPS|F:\\NO\\NEW|The directory that is to hold the Wendle project directory does not exist: F:\\NO"
    "empty source||F:\\NEW|The Ostrel project directory is empty: an empty path names no directory."
)
for c in "${cases[@]}"; do
    IFS='|' read -r what source target message <<<"$c"
    run_kestra KESTRA -n "$source" 300 "$target"
    expect_eq "$status" 1 "exit status, $what"
    expect_output <<<"$message"
    grep -q '^kestra: ' "$work/err" || fail "$what: no reason on standard error"
    expect_unchanged "$work/before" "$what"
done
echo "ok"
