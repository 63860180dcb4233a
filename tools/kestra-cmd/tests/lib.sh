# Shared by the kestra-cmd end-to-end scripts: a temporary drive X:, and
# checks that count failures instead of stopping at the first.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../../../tests/lib/strace.sh"

cmd=${1:?usage: $0 PATH-TO-KESTRA-CMD}
root=$(mktemp -d)
trap 'chmod -R u+w "$root"; rm -rf "$root"' EXIT
export KESTRA_DRIVE_X=$root
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs kestra-cmd /c TEXT in the current directory, the text ending in a
# line feed and a carriage return as the host hands it over; leaves the
# status in $status, standard output in $out and standard error in $err.
run_cmd() {
    "$cmd" /c "$1"$'\n\r' >"$root.out" 2>"$root.err"
    status=$?
    out=$(cat "$root.out")
    err=$(cat "$root.err")
    rm -f "$root.out" "$root.err"
}

# Runs kestra-cmd /c TEXT under strace, which kills it (SIGKILL) at the
# WHEN-th of the calls named, as -e trace names them, that the further
# strace options let through (a -P PATH); the status in $status.  The
# shell's word on the killed process goes nowhere.
run_killed_at() {
    local calls=$1 when=$2 text=$3
    shift 3
    (
        strace -f -o /dev/null "$@" -e trace="$calls" \
            -e inject="$calls":signal=SIGKILL:when="$when" \
            "$cmd" /c "$text" >/dev/null 2>"$root.err"
        exit $?
    ) 2>/dev/null
    status=$?
}

# Runs TEXT and checks its status, its whole standard output, and that its
# standard error holds a given piece ("" for an empty standard error).
check_run() {
    local what=$1 want_status=$2 want_out=$3 want_err=$4 text=$5
    run_cmd "$text"
    [ "$status" = "$want_status" ] || fail "$what: status $status, wanted $want_status ($err)"
    [ "$out" = "$want_out" ] || fail "$what: stdout '$out', wanted '$want_out'"
    if [ -z "$want_err" ]; then
        [ -z "$err" ] || fail "$what: unexpected stderr '$err'"
    else
        case "$err" in
        *"$want_err"*) ;;
        *) fail "$what: stderr '$err' lacks '$want_err'" ;;
        esac
    fi
}

# Runs a command (a check) in a directory below the drive, in this shell,
# so that the failures it counts are counted, and comes back to the root.
in_dir() {
    local dir=$1
    shift
    cd "$root/$dir" || {
        fail "no directory $dir"
        return
    }
    "$@"
    cd "$root" || exit 1
}

# Checks that a directory holds exactly the names given, dot files included.
check_names() {
    local dir=$1
    shift
    local got want
    got=$(cd "$dir" && LC_ALL=C ls -A | tr '\n' ' ')
    want=
    [ "$#" -eq 0 ] || want=$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "$dir holds '$got', wanted '$want'"
}

# Checks a file's whole content.
check_content() {
    [ "$(cat "$1" 2>/dev/null)" = "$2" ] || fail "$1 holds '$(cat "$1" 2>&1)', wanted '$2'"
}

# Prints "NAME WHEN" of the first call in an strace -f trace that matches
# the pattern, after a line that matches AFTER when one is given, WHEN its
# number among the calls of its name in its thread; or nothing.
#   find_call TRACE PATTERN [AFTER]
find_call() {
    awk -v pattern="$2" -v after="${3:-}" '
        { tid = $1; line = $0; sub(/^[0-9]+ +/, "", line)
          if (line !~ /^[a-z0-9_]+\(/) next
          name = line; sub(/\(.*/, "", name); count[tid, name]++
          if (after != "" && !seen) { if (line ~ after) seen = 1; next }
          if (line ~ pattern) { print name, count[tid, name]; exit } }
    ' "$1"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
