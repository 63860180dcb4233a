#!/usr/bin/env bash
# kestra.exe -n under Wine: the plan on a fresh target and on a seeded
# one, with nothing created or changed; -n and -d in either order; a dry
# run that the check refuses; and /? and --version, which do nothing else.
#
# The plan's file lines under a wildcard copy come from the Windows host's
# own listing, and are checked with everything else.
# No child may start: Wine's own cmd.exe is the interpreter, so no COMSPEC
# of ours can record it, but any copy or converter run would change the
# tree, which is compared whole.
#   dry_run.sh KESTRA_EXE TARVO_EXE DEMO_DIR PACKAGE_VERSION
. "$(dirname "$0")/wine_lib.sh"
wine_setup "$1" "$2" "$3"
package_version=$4

snapshot() {
    (cd "$work" && find k s t -printf '%p %y %s\n' | LC_ALL=C sort &&
        find k s t -type f -exec sha256sum {} + | LC_ALL=C sort)
}

expect_unchanged() {
    snapshot >"$work/after"
    cmp -s "$work/before" "$work/after" || fail "$1: the tree changed:$(echo
        diff "$work/before" "$work/after")"
}

# The output with the inherited part of the search path, which is Wine's,
# left out, and the file lines under each command in byte order, since the
# host gives them in the order the file system keeps them.
normalized() {
    sed 's/^\(Would set: PATH=K:\\Program Files\\KESTRA\\BIN\\;\).*/\1.../' "$1" |
        awk '!/^  / { n++ } { printf "%06d\t%d\t%s\n", n, /^  /, $0 }' | LC_ALL=C sort |
        cut -f 3-
}

# Compares the dry run's output with the plan on standard input, a banner
# first.
expect_plan() {
    local what=$1
    {
        echo "KESTRA version 2.53 build 001"
        sed -n 2p "$work/out"
        cat
    } >"$work/expected"
    normalized "$work/expected" >"$work/expected.n"
    normalized "$work/out" >"$work/out.n"
    cmp -s "$work/expected.n" "$work/out.n" ||
        fail "$what: not the plan:$(echo; diff "$work/expected.n" "$work/out.n")"
}

snapshot >"$work/before"
run_kestra -n 'S:\PUMPS' 300 'T:\CONV' </dev/null
expect_eq "$status" 0 "exit status, fresh target"
expect_crlf
grep -q '^Would set: PATH=K:\\Program Files\\KESTRA\\BIN\\;C:\\windows\\system32;' "$work/out" ||
    fail "PATH does not begin with the tool's directory"
expect_plan "fresh target" <<'OUT'
Dry run: nothing is created, copied or run.
Would create Wendle project directory: T:\CONV
Would create Wendle DB directory: T:\CONV\db_inst
Would create Wendle DB directory: T:\CONV\db_type
Would run: copy "K:\Program Files\KESTRA\BIN\*.DBD" T:\CONV\db_type > nul
  K:\Program Files\KESTRA\BIN\WDN.DBD -> T:\CONV\db_type\WDN.DBD (new)
Would run: copy "K:\Program Files\KESTRA\DB\*.DBD" T:\CONV\db_type > nul
  K:\Program Files\KESTRA\DB\SYMBOLS.DBD -> T:\CONV\db_type\SYMBOLS.DBD (new)
  K:\Program Files\KESTRA\DB\UNITS.DBD -> T:\CONV\db_type\UNITS.DBD (new)
  K:\Program Files\KESTRA\DB\WDN.DBD -> T:\CONV\db_type\WDN.DBD (replaces the copy of K:\Program Files\KESTRA\BIN\WDN.DBD)
Would run: copy T:\CONV\db_type\WDN.DBD T:\CONV\db_type\NUVDB.DBD > nul
  T:\CONV\db_type\WDN.DBD -> T:\CONV\db_type\NUVDB.DBD (new)
Would run: copy "K:\Program Files\KESTRA\BIN\*.DBD" T:\CONV\db_inst > nul
  K:\Program Files\KESTRA\BIN\WDN.DBD -> T:\CONV\db_inst\WDN.DBD (new)
Would run: copy "K:\Program Files\KESTRA\DB\*.DBD" T:\CONV\db_inst > nul
  K:\Program Files\KESTRA\DB\SYMBOLS.DBD -> T:\CONV\db_inst\SYMBOLS.DBD (new)
  K:\Program Files\KESTRA\DB\UNITS.DBD -> T:\CONV\db_inst\UNITS.DBD (new)
  K:\Program Files\KESTRA\DB\WDN.DBD -> T:\CONV\db_inst\WDN.DBD (replaces the copy of K:\Program Files\KESTRA\BIN\WDN.DBD)
Would run: copy T:\CONV\db_inst\WDN.DBD T:\CONV\db_inst\NUVDB.DBD > nul
  T:\CONV\db_inst\WDN.DBD -> T:\CONV\db_inst\NUVDB.DBD (new)
Would run: copy "K:\Program Files\KESTRA\DB\*.IMP" T:\CONV\db_type > nul
  K:\Program Files\KESTRA\DB\PIPES.IMP -> T:\CONV\db_type\PIPES.IMP (new)
  K:\Program Files\KESTRA\DB\VALVES.IMP -> T:\CONV\db_type\VALVES.IMP (new)
Would run: copy "K:\Program Files\KESTRA\DB\*.IMP" T:\CONV\db_inst > nul
  K:\Program Files\KESTRA\DB\PIPES.IMP -> T:\CONV\db_inst\PIPES.IMP (new)
  K:\Program Files\KESTRA\DB\VALVES.IMP -> T:\CONV\db_inst\VALVES.IMP (new)
Would set: PATH=K:\Program Files\KESTRA\BIN\;...
Would set: WD=XXXXXXXXXXXXXXXXXXXXXXX
Would set: IMP=XXXXXXXXXXXXXXXXXXXXXXX
Would run: "K:\Program Files\KESTRA\BIN\TARVO" -p S:\PUMPS 300 T:\CONV\db_type
Would run: "K:\Program Files\KESTRA\BIN\TARVO" -l S:\PUMPS 300 T:\CONV\db_inst
Summary:
  T:\CONV\db_type would get 6 files: 6 new, 0 replacing a file there
  T:\CONV\db_inst would get 6 files: 6 new, 0 replacing a file there
OUT
expect_unchanged "fresh target"
cp "$work/out" "$work/plain"

sed 's/ > nul$/ /' "$work/plain" >"$work/verbose"
for options in "-n -d" "-d -n"; do
    # shellcheck disable=SC2086 # the two options are two words
    run_kestra $options 'S:\PUMPS' 300 'T:\CONV' </dev/null
    expect_eq "$status" 0 "exit status, $options"
    cmp -s "$work/verbose" "$work/out" ||
        fail "$options: not the verbose plan:$(echo; diff "$work/verbose" "$work/out")"
    expect_unchanged "$options"
done

run_kestra -n 'S:\NONE' 300 'T:\NEW' </dev/null
expect_eq "$status" 1 "exit status, missing source"
expect_output <<<'The Ostrel project directory does not exist: S:\NONE'
expect_unchanged "missing source"

for request in '/?' --version; do
    run_kestra "$request" 'S:\PUMPS' 300 'T:\NEW' </dev/null
    expect_eq "$status" 0 "exit status, $request"
    expect_crlf
    expect_unchanged "$request"
done
expect_eq "$(head -n 2 "$work/out")" "KESTRA version 2.53 build 001
kestra $package_version" "--version"
run_kestra '/?' </dev/null
expect_eq "$(head -n 1 "$work/out")" "Usage: kestra [-n] [-d] [--quiet] [--no-keep] [SOURCE [REVISION [TARGET]]]" "/?"
# The manual on Windows is the ZIP's page, and nothing of the POSIX host is said.
grep -qxF 'See doc\kestra.html in the folder KESTRA was unpacked into.' "$work/out" ||
    fail "/? does not point to doc\kestra.html: $(cat "$work/out")"
! grep -qE 'KESTRA_DRIVE|kestra\(1\)|kestra-cmd|POSIX' "$work/out" || fail "/? speaks of the POSIX host"

# The seeded target, changed by hand: every file there is replaced, a
# file gone comes back new.
run_kestra 'S:\PUMPS' 300 'T:\CONV' </dev/null
expect_eq "$status" 0 "exit status, the run that seeds"
rm "$work/t/CONV/db_inst/VALVES.IMP"
snapshot >"$work/before"
run_kestra -n 'S:\PUMPS' 301 'T:\CONV' </dev/null
expect_eq "$status" 0 "exit status, seeded target"
expect_plan "seeded target" <<'OUT'
Dry run: nothing is created, copied or run.
Would run: copy "K:\Program Files\KESTRA\BIN\*.DBD" T:\CONV\db_type > nul
  K:\Program Files\KESTRA\BIN\WDN.DBD -> T:\CONV\db_type\WDN.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\WDN.DBD)
Would run: copy "K:\Program Files\KESTRA\DB\*.DBD" T:\CONV\db_type > nul
  K:\Program Files\KESTRA\DB\SYMBOLS.DBD -> T:\CONV\db_type\SYMBOLS.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\SYMBOLS.DBD)
  K:\Program Files\KESTRA\DB\UNITS.DBD -> T:\CONV\db_type\UNITS.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\UNITS.DBD)
  K:\Program Files\KESTRA\DB\WDN.DBD -> T:\CONV\db_type\WDN.DBD (replaces the copy of K:\Program Files\KESTRA\BIN\WDN.DBD)
Would run: copy T:\CONV\db_type\WDN.DBD T:\CONV\db_type\NUVDB.DBD > nul
  T:\CONV\db_type\WDN.DBD -> T:\CONV\db_type\NUVDB.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\NUVDB.DBD)
Would run: copy "K:\Program Files\KESTRA\BIN\*.DBD" T:\CONV\db_inst > nul
  K:\Program Files\KESTRA\BIN\WDN.DBD -> T:\CONV\db_inst\WDN.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\WDN.DBD)
Would run: copy "K:\Program Files\KESTRA\DB\*.DBD" T:\CONV\db_inst > nul
  K:\Program Files\KESTRA\DB\SYMBOLS.DBD -> T:\CONV\db_inst\SYMBOLS.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\SYMBOLS.DBD)
  K:\Program Files\KESTRA\DB\UNITS.DBD -> T:\CONV\db_inst\UNITS.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\UNITS.DBD)
  K:\Program Files\KESTRA\DB\WDN.DBD -> T:\CONV\db_inst\WDN.DBD (replaces the copy of K:\Program Files\KESTRA\BIN\WDN.DBD)
Would run: copy T:\CONV\db_inst\WDN.DBD T:\CONV\db_inst\NUVDB.DBD > nul
  T:\CONV\db_inst\WDN.DBD -> T:\CONV\db_inst\NUVDB.DBD (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\NUVDB.DBD)
Would run: copy "K:\Program Files\KESTRA\DB\*.IMP" T:\CONV\db_type > nul
  K:\Program Files\KESTRA\DB\PIPES.IMP -> T:\CONV\db_type\PIPES.IMP (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\PIPES.IMP)
  K:\Program Files\KESTRA\DB\VALVES.IMP -> T:\CONV\db_type\VALVES.IMP (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\VALVES.IMP)
Would run: copy "K:\Program Files\KESTRA\DB\*.IMP" T:\CONV\db_inst > nul
  K:\Program Files\KESTRA\DB\PIPES.IMP -> T:\CONV\db_inst\PIPES.IMP (replaces the file there)
    (kept first as T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst\PIPES.IMP)
  K:\Program Files\KESTRA\DB\VALVES.IMP -> T:\CONV\db_inst\VALVES.IMP (new)
Would set: PATH=K:\Program Files\KESTRA\BIN\;...
Would set: WD=XXXXXXXXXXXXXXXXXXXXXXX
Would set: IMP=XXXXXXXXXXXXXXXXXXXXXXX
Would run: "K:\Program Files\KESTRA\BIN\TARVO" -p S:\PUMPS 301 T:\CONV\db_type
Would run: "K:\Program Files\KESTRA\BIN\TARVO" -l S:\PUMPS 301 T:\CONV\db_inst
Summary:
  T:\CONV\db_type would get 6 files: 0 new, 6 replacing a file there
    NUVDB.DBD, the converted database, would be replaced
    6 replaced files would be kept in T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type
  T:\CONV\db_inst would get 6 files: 1 new, 5 replacing a file there
    NUVDB.DBD, the converted database, would be replaced
    5 replaced files would be kept in T:\CONV\KESTRA.OLD\YYYYMMDD-HHMMSS\db_inst
OUT
expect_unchanged "seeded target"
for db in db_type db_inst; do
    expect_eq "$(log_records "$work/t/CONV/$db/TARVO.LOG")" 1 "$db records after the dry run"
done

# Values as a list delivers them, the rules both hosts share: a word of the
# tool in the revision's or the target's place, a directory in the
# revision's place and a control character in a value are usage errors,
# status 2, with nothing changed.
snapshot >"$work/before"
usage_line='Usage: kestra [-n] [-d] [--quiet] [--no-keep] [SOURCE [REVISION [TARGET]]]'
expect_usage_error() {
    local line=$1
    shift
    run_kestra "$@" </dev/null
    expect_eq "$status" 2 "[$*]: exit status"
    [ ! -s "$work/out" ] || fail "[$*]: wrote to standard output"
    case "$(head -n 1 "$work/err" | tr -d '\r')" in
    "kestra: $line"*) ;;
    *) fail "[$*]: the reason does not begin [kestra: $line]" ;;
    esac
    expect_eq "$(sed -n 2p "$work/err" | tr -d '\r')" "$usage_line" "[$*]: the short usage"
    expect_unchanged "[$*]"
}
for word in -n -d -nd -dn --dry-run --verbose --quiet --no-keep --help --version '/?'; do
    expect_usage_error "$word stands where the revision goes" 'S:\PUMPS' "$word" 'T:\NEW'
    expect_usage_error "$word stands where the Wendle project directory goes" 'S:\PUMPS' 300 "$word"
done
expect_usage_error 'the second value, T:\P50, looks like a directory: the revision comes between the two directories' \
    'S:\PUMPS' 'T:\P50'
expect_usage_error 'the Wendle project directory holds the control character 0x1B at character 7' \
    'S:\PUMPS' 300 $'T:\\NEW\e[D'
# Where the rule differs: the system hands the command line over with its
# backslashes, so a drive and a name is a directory of the drive's current one.
run_kestra -n 'S:\PUMPS' 300 'T:NEW' </dev/null
expect_eq "$status" 0 "T:NEW from the command line: exit status"
grep -qxF 'Would create Wendle project directory: T:NEW' "$work/out" ||
    fail "T:NEW from the command line: not the target"
expect_unchanged "T:NEW from the command line"
echo "ok"
