#!/usr/bin/env bash
# A copy is judged by the files it leaves, not by its exit status: an
# interpreter whose copy ends with status 0 but leaves a planned name as
# it was (the file that stood there before the run, the one just kept, or
# the one an earlier copy of the same run wrote) fails that copy, the run
# ends with status 1 and nothing after it runs, the converter least of
# all; a file the copy left stays as it was.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA

# The stand-in interpreter, C:\KESTRA\BIN\lazy-cmd, called as
# "lazy-cmd /c TEXT": it logs each copy it is asked for into $work/starts
# and hands it to kestra-cmd, except that on the copy numbered N in
# $work/leave ("N NAME") it does nothing and ends with status 0 (NAME *),
# or, after kestra-cmd's copy, puts back at the host path NAME the file
# that stood there before (the same file, by a link made before the copy).
{
    echo '#!/bin/bash'
    printf 'kcmd=%q\nwork=%q\n' "$work/c/KESTRA/BIN/kestra-cmd" "$work"
    for tool in ln mv; do
        printf '%s=%q\n' "$tool" "$(command -v "$tool")"
    done
    cat <<'STANDIN'
case "$2" in
copy*) ;;
*) exec "$kcmd" "$@" ;;
esac
n=0
[ ! -f "$work/copies" ] || read -r n <"$work/copies"
n=$((n + 1))
echo "$n" >"$work/copies"
printf '%s' "$2" >>"$work/starts"
at= name=
[ ! -f "$work/leave" ] || read -r at name <"$work/leave"
[ "$n" = "$at" ] || exec "$kcmd" "$@"
[ "$name" != '*' ] || exit 0
"$ln" "$name" "$work/aside" || exit 9
"$kcmd" "$@"
status=$?
"$mv" -f "$work/aside" "$name" || exit 9
exit "$status"
STANDIN
} >"$work/c/KESTRA/BIN/lazy-cmd"
chmod +x "$work/c/KESTRA/BIN/lazy-cmd"
extra_env=('COMSPEC=C:\KESTRA\BIN\lazy-cmd')

# The copies of a run of the sample, in order: the tool's folder holds
# only WDN.DBD, the DB folder its own WDN.DBD, SYMBOLS.DBD, UNITS.DBD and
# both IMP files.
copies=(
    'copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_type > nul'
    'copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_type > nul'
    'copy F:\PUMPS\db_type\WDN.DBD F:\PUMPS\db_type\NUVDB.DBD > nul'
    'copy C:\KESTRA\BIN\*.DBD F:\PUMPS\db_inst > nul'
    'copy C:\KESTRA\DB\*.DBD F:\PUMPS\db_inst > nul'
)

# Every file of the target but the kept ones and the logs, with its checksum.
target_files() {
    (cd "$work/f/PUMPS" && find db_type db_inst -type f ! -name TARVO.LOG -exec sha256sum {} + |
        LC_ALL=C sort)
}

# Runs one case: the leave file's line, the options, the copy that fails
# (from 1), the DOS path it names; the target as $1 left it, the user's
# file where the copy failed byte for byte, nothing after that copy run.
expect_left() {
    local what=$1 leave=$2 options=$3 failing=$4 dos=$5
    echo "$leave" >"$work/leave"
    rm -f "$work/copies" "$work/starts"
    local before logs_before
    before=$(target_files)
    logs_before=$(cat "$work/f/PUMPS/db_type/TARVO.LOG" "$work/f/PUMPS/db_inst/TARVO.LOG" \
        2>/dev/null || true)
    # shellcheck disable=SC2086
    run_kestra KESTRA $options 'E:\PUMPS' 301 'F:\PUMPS'
    expect_eq "$status" 1 "$what: the exit status"
    local copy=${copies[$((failing - 1))]}
    expect_eq "$(tail -n 2 "$work/out")" "'$copy
'failed." "$what: the failed copy's lines"
    expect_eq "$(head -n 1 "$work/err")" \
        "kestra: the copy ended with exit status 0 but did not bring $dos: the file there is still the one that stood there before it" \
        "$what: the reason"
    local ran
    ran=$(printf '%s\n' "${copies[@]:0:failing}")
    expect_eq "$(cat "$work/starts")" "$ran" "$what: the copies started"
    expect_eq "$(cat "$work/f/PUMPS/db_type/TARVO.LOG" "$work/f/PUMPS/db_inst/TARVO.LOG" \
        2>/dev/null || true)" "$logs_before" "$what: the converter's logs"
    grep -q 'TARVO' "$work/out" && fail "$what: the converter ran"
    if [ "${leave#* }" = '*' ]; then
        expect_eq "$(target_files)" "$before" "$what: the target"
    else
        local host=${leave#* }
        expect_eq "$(cd "$work/f/PUMPS" && sha256sum "${host#"$work/f/PUMPS/"}")" \
            "$(grep " ${host#"$work/f/PUMPS/"}\$" <<<"$before")" "$what: the file left"
    fi
}

# A first run into a new target: copy 2 brings the DB folder's WDN.DBD
# over the one copy 1 brought, and leaves that one.
echo "2 $work/f/PUMPS/db_type/WDN.DBD" >"$work/leave"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 1 "first run, copy 2 leaves copy 1's WDN.DBD: the exit status"
expect_eq "$(head -n 1 "$work/err")" \
    'kestra: the copy ended with exit status 0 but did not bring F:\PUMPS\db_type\WDN.DBD: the file there is still the one that stood there before it' \
    "first run, copy 2 leaves copy 1's WDN.DBD: the reason"
cmp -s "$work/c/KESTRA/BIN/WDN.DBD" "$work/f/PUMPS/db_type/WDN.DBD" ||
    fail "first run: db_type/WDN.DBD is not the one copy 1 brought"
expect_eq "$(cat "$work/starts")" "$(printf '%s\n' "${copies[@]:0:2}")" "first run: the copies started"
[ ! -e "$work/f/PUMPS/db_type/TARVO.LOG" ] || fail "first run: the converter ran"

# The target seeded and converted once, as a second run finds it.
rm -rf "$work/f/PUMPS" "$work/leave" "$work/copies" "$work/starts"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
expect_eq "$status" 0 "the run that seeds the target"
expect_eq "$(wc -l <"$work/starts")" 8 "the run that seeds the target: its copies"

expect_left "nothing copied, files kept" '1 *' '' 1 'F:\PUMPS\db_type\WDN.DBD'
expect_left "nothing copied, --no-keep" '1 *' '--no-keep' 1 'F:\PUMPS\db_type\WDN.DBD'
# A file kept by a link is the old file: putting it back is no copy.
expect_left "all but UNITS.DBD copied" "2 $work/f/PUMPS/db_type/UNITS.DBD" '' 2 \
    'F:\PUMPS\db_type\UNITS.DBD'
expect_left "all but SYMBOLS.DBD copied, --no-keep" "5 $work/f/PUMPS/db_inst/SYMBOLS.DBD" \
    '--no-keep' 5 'F:\PUMPS\db_inst\SYMBOLS.DBD'
expect_left "the duplicate left as it was" "3 $work/f/PUMPS/db_type/NUVDB.DBD" '' 3 \
    'F:\PUMPS\db_type\NUVDB.DBD'
# The kept files' line still says where the files it kept are.
# shellcheck disable=SC1003
grep -q '^kestra: the run stopped after keeping .* in F:\\PUMPS\\KESTRA.OLD\\' "$work/err" ||
    fail "the kept files are not named on standard error"

# And a stand-in that copies everything goes through, on a second run too.
rm -f "$work/leave"
run_kestra KESTRA 'E:\PUMPS' 302 'F:\PUMPS'
expect_eq "$status" 0 "a run whose copies all go through"
expect_seeded "$work/f/PUMPS/db_type" "$work/c/KESTRA"
expect_eq "$(log_records "$work/f/PUMPS/db_inst/TARVO.LOG")" 2 "converted a second time"
echo "ok"
