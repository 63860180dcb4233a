#!/usr/bin/env bash
# Values that Wine's cmd.exe would read as something else, in a fresh
# prefix: %NAME% and !NAME! that would expand, a "+" at which copy would
# join files, a "/" that copy would take for a switch, a "^" it would drop,
# a backslash before a closing quote that the C runtime would take for an
# escape.  Each run must seed exactly the target named and hand the
# converter exactly the values given; a user's file where the other
# reading would write stays byte for byte as it was.  A character that
# cannot be passed is refused with nothing created.
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"

users=()
# A user's file where a misreading would write.
user_file() {
    mkdir -p "$(dirname "$1")"
    printf 'user file %s\r\n' "$1" >"$1"
    users+=("$1")
}

expect_users_intact() {
    local f
    for f in "${users[@]}"; do
        [ "$(cat "$f")" = "$(printf 'user file %s\r\n' "$f")" ] || fail "$f was changed"
    done
}

# Every entry under the two drives, to see what a run created.
snapshot() {
    (cd "$work" && find s t | sort) >"$work/$1"
}

# Checks that the run created nothing but the tree of the host directory
# $1 (relative to $work); with no argument, nothing at all.
expect_created_only() {
    snapshot after
    local extra
    extra=$(comm -13 "$work/before" "$work/after" | grep -v -x -e "$1" -e "$1/.*" || true)
    [ -z "$extra" ] || fail "the run created what it was not asked to:$(echo; echo "$extra")"
}

# A source project copied from the demo's, under the S: path $1.
source_project() {
    mkdir -p "$work/s/$(dirname "$1")"
    cp -R "$demo_dir/source/PUMPS" "$work/s/$1"
}

# One run that must go through: SOURCE REVISION TARGET as given to the
# tool, then the target's host directory relative to $work/t.
expect_exact_run() {
    local source=$1 revision=$2 target=$3 host=$4 db
    snapshot before
    run_kestra "$source" "$revision" "$target" </dev/null
    expect_eq "$status" 0 "exit status for target $target"
    expect_created_only "t/$host"
    for db in db_type db_inst; do
        expect_seeded "$work/t/$host/$db"
        log="$work/t/$host/$db/TARVO.LOG"
        expect_eq "$(log_records "$log")" 1 "$target $db records"
        expect_eq "$(log_value "$log" 1 source)" "$source" "$target $db source"
        expect_eq "$(log_value "$log" 1 revision)" "$revision" "$target $db revision"
        expect_eq "$(log_value "$log" 1 dbdir)" "$target\\$db" "$target $db dbdir"
    done
    expect_users_intact
}

# %OS% is set in every Windows environment; an expansion would seed
# T:\XWindows_NTY and convert S:\PWindows_NTQ, which both exist here.
source_project 'P%OS%Q'
source_project 'PWindows_NTQ'
user_file "$work/t/XWindows_NTY/db_type/SYMBOLS.DBD"
user_file "$work/t/XWindows_NTY/db_inst/WDN.DBD"
expect_exact_run 'S:\P%OS%Q' '%OS%' 'T:\X%OS%Y' 'X%OS%Y'

# %PATH% expands to a list of directories, with ";" and ":" in it.
source_project 'Q%PATH%R'
expect_exact_run 'S:\Q%PATH%R' '3%PATH%' 'T:\Z%PATH%W' 'Z%PATH%W'

# !OS! would expand where delayed expansion is on.
source_project 'E!OS!F'
source_project 'EWindows_NTF'
user_file "$work/t/BWindows_NTC/db_type/SYMBOLS.DBD"
expect_exact_run 'S:\E!OS!F' '!OS!' 'T:\B!OS!C' 'B!OS!C'

# copy joins the files named on each side of a "+": the user's own T:\PUMPS
# would lose its SYMBOLS.DBD to the joined sources.
source_project 'A+B'
user_file "$work/t/PUMPS/SYMBOLS.DBD"
user_file "$work/t/PUMPS/WDN.DBD"
user_file "$work/t/VALVES/db_type/WDN.DBD"
expect_exact_run 'S:\A+B' '3+4' 'T:\PUMPS+VALVES' 'PUMPS+VALVES'

# A slash read as a switch would seed the working directory (T:\) or
# T:\FWD; a slash separates, as a backslash does.
mkdir -p "$work/t/FWD"
user_file "$work/t/WDN.DBD"
user_file "$work/t/SYMBOLS.DBD"
user_file "$work/t/FWD/WDN.DBD"
user_file "$work/t/FWD/NUVDB.DBD"
expect_exact_run 'S:/PUMPS' 300 'T:/FWD/X' 'FWD/X'

# A caret outside quotes would be dropped: C^D would be CD.
source_project 'E^F'
source_project 'EF'
user_file "$work/t/CD/db_type/SYMBOLS.DBD"
user_file "$work/t/CD/db_inst/SYMBOLS.DBD"
expect_exact_run 'S:\E^F' '^' 'T:\C^D' 'C^D'

# A quoted source that ends in a backslash: the converter gets four
# arguments, the second exactly the source as given.
source_project 'MY PROJ'
expect_exact_run 'S:\MY PROJ\' 300 'T:\PROJ' 'PROJ'
grep -qxF 'TARVO: would convert S:\MY PROJ\ revision 300 into T:\PROJ\db_type (type database)' \
    "$work/out" || fail "the converter did not say it was given the source whole"

# A double quote cannot be passed to cmd.exe: refused, nothing created.
snapshot before
run_kestra 'S:\PUMPS' 300 'T:\Q"R' </dev/null
expect_eq "$status" 1 "exit status, double quote"
expect_output <<'OUT'
The Wendle project directory holds the character '"', which cannot be passed to the command interpreter.
OUT
expect_created_only
expect_users_intact
echo "ok"
