#!/usr/bin/env bash
# kestra-cmd's copy when a system call fails on its way to placing a file:
# strace makes one call fail (a full disk, an I/O error, a failed link,
# rename or sync, a source that is gone), and the copy must fail with
# status 1 and a message that names the file and the reason, leave the
# file it would replace byte for byte as it was (or, where the new file
# had already taken its name, the new file whole), and leave no temporary
# file behind.  The second argument says how new files are made:
# "unnamed" (the real program) or "named" (the build that takes every file
# system for one without unnamed files).  Skipped (status 77) where strace
# is missing or cannot trace.
. "$(dirname "$0")/lib.sh"
kind=${2:?usage: $0 PATH-TO-KESTRA-CMD unnamed|named}
cd "$root" || exit 1
real_root=$(readlink -f "$root")

need_strace
# LeakSanitizer stops the world through ptrace, which strace holds.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

mkdir SRC dst
# A small source is read and written once, a big one (several chunks of
# the kernel's copy) chunk by chunk: each takes its own calls.
head -c 3000 /dev/urandom >SRC/SMALL.DBD
head -c 20M /dev/urandom >SRC/BIG.DBD
head -c 5000 /dev/urandom >"$root.old"

# Which call of a class is made to fail is found by behaviour: the copy is
# first traced whole, and the first call of the class whose line (strace -y,
# descriptors shown with their paths) matches the pattern is the one; its
# number among the calls of its name in its thread is strace's "when".
# Patterns: N the new file (unnamed or named temporary), D the destination
# directory, S the source; each stands for its path as strace shows it.
new_file="<$real_root/dst/(#[0-9]+>[(]deleted[)]|[.]kestra-copy-[^>]*>)"
dst_dir="<$real_root/dst>"
source_dir="<$real_root/SRC>"
source_file="<$real_root/SRC/"
# An unnamed file is linked in by its descriptor, or through the process's
# own directory of descriptors.
link_new="^linkat[(]([0-9]+$new_file|[0-9]+</proc/[0-9]+/fd>, \"[0-9]+\")"

# Runs one case: what, the calls to trace, the pattern of the one to fail,
# the error, the source, whether the target is there first ("old" or
# "none"), what the target must hold after ("old", "new" or "none"), and
# a piece of the message.
fault() {
    local what=$1 calls=$2 pattern=$3 error=$4 source=$5 before=$6 after=$7 message=$8
    rm -f dst/* dst/.kestra-copy-*
    [ "$before" = none ] || cp "$root.old" dst/T.DBD
    local text="copy X:\\SRC\\$source X:\\DST\\T.DBD > nul"
    strace -f -y -qq -o "$root.trace" -e trace="$calls" "$cmd" /c "$text" 2>"$root.err" ||
        fail "$what: the copy fails untouched ($(cat "$root.err"))"
    local call
    call=$(find_call "$root.trace" "$pattern")
    if [ -z "$call" ]; then
        fail "$what: no call of $calls matches $pattern ($(head -c 2000 "$root.trace"))"
        return
    fi
    set -- $call
    rm -f dst/* dst/.kestra-copy-*
    [ "$before" = none ] || cp "$root.old" dst/T.DBD
    strace -f -qq -o "$root.trace" -e trace="$1" -e inject="$1:error=$error:when=$2" \
        "$cmd" /c "$text" 2>"$root.err"
    local status=$?
    grep -q INJECTED "$root.trace" || fail "$what: the $1 call number $2 was not made to fail"
    [ "$status" = 1 ] || fail "$what: status $status, wanted 1 ($(cat "$root.err"))"
    grep -qF "$message" "$root.err" || fail "$what: message '$(cat "$root.err")' lacks '$message'"
    case "$after" in
    old) cmp -s "$root.old" dst/T.DBD || fail "$what: the old file did not stay whole"
        check_names dst T.DBD ;;
    new) cmp -s "SRC/$source" dst/T.DBD || fail "$what: the new file is not whole"
        check_names dst T.DBD ;;
    none) check_names dst ;;
    esac
    rm -f "$root.trace" "$root.err"
}

file_msg='X:\dst\T.DBD: '
data=copy_file_range,pwrite64,pwritev,write
write_new="^(pwrite64|write|pwritev)[(][0-9]+$new_file"
rename="^renameat2?[(]"
# what;calls traced;the call made to fail;error;source;before;after;message
cases="\
full disk on the first write;$data;$write_new;ENOSPC;SMALL.DBD;old;old;${file_msg}No space left on device
I/O error on the first write;$data;$write_new;EIO;SMALL.DBD;old;old;${file_msg}Input/output error
full disk in the middle of a big copy;$data;^copy_file_range[(].*$new_file, [[][1-9];ENOSPC;BIG.DBD;old;old;${file_msg}No space left on device
I/O error in the middle of a big copy;$data;^copy_file_range[(].*$new_file, [[][1-9];EIO;BIG.DBD;old;old;${file_msg}Input/output error
full disk making the new file;openat;^openat[(][0-9]+$dst_dir, \"[^\"]*\", O_WRONLY;ENOSPC;SMALL.DBD;old;old;${file_msg}No space left on device
failed sync of the new file;fsync,fdatasync;^f(data)?sync[(][0-9]+$new_file;EIO;SMALL.DBD;old;old;${file_msg}Input/output error
failed rename over the old file;rename,renameat,renameat2;$rename;EIO;SMALL.DBD;old;old;${file_msg}Input/output error
failed rename of a big file, no room for the name;rename,renameat,renameat2;$rename;ENOSPC;BIG.DBD;old;old;${file_msg}No space left on device
failed sync of the directory;fsync;^fsync[(][0-9]+$dst_dir[)];EIO;SMALL.DBD;old;new;Cannot sync X:\\dst: Input/output error
source gone before its open;openat;^openat[(][0-9]+$source_dir, \"SMALL;ENOENT;SMALL.DBD;old;old;${file_msg}No such file or directory
source gone while it is read;pread64,read,copy_file_range;^(pread64|read)[(][0-9]+$source_file;ESTALE;SMALL.DBD;old;old;${file_msg}Stale file handle
"
if [ "$kind" = unnamed ]; then
    cases+="\
failed link of the new file under a temporary name;linkat;$link_new;EIO;SMALL.DBD;old;old;${file_msg}Input/output error
failed link of the new file under its name;linkat;$link_new;ENOSPC;SMALL.DBD;none;none;${file_msg}No space left on device
"
fi

while IFS=';' read -r what calls pattern error source before after message; do
    [ -n "$what" ] || continue
    fault "$kind: $what" "$calls" "$pattern" "$error" "$source" "$before" "$after" "$message"
done <<<"$cases"

# -- A copy to the null device reads each source to its end: a read that
# fails fails the copy, naming the file; an interrupted one goes on.
for c in "SMALL.DBD EIO" "BIG.DBD EIO" "SMALL.DBD EINTR"; do
    read -r source error <<<"$c"
    what="$kind: a read of $source copied to NUL failing with $error"
    text="copy X:\\SRC\\$source nul"
    strace -f -y -qq -o "$root.trace" -e trace=read "$cmd" /c "$text" >/dev/null 2>"$root.err" ||
        fail "$what: the copy fails untouched ($(cat "$root.err"))"
    call=$(find_call "$root.trace" "^read[(][0-9]+$source_file$source>")
    if [ -z "$call" ]; then
        fail "$what: no read of the source ($(head -c 2000 "$root.trace"))"
        continue
    fi
    set -- $call
    strace -f -qq -o "$root.trace" -e trace=read -e inject="read:error=$error:when=$2" \
        "$cmd" /c "$text" >"$root.out" 2>"$root.err"
    status=$?
    grep -q INJECTED "$root.trace" || fail "$what: the read was not made to fail"
    if [ "$error" = EINTR ]; then
        [ "$status" = 0 ] || fail "$what: status $status, wanted 0 ($(cat "$root.err"))"
        [ ! -s "$root.err" ] || fail "$what: a message: $(cat "$root.err")"
        check_content "$root.out" "        1 file(s) copied."
    else
        [ "$status" = 1 ] || fail "$what: status $status, wanted 1"
        grep -qF "X:\\SRC\\$source" "$root.err" && grep -qF "Input/output error" "$root.err" ||
            fail "$what: message '$(cat "$root.err")'"
        check_content "$root.out" "        0 file(s) copied."
    fi
    rm -f "$root.trace" "$root.err" "$root.out"
done

finish
