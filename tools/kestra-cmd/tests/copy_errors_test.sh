#!/usr/bin/env bash
# kestra-cmd's copy where its own calls fail on the way to its files, and
# where the rule of whose a directory may be refuses it: strace makes one
# call fail (picked by behaviour from a clean trace), and the copy must
# name the file and the reason and leave every file it did not copy byte
# for byte as it was; where the failure only says that the copy must
# first place the files it holds (too many open files), or that the old
# file went away before it could be kept, the copy goes on and copies
# every file.  A copy to NUL meets the same failures of its sources.  The
# refusals by the rule of whose need root (another user's directory);
# the faults need strace: each part says when it is skipped.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
real_root=$(readlink -f "$root")
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

mkdir SRC DST KEEP
for n in A B C; do
    printf 'new %s\r\n' "$n" >"SRC/$n.DBD"
    printf 'old %s, the user'"'"'s\r\n' "$n" >"$root.old.$n"
done

# The destination as it was: each old file, the keep folder empty.
lay_out() {
    rm -rf DST KEEP
    mkdir DST KEEP
    for n in A B C; do cp "$root.old.$n" "DST/$n.DBD"; done
}

# Checks that DST/N.DBD is new for each name in $1 and old for the others,
# that no temporary file is left, and that KEEP holds the names in $2.
check_dst() {
    local what=$1 new=$2 kept=$3 n
    for n in A B C; do
        case " $new " in
        *" $n "*) cmp -s "SRC/$n.DBD" "DST/$n.DBD" || fail "$what: DST\\$n.DBD is not the new file" ;;
        *) cmp -s "$root.old.$n" "DST/$n.DBD" || fail "$what: DST\\$n.DBD is not the old file" ;;
        esac
    done
    local names=()
    for n in $new; do names+=("$n.DBD"); done
    check_names DST A.DBD B.DBD C.DBD
    names=()
    for n in $kept; do names+=("$n.DBD"); done
    check_names KEEP "${names[@]}"
    for n in $kept; do
        cmp -s "$root.old.$n" "KEEP/$n.DBD" || fail "$what: KEEP\\$n.DBD is not the old file"
    done
}

# ---- refused by the rule of whose a directory may be ---------------------
if [ "$(id -u)" = 0 ]; then
    mkdir THEIRS
    chown 4200:4200 THEIRS
    # Into the current directory (a copy given its source alone), which
    # belongs to another user.
    in_dir THEIRS check_run "a copy into another user's current directory" 1 \
        "        0 file(s) copied." \
        "Cannot copy to the current directory: X:\\THEIRS belongs to another user, uid 4200" \
        'copy X:\SRC\A.DBD'
    check_names THEIRS
    # A keep folder of another user's: nothing copied, nothing kept there.
    lay_out
    KESTRA_CMD_KEEP='X:\THEIRS' check_run "a keep folder of another user's" 1 \
        "        0 file(s) copied." \
        "Cannot keep the replaced files in X:\\THEIRS: X:\\THEIRS belongs to another user, uid 4200" \
        'copy X:\SRC\*.DBD X:\DST'
    check_dst "a keep folder of another user's" "" ""
    check_names THEIRS
else
    echo "skipped: another user's directory needs root here"
fi

# A copy given its source alone copies into the current directory.
lay_out
in_dir DST check_run "a copy into the current directory" 0 "        1 file(s) copied." "" \
    'copy X:\SRC\B.DBD'
check_dst "a copy into the current directory" "B" ""

if ! can_trace; then
    echo "skipped: strace is missing or cannot trace here"
    finish
    exit
fi

# ---- who syncs the destination ------------------------------------------
# Only KESTRA_CMD_SYNC=caller leaves the directory's sync to the caller.
for c in "caller no" "yes yes" "- yes"; do
    read -r value synced <<<"$c"
    lay_out
    env_set=()
    [ "$value" = - ] || env_set=(KESTRA_CMD_SYNC="$value")
    env "${env_set[@]}" strace -f -y -qq -o "$root.trace" -e trace=fsync,syncfs \
        "$cmd" /c 'copy X:\SRC\*.DBD X:\DST'$'\n\r' >/dev/null 2>"$root.err" ||
        fail "KESTRA_CMD_SYNC=$value: the copy failed ($(cat "$root.err"))"
    got=no
    grep -Eq "^[0-9]+ +(fsync|syncfs)[(][0-9]+<$real_root/DST>" "$root.trace" && got=yes
    [ "$got" = "$synced" ] || fail "KESTRA_CMD_SYNC=$value: the destination synced: $got, wanted $synced ($(cat "$root.trace"))"
done

# ---- one call made to fail ------------------------------------------------

src="<$real_root/SRC"
dst="<$real_root/DST>"
# The open of a source by its name: @SRC_A, @SRC_B in the patterns below.
src_open() {
    printf '^openat[(][0-9]+%s>, "%s[.]DBD", O_RDONLY[|]O_NONBLOCK' "$src" "$1"
}
# Runs each case of the table on standard input: what; the copy's
# destination (a directory, or nul); the calls to trace; the line after
# which the call is (or nothing); the call's pattern; the error; the
# status wanted; the files new after it; the files kept; the output and
# the line of the error wanted.
run_cases() {
    while IFS=';' read -r what to calls after pattern error want new kept out message; do
        [ -n "$what" ] || continue
        for name in A B; do
            pattern=${pattern//@SRC_$name/$(src_open $name)}
            after=${after//@SRC_$name/$(src_open $name)}
        done
        text="copy X:\\SRC\\*.DBD $to"
        lay_out
        KESTRA_CMD_KEEP='X:\KEEP' strace -f -y -qq -o "$root.trace" -e trace="$calls" \
            "$cmd" /c "$text"$'\n\r' >/dev/null 2>"$root.err" ||
            fail "$what: the copy fails untouched ($(cat "$root.err"))"
        call=$(find_call "$root.trace" "$pattern" "$after")
        if [ -z "$call" ]; then
            fail "$what: no call of $calls matches $pattern ($(head -c 3000 "$root.trace"))"
            continue
        fi
        set -- $call
        lay_out
        KESTRA_CMD_KEEP='X:\KEEP' strace -f -qq -o "$root.trace" -e trace="$1" \
            -e inject="$1:error=$error:when=$2" "$cmd" /c "$text"$'\n\r' >"$root.out" 2>"$root.err"
        status=$?
        grep -q INJECTED "$root.trace" || fail "$what: the $1 call number $2 was not made to fail"
        [ "$status" = "$want" ] || fail "$what: status $status, wanted $want ($(cat "$root.err"))"
        [ "$(cat "$root.out")" = "$out" ] || fail "$what: stdout '$(cat "$root.out")', wanted '$out'"
        if [ -z "$message" ]; then
            [ ! -s "$root.err" ] || fail "$what: unexpected stderr '$(cat "$root.err")'"
        else
            grep -qxF -- "$message" "$root.err" || fail "$what: stderr '$(cat "$root.err")' lacks '$message'"
        fi
        [ "$to" = nul ] || check_dst "$what" "$new" "$kept"
        [ "$to" != nul ] || check_dst "$what" "" ""
    done
}

run_cases <<CASES
the source directory that cannot be opened;X:\\DST;openat;;^openat[(][^,]*, "$real_root/SRC", O_RDONLY[|]O_CLOEXEC[|]O_PATH;EACCES;1;;;        0 file(s) copied.;Cannot copy X:\\SRC\\A.DBD to X:\\DST: Permission denied
the source directory of a copy to NUL that cannot be opened;nul;openat;;^openat[(][^,]*, "$real_root/SRC", O_RDONLY[|]O_CLOEXEC[|]O_PATH;EACCES;1;;;        0 file(s) copied.;Cannot copy X:\\SRC\\A.DBD to NUL: Permission denied
a source of a copy to NUL that cannot be opened;nul;openat;;@SRC_B;EACCES;1;;;        1 file(s) copied.;Cannot copy X:\\SRC\\B.DBD to NUL: Permission denied
a source that cannot be looked at once open;X:\\DST;openat,newfstatat,fstat,statx;@SRC_B;^(newfstatat|fstat|statx)[(][0-9]+$src/B[.]DBD>;EIO;1;A;A;        1 file(s) copied.;Cannot copy X:\\SRC\\B.DBD to X:\\DST\\B.DBD: Input/output error
an old file gone before it is kept;X:\\DST;linkat;;^linkat[(][0-9]+$dst, "B[.]DBD", [0-9]+<$real_root/KEEP>;ENOENT;0;A B C;A C;        3 file(s) copied.;
too many open files at a source, files waiting to be placed;X:\\DST;openat;;@SRC_B;EMFILE;0;A B C;A B C;        3 file(s) copied.;
too many open files at the first source;X:\\DST;openat;;@SRC_A;EMFILE;1;;;        0 file(s) copied.;Cannot copy X:\\SRC\\A.DBD to X:\\DST\\A.DBD: Too many open files
too many open files at a new file, files waiting to be placed;X:\\DST;openat;@SRC_B;^openat[(][0-9]+$dst, "[^"]*", O_WRONLY;EMFILE;0;A B C;A B C;        3 file(s) copied.;
CASES

finish
