#!/usr/bin/env bash
# Names and values under the ANSI code pages 1252 (C.UTF-8), 1250 (pl_PL)
# and 932 (ja_JP), in a fresh prefix, as the locale sets them for Wine:
# every name and value reaches the system, cmd.exe and the converter
# exactly, or the run is refused before anything changes; and what Windows
# would refuse half-way (a file another program holds open, a kept path
# over the limit, a directory where cmd.exe finds the converter) is
# refused up front.  The user's files stand where a fault would write and
# are checked byte for byte.
#   code_pages.sh KESTRA_EXE TARVO_EXE DEMO_DIR ARGV_PROBE HOLDER
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"
argv_probe=$4
holder=$5

mkdir -p "$work/locale"
for l in pl_PL ja_JP; do
    if ! localedef -i $l -f UTF-8 "$work/locale/$l.UTF-8" 2>/dev/null; then
        echo "SKIP: no $l locale could be made (the locales package), so its code page cannot be set"
        exit 77
    fi
done
cp1252=(LANG=C.UTF-8)
cp1250=(LANG=pl_PL.UTF-8 LOCPATH="$work/locale")
cp932=(LANG=ja_JP.UTF-8 LOCPATH="$work/locale")

# What kestra.exe printed, from the code page it wrote in.
out_as() { iconv -f "$1" -t UTF-8 <"$work/out"; }
# Every entry under T:, with the bytes of each file.
tree() { (cd "$work/t" && find . -print | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r md5sum); }

db="$install/DB"

# ---- Look-alike installed names ---------------------------------------------
printf 'plain L\r\n' >"$db/LODZ.DBD"
printf 'L with stroke\r\n' >"$db/ŁODZ.DBD"

# 1252 has no Ł: a first run is refused before it makes anything.
extra_env=("${cp1252[@]}")
run_kestra 'S:\PUMPS' 300 'T:\R1' </dev/null
expect_eq "$status" 1 "exit status, Ł installed under 1252"
grep -qx 'The files the copies would write could not be looked over.' "$work/out" ||
    fail "no refusal of the plan: $(cat "$work/out")"
grep -q '^kestra: K:\\Program Files\\KESTRA\\DB\\?ODZ.DBD holds U+0141, which the ANSI code page 1252 cannot hold' \
    "$work/err" || fail "the reason does not name the file: $(cat "$work/err")"
[ ! -e "$work/t/R1" ] || fail "T:\\R1 was made by a refused run"

# A second run over the user's converted files: refused, each file as it was.
mkdir -p "$work/t/R2/db_type" "$work/t/R2/db_inst"
printf 'the user converted L-stroke\r\n' >"$work/t/R2/db_type/ŁODZ.DBD"
printf 'the user converted L\r\n' >"$work/t/R2/db_type/LODZ.DBD"
before=$(tree)
for dry in -n ""; do
    run_kestra $dry 'S:\PUMPS' 300 'T:\R2' </dev/null
    expect_eq "$status" 1 "exit status, second run [$dry] with Ł installed under 1252"
    expect_eq "$(tree)" "$before" "T: after the refused second run [$dry]"
done
rm -rf "$work/t/R2"

# 1250 holds Ł: both files are seeded under their own names, and a second
# run keeps the user's converted Ł file byte for byte.
extra_env=("${cp1250[@]}")
run_kestra 'S:\PUMPS' 300 'T:\R3' </dev/null
expect_eq "$status" 0 "exit status, Ł installed under 1250: $(cat "$work/err")"
cmp -s "$db/ŁODZ.DBD" "$work/t/R3/db_type/ŁODZ.DBD" || fail "ŁODZ.DBD was not seeded as itself"
cmp -s "$db/LODZ.DBD" "$work/t/R3/db_type/LODZ.DBD" || fail "LODZ.DBD was not seeded as itself"
printf 'the user converted L-stroke\r\n' >"$work/t/R3/db_type/ŁODZ.DBD"
cp "$work/t/R3/db_type/ŁODZ.DBD" "$work/users"
run_kestra 'S:\PUMPS' 300 'T:\R3' </dev/null
expect_eq "$status" 0 "exit status, second run under 1250: $(cat "$work/err")"
cmp -s "$work/users" "$work/t/R3/KESTRA.OLD/"*/db_type/ŁODZ.DBD ||
    fail "the user's converted ŁODZ.DBD was not kept byte for byte"
cmp -s "$db/ŁODZ.DBD" "$work/t/R3/db_type/ŁODZ.DBD" || fail "ŁODZ.DBD was not seeded again"
rm -rf "$work/t/R3" "$db/LODZ.DBD" "$db/ŁODZ.DBD"

# ---- The environment and values, with the probe as the converter -------------
cp "$install/BIN/TARVO.EXE" "$work/TARVO.EXE"
cp "$argv_probe" "$install/BIN/TARVO.EXE"
record="$work/record"

# PATH and another entry with characters that 1252 lacks reach the
# converter, through cmd.exe, as they were.
: >"$record"
extra_env=("${cp1252[@]}" 'WINEPATH=C:\Users\Łukasz\bin' 'PROJ=C:\Łódź\Ω'
    KESTRA_PROBE_RECORD='Z:'"${record//\//\\}" KESTRA_PROBE_ENV=PATH,PROJ)
run_kestra 'S:\PUMPS' 300 'T:\E1' </dev/null
expect_eq "$status" 0 "exit status, environment beyond 1252: $(cat "$work/err")"
expect_eq "$(grep -c '^env:PROJ=C:\\Łódź\\Ω$' "$record")" 2 "PROJ as the converter got it: $(cat "$record")"
expect_eq "$(grep -c '^env:PATH=K:\\Program Files\\KESTRA\\BIN\\;.*C:\\Users\\Łukasz\\bin' "$record")" 2 \
    "PATH as the converter got it: $(cat "$record")"
rm -rf "$work/t/E1"

# 932: a value whose last character's second byte is 0x5C (表), in quotes
# for its blank, and an installed file named so.
cp -R "$work/s/PUMPS" "$work/s/My P"
mv "$work/s/My P" "$work/s/My P0" && mkdir "$work/s/My P" && mv "$work/s/My P0" "$work/s/My P/ポンプ表"
printf 'table one\r\n' >"$db/表.DBD"
: >"$record"
extra_env=("${cp932[@]}" KESTRA_PROBE_RECORD='Z:'"${record//\//\\}")
run_kestra 'S:\My P\ポンプ表' 300 'T:\J1' </dev/null
expect_eq "$status" 0 "exit status, 932 source: $(cat "$work/err")"
expect_eq "$(grep '^arg:S' "$record")" 'arg:S:\My P\ポンプ表
arg:S:\My P\ポンプ表' "the source as the converter got it"
cmp -s "$db/表.DBD" "$work/t/J1/db_type/表.DBD" || fail "表.DBD was not seeded as itself"
printf 'the user converted table\r\n' >"$work/t/J1/db_type/表.DBD"
cp "$work/t/J1/db_type/表.DBD" "$work/users"
run_kestra -n 'S:\My P\ポンプ表' 300 'T:\J1' </dev/null
expect_eq "$status" 0 "exit status, 932 dry run: $(cat "$work/err")"
out_as CP932 | grep -qF 'T:\J1\db_type\表.DBD' || fail "the plan does not name 表.DBD: $(out_as CP932)"
run_kestra 'S:\My P\ポンプ表' 300 'T:\J1' </dev/null
expect_eq "$status" 0 "exit status, 932 second run: $(cat "$work/err")"
cmp -s "$work/users" "$work/t/J1/KESTRA.OLD/"*/db_type/表.DBD ||
    fail "the user's converted 表.DBD was not kept byte for byte"
rm -rf "$work/t/J1" "$db/表.DBD"

# 932: ア and ヂ differ only in a second byte that is a letter's (0x41,
# 0x61), so without regard to case they are two names all the same; a
# second run keeps each of the user's converted files byte for byte.
printf 'katakana a\r\n' >"$db/ア.DBD"
printf 'katakana di\r\n' >"$db/ヂ.DBD"
run_kestra 'S:\PUMPS' 300 'T:\J2' </dev/null
expect_eq "$status" 0 "exit status, ア and ヂ installed under 932: $(cat "$work/err")"
for f in ア ヂ; do
    cmp -s "$db/$f.DBD" "$work/t/J2/db_type/$f.DBD" || fail "$f.DBD was not seeded as itself"
    printf 'the user converted %s\r\n' "$f" >"$work/t/J2/db_type/$f.DBD"
    cp "$work/t/J2/db_type/$f.DBD" "$work/users.$f"
done
run_kestra 'S:\PUMPS' 300 'T:\J2' </dev/null
expect_eq "$status" 0 "exit status, second run with ア and ヂ: $(cat "$work/err")"
for f in ア ヂ; do
    cmp -s "$work/users.$f" "$work/t/J2/KESTRA.OLD/"*/db_type/$f.DBD ||
        fail "the user's converted $f.DBD was not kept byte for byte"
done
rm -rf "$work/t/J2" "$db/ア.DBD" "$db/ヂ.DBD"
cp "$work/TARVO.EXE" "$install/BIN/TARVO.EXE"

# ---- Device-like names ------------------------------------------------------
# Accepted where the character is no superscript digit in the code page in
# use; the devices themselves still refused.
while IFS='|' read -r page target kept; do
    case $page in
    1252) extra_env=("${cp1252[@]}") cp=CP1252 ;;
    1250) extra_env=("${cp1250[@]}") cp=CP1250 ;;
    932) extra_env=("${cp932[@]}") cp=CP932 ;;
    esac
    run_kestra -n 'S:\PUMPS' 300 "$target" </dev/null
    if [ "$kept" = yes ]; then
        expect_eq "$status" 0 "dry run into $target under $page: $(out_as $cp) $(cat "$work/err")"
    else
        expect_eq "$status" 1 "dry run into $target under $page"
        out_as $cp | grep -qxF "The Wendle project directory is not a name the system keeps as it is: $target" ||
            fail "$target under $page: $(out_as $cp)"
    fi
    expect_eq "$(ls "$work/t")" "" "T: after the dry run into $target"
done <<'CASES'
1250|T:\LPTą|yes
1250|T:\COMł|yes
932|T:\COMｹ|yes
932|T:\LPTｳ|yes
932|T:\ソCON|yes
1252|T:\CON|no
1252|T:\LPT3|no
1252|T:\COM¹|no
CASES

# ---- A read-only installed file ----------------------------------------------
# cmd.exe's copy keeps the attribute (Wine keeps it as the file's write
# permission); the run makes its own copies writable, so that a second run
# replaces them and keeps the first run's copy byte for byte, and leaves
# the installed file read-only.
extra_env=("${cp1252[@]}")
chmod a-w "$db/UNITS.DBD"
run_kestra 'S:\PUMPS' 300 'T:\O1' </dev/null
expect_eq "$status" 0 "exit status, first run with a read-only installed file: $(cat "$work/err")"
expect_eq "$(stat -c %A "$work/t/O1/db_type/UNITS.DBD" | cut -c3)" w "the copy's owner write bit"
printf 'the user converted UNITS\r\n' >"$work/t/O1/db_type/UNITS.DBD"
cp "$work/t/O1/db_type/UNITS.DBD" "$work/users"
run_kestra 'S:\PUMPS' 300 'T:\O1' </dev/null
expect_eq "$status" 0 "exit status, second run with a read-only installed file: $(cat "$work/err")"
cmp -s "$work/users" "$work/t/O1/KESTRA.OLD/"*/db_type/UNITS.DBD ||
    fail "the first run's UNITS.DBD was not kept byte for byte"
expect_eq "$(stat -c %A "$db/UNITS.DBD" | cut -c3)" - "the installed file's owner write bit"
chmod u+w "$db/UNITS.DBD"
rm -rf "$work/t/O1"

# ---- A read-only or hidden file of the user's to replace ----------------------
# The keeping moves it out of the copy's way like any other, so the run
# goes through and keeps it byte for byte; with nothing kept, cmd.exe's
# copy would have to write over it, and the run is refused, the hidden
# file named as such.
extra_env=("${cp1252[@]}")
run_kestra 'S:\PUMPS' 300 'T:\H1' </dev/null
expect_eq "$status" 0 "exit status, first run into T:\\H1: $(cat "$work/err")"
printf 'the user hid UNITS\r\n' >"$work/t/H1/db_type/UNITS.DBD"
printf 'the user locked SYMBOLS\r\n' >"$work/t/H1/db_type/SYMBOLS.DBD"
cp "$work/t/H1/db_type/UNITS.DBD" "$work/users"
cp "$work/t/H1/db_type/SYMBOLS.DBD" "$work/users2"
chmod a-w "$work/t/H1/db_type/SYMBOLS.DBD"
(cd "$work/t" && timeout -k 5 "$wine_timeout" wine attrib +h 'T:\H1\db_type\UNITS.DBD' >/dev/null 2>&1) ||
    fail "attrib could not hide T:\\H1\\db_type\\UNITS.DBD"
before=$(tree)
while IFS='|' read -r line; do
    run_kestra -n --no-keep 'S:\PUMPS' 300 'T:\H1' </dev/null
    expect_eq "$status" 1 "exit status, nothing kept: $line"
    grep -qxF "$line" "$work/out" || fail "not refused so: $(cat "$work/out")"
    expect_eq "$(tree)" "$before" "T: after the refused dry run: $line"
    chmod u+w "$work/t/H1/db_type/SYMBOLS.DBD" # the hidden file next
done <<'CASES'
A file the run would replace is read-only: T:\H1\db_type\SYMBOLS.DBD
A file the run would replace is hidden or a system file: T:\H1\db_type\UNITS.DBD
CASES
chmod a-w "$work/t/H1/db_type/SYMBOLS.DBD"
run_kestra 'S:\PUMPS' 300 'T:\H1' </dev/null
expect_eq "$status" 0 "exit status, hidden and read-only files to replace, kept: $(cat "$work/err")"
cmp -s "$work/users" "$work/t/H1/KESTRA.OLD/"*/db_type/UNITS.DBD ||
    fail "the user's hidden UNITS.DBD was not kept byte for byte"
cmp -s "$work/users2" "$work/t/H1/KESTRA.OLD/"*/db_type/SYMBOLS.DBD ||
    fail "the user's read-only SYMBOLS.DBD was not kept byte for byte"
cmp -s "$db/UNITS.DBD" "$work/t/H1/db_type/UNITS.DBD" || fail "UNITS.DBD was not seeded anew"
rm -rf "$work/t/H1"

# ---- A hidden installed file ------------------------------------------------
# The plan leaves it out, as the system's copy does; Wine's copy takes it.
# Over a file of the user's the run is refused before anything changes;
# where none stands, the file that lands is reported and the run stops
# before the converter.
printf 'hidden installed\r\n' >"$db/H.DBD"
(cd "$work/t" && timeout -k 5 "$wine_timeout" wine attrib +h 'K:\Program Files\KESTRA\DB\H.DBD' >/dev/null 2>&1) ||
    fail "attrib could not hide the installed H.DBD"
mkdir -p "$work/t/X2/db_type" "$work/t/X2/db_inst"
printf 'the user edited H\r\n' >"$work/t/X2/db_type/H.DBD"
before=$(tree)
for dry in -n ""; do
    run_kestra $dry 'S:\PUMPS' 300 'T:\X2' </dev/null
    expect_eq "$status" 1 "exit status [$dry], a hidden installed file over the user's"
    grep -qxF 'An installed file that is hidden or a system file would land on a file that stands: T:\X2\db_type\H.DBD' "$work/out" ||
        fail "no refusal of the hidden installed file [$dry]: $(cat "$work/out")"
    expect_eq "$(tree)" "$before" "T: after the refused run [$dry] with a hidden installed file"
done
rm -rf "$work/t/X2"
run_kestra 'S:\PUMPS' 300 'T:\X1' </dev/null
expect_eq "$status" 1 "exit status, a hidden installed file that lands"
grep -qxF 'The copy brought a file the plan leaves out: T:\X1\db_type\H.DBD' "$work/out" ||
    fail "the file beyond the plan is not reported: $(cat "$work/out")"
! grep -q '^TARVO:' "$work/out" || fail "the converter ran after a copy beyond the plan"
rm -rf "$work/t/X1" "$db/H.DBD"

# ---- What Windows would refuse half-way ----------------------------------------
extra_env=("${cp1252[@]}")
run_kestra 'S:\PUMPS' 300 'T:\U1' </dev/null
expect_eq "$status" 0 "exit status, first run into T:\\U1: $(cat "$work/err")"

# A file another program holds open for writing, sharing only reading.
mkfifo "$work/gate" "$work/said"
(cd "$work" && timeout -k 5 "$wine_timeout" wine "$holder" 'T:\U1\db_type\UNITS.DBD' <"$work/gate" >"$work/said") &
holder_pid=$!
exec 9>"$work/gate"
read -r said <"$work/said"
said=${said%$'\r'}
expect_eq "$said" held "the helper's word"
before=$(tree)
for dry in -n ""; do
    run_kestra $dry 'S:\PUMPS' 300 'T:\U1' </dev/null
    expect_eq "$status" 1 "exit status [$dry], a file held open"
    grep -qxF 'A file the run would replace is in use by another program: T:\U1\db_type\UNITS.DBD' "$work/out" ||
        fail "no in-use refusal [$dry]: $(cat "$work/out")"
    expect_eq "$(tree)" "$before" "T: after the refused run [$dry] with a file held open"
done
exec 9>&-
wait "$holder_pid" || fail "the helper did not end well"

# A written path of 259 characters is taken (a relative target typed in a
# deep directory); the first it keeps, WDN.DBD, is kept 30 deeper, so the second run is
# refused up front, by the dry run and the run alike.
deep="$work/t/$(printf 'D%.0s' $(seq 120))/$(printf 'E%.0s' $(seq 113))"
mkdir -p "$deep"
run_dir=$deep
run_kestra 'S:\PUMPS' 300 R </dev/null
expect_eq "$status" 0 "exit status, written paths of 259: $(cat "$work/err")"
before=$(tree)
for dry in -n ""; do
    run_kestra $dry 'S:\PUMPS' 300 R </dev/null
    expect_eq "$status" 1 "exit status [$dry], kept paths over 259"
    grep -qxF 'A file the run would keep has a full path of 285 characters, over the limit of 259: R\KESTRA.OLD\YYYYMMDD-HHMMSS-NN\db_type\WDN.DBD' "$work/out" ||
        fail "no refusal of the kept path [$dry]: $(cat "$work/out")"
    expect_eq "$(tree)" "$before" "T: after the refused run [$dry] with kept paths over 259"
done
unset run_dir
rm -rf "$work/t/D"*

# A directory TARVO.COM, which cmd.exe would try before TARVO.EXE.
mkdir "$install/BIN/TARVO.COM"
for dry in -n ""; do
    run_kestra $dry 'S:\PUMPS' 300 'T:\G1' </dev/null
    expect_eq "$status" 1 "exit status [$dry], a directory TARVO.COM"
    grep -qxF 'The converter TARVO in K:\Program Files\KESTRA\BIN\ cannot be run' "$work/out" ||
        fail "no refusal of TARVO.COM [$dry]: $(cat "$work/out")"
    grep -qF 'TARVO.COM is a directory' "$work/err" || fail "reason [$dry]: $(cat "$work/err")"
    [ ! -e "$work/t/G1" ] || fail "T:\\G1 was made [$dry] for a converter that cannot start"
done
rmdir "$install/BIN/TARVO.COM"
echo "ok"
