#!/usr/bin/env bash
# The hidden and system bits cost nothing where a file system has no
# extended attributes: the copy asks the directory once, and then no file
# of it (a FUSE mount made with bindfs --xattr-none, where every file has
# none); where it has them, a hidden file is still left out.  Skipped
# (status 77) where strace is missing or no FUSE mount can be made.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
need_strace
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

mkdir under mnt out out2
for name in A B C; do echo "$name" >"under/$name.DBD"; done
if setfattr -n user.DOSATTRIB -v '"0x2"' under/B.DBD 2>/dev/null; then
    check_run "hidden file left out" 0 "        2 file(s) copied." "" 'copy X:\UNDER\*.DBD X:\OUT2'
    check_names out2 A.DBD C.DBD
else
    echo "skipped the hidden file: no extended attributes here"
fi

if ! command -v bindfs >/dev/null || ! bindfs --xattr-none under mnt 2>"$root.err"; then
    echo "skipped: no FUSE mount can be made here (bindfs: $(cat "$root.err" 2>/dev/null))"
    rm -f "$root.err"
    [ "$failures" = 0 ] || finish
    exit 77
fi
trap 'fusermount -u "$root/mnt"; chmod -R u+w "$root"; rm -rf "$root"' EXIT
strace -f -o "$root.trace" -e trace=getxattr,lgetxattr,flistxattr \
    "$cmd" /c 'copy X:\MNT\*.DBD X:\OUT' >"$root.out" 2>&1 || fail "copy from the mount: status $?"
check_content "$root.out" "        3 file(s) copied."
check_names out A.DBD B.DBD C.DBD
gets=$(grep -c 'getxattr(' "$root.trace")
[ "$gets" = 0 ] || fail "copy from a mount without extended attributes: $gets getxattr calls"
rm -f "$root.trace" "$root.out" "$root.err"
finish
