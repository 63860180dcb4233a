#!/usr/bin/env bash
# A second run keeping what it replaces where the target is on a FUSE file
# system (bindfs), which kestra takes as one that may make no links: kestra
# keeps each file itself before its copy, and kestra-cmd is not asked to;
# on a plain file system kestra-cmd keeps them, by links.  Where no link
# can be made (strace refuses kestra's own), each kept file is a synced
# copy with the old file's mode; a failed write or sync of a kept copy
# stops the run with the copy's own error and leaves no part of it, and
# no file replaced; a folder's sync that the file system does not take
# (EINVAL) is no failure, one that fails is.  The kept set's folder is
# the run's UTC time.  Needs root (a FUSE mount), bindfs and strace.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: a FUSE mount needs root here"
    exit 77
fi
need_strace
strace=$(command -v strace)
mkdir "$work/under" "$work/fuse"
if ! command -v bindfs >/dev/null || ! bindfs "$work/under" "$work/fuse" 2>"$work/bindfs.err"; then
    echo "skipped: no FUSE mount can be made here (bindfs: $(cat "$work/bindfs.err" 2>/dev/null))"
    exit 77
fi
mounts+=("$work/fuse")
[ "$(stat -f -c %t "$work/fuse")" = 65735546 ] || fail "bindfs made no FUSE mount"
real_fuse=$(readlink -f "$work/fuse")

# A first run into F:\PUMPS, then the user's changes, kept aside so that
# each second run starts from them.
first_run() {
    drive_f=$1
    rm -rf "${drive_f:?}/PUMPS"
    run_kestra 'E:\PUMPS' 300 'F:\PUMPS'
    expect_status 0 "first run on $1: $(cat "$work/err")"
    echo "changed by hand" >>"$drive_f/PUMPS/db_type/UNITS.DBD"
    chmod 640 "$drive_f/PUMPS/db_type/UNITS.DBD"
    rm -rf "$work/pristine"
    cp -a "$drive_f/PUMPS" "$work/pristine"
}

restore() {
    rm -rf "${drive_f:?}/PUMPS"
    cp -a "$work/pristine" "$drive_f/PUMPS"
}

# A second run of kestra alone traced (its children too with -f among the
# options); the trace in $work/trace.
traced_run() {
    base_env_for
    status=0
    (cd "$work/c" && env -i "${base_env[@]}" ASAN_OPTIONS=detect_leaks=0 \
        "$strace" -qq -o "$work/trace" "$@" "$install/BIN/kestra" 'E:\PUMPS' 301 'F:\PUMPS') \
        >"$work/out" 2>"$work/err" || status=$?
}

# The kept set's folder name, the one there is.
kept_run() {
    ls "$drive_f/PUMPS/KESTRA.OLD" 2>/dev/null
}

# Checks the kept set: the twelve replaced files of the first run, each
# byte for byte, UNITS.DBD with its mode; the folder the run's UTC date.
expect_kept() {
    local what=$1 day_before=$2 run f n=0
    run=$(kept_run)
    [[ "$run" =~ ^[0-9]{8}-[0-9]{6}$ ]] || fail "$what: the kept folder is [$run]"
    [ "${run:0:8}" = "$day_before" ] || [ "${run:0:8}" = "$(date -u +%Y%m%d)" ] ||
        fail "$what: the kept folder $run is not the run's date ($day_before)"
    while read -r f; do
        n=$((n + 1))
        cmp -s "$work/pristine/$f" "$drive_f/PUMPS/KESTRA.OLD/$run/$f" || fail "$what: $f not kept whole"
    done < <(cd "$drive_f/PUMPS/KESTRA.OLD/$run" && find . -type f | sed 's|^\./||')
    expect_eq "$n" 12 "$what: files kept"
    expect_eq "$(stat -c %a "$drive_f/PUMPS/KESTRA.OLD/$run/db_type/UNITS.DBD")" 640 \
        "$what: the kept UNITS.DBD's mode"
}

expect_eq() {
    [ "$1" = "$2" ] || fail "$3: [$1], wanted [$2]"
}

# The number among the calls of its name (in kestra's own trace, no -f)
# of the first call that matches the pattern, or nothing.
nth_call() {
    awk -v name="$2" -v pattern="$3" '
        index($0, name "(") == 1 { n++; if ($0 ~ pattern) { print n; exit } }' "$1"
}

# A start of kestra-cmd asked to keep what it replaces, in a trace of
# execve with -v.  One grep over the whole trace: a grep -q that reads
# another's output would end it by SIGPIPE once it has its answer, which
# set -o pipefail then takes for the pipeline's failure (or, negated, for
# its success) while the trace is still being written into the pipe.
asked_to_keep='^[0-9]* *execve("[^"]*/kestra-cmd", .*"KESTRA_CMD_KEEP='

# ---- on FUSE: kestra keeps, kestra-cmd is not asked ----------------------
first_run "$work/fuse"
day=$(date -u +%Y%m%d)
traced_run -f -v -s 8192 -e trace=execve
expect_status 0 "FUSE: $(cat "$work/err")"
grep -q 'kestra-cmd' "$work/trace" || fail "FUSE: the trace shows no kestra-cmd"
! grep -q "$asked_to_keep" "$work/trace" ||
    fail "FUSE: kestra-cmd was asked to keep the files"
expect_kept "FUSE" "$day"

# ---- on a plain file system: kestra-cmd keeps, by links ------------------
mkdir "$work/plain"
first_run "$work/plain"
old_inode=$(stat -c %i "$drive_f/PUMPS/db_type/UNITS.DBD")
traced_run -f -v -s 8192 -e trace=execve
expect_status 0 "plain: $(cat "$work/err")"
grep -q "$asked_to_keep" "$work/trace" ||
    fail "plain: kestra-cmd was never asked to keep the files"
run=$(kept_run)
expect_eq "$(stat -c %i "$drive_f/PUMPS/KESTRA.OLD/$run/db_type/UNITS.DBD" 2>/dev/null)" "$old_inode" \
    "plain: the kept UNITS.DBD's inode (a link of the old file)"

# ---- on FUSE where no link is made: kept copies --------------------------
first_run "$work/fuse"
no_links=(-e inject=linkat:error=EPERM)
restore
day=$(date -u +%Y%m%d)
traced_run -y -e trace=linkat,openat,newfstatat,read,write,close,fsync "${no_links[@]}"
expect_status 0 "kept copies: $(cat "$work/err")"
grep -q 'EPERM (Operation not permitted) (INJECTED)' "$work/trace" || fail "kept copies: no link was refused"
expect_kept "kept copies" "$day"
cp "$work/trace" "$work/clean.trace"

# Each fault: what, the call, the pattern of the one made to fail in the
# clean trace, the error, the status wanted, a piece of the reason.
kept_file="<$real_fuse/PUMPS/KESTRA.OLD/[0-9-]+/db_[a-z]+/[A-Z]+[.][A-Z]+>"
kept_dir="<$real_fuse/PUMPS/KESTRA.OLD/[0-9-]+/db_[a-z]+>"
while IFS=';' read -r what call pattern error want reason; do
    [ -n "$what" ] || continue
    n=$(nth_call "$work/clean.trace" "$call" "$pattern")
    if [ -z "$n" ]; then
        fail "$what: no $call matches $pattern"
        continue
    fi
    # A read is counted among the calls on the file's descriptor alone
    # (strace -P), as the count of all reads is not the same from run to
    # run: the sanitizers' runtime reads /proc/self/maps in as many pieces
    # as the map's text, which moves with the addresses.  The database
    # folders are among the paths too, so that the links made from them
    # are still there to refuse.
    only=()
    when=$n
    line=$(awk -v name="$call" -v n="$n" 'index($0, name "(") == 1 && ++k == n' "$work/clean.trace")
    on_file='^read[(][0-9]+<([^>]+)>'
    if [ "$call" = read ] && [[ "$line" =~ $on_file ]]; then
        only=(-P "${BASH_REMATCH[1]}" -P "$real_fuse/PUMPS/db_type" -P "$real_fuse/PUMPS/db_inst")
        when=$(awk -v n="$n" -v file="${BASH_REMATCH[1]}" '
            index($0, "read(") == 1 && ++k <= n { sub(/^read[(][0-9]+</, ""); if (index($0, file ">") == 1) m++ }
            END { print m }' "$work/clean.trace")
    fi
    restore
    day=$(date -u +%Y%m%d)
    traced_run -y -e trace=linkat,$call "${only[@]}" "${no_links[@]}" -e inject="$call:error=$error:when=$when"
    grep -q "$error .*(INJECTED)" "$work/trace" || fail "$what: the $call was not made to fail"
    expect_status "$want" "$what: $(cat "$work/err")"
    [ -z "$reason" ] || grep -q "^kestra: .*$reason" "$work/err" ||
        fail "$what: the reason does not say [$reason]: $(cat "$work/err")"
    [ "$want" != 0 ] || expect_kept "$what" "$day"
    if [ "$want" != 0 ]; then
        # The file whose keeping failed is not in the folder, nor replaced.
        f=$(awk -v name="$call" -v n="$n" 'index($0, name "(") == 1 && ++k == n' "$work/clean.trace" |
            sed -n 's|.*/KESTRA[.]OLD/[0-9-]*/\(db_[a-z]*/[A-Z]*[.][A-Z]*\)>.*|\1|p')
        if [ -n "$f" ]; then
            [ ! -e "$drive_f/PUMPS/KESTRA.OLD/$(kept_run)/$f" ] || fail "$what: part of the kept $f is left"
            cmp -s "$work/pristine/$f" "$drive_f/PUMPS/$f" || fail "$what: $f was replaced"
        fi
        # Nor the first file the run keeps.
        cmp -s "$work/pristine/db_type/WDN.DBD" "$drive_f/PUMPS/db_type/WDN.DBD" ||
            fail "$what: db_type/WDN.DBD was replaced"
    fi
done <<CASES
failed write of a kept copy;write;^write[(][0-9]+$kept_file;ENOSPC;1;No space left on device
failed sync of a kept copy;fsync;^fsync[(][0-9]+$kept_file;EIO;1;Input/output error
a folder's sync the file system does not take;fsync;^fsync[(][0-9]+$kept_dir[)];EINVAL;0;
a folder's sync not supported (EOPNOTSUPP);fsync;^fsync[(][0-9]+$kept_dir[)];EOPNOTSUPP;0;
failed making of a kept copy;openat;^openat[(][0-9]+$kept_dir, "[A-Z.]+", O_WRONLY;ENOSPC;1;No space left on device
a file to keep that cannot be looked at once open;newfstatat;^newfstatat[(][0-9]+<$real_fuse/PUMPS/db_[a-z]+/[A-Z.]+>, "";EIO;1;Input/output error
failed open of the file to keep;openat;^openat[(][0-9]+<$real_fuse/PUMPS/db_[a-z]+>, "[A-Z.]+", O_RDONLY[|]O_CLOEXEC[)];EIO;1;Input/output error
interrupted read of the file to keep;read;^read[(][0-9]+<$real_fuse/PUMPS/db_[a-z]+/[A-Z.]+>;EINTR;0;
failed read of the file to keep;read;^read[(][0-9]+<$real_fuse/PUMPS/db_[a-z]+/[A-Z.]+>;EIO;1;Input/output error
interrupted write of a kept copy;write;^write[(][0-9]+$kept_file;EINTR;0;
failed close of a kept copy;close;^close[(][0-9]+$kept_file[)];EIO;1;Input/output error
failed sync of a folder;fsync;^fsync[(][0-9]+$kept_dir[)];EIO;1;Input/output error
failed open of a kept set's folder;openat;^openat[(][^,]*, "[^"]*/KESTRA[.]OLD/[0-9-]+/db_[a-z]+", O_RDONLY[|]O_CLOEXEC[|]O_DIRECTORY[)];EACCES;1;KESTRA[.]OLD.*db_[a-z]*: Permission denied
CASES
# Each refusal of a link that says the file system makes none here takes
# the copy; another error of the link stops the run with it.
for c in "EXDEV 0" "EMLINK 0" "ENOSYS 0" "EOPNOTSUPP 0" "EACCES 0" "EIO 1"; do
    read -r error want <<<"$c"
    what="a link refused with $error"
    restore
    day=$(date -u +%Y%m%d)
    traced_run -e trace=linkat -e inject=linkat:error=$error
    expect_status "$want" "$what: $(cat "$work/err")"
    if [ "$want" = 0 ]; then
        expect_kept "$what" "$day"
    else
        grep -q '^kestra: cannot keep .*Input/output error' "$work/err" ||
            fail "$what: the reason does not say why: $(cat "$work/err")"
        cmp -s "$work/pristine/db_type/WDN.DBD" "$drive_f/PUMPS/db_type/WDN.DBD" || fail "$what: WDN.DBD was replaced"
    fi
done
echo "PASS: keep_on_fuse"
