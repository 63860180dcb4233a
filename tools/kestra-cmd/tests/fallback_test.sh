#!/usr/bin/env bash
# kestra-cmd's copy on the other ways of its calls: strace makes one call
# be interrupted (EINTR), be one the kernel or the file system does not do
# (ENOSYS, EXDEV, EINVAL, EOPNOTSUPP, EBADF: the copy in the kernel, an
# unnamed file, a link by descriptor), write nothing, find its temporary
# name taken (once, or every time), or fail in the threads of a big copy
# (not started, the namer's sync or a rename failing, the source's
# descriptor for a filling thread not had), and a look at a source, a read
# or a write of one without a size, or a copy of one with holes failing.  A copy that has another way
# goes on and every file is its source byte for byte; one that has none
# fails with status 1 and the reason, and every target is its old file or
# its new one, whole, and no temporary file is left.  The second argument
# says how new files are made, as for fault_test.sh.  Skipped (status 77)
# where strace is missing or cannot trace.
. "$(dirname "$0")/lib.sh"
kind=${2:?usage: $0 PATH-TO-KESTRA-CMD unnamed|named}
cd "$root" || exit 1
real_root=$(readlink -f "$root")

need_strace
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
# Where strace can, the kernel stops the copy only at the calls traced
# (a seccomp filter), not at every call: the copies of many files take a
# second instead of several.
seccomp=()
if strace --seccomp-bpf -f -o /dev/null true 2>/dev/null; then
    seccomp=(--seccomp-bpf)
fi

# SMALL fits one buffer, BIG takes several chunks of the kernel's copy,
# HOLES has a hole between its data; MANY holds enough files that a
# second thread names them while the first fills.
mkdir SRC MANY dst
head -c 3000 /dev/urandom >SRC/SMALL.DBD
head -c 20M /dev/urandom >SRC/BIG.DBD
head -c 70000 /dev/urandom >SRC/HOLES.DBD
truncate -s 4M SRC/HOLES.DBD
head -c 70000 /dev/urandom >>SRC/HOLES.DBD
# TAIL.DBD ends in a hole, so that its size is looked up again at the end.
head -c 70000 /dev/urandom >SRC/TAIL.DBD
truncate -s 4M SRC/TAIL.DBD
awk 'BEGIN { for (i = 0; i < 5000; i++) { f = sprintf("MANY/F%05d.DBD", i); print "new " i >f; close(f) } }'
head -c 5000 /dev/urandom >"$root.old"

new_file="<$real_root/dst/(#[0-9]+>[(]deleted[)]|[.]kestra-copy-[^>]*>)"
dst_dir="<$real_root/dst>"
source_file="<$real_root/(SRC|MANY)/"

# Lays out dst before a copy: T.DBD the old file for one source, or the
# first half of MANY's names old files.
lay_out() {
    rm -rf dst && mkdir dst
    if [ "$1" = MANY ]; then
        awk 'BEGIN { for (i = 0; i < 2500; i++) { f = sprintf("dst/F%05d.DBD", i); print "old " i >f; close(f) } }'
    else
        cp "$root.old" dst/T.DBD
    fi
}

copy_text() {
    if [ "$1" = MANY ]; then
        echo 'copy X:\MANY\*.DBD X:\DST > nul'
    else
        echo "copy X:\\SRC\\$1 X:\\DST\\T.DBD > nul"
    fi
}

# Checks dst after a copy: every file new (all), or each old or new whole
# (either); no temporary file.
check_dst() {
    local what=$1 source=$2 want=$3 f i
    [ -z "$(find dst -name '.kestra-copy-*')" ] || fail "$what: a temporary file is left"
    if [ "$source" != MANY ]; then
        check_names dst T.DBD
        if cmp -s "SRC/$source" dst/T.DBD; then
            return
        fi
        [ "$want" = either ] && cmp -s "$root.old" dst/T.DBD && return
        fail "$what: dst/T.DBD is neither the new file whole${want/all/} nor the old one"
        return
    fi
    [ "$(ls dst | wc -l)" = 5000 ] || [ "$want" = either ] || fail "$what: $(ls dst | wc -l) files in dst"
    # read, not $(cat): 5000 files, and no process for each.
    local c
    for f in dst/*; do
        i=${f#dst/F}
        i=$((10#${i%.DBD}))
        IFS= read -r -d '' c <"$f"
        case "${c%$'\n'}" in
        "new $i") ;;
        "old $i") [ "$want" = either ] || fail "$what: $f is the old file" ;;
        *) fail "$what: $f is neither old nor new whole" ;;
        esac
    done
}

# One case: what, the calls to trace, the pattern of the one, how it is
# made to fail (error=E or retval=N; a final + fails that call and every
# later one of its thread), the source, the status wanted, a piece of the
# message (for a failure).
fault() {
    local what=$1 calls=$2 pattern=$3 how=$4 source=$5 want=$6 message=$7 text later=
    [[ $how == *+ ]] && how=${how%+} later=+
    text=$(copy_text "$source")
    lay_out "$source"
    strace "${seccomp[@]}" -f -y -qq -o "$root.trace" -e trace="$calls" "$cmd" /c "$text" 2>"$root.err" ||
        fail "$what: the copy fails untouched ($(cat "$root.err"))"
    local call
    call=$(find_call "$root.trace" "$pattern")
    if [ -z "$call" ]; then
        fail "$what: no call of $calls matches $pattern ($(head -c 1500 "$root.trace"))"
        return
    fi
    set -- $call
    lay_out "$source"
    strace "${seccomp[@]}" -f -qq -o "$root.trace" -e trace="$1" -e inject="$1:$how:when=$2$later" \
        "$cmd" /c "$text" 2>"$root.err"
    local status=$?
    grep -q INJECTED "$root.trace" || fail "$what: the $1 call number $2 was not changed"
    [ "$status" = "$want" ] || fail "$what: status $status, wanted $want ($(cat "$root.err"))"
    if [ "$want" = 0 ]; then
        [ ! -s "$root.err" ] || fail "$what: a message: $(cat "$root.err")"
        check_dst "$what" "$source" all
    else
        grep -qF "$message" "$root.err" || fail "$what: message '$(cat "$root.err")' lacks '$message'"
        check_dst "$what" "$source" either
    fi
    rm -f "$root.trace" "$root.err"
}

crange="^copy_file_range[(][0-9]+$source_file"
# what;calls traced;the call;how;source;status;message
cases="\
interrupted write;pwrite64;^pwrite64[(][0-9]+$new_file;error=EINTR;SMALL.DBD;0;
a write that writes nothing;pwrite64;^pwrite64[(][0-9]+$new_file;retval=0;SMALL.DBD;1;Input/output error
interrupted read;pread64;^pread64[(][0-9]+$source_file;error=EINTR;SMALL.DBD;0;
a read that finds the end at once;pread64;^pread64[(][0-9]+$source_file;retval=0;SMALL.DBD;0;
a copy in the kernel that finds the end at once;copy_file_range;$crange;retval=0;BIG.DBD;0;
a failed close of a new file;close;^close[(][0-9]+$new_file;error=EIO;SMALL.DBD;1;Input/output error
interrupted copy in the kernel;copy_file_range;$crange;error=EINTR;BIG.DBD;0;
no copy in the kernel (ENOSYS);copy_file_range;$crange;error=ENOSYS;BIG.DBD;0;
no copy across file systems (EXDEV);copy_file_range;$crange;error=EXDEV;BIG.DBD;0;
no copy in the kernel (EINVAL);copy_file_range;$crange;error=EINVAL;BIG.DBD;0;
no copy in the kernel (EOPNOTSUPP);copy_file_range;$crange;error=EOPNOTSUPP;BIG.DBD;0;
no copy in the kernel (EBADF);copy_file_range;$crange;error=EBADF;BIG.DBD;0;
no copy in the kernel after its first chunk;copy_file_range;$crange.*, [[][1-9];error=EXDEV;BIG.DBD;0;
interrupted copy of a file with a hole;copy_file_range;$crange;error=EINTR;HOLES.DBD;0;
no look for data past a hole;lseek;^lseek[(][0-9]+$source_file.*SEEK_DATA;error=EINVAL;HOLES.DBD;0;
a failed close of a new file, many files;close;^close[(][0-9]+$new_file;error=EIO;MANY;1;Input/output error
no look for the hole after data;lseek;^lseek[(][0-9]+$source_file.*SEEK_HOLE;error=EINVAL;HOLES.DBD;0;
a failed copy of a file with a hole;copy_file_range;$crange;error=EIO;HOLES.DBD;1;Input/output error
a failed read of a file that ends in a hole;copy_file_range;$crange;error=EIO;TAIL.DBD;1;Input/output error
interrupted write, many files;pwrite64;^pwrite64[(][0-9]+$new_file;error=EINTR;MANY;0;
a destination folder that cannot be read;openat;^openat[(][0-9]+$dst_dir, \"[.]\", O_RDONLY[|]O_CLOEXEC[|]O_DIRECTORY[)];error=EACCES;SMALL.DBD;1;Cannot read X:\dst: Permission denied
"
if [ "$kind" = unnamed ]; then
    # Named temporary files stay with the filling thread: only unnamed
    # ones are named by a second thread.
    cases+="\
no thread to fill or name the files;clone3,clone;^clone;error=EAGAIN+;MANY;0;
no count of the processors;sched_getaffinity;^sched_getaffinity[(];error=EINVAL;MANY;0;
no descriptor of a source for a filling thread (EMFILE);fcntl;^fcntl[(][0-9]+$source_file.*F_DUPFD_CLOEXEC;error=EMFILE;MANY;0;
no descriptor of a source for a filling thread (ENOMEM);fcntl;^fcntl[(][0-9]+$source_file.*F_DUPFD_CLOEXEC;error=ENOMEM;MANY;1;Cannot allocate memory
no room for an unnamed file;openat;^openat[(][0-9]+$dst_dir, \"[.]\", O_WRONLY[|].*O_TMPFILE;error=ENOSPC;SMALL.DBD;1;No space left on device
every temporary name taken;linkat;^linkat[(].*\"[.]kestra-copy-;error=EEXIST+;SMALL.DBD;1;File exists
no unnamed file (EOPNOTSUPP);openat;^openat[(][0-9]+$dst_dir, \"[.]\", O_WRONLY[|].*O_TMPFILE;error=EOPNOTSUPP;SMALL.DBD;0;
no unnamed file (EISDIR);openat;^openat[(][0-9]+$dst_dir, \"[.]\", O_WRONLY[|].*O_TMPFILE;error=EISDIR;SMALL.DBD;0;
no unnamed file (EINVAL), many files;openat;^openat[(][0-9]+$dst_dir, \"[.]\", O_WRONLY[|].*O_TMPFILE;error=EINVAL;MANY;0;
no link by descriptor;linkat;^linkat[(][0-9]+$dst_dir, \"\", [0-9]+$dst_dir, \"[.]\";error=ENOENT;SMALL.DBD;0;
a temporary name taken;linkat;^linkat[(].*\"[.]kestra-copy-;error=EEXIST;SMALL.DBD;0;
a failed sync of the second thread;syncfs;^syncfs[(];error=EIO;MANY;1;Input/output error
"
else
    cases+="\
a temporary name taken;openat;^openat[(][0-9]+$dst_dir, \"[.]kestra-copy-[^\"]*\", O_WRONLY[|]O_CREAT[|]O_EXCL;error=EEXIST;SMALL.DBD;0;
every temporary name taken;openat;^openat[(][0-9]+$dst_dir, \"[.]kestra-copy-[^\"]*\", O_WRONLY[|]O_CREAT[|]O_EXCL;error=EEXIST+;SMALL.DBD;1;File exists
a failed sync, many files;fsync;^fsync[(][0-9]+$new_file;error=EIO;MANY;1;Input/output error
"
fi
cases+="\
a failed rename, many files;rename,renameat,renameat2;^renameat2?[(];error=EIO;MANY;1;Input/output error
"

while IFS=';' read -r what calls pattern how source want message; do
    [ -n "$what" ] || continue
    fault "$kind: $what" "$calls" "$pattern" "$how" "$source" "$want" "$message"
done <<<"$cases"

# -- The threads of a big copy, of which strace refuses the Nth of the
# copying thread (two fill on any machine, then the namer starts): one
# filling thread only, or no namer.  The copy goes on with those it has.
if [ "$kind" = unnamed ]; then
    for c in "2:one filling thread of two" "3:no thread to name the files"; do
        IFS=: read -r when what <<<"$c"
        what="$kind: $what"
        lay_out MANY
        strace "${seccomp[@]}" -f -qq -o "$root.trace" -e trace=clone3 \
            -e inject=clone3:error=EAGAIN:when="$when" "$cmd" /c "$(copy_text MANY)" 2>"$root.err"
        status=$?
        grep -q INJECTED "$root.trace" || fail "$what: no thread was refused"
        [ "$status" = 0 ] || fail "$what: status $status ($(cat "$root.err"))"
        check_dst "$what" MANY all
    done
fi

# -- Neither a link by descriptor nor the process's own directory of
# descriptors: the copy makes named temporaries.  No copy in the kernel and
# a failed read after it: the copy fails, the old file kept.
if [ "$kind" = unnamed ]; then
    what="$kind: no way to link an unnamed file"
    lay_out SMALL.DBD
    rm dst/T.DBD # a new file, which would be an unnamed one
    probe=(-e trace=linkat,openat -e inject=linkat:error=ENOENT:when=1)
    strace -f -qq -o "$root.trace" "${probe[@]}" "$cmd" /c "$(copy_text SMALL.DBD)" 2>"$root.err"
    set -- $(find_call "$root.trace" '^openat[(]AT_FDCWD, "/proc/self/fd"')
    rm -f dst/T.DBD
    strace -f -qq -o "$root.trace" "${probe[@]}" -e inject=openat:error=ENOENT:when="${2:-1}" \
        "$cmd" /c "$(copy_text SMALL.DBD)" 2>"$root.err"
    status=$?
    [ "$status" = 0 ] || fail "$what: status $status ($(cat "$root.err"))"
    grep -q 'O_CREAT|O_EXCL' "$root.trace" || fail "$what: no named temporary was made"
    check_dst "$what" SMALL.DBD all
fi
# -- The destination read for strays with a descriptor of its own, the
# last of the destination's copied descriptors: none to be had, the copy
# goes on without the look, and the stray stays for a later copy.
what="$kind: no descriptor to read the destination for strays"
lay_out MANY
touch dst/.kestra-copy-999999999-0
strace "${seccomp[@]}" -f -y -qq -o "$root.trace" -e trace=dup "$cmd" /c "$(copy_text MANY)" 2>"$root.err"
dups=$(grep -cE "^[0-9]+ +dup[(][0-9]+$dst_dir" "$root.trace")
[ ! -e dst/.kestra-copy-999999999-0 ] || fail "$what: a copy that could look left the stray"
lay_out MANY
touch dst/.kestra-copy-999999999-0
strace "${seccomp[@]}" -f -qq -o "$root.trace" -e trace=dup -e inject=dup:error=EMFILE:when="$dups" \
    "$cmd" /c "$(copy_text MANY)" 2>"$root.err"
status=$?
[ "$status" = 0 ] || fail "$what: status $status ($(cat "$root.err"))"
[ -e dst/.kestra-copy-999999999-0 ] || fail "$what: the stray was removed, so the look was made"
rm -f dst/.kestra-copy-999999999-0
check_dst "$what" MANY all

# A copy of a few files looks at the size of the destination first (a
# big one it leaves to a copy of many): that look failing, it goes on
# without the look.
what="$kind: no size of the destination for the look for strays"
lay_out SMALL.DBD
touch dst/.kestra-copy-999999999-0
strace -f -y -qq -o "$root.trace" -P "$real_root/dst" -e trace=newfstatat,fstat \
    "$cmd" /c "$(copy_text SMALL.DBD)" 2>"$root.err"
# Its number among the looks at the destination: the first at the
# directory itself after those at the file it replaces.
looks=$(awk -v dir="$dst_dir" '{ n++ } /"T\.DBD"/ { seen = 1 }
    seen && index($0, dir ", \"\"") { print n; exit }' "$root.trace")
[ ! -e dst/.kestra-copy-999999999-0 ] || fail "$what: a copy that could look left the stray"
lay_out SMALL.DBD
touch dst/.kestra-copy-999999999-0
strace -f -qq -o "$root.trace" -P "$real_root/dst" -e trace=newfstatat,fstat \
    -e inject=newfstatat,fstat:error=EIO:when="$looks" "$cmd" /c "$(copy_text SMALL.DBD)" 2>"$root.err"
status=$?
[ "$status" = 0 ] || fail "$what: status $status ($(cat "$root.err"))"
[ -e dst/.kestra-copy-999999999-0 ] || fail "$what: the stray was removed, so the look was made"
rm -f dst/.kestra-copy-999999999-0
check_dst "$what" SMALL.DBD all

what="$kind: no copy in the kernel, then a failed read"
lay_out BIG.DBD
strace "${seccomp[@]}" -f -qq -o "$root.trace" -P "$real_root/SRC/BIG.DBD" -e trace=copy_file_range,pread64 \
    -e inject=copy_file_range:error=ENOSYS -e inject=pread64:error=EIO \
    "$cmd" /c "$(copy_text BIG.DBD)" 2>"$root.err"
status=$?
[ "$status" = 1 ] || fail "$what: status $status ($(cat "$root.err"))"
grep -qF "Input/output error" "$root.err" || fail "$what: message '$(cat "$root.err")'"
check_dst "$what" BIG.DBD either
cmp -s "$root.old" dst/T.DBD || fail "$what: the old file is not there"

# -- A file that ends in a hole, whose size is looked up again once its
# data is copied: that look failing fails the copy, the old file kept.
what="$kind: the size of a source that ends in a hole not had"
lay_out TAIL.DBD
text=$(copy_text TAIL.DBD)
strace -f -qq -o "$root.trace" -P "$real_root/SRC/TAIL.DBD" -e trace=newfstatat,fstat "$cmd" /c "$text" ||
    fail "$what: the copy fails untouched"
# The last look at the source is the one after its data.
looks=$(grep -cE '^[0-9]+ +(newfstatat|fstat)\(' "$root.trace")
lay_out TAIL.DBD
strace -f -qq -o "$root.trace" -P "$real_root/SRC/TAIL.DBD" -e trace=newfstatat,fstat \
    -e inject=newfstatat,fstat:error=EIO:when="$looks" "$cmd" /c "$text" 2>"$root.err"
status=$?
[ "$status" = 1 ] || fail "$what: status $status ($(cat "$root.err"))"
grep -qF "Input/output error" "$root.err" || fail "$what: message '$(cat "$root.err")'"
check_dst "$what" TAIL.DBD either
cmp -s "$root.old" dst/T.DBD || fail "$what: the old file is not there"

# -- A source that gives no size (a file of /proc), read to its end: an
# interrupted read goes on; a failed read or write fails the copy, the
# old file kept.
export KESTRA_DRIVE_Y=/proc/sys/kernel
want_text=$(cat /proc/sys/kernel/ostype)
for c in "read:EINTR:0" "read:EIO:1" "pwrite64:EIO:1"; do
    IFS=: read -r call error want <<<"$c"
    what="$kind: a source without a size, $call failing with $error"
    lay_out SMALL.DBD
    if [ "$call" = read ]; then
        strace -f -qq -o "$root.trace" -P /proc/sys/kernel/ostype -e trace=read \
            -e inject=read:error="$error":when=1 "$cmd" /c 'copy Y:\OSTYPE X:\DST\T.DBD > nul' 2>"$root.err"
    else
        strace "${seccomp[@]}" -f -qq -o "$root.trace" -e trace=pwrite64 \
            -e inject=pwrite64:error="$error":when=1 "$cmd" /c 'copy Y:\OSTYPE X:\DST\T.DBD > nul' 2>"$root.err"
    fi
    status=$?
    grep -q INJECTED "$root.trace" || fail "$what: the call was not made to fail"
    [ "$status" = "$want" ] || fail "$what: status $status, wanted $want ($(cat "$root.err"))"
    if [ "$want" = 0 ]; then
        check_content dst/T.DBD "$want_text"
    else
        grep -qF "Cannot copy Y:\ostype to X:\dst\T.DBD: Input/output error" "$root.err" ||
            fail "$what: message '$(cat "$root.err")'"
        cmp -s "$root.old" dst/T.DBD || fail "$what: the old file is not kept"
        [ -z "$(find dst -name '.kestra-copy-*')" ] || fail "$what: a temporary file is left"
    fi
done
unset KESTRA_DRIVE_Y

# -- The keep folder's sync, which a file system may not take (EINVAL):
# the copy goes on; one that fails fails the copy.
mkdir KEEP
for c in "EINVAL 0" "EIO 1"; do
    read -r error want <<<"$c"
    what="$kind: the keep folder's sync failing with $error"
    lay_out SMALL.DBD
    rm -f KEEP/*
    text=$(copy_text SMALL.DBD)
    KESTRA_CMD_KEEP='X:\KEEP' strace "${seccomp[@]}" -f -y -qq -o "$root.trace" -e trace=fsync "$cmd" /c "$text" ||
        fail "$what: the copy fails untouched"
    call=$(find_call "$root.trace" "^fsync[(][0-9]+<$real_root/KEEP>[)]")
    if [ -z "$call" ]; then
        fail "$what: no sync of the keep folder"
        continue
    fi
    set -- $call
    lay_out SMALL.DBD
    rm -f KEEP/*
    KESTRA_CMD_KEEP='X:\KEEP' strace "${seccomp[@]}" -f -qq -o "$root.trace" -e trace=fsync \
        -e inject="fsync:error=$error:when=$2" "$cmd" /c "$text" 2>"$root.err"
    status=$?
    grep -q INJECTED "$root.trace" || fail "$what: the sync was not made to fail"
    [ "$status" = "$want" ] || fail "$what: status $status, wanted $want ($(cat "$root.err"))"
    cmp -s "$root.old" KEEP/T.DBD || fail "$what: the old file is not kept whole"
    check_dst "$what" SMALL.DBD "$([ "$want" = 0 ] && echo all || echo either)"
done

# -- Few descriptors: under a hard limit far below the batch's, the copy
# of many files places what it holds each time no more can be opened,
# and goes on; every file is copied.
what="$kind: a limit of 48 open files"
lay_out MANY
(ulimit -n 48 && ulimit -Hn 48 && "$cmd" /c "$(copy_text MANY)") 2>"$root.err"
status=$?
[ "$status" = 0 ] || fail "$what: status $status ($(cat "$root.err"))"
check_dst "$what" MANY all
# Under a limit too low for a batch and the files that wait for a filling
# thread, one thread fills them all.
what="$kind: a limit of 4096 open files"
lay_out MANY
(ulimit -n 4096 && ulimit -Hn 4096 && "$cmd" /c "$(copy_text MANY)") 2>"$root.err"
status=$?
[ "$status" = 0 ] || fail "$what: status $status ($(cat "$root.err"))"
check_dst "$what" MANY all

finish
