#!/usr/bin/env bash
# kestra-cmd's copy seen through strace: each new file is on the disk
# before it takes its target's name and the directory is synced once
# after the last; and a source swapped for a FIFO or a device between its
# listing and its open is refused at once.  Skipped (status 77) where
# strace is missing or cannot trace.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
real_root=$(readlink -f "$root")

if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
    echo "skipped: strace is missing or cannot trace here"
    exit 77
fi

mkdir SRC dst
for name in A B C; do echo "new $name" >"SRC/$name.DBD"; done
echo "old A" >dst/A.DBD

# -- The syncs around the renames: a copy over one file and beside it.
strace -f -y -o "$root.trace" -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2 \
    "$cmd" /c 'copy X:\SRC\*.DBD X:\DST > nul' 2>"$root.err" || fail "copy: status $? ($(cat "$root.err"))"
for name in A B C; do check_content "dst/$name.DBD" "new $name"; done
# Each rename of a temporary name must come after an fsync of that file or
# a syncfs of its file system; the directory is synced after the last.
read -r renames unsynced dir_syncs dir_sync_after <<<"$(awk -v dir="$real_root/dst" '
    /syncfs\(/ { syncfs = 1 }
    /fsync\([0-9]+</ {
        path = $0; sub(/^[^<]*</, "", path); sub(/>.*/, "", path)
        if (path == dir) { dir_syncs++; dir_sync_at = NR }
        else { n = path; sub(/.*\//, "", n); synced[n] = 1 }
    }
    /renameat2?\(/ {
        from = $0; sub(/^[^"]*"/, "", from); sub(/".*/, "", from)
        renames++; last_rename = NR
        if (!syncfs && !(from in synced)) unsynced++
    }
    END { print renames + 0, unsynced + 0, dir_syncs + 0, (dir_sync_at > last_rename) ? 1 : 0 }
' "$root.trace")"
[ "$renames" = 3 ] || fail "3 files placed by $renames renames"
[ "$unsynced" = 0 ] || fail "$unsynced file(s) renamed into place before they were synced"
[ "$dir_syncs" = 1 ] || fail "the directory was synced $dir_syncs times, not once"
[ "$dir_sync_after" = 1 ] || fail "the directory was synced before the last rename"
[ "$failures" = 0 ] || cat "$root.trace"
rm -f "$root.trace" "$root.err"

# -- A source swapped between its listing and its open: the look-up of its
# attributes (the last step of the listing) is held up for two seconds by
# strace, and meanwhile a FIFO or a link to /dev/zero takes the file's
# name.  The copy must neither wait for a writer nor read without end (a
# file size limit stops a copy that would fill the disk), and must leave
# the old file.
mkfifo FIFO
ln -s /dev/zero ZERO
for swap in FIFO ZERO; do
    for source in 'X:\SRC\SWAP.DBD' 'X:\SRC\SW*.DBD'; do
        echo data >SRC/SWAP.DBD
        echo old >dst/SWAP.DBD
        (
            ulimit -f 1024
            exec timeout 20 strace -f -o /dev/null -P "$real_root/SRC/SWAP.DBD" \
                -e trace=getxattr -e inject=getxattr:delay_exit=2000000 \
                "$cmd" /c "copy $source X:\\DST > nul"
        ) 2>"$root.err" &
        pid=$!
        sleep 1
        ln -P "$swap" SRC/swap.tmp && mv -fT SRC/swap.tmp SRC/SWAP.DBD
        wait "$pid"
        status=$?
        [ "$status" = 1 ] || fail "$source swapped for $swap: status $status ($(cat "$root.err"))"
        grep -qF 'Cannot copy X:\SRC\SWAP.DBD to X:\dst\SWAP.DBD: not a regular file' "$root.err" ||
            fail "$source swapped for $swap: message '$(cat "$root.err")'"
        check_content dst/SWAP.DBD old
        check_names dst A.DBD B.DBD C.DBD SWAP.DBD
        rm -f SRC/SWAP.DBD "$root.err"
    done
done

finish
