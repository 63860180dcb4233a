#!/usr/bin/env bash
# A second run keeps what it replaces, under Wine with Wine's cmd.exe: the
# old file is moved into T:\CONV\KESTRA.OLD\<run> before the system's copy
# writes a new one.  A first run, the converter's and the user's work in
# both databases, a second run: every file the first run left is in the
# kept folder byte for byte, the databases hold the new copies and are
# converted again, and the last line names the folder.  --no-keep keeps
# nothing.  A drive that fills part-way (db_inst a small tmpfs of its own,
# which the room check of the target's drive cannot see): every file the
# run replaced is kept, and no database file is left partly written.
# That part needs root to mount; elsewhere it is left out, and said so.
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"
target="$work/t/CONV"
extra_env=(TARVO_CONVERT=1)

db_sums() {
    (cd "$target" && find db_type db_inst -type f ! -name TARVO.LOG -print0 | LC_ALL=C sort -z |
        xargs -0 sha256sum)
}

kept_runs() {
    [ -d "$target/KESTRA.OLD" ] || return 0
    (cd "$target/KESTRA.OLD" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' |
        LC_ALL=C sort)
}

kept_sums() {
    (cd "$target/KESTRA.OLD/$1" && find . -type f -print0 | LC_ALL=C sort -z |
        xargs -0 sha256sum | sed 's|  \./|  |')
}

run_kestra 'S:\PUMPS' 300 'T:\CONV' </dev/null
expect_eq "$status" 0 "first run"
[ ! -e "$target/KESTRA.OLD" ] || fail "a first run into a new target made a kept folder"
grep -q "^converted from 300" "$target/db_inst/NUVDB.DBD" || fail "the converter wrote nothing"
printf 'changed by hand\r\n' >>"$target/db_type/UNITS.DBD"
printf 'changed by hand\r\n' >>"$target/db_inst/PIPES.IMP"
db_sums >"$work/first.sums"

run_kestra 'S:\PUMPS' 301 'T:\CONV' </dev/null
expect_eq "$status" 0 "second run"
runs=$(kept_runs)
expect_eq "$(echo "$runs" | wc -l)" 1 "kept folders"
kept_sums "$runs" >"$work/kept.sums"
diff "$work/first.sums" "$work/kept.sums" >"$work/kept.diff" ||
    fail "the kept set is not the first run's files:$(echo; cat "$work/kept.diff")"
for db in db_type db_inst; do
    for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD; do
        cmp -s "$install/DB/$f" "$target/$db/$f" || fail "$db/$f is not the new copy"
    done
    grep -q "^converted from 301" "$target/$db/NUVDB.DBD" || fail "$db was not converted again"
    ! grep -q "^converted from 300" "$target/$db/NUVDB.DBD" || fail "$db/NUVDB.DBD is the old one"
done
expect_eq "$(tail -n 1 "$work/err" | tr -d '\r')" \
    "kestra: kept 12 files that this run replaced, in T:\\CONV\\KESTRA.OLD\\$runs" "last line"

run_kestra -n --no-keep 'S:\PUMPS' 302 'T:\CONV' </dev/null
expect_eq "$status" 0 "dry run, --no-keep"
grep -qxF "Replaced files are not kept (--no-keep)." "$work/out" || fail "the dry run does not say so"
! grep -q "kept first" "$work/out" || fail "the dry run with --no-keep names a kept file"
run_kestra --no-keep 'S:\PUMPS' 302 'T:\CONV' </dev/null
expect_eq "$status" 0 "--no-keep"
expect_eq "$(kept_runs)" "$runs" "kept folders after --no-keep"
grep -q "^converted from 302" "$target/db_type/NUVDB.DBD" || fail "--no-keep: not converted"

# ---- a drive that fills part-way ----
if [ "$(id -u)" != 0 ]; then
    echo "note: the full drive is left out: mounting a small tmpfs needs root"
    echo "ok"
    exit 0
fi
volume="$target/db_inst"
mkdir -p "$work/inst"
cp -p "$volume/"* "$work/inst/"
if ! mount -t tmpfs -o size=256k kestra-keep "$volume" 2>"$work/mount.err"; then
    echo "note: the full drive is left out: $(cat "$work/mount.err")"
    echo "ok"
    exit 0
fi
unmount_volume() {
    umount "$volume" 2>/dev/null || umount -l "$volume" 2>/dev/null || true
    wine_cleanup
}
trap unmount_volume EXIT
cp -p "$work/inst/"* "$volume/"
# An installed file too big for what is left of the small drive.
head -c 300000 /dev/urandom >"$install/DB/BIG.DBD"
dd if=/dev/zero of="$volume/FILLER" bs=4096 2>/dev/null || true
truncate -s -65536 "$volume/FILLER"
db_sums >"$work/before.sums"
before_runs=$runs
run_kestra 'S:\PUMPS' 303 'T:\CONV' </dev/null
expect_eq "$status" 1 "a drive that fills part-way"
run=$(comm -13 <(echo "$before_runs") <(kept_runs))
[ -n "$run" ] || fail "the run that stopped kept nothing"
while read -r line; do
    name=${line#*  }
    [ -f "$target/$name" ] && grep -qxF "$(cd "$target" && sha256sum "$name")" "$work/before.sums" &&
        continue
    # A file that is not as it was was replaced: its old self is kept.
    grep -qxF "$(cd "$target/KESTRA.OLD/$run" && sha256sum "$name" 2>/dev/null)" \
        "$work/before.sums" || fail "$name was replaced and is not kept"
done <"$work/before.sums"
# Each database file is the old one, a whole new copy, or the converter's.
for f in "$target"/db_type/* "$volume"/*; do
    name=$(basename "$f")
    case "$name" in TARVO.LOG | FILLER) continue ;; esac
    grep -qxF "$(sha256sum "$f" | cut -d' ' -f1)" <(cut -d' ' -f1 "$work/before.sums") ||
        cmp -s "$f" "$install/DB/$name" || cmp -s "$f" "$install/BIN/$name" ||
        cmp -s "$f" "$install/DB/WDN.DBD" || fail "$f is partly written"
done
! grep -q "^converted from 303" "$target/db_type/NUVDB.DBD" || fail "a database was converted"
tail -n 1 "$work/err" | tr -d '\r' |
    grep -q "^kestra: the run stopped after keeping [0-9]* files* it replaces, in T:\\\\CONV\\\\KESTRA.OLD\\\\$run$" ||
    fail "the last line does not say where the kept files are: $(tail -n 1 "$work/err")"
echo "ok"
