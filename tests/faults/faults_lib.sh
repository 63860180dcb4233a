# Shared by the fault tests: a temporary installation of the real binaries
# on mapped DOS drives, a record of every file that was there before a run,
# and the checks each fault must pass.  Each test calls faults_setup with
# its own arguments:  BIN_DIR DEMO_DIR
#
# Drive C: holds the installation (C:\KESTRA\BIN with kestra, kestra-cmd
# and TARVO, C:\KESTRA\DB with the sample DBD and IMP files), E: the
# source project E:\PUMPS, F: the targets.

set -eEuo pipefail
# A command that stops the test through set -e says which it was, so that
# a failure no check of the test foresaw still tells why in the log.
trap 'st=$?; echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO: [$BASH_COMMAND] ended with status $st" >&2' ERR

banner='KESTRA version 2.53 build 001'
. "$(dirname "${BASH_SOURCE[0]}")/../lib/strace.sh"

faults_setup() {
    bin_dir=$1
    demo_dir=$2
    work=$(mktemp -d)
    mounts=()
    trap faults_cleanup EXIT
    mkdir -p "$work/c/KESTRA/BIN" "$work/e" "$work/f"
    install="$work/c/KESTRA"
    cp "$bin_dir/kestra" "$bin_dir/kestra-cmd" "$install/BIN/"
    cp "$bin_dir/tarvo" "$install/BIN/TARVO"
    cp "$demo_dir/install/bin/"* "$install/BIN/"
    cp -R "$demo_dir/install/DB" "$install/DB"
    cp -R "$demo_dir/source/PUMPS" "$work/e/PUMPS"
    drive_f="$work/f"
    search_path='C:\DOS'
    extra_env=()
    run_as=()
    file_limit=
    stack_limit=
}

faults_cleanup() {
    local m
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || true
    done
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}

# Mounts a tmpfs of the given size (in kilobytes) on a new directory,
# whose path it leaves in $mounted; fails when mounting is not allowed.
mount_tmpfs() {
    mounted=$(mktemp -d "$work/mnt.XXXXXX")
    mount -t tmpfs -o "size=${1}k" tmpfs "$mounted" 2>/dev/null || return 1
    mounts+=("$mounted")
}

# Makes a host directory read-only, as a read-only bind mount for a
# superuser (who writes through permissions) and by permissions for others.
# Fails when neither can make it so.
make_read_only() {
    if [ "$(id -u)" != 0 ]; then
        chmod -R a-w "$1"
        return 0
    fi
    mount --bind "$1" "$1" 2>/dev/null || return 1
    mounts+=("$1")
    mount -o remount,bind,ro "$1" 2>/dev/null
}

# Runs the installed tool from C:\ with a small, known environment: the
# drive map, PATH, then any NAME=value of the array extra_env.  Output goes
# to $work/out, errors to $work/err, the exit status to $status; standard
# input is the caller's.  When file_limit is set, the tool and everything
# it starts may write no file larger than that many kilobytes; when
# stack_limit is set, their stack limit is that many kilobytes, which also
# sets the space the system gives a program's environment.  When the
# array run_as is set, it is the command the tool is run through (setpriv
# with another user's ids, a private mount namespace).
run_kestra() {
    base_env_for
    status=0
    (cd "$work/c" && { [ -z "$file_limit" ] || ulimit -f "$file_limit"; } &&
        { [ -z "$stack_limit" ] || ulimit -s "$stack_limit"; } && "${run_as[@]}" env -i "${base_env[@]}" "${extra_env[@]}" "$install/BIN/kestra" "$@") \
        >"$work/out" 2>"$work/err" || status=$?
}

# Like run_kestra, for faults of the streams: runs a shell text with the
# tool's path in $K and the same environment; the text redirects the
# tool's streams itself.  $status is the shell's.
run_kestra_shell() {
    base_env_for
    status=0
    (cd "$work/c" && env -i "${base_env[@]}" "${extra_env[@]}" K="$install/BIN/kestra" \
        "$BASH" -c "$1") 2>"$work/err" || status=$?
}

# The drive map and PATH every run gets.
base_env_for() {
    base_env=(KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$drive_f"
        PATH="$search_path")
}

# ---- records of what was there before -----------------------------------

# Every directory and every file with its checksum, below a host directory.
snapshot_of() {
    (cd "$1" && find . -type d | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z |
        xargs -0 -r sha256sum)
}

# Records the installation, the source project and the targets' drive.
remember() {
    snapshot_of "$install" >"$work/before.install"
    snapshot_of "$work/e" >"$work/before.source"
    snapshot_of "$drive_f" >"$work/before.target"
}

# The checksum of a file, or nothing when it is missing.
sum_of() {
    [ -f "$1" ] && sha256sum <"$1" | cut -d' ' -f1
    return 0
}

# ---- checks ---------------------------------------------------------------

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$work/out" ]; then
        echo "--- output:" >&2
        cut -c1-300 "$work/out" >&2
    fi
    if [ -f "$work/err" ]; then
        echo "--- errors:" >&2
        cut -c1-300 "$work/err" >&2
    fi
    exit 1
}

expect_status() {
    [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1"
}

# The output holds this exact line.
expect_line() {
    grep -qxF -- "$1" "$work/out" || fail "$2: no line [$1] in the output"
}

# The installation and the source project are exactly as they were.
expect_untouched() {
    snapshot_of "$install" | cmp -s - "$work/before.install" || fail "$1: the installation changed"
    snapshot_of "$work/e" | cmp -s - "$work/before.source" || fail "$1: the source project changed"
}

# The seeded copy a database file must be when the tool wrote it: the DB
# folder's file or the tool folder's (the DB folder's comes second), and
# NUVDB.DBD a copy of one of the WDN.DBD files.
is_whole_copy() {
    local file=$1 name sum
    name=$(basename "$file")
    [ "$name" = NUVDB.DBD ] && name=WDN.DBD
    sum=$(sum_of "$file")
    [ -n "$sum" ] || return 1
    same_file "$file" "$sum" "$install/DB/$name" || same_file "$file" "$sum" "$install/BIN/$name"
}

# Whether a file whose checksum is sum holds what other holds; one of
# another size is not summed, which spares a big installed file.
same_file() {
    [ -f "$3" ] && [ "$(stat -c %s "$1")" = "$(stat -c %s "$3")" ] && [ "$2" = "$(sum_of "$3")" ]
}

# Whether a new file is a kept one, TARGET/KESTRA.OLD/RUN/DB/NAME, equal
# byte for byte to the file that stood at TARGET/DB/NAME before.
is_kept_copy() {
    local path=$1 sum
    [[ "$path" =~ ^(.*)/KESTRA\.OLD/[^/]+/(db_type|db_inst)/([^/]+)$ ]] || return 1
    sum=$(sum_of "$drive_f/$path")
    grep -qxF -- "$sum  ${BASH_REMATCH[1]}/${BASH_REMATCH[2]}/${BASH_REMATCH[3]}" "$work/before.target"
}

# Below the targets' drive: every directory and file that was there is
# still there; each file is as it was, or a whole seeded copy, or the
# converter's log; every new file is a whole seeded copy, the log, or a
# kept copy of a file that was there; and no temporary or partial file
# stands anywhere.
expect_target_whole() {
    local what=$1 line sum path
    while read -r line; do
        case "$line" in
        ./* | .) [ -d "$drive_f/$line" ] || fail "$what: directory $line was removed" ;;
        *)
            sum=${line%% *}
            path=${line#*  }
            [ -f "$drive_f/$path" ] || fail "$what: $path was removed"
            [ "$(sum_of "$drive_f/$path")" = "$sum" ] || is_whole_copy "$drive_f/$path" ||
                [ "$(basename "$path")" = TARVO.LOG ] ||
                fail "$what: $path was there before and is now damaged"
            ;;
        esac
    done <"$work/before.target"
    grep -v '^\.' "$work/before.target" | cut -c67- >"$work/before.files" || true
    while IFS= read -r -d '' path; do
        grep -qxF -- "$path" "$work/before.files" && continue
        [ "$(basename "$path")" = TARVO.LOG ] || is_whole_copy "$drive_f/$path" ||
            is_kept_copy "$path" ||
            fail "$what: $path is new and not a whole copy (a partial or temporary file)"
    done < <(cd "$drive_f" && find . -type f -print0)
}

# The output reports a failed copy: the copy command, then "'failed.".
expect_copy_failed() {
    grep -q "^'copy " "$work/out" || fail "$1: the failed copy is not named"
    expect_line "'failed." "$1"
}

# Every check that holds after any fault.
expect_nothing_lost() {
    expect_untouched "$1"
    expect_target_whole "$1"
}

# The first line of the output is the banner: the tool started and spoke.
expect_banner() {
    [ "$(head -n 1 "$work/out")" = "$banner" ] || fail "$1: no banner"
}
