#!/usr/bin/env bash
# The Windows page's commands for kept sets, as the page writes them, run
# by Wine's cmd.exe on a set that a second run of kestra.exe really kept
# in D:\WENDLE\PUMPS, the page's own example project; only the set's name
# is the real one.  Getting one file back (copy), a whole set (xcopy):
# each kept file stands in its database directory again, byte for
# byte.  Removing one set, every set of a project, and every set of every
# project (rmdir, and the for line as a batch file writes it): the folders
# are gone and the databases stay.  Wine's robocopy is a stub that copies
# nothing, and Wine has no forfiles: those two lines are left out, and
# said so.
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"
page="$(dirname "$0")/../../doc/windows.html"
mkdir -p "$work/d/WENDLE"
map_drive d "$work/d"
target="$work/d/WENDLE/PUMPS"
extra_env=(TARVO_CONVERT=1)

# The page's commands at the cmd.exe prompt in its sections on kept sets,
# one a line, as cmd.exe gets them.
awk '/<h2>Getting a file back<\/h2>/ { on = 1 } /<h2>Removing old sets<\/h2>/ { on = 1 }
     /<h2>/ && !/Getting a file back|Removing old sets/ { on = 0 }
     on { print }' "$page" | grep -o 'C:\\&gt; .*' | sed -e 's/^C:\\&gt; //' -e 's/<\/pre>$//' \
    -e 's/&gt;/>/g' -e 's/&lt;/</g' -e 's/&quot;/"/g' -e 's/&amp;/\&/g' >"$work/commands"
[ "$(wc -l <"$work/commands")" -ge 7 ] || fail "the page's commands: $(cat "$work/commands")"

# The page's command that begins with the given words, for the run's set.
command_of() {
    local line
    line=$(grep -m 1 -F -- "$1" "$work/commands") || fail "the page has no command $1"
    printf '%s\n' "${line//20261225-063000/$run}"
}

# Runs a command line in a batch file through Wine's cmd.exe.
run_cmd() {
    printf '@%s\r\n' "$1" >"$work/t/line.bat"
    status=0
    (cd "$work/t" && env -i HOME="$HOME" PATH=/usr/bin:/bin WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
        timeout -k 5 "$wine_timeout" wine cmd /c 'T:\line.bat') >"$work/cmd.out" 2>&1 || status=$?
}

# A run into the project, which keeps what it replaces; $run is its set.
second_run() {
    run_kestra 'S:\PUMPS' "$1" 'D:\WENDLE\PUMPS' </dev/null
    expect_eq "$status" 0 "run $1$(echo; cat "$work/err")"
    run=$(grep -o 'KESTRA\.OLD\\[0-9-]*' "$work/err" | tail -n 1 | cut -d'\' -f2 || true)
    [ -n "$run" ] || [ "$1" = 300 ] || fail "run $1 names no kept set: $(cat "$work/err")"
}

# The database directory holds the DB folder's files.
expect_db() {
    local f
    for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD; do
        cmp -s "$install/DB/$f" "$1/$f" || fail "$1/$f is not the DB folder's $f"
    done
}

# Every file of the set stands in its database directory, byte for byte.
expect_set_back() {
    local f
    (cd "$target/KESTRA.OLD/$run" && find . -type f) >"$work/kept"
    [ -s "$work/kept" ] || fail "$1: the set is empty"
    while read -r f; do
        cmp -s "$target/KESTRA.OLD/$run/$f" "$target/$f" || fail "$1: $f is not the kept one"
    done <"$work/kept"
}

second_run 300
second_run 301
# The kept files are the first run's, converted from 300; the ones in
# place now are from 301.
grep -q '^converted from 300' "$target/KESTRA.OLD/$run/db_type/NUVDB.DBD" || fail "the set is not the first run's"

# One file back.
run_cmd "$(command_of 'copy /Y')"
expect_eq "$status" 0 "copy /Y$(echo; cat "$work/cmd.out")"
cmp -s "$target/KESTRA.OLD/$run/db_type/NUVDB.DBD" "$target/db_type/NUVDB.DBD" ||
    fail "copy /Y did not bring db_type\\NUVDB.DBD back"
grep -q '^converted from 301' "$target/db_inst/NUVDB.DBD" || fail "copy /Y brought back more than one file"

# A whole set, by xcopy, over files changed since.
for f in db_type/UNITS.DBD db_inst/NUVDB.DBD db_inst/PIPES.IMP; do
    printf 'changed\r\n' >>"$target/$f"
done
run_cmd "$(command_of "xcopy ")"
expect_eq "$status" 0 "xcopy$(echo; cat "$work/cmd.out")"
expect_set_back xcopy
command_of "robocopy " >/dev/null

# One set removed; the databases stay.
run_cmd "$(command_of "rmdir /S /Q D:\\WENDLE\\PUMPS\\KESTRA.OLD\\")"
expect_eq "$status" 0 "rmdir of one set$(echo; cat "$work/cmd.out")"
[ ! -e "$target/KESTRA.OLD/$run" ] || fail "rmdir left the set"
[ -d "$target/KESTRA.OLD" ] || fail "rmdir of one set took KESTRA.OLD"
expect_db "$target/db_type"

# Every set of the project.
second_run 302
run_cmd "$(grep -x -F 'rmdir /S /Q D:\WENDLE\PUMPS\KESTRA.OLD' "$work/commands")"
expect_eq "$status" 0 "rmdir of KESTRA.OLD$(echo; cat "$work/cmd.out")"
[ ! -e "$target/KESTRA.OLD" ] || fail "rmdir left KESTRA.OLD"

# Every set of every project, by the for line as a batch file writes it.
second_run 303
# Another project's set, in a folder whose name holds a blank.
mkdir -p "$work/d/WENDLE/MY VALVES/KESTRA.OLD/20270101-000000/db_type" "$work/d/WENDLE/EMPTY"
line=$(command_of 'for /D')
run_cmd "${line//%P/%%P}"
expect_eq "$status" 0 "the for line$(echo; cat "$work/cmd.out")"
[ ! -e "$target/KESTRA.OLD" ] && [ ! -e "$work/d/WENDLE/MY VALVES/KESTRA.OLD" ] ||
    fail "the for line left a KESTRA.OLD$(echo; find "$work/d" -name KESTRA.OLD)"
[ -d "$work/d/WENDLE/EMPTY" ] || fail "the for line took a project without sets"
expect_db "$target/db_inst"

command_of "forfiles " >/dev/null
echo "note: the robocopy and forfiles lines are left out: Wine's robocopy does nothing, and it has no forfiles"
echo "ok"
