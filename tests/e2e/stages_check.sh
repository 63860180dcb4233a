#!/usr/bin/env bash
# The check before anything changes: each run that cannot go is refused
# with exit status 1, one line on standard output that says what is wrong,
# the reason on standard error, and the disk exactly as it was.  Then what
# the check lets through: long targets from a big environment, runs into
# the same new target at once, and a long search path that reaches the
# converter whole.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA
# A user's file beside the targets, which no refusal may touch.
mkdir -p "$work/f/NET"
echo "a file of the user's" >"$work/f/NET/KEEP.DBD"
echo "a file of the user's" >"$work/f/PLAIN"
mkdir -p "$work/f/SELF/db_type"

# Every directory and file with its checksum, under all three drives.
tree_sums() {
    (cd "$work" && find c e f -printf '%y %p\n' | LC_ALL=C sort &&
        find c e f -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}

# Each case: name | environment entries (";"-separated, "-" for none) |
# source | target | the line on standard output | a pattern of the reason.
cases=(
    "empty target|-|E:\\PUMPS||The Wendle project directory is empty: an empty path names no directory.|^kestra: give the Wendle project directory as a path"
    "empty source|-||F:\\NEW|The Ostrel project directory is empty: an empty path names no directory.|^kestra: give the Ostrel project directory as a path"
    "missing source|-|E:\\PUMS|F:\\NEW|The Ostrel project directory does not exist: E:\\PUMS|^kestra: E:\\\\PUMS: No such file or directory\$"
    "COMSPEC naming a missing file|COMSPEC=C:\\NONE\\CMD.EXE|E:\\PUMPS|F:\\NEW|The command interpreter that COMSPEC names was not found: C:\\NONE\\CMD.EXE|^kestra: C:\\\\NONE\\\\CMD.EXE: No such file or directory; COMSPEC names the command interpreter, kestra-cmd: set it to where that is, or unset COMSPEC, and kestra runs its commands through the kestra-cmd beside it\$"
    "double quote in the target|-|E:\\PUMPS|F:\\NET\\A\"B|The Wendle project directory holds the character '\"', which cannot be passed to the command interpreter.|^kestra: choose a name without '\"'\$"
    "missing parent|-|E:\\PUMPS|F:\\NONE\\NEW|The directory that is to hold the Wendle project directory does not exist: F:\\NONE|^kestra: F:\\\\NONE: No such file or directory\$"
    "unmapped drive|-|E:\\PUMPS|G:\\NEW|The directory that is to hold the Wendle project directory does not exist: G:\\|^kestra: G:\\\\: drive G: is not mapped: set KESTRA_DRIVE_G to the directory it stands for\$"
    "relative drive value|KESTRA_DRIVE_G=data/g|E:\\PUMPS|G:\\NEW|The directory that is to hold the Wendle project directory does not exist: G:\\|^kestra: G:\\\\: drive G: is not mapped: KESTRA_DRIVE_G is \"data/g\", which is not an absolute directory; set KESTRA_DRIVE_G to the directory's full path, beginning with /\$"
    "drive value under ~|HOME=/home/pat;KESTRA_DRIVE_g=~/g|E:\\PUMPS|G:\\NEW|The directory that is to hold the Wendle project directory does not exist: G:\\|^kestra: G:\\\\: drive G: is not mapped: KESTRA_DRIVE_g is \"~/g\", which is not an absolute directory (a ~ is not expanded in it); set KESTRA_DRIVE_g to the directory's full path, beginning with /, such as KESTRA_DRIVE_g=/home/pat/g\$"
    "the source as the target's db_type|-|F:\\SELF\\db_type|F:\\SELF|The Wendle DB directory F:\\SELF\\db_type is the Ostrel project directory: F:\\SELF\\db_type|^kestra: F:\\\\SELF\\\\db_type is that very directory; choose another Wendle project directory\$"
    "target is a file|-|E:\\PUMPS|F:\\PLAIN|The Wendle project directory is a file, not a directory: F:\\PLAIN|^kestra: F:\\\\PLAIN: it is a file"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what entries source target line reason <<<"$c"
    extra_env=()
    [ "$entries" = - ] || IFS=';' read -r -a extra_env <<<"$entries"
    before=$(tree_sums)
    run_kestra KESTRA "$source" 300 "$target"
    expect_eq "$status" 1 "$what: exit status"
    expect_output <<<"$line"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "$what: not one line on standard error"
    grep -q -- "$reason" "$work/err" || fail "$what: the reason does not match [$reason]"
    [ "$(tree_sums)" = "$before" ] || fail "$what: the disk changed"
done
extra_env=()

# The converter missing from the tool's own directory.
mv "$work/c/KESTRA/BIN/TARVO" "$work/TARVO.away"
before=$(tree_sums)
run_kestra KESTRA 'E:\PUMPS' 300 'F:\NEW'
expect_eq "$status" 1 "missing converter: exit status"
expect_output <<<'The converter TARVO was not found in C:\KESTRA\BIN\'
grep -qxF "kestra: no program file C:\\KESTRA\\BIN\\TARVO (as given, .COM, .EXE or .BAT); put the program there: install -m 755 YOUR-TARVO $(readlink -f "$work/c/KESTRA/BIN")/TARVO" \
    "$work/err" || fail "missing converter: no reason ($(cat "$work/err"))"
[ "$(tree_sums)" = "$before" ] || fail "missing converter: the disk changed"

# A mode-644 TARVO beside an executable TARVO.EXE: the interpreter takes
# the first name that is there, TARVO, which it cannot run; the check
# finds it by that same rule and refuses before anything is made.
cp "$work/TARVO.away" "$work/c/KESTRA/BIN/TARVO.EXE"
cp "$work/TARVO.away" "$work/c/KESTRA/BIN/TARVO"
chmod 644 "$work/c/KESTRA/BIN/TARVO"
before=$(tree_sums)
run_kestra KESTRA 'E:\PUMPS' 300 'F:\NEW'
expect_eq "$status" 1 "mode-644 TARVO beside TARVO.EXE: exit status"
[ "$(sed -n '3,$p' "$work/out" | wc -l)" = 1 ] || fail "mode-644 TARVO: not one line: $(cat "$work/out")"
grep -q 'TARVO' "$work/out" || fail "mode-644 TARVO: the line does not name the converter"
grep -q '^kestra: C:\\KESTRA\\BIN\\TARVO: ' "$work/err" ||
    fail "mode-644 TARVO: the reason does not name the file the run would take: $(cat "$work/err")"
[ "$(tree_sums)" = "$before" ] || fail "mode-644 TARVO: the disk changed"
rm "$work/c/KESTRA/BIN/TARVO" "$work/c/KESTRA/BIN/TARVO.EXE"

# The converter as a batch file, its suffix in either case, executable:
# the interpreter would not run it as a program, so the check refuses it.
for name in TARVO.BAT TARVO.bat; do
    cp "$work/TARVO.away" "$work/c/KESTRA/BIN/$name"
    before=$(tree_sums)
    run_kestra KESTRA 'E:\PUMPS' 300 'F:\NEW'
    expect_eq "$status" 1 "$name: exit status"
    grep -qxF "kestra: C:\\KESTRA\\BIN\\$name: batch files are not supported" "$work/err" ||
        fail "$name: not refused as a batch file: $(cat "$work/err")"
    [ "$(tree_sums)" = "$before" ] || fail "$name: the disk changed"
    rm "$work/c/KESTRA/BIN/$name"
done
mv "$work/TARVO.away" "$work/c/KESTRA/BIN/TARVO"

# The limits are the system's, not DOS's: a 60-character target and the
# longest that fits its field (71), from a 20 KiB inherited environment,
# run through and seed both databases.
fill="FILL=$(printf 'x%.0s' $(seq 20480))"
for length in 60 71; do
    name=$(printf 'L%.0s' $(seq $((length - 7))))
    target="F:\\NET\\$name"
    extra_env=("$fill")
    run_kestra KESTRA 'E:\PUMPS' 300 "$target"
    extra_env=()
    expect_eq "$status" 0 "$length-character target: exit status$(echo; cat "$work/out" "$work/err")"
    host_target="$work/f/NET/$name"
    for db in db_type db_inst; do
        expect_seeded "$host_target/$db" "$work/c/KESTRA"
        [ -f "$host_target/$db/TARVO.LOG" ] || fail "$length-character target: no converter run in $db"
    done
done

# Pairs of runs started at once into the same new target: one run at a
# time works there.  The one that takes the target first goes through; the
# other goes through after it, or is refused at once, having said nothing
# of making anything, with the line that another run is working there.
# Their installation holds each name once, so that the files the one run
# brings are the very files the other's plan expects.
install_at RACEKIT
rm "$work/c/RACEKIT/BIN/WDN.DBD"
for i in $(seq 20); do
    (cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
        KESTRA_DRIVE_F="$work/f" PATH='C:\DOS' "$work/c/RACEKIT/BIN/kestra" 'E:\PUMPS' 300 \
        "F:\\RACE$i" >"$work/race_a" 2>&1) &
    a=$!
    status_b=0
    (cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
        KESTRA_DRIVE_F="$work/f" PATH='C:\DOS' "$work/c/RACEKIT/BIN/kestra" 'E:\PUMPS' 300 \
        "F:\\RACE$i" >"$work/race_b" 2>&1) || status_b=$?
    status_a=0
    wait "$a" || status_a=$?
    [ "$status_a" = 0 ] || [ "$status_b" = 0 ] ||
        fail "pair $i into one new target: statuses $status_a and $status_b$(echo; cat "$work/race_a" "$work/race_b")"
    for run in a b; do
        eval "run_status=\$status_$run"
        [ "$run_status" = 0 ] && continue
        [ "$run_status" = 1 ] &&
            grep -qxF "Another run is working in the Wendle project directory: F:\\RACE$i" \
                "$work/race_$run" &&
            grep -qF "kestra: F:\\RACE$i: another run (process " \
                "$work/race_$run" && ! grep -q "^Creating" "$work/race_$run" ||
            fail "pair $i: run $run neither went through nor was refused at once$(echo; cat "$work/race_$run")"
    done
    for db in db_type db_inst; do
        expect_seeded "$work/f/RACE$i/$db" "$work/c/RACEKIT"
    done
done

# A search path of over 300 characters reaches the converter whole, after
# the tool's own directory; kestra-cmd hands it over in host terms, each
# DOS directory as the host directory it stands for.
long_path='C:\DOS'
while [ ${#long_path} -lt 300 ]; do long_path+=";C:\TOOLS${#long_path}"; done
search_path=$long_path
run_kestra KESTRA 'E:\PUMPS' 300 'F:\LONGPATH'
expect_eq "$status" 0 "long search path: exit status"
got=$(log_value "$work/f/LONGPATH/db_type/TARVO.LOG" 1 PATH)
expected="$work/c/KESTRA/BIN"
IFS=';' read -r -a elements <<<"$long_path"
for e in "${elements[@]}"; do expected+=":$work/c/${e#C:\\}"; done
expect_eq "$got" "$expected" "the converter's search path"
echo "ok"
