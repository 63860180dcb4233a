#!/usr/bin/env bash
# The plan of the run on the built programs: what the check refuses from
# it, before anything changes, and what it lets through that an older
# count of the files would have refused.  Each refused row ends with exit
# status 1, one line on standard output, a "kestra: " reason, and every
# file under the three drives as it was, a user's file where the run
# would write among them.  Then the dry run's file lines against the files
# a run writes, for several layouts.
#
# Rows that need root (chattr, a small tmpfs) or a non-root user are
# skipped with the reason when they cannot be made here.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA

tree_sums() {
    (cd "$work" && find c e f g -printf '%y %p\n' 2>/dev/null | LC_ALL=C sort &&
        # A file the user cannot read (a row below makes one) is listed
        # above, its content left out.
        find c e f g -type f -readable -print0 2>/dev/null | LC_ALL=C sort -z |
        xargs -0 -r sha256sum)
}
mkdir -p "$work/g"
skipped=()
small_drive() { # size [nr_inodes]: a small tmpfs on $work/g, or false
    umount "$work/g" 2>/dev/null || true
    [ "$(id -u)" = 0 ] || return 1
    mount -t tmpfs -o "size=$1${2:+,nr_inodes=$2}" kestra-plan "$work/g" 2>/dev/null
}
cleanup() {
    chattr -R -i "$work/f" 2>/dev/null || true
    umount "$work/f/BOUND/db_inst" 2>/dev/null || true
    umount "$work/g" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A target seeded by an earlier run, with the user's own file in it.
seeded_target() {
    local t="$work/f/$1"
    mkdir -p "$t/db_type" "$t/db_inst"
    cp "$work/c/KESTRA/DB/"* "$t/db_type/"
    cp "$work/c/KESTRA/DB/"* "$t/db_inst/"
    echo "the user's own notes" >"$t/db_type/NOTES.TXT"
}

# One refused row: name | target | the line on standard output | a
# pattern of the reason.  arrange_* makes the layout; a row whose arrange
# says it cannot be made here is skipped.
refused_row() {
    local what=$1 target=$2 line=$3 reason=$4
    local before
    before=$(tree_sums)
    run_kestra KESTRA 'E:\PUMPS' 300 "$target"
    expect_eq "$status" 1 "$what: exit status"
    expect_output <<<"$line"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "$what: not one line on standard error: $(cat "$work/err")"
    grep -q -- "$reason" "$work/err" || fail "$what: the reason does not match [$reason]: $(cat "$work/err")"
    [ "$(tree_sums)" = "$before" ] || fail "$what: the disk changed"
}

seeded_target RO
chmod 444 "$work/f/RO/db_type/WDN.DBD"
refused_row "read-only file to replace" 'F:\RO' \
    'A file the run would replace is read-only: F:\RO\db_type\WDN.DBD' '^kestra: F:\\RO\\db_type\\WDN.DBD: make it writable'

seeded_target IMMUTABLE
if chattr +i "$work/f/IMMUTABLE/db_inst/UNITS.DBD" 2>/dev/null; then
    refused_row "immutable file to replace" 'F:\IMMUTABLE' \
        'A file the run would replace may not be changed: F:\IMMUTABLE\db_inst\UNITS.DBD' '^kestra: .*immutable'
    chattr -i "$work/f/IMMUTABLE/db_inst/UNITS.DBD"
else
    skipped+=("immutable file: chattr +i needs root and a file system that has it")
fi

seeded_target IMMDIR
if chattr +i "$work/f/IMMDIR/db_inst" 2>/dev/null; then
    refused_row "immutable database directory" 'F:\IMMDIR' \
        'The run cannot write into the directory of: F:\IMMDIR\db_inst\WDN.DBD' '^kestra: .*may not be changed'
    chattr -i "$work/f/IMMDIR/db_inst"
else
    skipped+=("immutable directory: chattr +i needs root and a file system that has it")
fi

# A target that takes no new entries: the database directories could not
# be made in it, nor, on a second run, the folder of the files it keeps.
mkdir -p "$work/f/IMMTGT"
seeded_target IMMKEEP
if chattr +i "$work/f/IMMTGT" "$work/f/IMMKEEP" 2>/dev/null; then
    refused_row "immutable target, database directories to make" 'F:\IMMTGT' \
        'The Wendle project directory takes no new entries: F:\IMMTGT' '^kestra: F:\\IMMTGT: it is marked immutable'
    refused_row "immutable target, files to keep" 'F:\IMMKEEP' \
        'The Wendle project directory takes no new entries: F:\IMMKEEP' '^kestra: F:\\IMMKEEP: it is marked immutable'
    chattr -i "$work/f/IMMTGT" "$work/f/IMMKEEP"
else
    skipped+=("immutable target: chattr +i needs root and a file system that has it")
fi
if [ "$(id -u)" != 0 ]; then
    mkdir -p "$work/f/NOWRITE"
    chmod 555 "$work/f/NOWRITE"
    refused_row "target the user may not write" 'F:\NOWRITE\NEW' \
        'The directory that is to hold the Wendle project directory takes no new entries: F:\NOWRITE' '^kestra: F:\\NOWRITE: Permission denied'
    chmod 755 "$work/f/NOWRITE"
else
    skipped+=("target the user may not write: root writes every directory; run the tests as a user for it")
fi

# A target's file that is another name of the installed file it would be
# replaced by: the copy would write onto the installed file.
seeded_target HARD
rm "$work/f/HARD/db_inst/UNITS.DBD"
ln "$work/c/KESTRA/DB/UNITS.DBD" "$work/f/HARD/db_inst/UNITS.DBD"
refused_row "a hard link of the installed file" 'F:\HARD' \
    'The run would copy a file onto itself: F:\HARD\db_inst\UNITS.DBD' \
    '^kestra: F:\\HARD\\db_inst\\UNITS\.DBD: it is a hard link of C:\\KESTRA\\DB\\UNITS\.DBD, the file the run copies there; remove F:\\HARD\\db_inst\\UNITS\.DBD alone (C:\\KESTRA\\DB\\UNITS\.DBD stays as it is), and run again$'
# And what it says mends it: that one name gone, the run goes through and
# the installed file stays as it was.
sum_before=$(sha256sum <"$work/c/KESTRA/DB/UNITS.DBD")
rm "$work/f/HARD/db_inst/UNITS.DBD"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\HARD'
expect_eq "$status" 0 "the hard link removed: exit status ($(cat "$work/err"))"
expect_eq "$(sha256sum <"$work/c/KESTRA/DB/UNITS.DBD")" "$sum_before" "the installed file after the run"

seeded_target NUVDIR
rm -f "$work/f/NUVDIR/db_inst/NUVDB.DBD"
mkdir "$work/f/NUVDIR/db_inst/NUVDB.DBD"
refused_row "directory in place of NUVDB.DBD" 'F:\NUVDIR' \
    'A directory stands where the run would write a file: F:\NUVDIR\db_inst\NUVDB.DBD' '^kestra: F:\\NUVDIR\\db_inst\\NUVDB.DBD: move it away'

seeded_target IMPDIR
rm "$work/f/IMPDIR/db_inst/VALVES.IMP"
mkdir "$work/f/IMPDIR/db_inst/VALVES.IMP"
refused_row "directory in place of a seeded IMP" 'F:\IMPDIR' \
    'A directory stands where the run would write a file: F:\IMPDIR\db_inst\VALVES.IMP' '^kestra: F:\\IMPDIR\\db_inst\\VALVES.IMP: move it away'

# A file where a second run would make the folder of the files it keeps:
# the dry run and the run refuse it alike, before anything changes.
seeded_target KEEPFILE
echo "the user's own file" >"$work/f/KEEPFILE/KESTRA.OLD"
refused_row "a file in place of the folder of kept files" 'F:\KEEPFILE' \
    'The folder of the files that runs keep is a file, not a directory: F:\KEEPFILE\KESTRA.OLD' '^kestra: F:\\KEEPFILE\\KESTRA.OLD: it is a file'
before=$(tree_sums)
run_kestra KESTRA -n 'E:\PUMPS' 300 'F:\KEEPFILE'
expect_eq "$status" 1 "dry run with a file in place of the folder of kept files: exit status"
grep -qxF 'The folder of the files that runs keep is a file, not a directory: F:\KEEPFILE\KESTRA.OLD' "$work/out" ||
    fail "the dry run does not refuse a file in place of the folder of kept files: $(cat "$work/out")"
[ "$(tree_sums)" = "$before" ] || fail "the dry run with a file in place of the folder of kept files changed the disk"

mkdir -p "$work/f/LINKDB" "$work/f/LINKBIN"
ln -s "$work/c/KESTRA/DB" "$work/f/LINKDB/db_type"
refused_row "db_type a link to the installation's DB" 'F:\LINKDB' \
    "The Wendle DB directory F:\\LINKDB\\db_type is the installation's DB directory: C:\\KESTRA\\DB\\" '^kestra: F:\\LINKDB\\db_type reaches it through a link'
ln -s "$work/c/KESTRA/BIN" "$work/f/LINKBIN/db_type"
refused_row "db_type a link to the installation's bin" 'F:\LINKBIN' \
    'The Wendle DB directory F:\LINKBIN\db_type is the directory KESTRA is installed in: C:\KESTRA\BIN\' '^kestra: F:\\LINKBIN\\db_type reaches it through a link'
# The installation's DB directory bind-mounted onto db_inst: no link on
# the way, the same directory in two places.
mkdir -p "$work/f/BOUND/db_inst"
if [ "$(id -u)" = 0 ] && mount --bind "$work/c/KESTRA/DB" "$work/f/BOUND/db_inst" 2>/dev/null; then
    refused_row "db_inst the installation's DB, bind-mounted" 'F:\BOUND' \
        "The Wendle DB directory F:\\BOUND\\db_inst is the installation's DB directory: C:\\KESTRA\\DB\\" \
        '^kestra: F:\\BOUND\\db_inst is the same directory, reached through a mount; choose another Wendle project directory, or undo the mount$'
    umount "$work/f/BOUND/db_inst"
else
    skipped+=("db_inst bind-mounted onto the installation's DB: a bind mount needs root")
fi

# An inherited WD large enough that the copies, which get the table as it
# is, could not start: the converter's own WD would replace it, but the
# copies come first.
# Under a stack limit of 256 KiB the system hands a child at most 114688
# bytes of arguments and environment.
if [ -z "${KESTRA_TEST_UNDER_VALGRIND:-}" ]; then
    extra_env=("WD=$(head -c 115000 /dev/zero | tr '\0' w)")
    before=$(tree_sums)
    old_stack=$(ulimit -S -s)
    ulimit -S -s 256
    run_kestra KESTRA 'E:\PUMPS' 300 'F:\BIGWD'
    ulimit -S -s "$old_stack"
    expect_eq "$status" 1 "inherited WD over the limit: exit status"
    grep -q '^The environment the copies would get is [0-9]* bytes, [0-9]* over the limit of [0-9]*\.$' \
        "$work/out" || fail "inherited WD over the limit: no refusal: $(cat "$work/out")"
    [ "$(tree_sums)" = "$before" ] || fail "inherited WD over the limit: the disk changed"
    extra_env=()
else
    skipped+=("inherited WD over the limit: under valgrind the tool sees valgrind's own stack limit")
fi

# An installed file that cannot be read, as a user other than root sees it.
if [ "$(id -u)" != 0 ]; then
    chmod 000 "$work/c/KESTRA/DB/UNITS.DBD"
    refused_row "unreadable installed file" 'F:\UNREAD' \
        'An installed file cannot be read: C:\KESTRA\DB\UNITS.DBD' '^kestra: C:\\KESTRA\\DB\\UNITS.DBD: it cannot be opened'
    chmod 644 "$work/c/KESTRA/DB/UNITS.DBD"
else
    skipped+=("unreadable installed file: root reads every file; run the tests as a user for it")
fi

# A drive with room but too few free inodes.
if small_drive 16m 8; then
    extra_env=("KESTRA_DRIVE_G=$work/g")
    refused_row "full drive by inodes" 'G:\NEW' \
        'The drive of the Wendle project directory can take too few new files: the copies make 15, 7 more fit.' '^kestra: G:\\: remove files'
    extra_env=()
else
    skipped+=("full drive by inodes: mounting a small tmpfs needs root")
fi

# -- Rows that go through.

# A 1 GiB sparse installed file onto a drive of 8 MiB: its copies keep
# their holes, and the check counts the blocks they take.
if small_drive 8m; then
    truncate -s 1G "$work/c/KESTRA/DB/SPARSE.DBD"
    extra_env=("KESTRA_DRIVE_G=$work/g")
    run_kestra KESTRA 'E:\PUMPS' 300 'G:\SPARSE'
    expect_eq "$status" 0 "1 GiB sparse file onto 8 MiB: exit status ($(cat "$work/out" "$work/err"))"
    cmp -s "$work/c/KESTRA/DB/SPARSE.DBD" "$work/g/SPARSE/db_inst/SPARSE.DBD" ||
        fail "the sparse file's copy differs"
    extra_env=()
    rm "$work/c/KESTRA/DB/SPARSE.DBD"
else
    skipped+=("sparse file onto a small drive: mounting a small tmpfs needs root")
fi

# Case twins, where only the first fits: the copy takes BIG.DBD alone, so
# the check counts it alone.
if small_drive 8m; then
    head -c $((3 * 1024 * 1024)) /dev/urandom >"$work/c/KESTRA/DB/BIG.DBD"
    head -c $((3 * 1024 * 1024)) /dev/urandom >"$work/c/KESTRA/DB/big.dbd"
    extra_env=("KESTRA_DRIVE_G=$work/g")
    run_kestra KESTRA 'E:\PUMPS' 300 'G:\TWINS'
    expect_eq "$status" 0 "case twins where only the first fits: exit status ($(cat "$work/out" "$work/err"))"
    for db in db_type db_inst; do
        cmp -s "$work/c/KESTRA/DB/BIG.DBD" "$work/g/TWINS/$db/BIG.DBD" ||
            fail "case twins: $db/BIG.DBD is not the first twin"
    done
    extra_env=()
    rm "$work/c/KESTRA/DB/BIG.DBD" "$work/c/KESTRA/DB/big.dbd"
else
    skipped+=("case twins onto a small drive: mounting a small tmpfs needs root")
fi
umount "$work/g" 2>/dev/null || true

# -- The plan against the run: for each layout, the dry run's file lines
# are the files the run writes (found by their changed times), file for
# file.
plan_files() { # the dry run's destinations, as host paths, sorted
    sed -n 's/^  .* -> \(.*\) ([a-z].*)$/\1/p' "$work/out" |
        sed -e 's/^F:/f/' -e 's/\\/\//g' | LC_ALL=C sort -u
}
layout() {
    local name=$1
    rm -rf "$work/f/$name"
    case $name in
    FRESH) ;;
    SECOND) seeded_target SECOND ;;
    HIDDEN)
        echo hidden >"$work/c/KESTRA/DB/.HIDDEN.DBD"
        ;;
    LOWER)
        echo lower >"$work/c/KESTRA/DB/lower.dbd"
        ;;
    TWINS)
        echo first >"$work/c/KESTRA/DB/TWIN.DBD"
        echo second >"$work/c/KESTRA/DB/twin.dbd"
        ;;
    BLANKS)
        echo blank >"$work/c/KESTRA/DB/WITH BLANK.DBD"
        ;;
    esac
}
unlayout() {
    rm -f "$work/c/KESTRA/DB/.HIDDEN.DBD" "$work/c/KESTRA/DB/lower.dbd" \
        "$work/c/KESTRA/DB/TWIN.DBD" "$work/c/KESTRA/DB/twin.dbd" "$work/c/KESTRA/DB/WITH BLANK.DBD"
}
for name in FRESH SECOND HIDDEN LOWER TWINS BLANKS; do
    layout "$name"
    run_kestra KESTRA -n 'E:\PUMPS' 300 "F:\\$name"
    expect_eq "$status" 0 "$name: dry run exit status ($(cat "$work/err"))"
    planned=$(plan_files)
    marker="$work/marker"
    : >"$marker"
    sleep 0.01
    run_kestra KESTRA 'E:\PUMPS' 300 "F:\\$name"
    expect_eq "$status" 0 "$name: run exit status ($(cat "$work/err"))"
    written=$(cd "$work" && find "f/$name" -type f -cnewer "$marker" ! -name TARVO.LOG ! -path '*/KESTRA.OLD/*' | LC_ALL=C sort)
    [ "$planned" = "$written" ] ||
        fail "$name: the dry run's files are not the run's:$(echo; diff <(echo "$planned") <(echo "$written"))"
    unlayout
done

for s in "${skipped[@]}"; do echo "skipped: $s"; done
echo "ok"
