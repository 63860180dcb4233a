#!/usr/bin/env bash
# kestra-cmd's copy: which files it takes, replacing, failures part-way,
# and copies to a named file.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1

# A source with normal matching files and every kind that must be left out.
mkdir SRC dst SRC/dir.dbd
echo A1 >SRC/A.DBD
echo B1 >SRC/b.dbd
echo AB1 >SRC/a.b.DBD
echo hidden >SRC/.hidden.dbd
echo bak >SRC/x.dbd.bak
echo longer >SRC/x.dbdx
echo imp >SRC/C.IMP
chmod 750 SRC/b.dbd

# -- The matching normal files are copied, nothing printed under > nul.
check_run "first copy" 0 "" "" 'copy X:\SRC\*.DBD X:\DST > nul'
check_names dst A.DBD a.b.DBD b.dbd
check_content dst/A.DBD A1
check_content dst/a.b.DBD AB1
[ "$(stat -c %a dst/b.dbd)" = 750 ] || fail "mode of b.dbd is $(stat -c %a dst/b.dbd)"

# -- A second copy replaces them, also when the names there differ in case.
mv dst/A.DBD dst/a.dbd
mv dst/b.dbd dst/B.DBD
echo A2 >SRC/A.DBD
echo B2 >SRC/b.dbd
check_run "second copy" 0 "" "" 'copy X:\SRC\*.DBD X:\DST > nul'
check_names dst a.dbd a.b.DBD B.DBD
check_content dst/a.dbd A2
check_content dst/B.DBD B2

# -- Without > nul the count is printed as a DOS copy prints it.
check_run "count" 0 "        3 file(s) copied." "" 'copy X:\SRC\*.DBD X:\DST'
# The words may also come as separate arguments after /c.
"$cmd" /c copy 'X:\SRC\C.IMP' 'X:\DST' '>' nul >"$root.out" 2>&1 || fail "split words: status $?"
[ ! -s "$root.out" ] || fail "split words printed $(cat "$root.out")"
check_content dst/C.IMP imp
rm -f dst/C.IMP "$root.out"

# -- A copy that fails part-way keeps the earlier file whole, leaves no
# temporary file, and names the file and the reason.
mkdir BIG big_dst
echo small >BIG/A.DBD
head -c 200000 /dev/zero >BIG/B.DBD
echo old >big_dst/B.DBD
(
    failures=0
    ulimit -f 100
    run_cmd 'copy X:\BIG\*.DBD X:\BIG_DST > nul'
    [ "$status" = 1 ] || fail "file size limit: status $status"
    case "$err" in
    *'X:\BIG\B.DBD'*'File too large'*) ;;
    *) fail "file size limit: message '$err'" ;;
    esac
    [ -z "$out" ] || fail "file size limit: stdout '$out' despite > nul"
    exit "$failures"
) || failures=$((failures + $?))
check_names big_dst A.DBD B.DBD
check_content big_dst/B.DBD old
check_content big_dst/A.DBD small

# -- Sources that give nothing to copy, and destinations that cannot be.
mkdir empty
check_run "no match" 1 "" 'File not found - X:\SRC\*.XYZ' 'copy X:\SRC\*.XYZ X:\DST > nul'
check_run "only hidden" 1 "" 'File not found - X:\SRC\.hidden.dbd' \
    'copy X:\SRC\.hidden.dbd X:\EMPTY > nul'
check_run "missing directory" 1 "" 'Path not found - X:\NOPE\*.DBD' 'copy X:\NOPE\*.DBD X:\DST > nul'
check_run "file in a missing directory" 1 "" 'Path not found - X:\NOPE\A.DBD' 'copy X:\NOPE\A.DBD X:\DST > nul'
check_run "unmapped drive" 1 "" 'Q:\*.DBD' 'copy Q:\*.DBD X:\DST > nul'
check_run "to unmapped drive" 1 "" 'Q:\OUT' 'copy X:\SRC\A.DBD Q:\OUT > nul'
check_run "no source" 1 "" 'syntax' 'copy > nul'
check_run "three words" 1 "" 'syntax' 'copy X:\SRC\A.DBD X:\EMPTY X:\DST > nul'
check_run "many into one file" 1 "" 'Cannot copy 3 files into one file - X:\EMPTY\ONE.DBD' 'copy X:\SRC\*.DBD X:\EMPTY\ONE.DBD > nul'
check_run "into missing directory" 1 "" 'No such file or directory' \
    'copy X:\SRC\A.DBD X:\NOPE\A.DBD > nul'
check_names empty

# -- A destination that ends in a separator names a directory: a file or
# nothing of that name is refused, and the file is left as it was, also when
# the source matches one file.
mkdir slash_dst
echo mine >afile
check_run "file as directory" 1 "" 'Invalid directory - X:\afile\' 'copy X:\SRC\*.IMP X:\afile\ > nul'
check_run "file as directory, slash" 1 "" 'Invalid directory - X:\AFILE/' 'copy X:\SRC\C.IMP X:\AFILE/ > nul'
check_content afile mine
check_run "missing destination directory" 1 "" 'Path not found - X:\NEWDIR\' 'copy X:\SRC\C.IMP X:\NEWDIR\ > nul'
[ ! -e NEWDIR ] && [ ! -e newdir ] || fail "a missing directory was made"
check_run "directory with separator" 0 "" "" 'copy X:\SRC\*.IMP X:\SLASH_DST\ > nul'
check_names slash_dst C.IMP
check_run "root with separator" 0 "" "" 'copy X:\SRC\C.IMP X:\ > nul'
check_content C.IMP imp
rm -f C.IMP

# -- A copy onto itself is refused and destroys nothing.
check_run "onto itself, directory" 1 "" 'onto itself - X:\dst\a.dbd' 'copy X:\DST\A.DBD X:\DST > nul'
check_run "onto itself, file" 1 "" 'onto itself' 'copy X:\DST\A.DBD X:\dst\a.DBD > nul'
check_content dst/a.dbd A2
check_names dst a.dbd a.b.DBD B.DBD

# -- Copy to a named file, then over one whose name differs in case.
check_run "to a named file" 0 "" "" 'copy X:\DST\A.DBD X:\DST\NUVDB.DBD > nul'
check_content dst/NUVDB.DBD A2
mv dst/NUVDB.DBD dst/nuvdb.dbd
echo A3 >dst/a.dbd
check_run "over a named file" 0 "" "" 'copy X:\DST\A.DBD X:\DST\NUVDB.DBD > nul'
check_names dst a.dbd a.b.DBD B.DBD nuvdb.dbd
check_content dst/nuvdb.dbd A3
check_run "wildcard matching one" 0 "" "" 'copy X:\SRC\*.IMP X:\EMPTY\ONE.IMP > nul'
check_content empty/ONE.IMP imp

# -- Without a destination the current directory; a directory as source.
mkdir cur
(cd cur && run_cmd 'copy ..\SRC\C.IMP > nul' && [ "$status" = 0 ]) || fail "to current directory"
check_content cur/C.IMP imp
check_run "directory as source" 0 "" "" 'copy X:\SRC X:\CUR > nul'
check_names cur A.DBD C.IMP a.b.DBD b.dbd x.dbd.bak x.dbdx

# -- Names that are the same without regard to case.  A wildcard copies only
# the first in byte order, as each would land on the same file; a plain
# name takes the file it resolves to: the exact name, else the first in
# byte order, also into one named file.
mkdir CASE case_dst
echo upper >CASE/A.DBD
echo lower >CASE/a.dbd
check_run "same name in two cases" 0 "        1 file(s) copied." "" 'copy X:\CASE\*.DBD X:\CASE_DST'
check_names case_dst A.DBD
check_content case_dst/A.DBD upper
while read -r what source want; do
    rm -f case_dst/*
    check_run "$what" 0 "" "" "copy X:\\CASE\\$source X:\\CASE_DST\\NUVDB.DBD > nul"
    check_names case_dst NUVDB.DBD
    check_content case_dst/NUVDB.DBD "$want"
done <<'CASES'
exact-upper A.DBD upper
exact-lower a.dbd lower
neither-first a.DBD upper
wildcard-to-one-file *.dbd upper
CASES

# -- A copy has the source's permissions less set-user and set-group, plus
# the owner's write bit, less the umask, and its modification time; so a
# second copy replaces the first.  The table: source mode, copy's mode
# under umask 027.
mkdir MODE mode_dst
modes='644 640
444 640
600 600
400 600
755 750
777 750
6755 750'
while read -r mode want; do
    echo "$mode" >"MODE/M$mode.DBD"
    chmod "$mode" "MODE/M$mode.DBD"
    touch -d @1000000000 "MODE/M$mode.DBD"
done <<<"$modes"
(
    umask 027
    "$cmd" /c 'copy X:\MODE\*.DBD X:\MODE_DST > nul' || exit 1
    "$cmd" /c 'copy X:\MODE\*.DBD X:\MODE_DST > nul' || exit 2
) || fail "copies under umask 027: status $? (1 the first, 2 the one over it)"
while read -r mode want; do
    got=$(stat -c %a "mode_dst/M$mode.DBD")
    [ "$got" = "$want" ] || fail "a copy of a file of mode $mode under umask 027 has $got, not $want"
    [ "$(stat -c %Y "mode_dst/M$mode.DBD")" = 1000000000 ] || fail "M$mode.DBD lost its modification time"
done <<<"$modes"

# -- NUL, in every form, is the null device as a destination: the sources
# are read and dropped, and no file of that name is made.
mkdir nul_dst
for nul in NUL nul: NUL: C:NUL x:nul X:\\NUL_DST\\Nul 'X:\NUL_DST\nul:' nUl; do
    in_dir nul_dst check_run "copy to '$nul'" 0 "        3 file(s) copied." "" "copy X:\\SRC\\*.DBD $nul"
done
check_names nul_dst

# -- A destination whose last component holds a wildcard is a template
# for the names of the copies, never a name itself.  The table: the
# source, the destination, the names in tpl_dst afterwards.
mkdir TPL tpl_dst
for name in A.DBD WDN.DBD a.b.DBD README; do echo "$name" >"TPL/$name"; done
while IFS='|' read -r source dest names; do
    rm -f tpl_dst/*
    check_run "copy $source $dest" 0 "" "" "copy $source $dest > nul"
    # shellcheck disable=SC2086
    check_names tpl_dst $names
done <<'CASES'
X:\TPL\A.DBD|X:\TPL_DST\*.BAK|A.BAK
X:\TPL\A.DBD|X:\TPL_DST\*.*|A.DBD
X:\TPL\*|X:\TPL_DST\*.*|A.DBD WDN.DBD a.b.DBD README
X:\TPL\*.DBD|X:\TPL_DST\*.OLD|A.OLD WDN.OLD a.b.OLD
X:\TPL\WDN.DBD|X:\TPL_DST\?U?.*|WUN.DBD
X:\TPL\WDN.DBD|X:\TPL_DST\NUV*.D?X|NUV.DBX
X:\TPL\WDN.DBD|X:\TPL_DST\X*.BAK|XDN.BAK
X:\TPL\README|X:\TPL_DST\*.TXT|README.TXT
X:\TPL\A.DBD|X:\TPL_DST\*|A.DBD
X:\TPL\WDN.DBD|X:\TPL_DST\??|WD
CASES
check_content tpl_dst/WD WDN.DBD
# Through the current directory, as DOS users write it: D\*.* keeps names.
rm -f tpl_dst/*
in_dir tpl_dst check_run "into D\*.*" 0 "" "" 'copy ..\TPL\A.DBD ..\TPL_DST\*.* > nul'
check_names tpl_dst A.DBD
in_dir TPL check_run "A.DBD to *.BAK here" 0 "" "" 'copy A.DBD *.BAK > nul'
check_content TPL/A.BAK A.DBD
rm TPL/A.BAK
# An existing copy is found without regard to case and replaced.
echo old >tpl_dst/a.bak
check_run "template over an existing name" 0 "" "" 'copy X:\TPL\A.DBD X:\TPL_DST\*.BAK > nul'
check_names tpl_dst A.DBD a.bak
check_content tpl_dst/a.bak A.DBD
# Refused, with nothing made: a * inside a part, two copies one name, no
# name, a template in a directory that is not there.
rm -f tpl_dst/*
while IFS='|' read -r what source dest message; do
    check_run "$what" 1 "        0 file(s) copied." "$message" "copy $source $dest"
done <<'CASES'
star inside|X:\TPL\A.DBD|X:\TPL_DST\*X.DBD|a * must end the name or its extension
star inside ext|X:\TPL\A.DBD|X:\TPL_DST\A.*X|a * must end the name or its extension
two onto one|X:\TPL\*.DBD|X:\TPL_DST\X.*|Cannot copy X:\TPL\A.DBD and X:\TPL\WDN.DBD to one file X:\tpl_dst\X.DBD
no name|X:\TPL\A.DBD|X:\TPL_DST\.*|the destination gives it no name
missing directory|X:\TPL\A.DBD|X:\NOPE\*.BAK|Path not found - X:\NOPE\*.BAK
CASES
check_names tpl_dst

# -- A drive alone as the source is its current directory, here one below
# its root: that directory's files are copied, not the root's.
mkdir -p cur_drive/SUB cur_drive_dst
echo sub >cur_drive/SUB/S.DBD
in_dir cur_drive/SUB check_run "the drive's current directory" 0 "" "" 'copy X: X:\CUR_DRIVE_DST > nul'
check_names cur_drive_dst S.DBD

# -- An empty name names nothing: an empty source copies nothing (not the
# working directory), an empty destination is not the current directory.
mkdir empty_src
in_dir SRC check_run "empty source" 1 "        0 file(s) copied." "the source name is empty" 'copy "" X:\EMPTY_SRC'
in_dir empty_src check_run "empty destination" 1 "        0 file(s) copied." \
    "the destination name is empty" 'copy X:\SRC\A.DBD ""'
check_names empty_src

# -- A FIFO or a device given by name is refused at once: no wait for a
# writer, no endless read.
mkdir dev_dst
mkfifo SRC/PIPE.DBD
ln -s /dev/zero SRC/ZERO.DBD
for name in PIPE.DBD ZERO.DBD; do
    timeout 10 "$cmd" /c "copy X:\\SRC\\$name X:\\DEV_DST > nul" 2>"$root.err"
    status=$?
    [ "$status" = 1 ] || fail "$name: status $status ($(cat "$root.err"))"
    grep -qF "Not a regular file - X:\\SRC\\$name" "$root.err" || fail "$name: message '$(cat "$root.err")'"
done
rm -f SRC/PIPE.DBD SRC/ZERO.DBD "$root.err"
check_names dev_dst

# -- A sparse file keeps its holes: 1 GiB that holds two short runs of
# data takes the blocks its source takes, and reads the same.
mkdir SPARSE sparse_dst
truncate -s 1G SPARSE/BIG.DBD
printf middle | dd of=SPARSE/BIG.DBD bs=1 seek=$((512 << 20)) conv=notrunc status=none
printf end | dd of=SPARSE/BIG.DBD bs=1 seek=$(((1 << 30) - 3)) conv=notrunc status=none
check_run "sparse file" 0 "" "" 'copy X:\SPARSE\BIG.DBD X:\SPARSE_DST > nul'
[ "$(stat -c %s sparse_dst/BIG.DBD)" = $((1 << 30)) ] || fail "the sparse copy has $(stat -c %s sparse_dst/BIG.DBD) bytes"
[ "$(stat -c %b sparse_dst/BIG.DBD)" = "$(stat -c %b SPARSE/BIG.DBD)" ] ||
    fail "the sparse copy takes $(stat -c %b sparse_dst/BIG.DBD) blocks, its source $(stat -c %b SPARSE/BIG.DBD)"
cmp -s SPARSE/BIG.DBD sparse_dst/BIG.DBD || fail "the sparse copy differs from its source"
# One that ends in a hole, and one that is nothing but a hole.
truncate -s 100M SPARSE/END.DBD
printf start | dd of=SPARSE/END.DBD conv=notrunc status=none
truncate -s 100M SPARSE/HOLE.DBD
check_run "sparse files ending in a hole" 0 "" "" 'copy X:\SPARSE\*.DBD X:\SPARSE_DST > nul'
for name in END.DBD HOLE.DBD; do
    cmp -s "SPARSE/$name" "sparse_dst/$name" || fail "the sparse copy of $name differs"
    [ "$(stat -c %b "sparse_dst/$name")" = "$(stat -c %b "SPARSE/$name")" ] ||
        fail "the sparse copy of $name takes $(stat -c %b "sparse_dst/$name") blocks"
done
rm -rf SPARSE sparse_dst

# -- More files than can be open at once: the copies are made in batches,
# each put in place before the next is filled.
mkdir MANY many_dst
for ((i = 0; i < 300; i++)); do echo "$i" >"MANY/F$i.DBD"; done
(
    ulimit -n 64
    "$cmd" /c 'copy X:\MANY\*.DBD X:\MANY_DST' >"$root.out" 2>&1
) || fail "300 files with 64 descriptors: status $? ($(cat "$root.out"))"
check_content "$root.out" "        300 file(s) copied."
diff -r MANY many_dst >/dev/null || fail "300 files with 64 descriptors: the copies differ"
rm -rf MANY many_dst "$root.out"

# -- The drive entry's letter in either case; with both, the upper-case
# entry wins.  The table: the entries given, where X:\ is then.
mkdir drive_up drive_low
while read -r entries want; do
    rm -f drive_up/* drive_low/*
    entries=${entries//@/$root}
    # shellcheck disable=SC2086
    env -u KESTRA_DRIVE_X ${entries//,/ } "$cmd" /c "copy Z:$(echo "$root" | tr / '\\')\\SRC\\C.IMP X:\\ > nul" ||
        fail "drive entries $entries: status $?"
    check_names "$want" C.IMP
done <<'CASES'
KESTRA_DRIVE_x=@/drive_low drive_low
KESTRA_DRIVE_X=@/drive_up drive_up
KESTRA_DRIVE_x=@/drive_low,KESTRA_DRIVE_X=@/drive_up drive_up
KESTRA_DRIVE_X=@/drive_up,KESTRA_DRIVE_x=@/drive_low drive_up
CASES
rm -rf drive_up drive_low

# -- An existing destination without a write bit is read-only, even to the
# superuser: it is refused, in a directory and as a named file, and kept.
mkdir ro_dst
echo keep >ro_dst/M444.DBD
chmod 444 ro_dst/M444.DBD
check_run "onto a read-only file" 1 "" 'Cannot copy X:\MODE\M444.DBD to X:\ro_dst\M444.DBD: Access denied' \
    'copy X:\MODE\M444.DBD X:\RO_DST > nul'
check_run "onto a read-only named file" 1 "        0 file(s) copied." \
    'Cannot copy X:\MODE\M6755.DBD to X:\ro_dst\M444.DBD: Access denied' 'copy X:\MODE\M6755.DBD X:\RO_DST\m444.dbd'
check_names ro_dst M444.DBD
check_content ro_dst/M444.DBD keep
[ "$(stat -c %a ro_dst/M444.DBD)" = 444 ] || fail "mode of the read-only file is now $(stat -c %a ro_dst/M444.DBD)"

# -- A file the user may not write is refused though the directory lets
# anyone rename over it: the superuser's file, copied onto by nobody.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$root"
    mkdir -m 777 shared
    echo "root's" >shared/A.DBD
    chmod 644 shared/A.DBD
    cp "$cmd" "$root/kestra-cmd"
    as_nobody() {
        setpriv --reuid=65534 --regid=65534 --clear-groups "$root/kestra-cmd" /c "$1" 2>"$root.err"
        status=$?
        err=$(cat "$root.err")
        rm -f "$root.err"
    }
    as_nobody 'copy X:\SRC\A.DBD X:\SHARED > nul'
    [ "$status" = 1 ] || fail "another user's file: status $status ($err)"
    [ "$err" = 'Cannot copy X:\SRC\A.DBD to X:\shared\A.DBD: Access denied' ] ||
        fail "another user's file: message '$err'"
    check_content shared/A.DBD "root's"
    [ "$(stat -c %U shared/A.DBD)" = root ] || fail "another user's file now belongs to $(stat -c %U shared/A.DBD)"
    as_nobody 'copy X:\SRC\C.IMP X:\SHARED > nul'
    [ "$status" = 0 ] || fail "nobody's own new file: status $status ($err)"
    check_names shared A.DBD C.IMP
    rm -f "$root/kestra-cmd"
else
    echo "skip: another user's file needs the superuser and setpriv"
fi

# -- A destination that is a symbolic link: the link is replaced by the
# copy and what it points to is left alone, even read-only, missing, or
# the source itself.
mkdir link_dst
echo elsewhere >elsewhere.txt
echo locked >locked.txt
chmod 444 locked.txt
ln -s ../elsewhere.txt link_dst/A.DBD
ln -s ../locked.txt link_dst/a.b.DBD
ln -s ../missing.txt link_dst/b.dbd
check_run "over symbolic links" 0 "" "" 'copy X:\SRC\*.DBD X:\LINK_DST > nul'
ln -s ../SRC/C.IMP link_dst/C.IMP
check_run "over a link to the source" 0 "" "" 'copy X:\SRC\C.IMP X:\LINK_DST > nul'
check_names link_dst A.DBD a.b.DBD b.dbd C.IMP
for name in A.DBD a.b.DBD b.dbd C.IMP; do
    [ ! -L "link_dst/$name" ] || fail "link_dst/$name is still a link"
    check_content "link_dst/$name" "$(cat "SRC/$name")"
done
check_content elsewhere.txt elsewhere
check_content locked.txt locked
check_content SRC/C.IMP imp
[ ! -e missing.txt ] || fail "a dangling link's target was made"

# -- Standard output a pipe nobody reads: the count cannot be shown, and
# the copy is made all the same, with status 0.  The pipe is a FIFO whose
# only reader is closed before the copy starts.
mkdir pipe_dst
mkfifo "$root.fifo"
exec 3<>"$root.fifo" 4>"$root.fifo" 3<&-
"$cmd" /c 'copy X:\SRC\*.DBD X:\PIPE_DST'$'\n\r' >&4 2>"$root.err"
status=$?
exec 4>&-
rm -f "$root.fifo"
[ "$status" = 0 ] || fail "copy into a broken pipe: status $status ($(cat "$root.err"))"
check_names pipe_dst A.DBD a.b.DBD b.dbd
rm -f "$root.err"

# -- A file whose size the kernel does not give (as those in /proc) is
# copied whole all the same.
check_run "file of unknown size" 0 "" "" 'copy Z:\proc\version X:\VERSION.TXT > nul'
[ "$(cat /proc/version)" = "$(cat "$root/VERSION.TXT")" ] || fail "the copy of /proc/version differs"

finish
