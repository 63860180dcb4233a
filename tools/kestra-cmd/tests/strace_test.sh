#!/usr/bin/env bash
# kestra-cmd's copy seen through strace: each new file is on the disk
# before it takes its target's name and the directory is synced once
# after the last; and a source swapped for a FIFO or a device between its
# listing and its open is refused at once.  Skipped (status 77) where
# strace is missing or cannot trace.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
real_root=$(readlink -f "$root")

need_strace

# LeakSanitizer stops the world through ptrace, which strace holds.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

mkdir SRC dst
for name in A B C D E F; do echo "new $name" >"SRC/$name.DBD"; done
echo "old A" >dst/A.DBD

# Joins the halves of a call that strace -f split while another thread ran.
joined_trace() {
    awk '/ <unfinished \.\.\.>$/ { l = $0; sub(/ <unfinished \.\.\.>$/, "", l); held[$1] = l; next }
         /^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/ {
             l = $0; sub(/^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/, "", l); print held[$1] l; next }
         { print }' "$1"
}

# Runs a copy under strace and checks that each new file takes its name
# (by a rename of its temporary name, or for an unnamed file whose target
# is not there, by a link under the name itself) after an fsync of that
# file that began after its last write (its data or its times), or a
# syncfs of its file system, and that the directory is synced once, after
# the last.  Further arguments go to strace.
check_syncs() {
    local what=$1 text=$2 files=$3
    shift 3
    strace -f -y -o "$root.trace" \
        -e trace=fsync,fdatasync,syncfs,linkat,rename,renameat,renameat2,pwrite64,write,utimensat,ftruncate,copy_file_range \
        "$@" "$cmd" /c "$text" 2>"$root.err" || fail "$what: status $? ($(cat "$root.err"))"
    local placed unsynced dir_syncs dir_sync_after
    read -r placed unsynced dir_syncs dir_sync_after <<<"$(joined_trace "$root.trace" | awk -v dir="$real_root/dst" '
        function fd_path(line) { sub(/^[^<]*</, "", line); sub(/>.*/, "", line); return line }
        function quoted(line, n) { while (n-- > 0) sub(/^[^"]*"[^"]*"/, "", line)
                                   sub(/^[^"]*"/, "", line); sub(/".*/, "", line); return line }
        # The file a link names: a descriptor itself, or one through /proc.
        function linked(line, fd) { fd = quoted(line, 0); if (fd != "") return fd
                                    fd = line; sub(/^[0-9]+ +linkat\(/, "", fd); sub(/<.*/, "", fd)
                                    return fd }
        /syncfs\(.* = 0$/ { syncfs = 1 }
        # A write after a file was synced leaves it unsynced again.
        /^[0-9]+ +(pwrite64|write|utimensat|ftruncate)\([0-9]+</ {
            fd = $2; sub(/^[a-z0-9]+\(/, "", fd); sub(/<.*/, "", fd)
            delete synced_fd[fd]; n = fd_path($0); sub(/.*\//, "", n); delete synced[n]
        }
        /^[0-9]+ +copy_file_range\(/ {
            fd = $0; sub(/^[^,]*,[^,]*, */, "", fd); sub(/<.*/, "", fd)
            delete synced_fd[fd]
        }
        /fsync\([0-9]+</ {
            fd = $2; sub(/^fsync\(/, "", fd); sub(/<.*/, "", fd)
            if (fd_path($0) == dir) { dir_syncs++; dir_sync_at = NR }
            else { synced_fd[fd] = 1; n = fd_path($0); sub(/.*\//, "", n); synced[n] = 1 }
        }
        /linkat\(.* = 0$/ {
            if (linked($0) in synced_fd) synced[quoted($0, 1)] = 1
            if (quoted($0, 1) !~ /^\.kestra-copy-/) {
                placed++; last_placed = NR
                if (!syncfs && !(linked($0) in synced_fd)) unsynced++
            }
        }
        /renameat2?\(.* = 0$/ {
            placed++; last_placed = NR
            if (!syncfs && !(quoted($0, 0) in synced)) unsynced++
        }
        END { print placed + 0, unsynced + 0, dir_syncs + 0, (dir_sync_at > last_placed) ? 1 : 0 }
    ' )"
    [ "$placed" = "$files" ] || fail "$what: $placed of $files files were seen taking their names"
    [ "$unsynced" = 0 ] || fail "$what: $unsynced file(s) took their names before they were synced"
    [ "$dir_syncs" = 1 ] || fail "$what: the directory was synced $dir_syncs times, not once"
    [ "$dir_sync_after" = 1 ] || fail "$what: the directory was not synced after the last name"
    [ "$failures" = 0 ] || cat "$root.trace"
}

# -- Many files (synced at once), over one and beside it; then one file.
check_syncs "six files" 'copy X:\SRC\*.DBD X:\DST > nul' 6
for name in A B C D E F; do check_content "dst/$name.DBD" "new $name"; done
echo "newer A" >SRC/A.DBD
check_syncs "one file" 'copy X:\SRC\A.DBD X:\DST > nul' 1
check_content dst/A.DBD "newer A"
rm -f dst/[B-F].DBD

# -- Where the kernel refuses to link a descriptor itself (older kernels,
# without CAP_DAC_READ_SEARCH: the first link, the probe, fails with
# ENOENT), unnamed files are linked in through /proc/self/fd.
echo "newest A" >SRC/A.DBD
check_syncs "linked through /proc" 'copy X:\SRC\*.DBD X:\DST > nul' 6 -e inject=linkat:error=ENOENT:when=1
for name in B C D E F; do check_content "dst/$name.DBD" "new $name"; done
check_content dst/A.DBD "newest A"
# (The build without unnamed files links nothing.)
if grep -q 'linkat(.* = 0$' "$root.trace"; then
    grep -q 'linkat(.*"[B-F]\.DBD", AT_SYMLINK_FOLLOW) = 0' "$root.trace" ||
        fail "linked through /proc: no file was linked through /proc/self/fd"
fi
rm -f dst/[B-F].DBD "$root.trace" "$root.err"

# -- A low soft limit of open files does not split the new files into many
# batches where the hard limit allows more: 2,000 unnamed files are synced
# by one syncfs (named temporaries are synced one by one, so none).
if [ "$(ulimit -Hn)" = unlimited ] || [ "$(ulimit -Hn)" -ge 16448 ]; then
    mkdir MANY many_dst
    for ((i = 0; i < 2000; i++)); do echo "$i" >"MANY/F$i.DBD"; done
    (
        ulimit -Sn 256
        exec strace -f -o "$root.trace" -e trace=syncfs,linkat \
            "$cmd" /c 'copy X:\MANY\*.DBD X:\MANY_DST' >"$root.out" 2>&1
    ) || fail "2000 files under a soft limit of 256: status $? ($(cat "$root.out"))"
    check_content "$root.out" "        2000 file(s) copied."
    syncs=$(grep -c 'syncfs(' "$root.trace")
    if grep -q 'linkat(.*"F[0-9]*\.DBD"' "$root.trace"; then
        [ "$syncs" = 1 ] || fail "2000 unnamed files under a soft limit of 256: $syncs syncfs, not 1"
    else
        [ "$syncs" = 0 ] || fail "2000 named files: $syncs syncfs, not 0"
    fi
    diff -r MANY many_dst >/dev/null || fail "2000 files under a soft limit of 256: the copies differ"
    rm -rf MANY many_dst "$root.trace" "$root.out"
else
    echo "skipped the big batch: the hard limit of open files is $(ulimit -Hn)"
fi

# -- A batch of some hundred unnamed files has its writeback started by
# more than one thread, each new file once, all before the one syncfs and
# so before any name; on one processor no thread is started for it and
# the syncfs alone writes the files.
mkdir WIDE
for ((i = 0; i < 600; i++)); do echo "wide $i" >"WIDE/W$i.DBD"; done
# Runs the copy of WIDE into a new directory under strace, on the
# processors given, and reads from the trace: the new files whose
# writeback was started, the threads that started them, the starts seen
# after the syncfs, and the names given before it.
trace_wide() {
    local cpus=$1
    rm -rf wide_dst && mkdir wide_dst
    taskset -c "$cpus" strace -f -y -o "$root.trace" -e trace=openat,sync_file_range,syncfs,linkat \
        "$cmd" /c 'copy X:\WIDE\*.DBD X:\WIDE_DST' >"$root.out" 2>&1 ||
        fail "600 files on processors $cpus: status $? ($(cat "$root.out"))"
    check_content "$root.out" "        600 file(s) copied."
    diff -r WIDE wide_dst >/dev/null || fail "600 files on processors $cpus: the copies differ"
    read -r started starters late early <<<"$(joined_trace "$root.trace" | awk '
        function inode(l) { return match(l, /#[0-9]+>/) ? substr(l, RSTART + 1, RLENGTH - 2) : "" }
        /O_TMPFILE.* = [0-9]+</ { made[inode($0)] = 1 }
        /sync_file_range\(/ && inode($0) in made {
            if (!(inode($0) in began)) { began[inode($0)] = 1; n++ }
            if (!($1 in by)) { by[$1] = 1; threads++ }
            if (synced) late++ }
        /syncfs\(.* = 0$/ { synced = 1 }
        /linkat\(.* = 0$/ && !synced { early++ }
        END { print n + 0, threads + 0, late + 0, early + 0 }')"
}
if ! command -v taskset >/dev/null || ! taskset -c 0 true 2>/dev/null; then
    echo "skipped the writeback threads: taskset is missing or cannot bind here"
elif [ "$(taskset -c 0,1 nproc 2>/dev/null)" != 2 ]; then
    echo "skipped the writeback threads: fewer than two processors here"
else
    trace_wide 0,1
    if grep -q 'O_TMPFILE.* = [0-9]' "$root.trace"; then
        [ "$started" = 600 ] || fail "600 unnamed files: the writeback of $started of them was started"
        [ "$starters" -ge 2 ] || fail "600 unnamed files: $starters thread(s) started their writeback"
        [ "$late" = 0 ] || fail "600 unnamed files: $late writeback(s) started after the syncfs"
        [ "$early" = 0 ] || fail "600 unnamed files: $early named before the syncfs"
        trace_wide 0
        [ "$started" = 0 ] || fail "600 unnamed files on one processor: $started writebacks started"
        [ "$early" = 0 ] || fail "600 unnamed files on one processor: $early named before the syncfs"
    else
        # Named temporaries are synced one by one, each started by this thread.
        [ "$starters" -le 1 ] || fail "600 named files: $starters threads started their writeback"
    fi
fi
rm -rf WIDE wide_dst "$root.trace" "$root.out"

# -- A source swapped between its listing and its open: strace stops the
# copy with SIGSTOP where it opens the source's directory to open the file
# from, once the listing has looked at the file (the first open of SRC as
# a path, found in a clean run's trace), the test waits until strace
# reports it stopped,
# lets a FIFO or a link to /dev/zero take the file's name, and lets the
# copy go on.  The copy must neither wait for a writer nor read without
# end (a file size limit stops a copy that would fill the disk), and must
# leave the old file.
mkfifo FIFO
ln -s /dev/zero ZERO

# Waits, a minute at most, until the trace says the copy is stopped, and
# leaves the stopped process's id in $stopped.
wait_stopped() {
    local deadline=$((SECONDS + 60))
    stopped=
    while [ "$SECONDS" -lt "$deadline" ]; do
        stopped=$(sed -n 's/^\([0-9][0-9]*\) *--- stopped by SIGSTOP ---$/\1/p' "$root.trace")
        [ -n "$stopped" ] && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# Which of the copy's opens of SRC, as strace -P counts them, opens it as a
# path, to open the source from: the copy of $1 is traced once untouched.
open_of_source_dir() {
    echo data >SRC/SWAP.DBD
    strace -f -qq -o "$root.trace" -P "$real_root/SRC" -e trace=openat \
        "$cmd" /c "copy $1 X:\\DST > nul" >/dev/null 2>&1
    awk '/openat\(/ { n++ } /openat\(.*O_PATH/ { print n; exit }' "$root.trace"
}

for swap in FIFO ZERO; do
    for source in 'X:\SRC\SWAP.DBD' 'X:\SRC\SW*.DBD'; do
        when=$(open_of_source_dir "$source")
        [ -n "$when" ] || fail "$source: the copy opened SRC as no path ($(cat "$root.trace"))"
        echo data >SRC/SWAP.DBD
        echo old >dst/SWAP.DBD
        : >"$root.trace"
        (
            ulimit -f 1024
            exec timeout 120 strace -f -qq -o "$root.trace" -P "$real_root/SRC" \
                -e trace=openat -e inject=openat:signal=STOP:when="${when:-1}" \
                "$cmd" /c "copy $source X:\\DST > nul"
        ) 2>"$root.err" &
        pid=$!
        if wait_stopped "$pid"; then
            ln -P "$swap" SRC/swap.tmp && mv -fT SRC/swap.tmp SRC/SWAP.DBD
            kill -CONT "$stopped"
        else
            fail "$source swapped for $swap: the copy was not seen stopped ($(cat "$root.trace"))"
            kill "$pid" 2>/dev/null
        fi
        wait "$pid"
        status=$?
        [ "$status" = 1 ] || fail "$source swapped for $swap: status $status ($(cat "$root.err"))"
        grep -qF 'Cannot copy X:\SRC\SWAP.DBD to X:\dst\SWAP.DBD: not a regular file' "$root.err" ||
            fail "$source swapped for $swap: message '$(cat "$root.err")'"
        check_content dst/SWAP.DBD old
        check_names dst A.DBD SWAP.DBD
        rm -f SRC/SWAP.DBD "$root.err" "$root.trace"
    done
done

finish
