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
check_run "missing directory" 1 "" 'X:\NOPE\*.DBD' 'copy X:\NOPE\*.DBD X:\DST > nul'
check_run "unmapped drive" 1 "" 'Q:\*.DBD' 'copy Q:\*.DBD X:\DST > nul'
check_run "to unmapped drive" 1 "" 'Q:\OUT' 'copy X:\SRC\A.DBD Q:\OUT > nul'
check_run "no source" 1 "" 'syntax' 'copy > nul'
check_run "three words" 1 "" 'syntax' 'copy X:\SRC\A.DBD X:\EMPTY X:\DST > nul'
check_run "many into one file" 1 "" 'X:\EMPTY\ONE.DBD' 'copy X:\SRC\*.DBD X:\EMPTY\ONE.DBD > nul'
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
# the owner's write bit, and its modification time; so a second copy
# replaces the first.
umask 022
mkdir MODE mode_dst
echo ro >MODE/RO.DBD
echo su >MODE/SU.DBD
chmod 444 MODE/RO.DBD
chmod 6755 MODE/SU.DBD
touch -d @1000000000 MODE/RO.DBD
check_run "modes" 0 "" "" 'copy X:\MODE\*.DBD X:\MODE_DST > nul'
check_run "over the first copy" 0 "" "" 'copy X:\MODE\*.DBD X:\MODE_DST > nul'
check_names mode_dst RO.DBD SU.DBD
[ "$(stat -c %a mode_dst/RO.DBD)" = 644 ] || fail "mode of RO.DBD is $(stat -c %a mode_dst/RO.DBD)"
[ "$(stat -c %a mode_dst/SU.DBD)" = 755 ] || fail "mode of SU.DBD is $(stat -c %a mode_dst/SU.DBD)"
[ "$(stat -c %Y mode_dst/RO.DBD)" = 1000000000 ] || fail "RO.DBD lost its modification time"

# -- An existing destination without a write bit is read-only, even to the
# superuser: it is refused, in a directory and as a named file, and kept.
mkdir ro_dst
echo keep >ro_dst/RO.DBD
chmod 444 ro_dst/RO.DBD
check_run "onto a read-only file" 1 "" 'Cannot copy X:\MODE\RO.DBD to X:\ro_dst\RO.DBD: Access denied' \
    'copy X:\MODE\RO.DBD X:\RO_DST > nul'
check_run "onto a read-only named file" 1 "        0 file(s) copied." \
    'Cannot copy X:\MODE\SU.DBD to X:\ro_dst\RO.DBD: Access denied' 'copy X:\MODE\SU.DBD X:\RO_DST\ro.dbd'
check_names ro_dst RO.DBD
check_content ro_dst/RO.DBD keep
[ "$(stat -c %a ro_dst/RO.DBD)" = 444 ] || fail "mode of the read-only file is now $(stat -c %a ro_dst/RO.DBD)"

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
