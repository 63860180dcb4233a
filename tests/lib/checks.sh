# Checks shared by the end-to-end scripts: failures with the run's output,
# the expected console text, and the records a TARVO.LOG holds.  The caller
# sets $work to its scratch directory, which holds out and err of the run.

# Compares the output in $work/out, byte for byte, with the banner's first
# line, the notice line (whatever its wording) and then the text on
# standard input.
expect_output() {
    {
        echo "KESTRA version 2.53 build 001"
        sed -n 2p "$work/out"
        cat
    } >"$work/expected"
    cmp -s "$work/expected" "$work/out" ||
        fail "output differs from the expected:$(echo; diff -u "$work/expected" "$work/out")"
}

fail() {
    echo "FAIL: $*" >&2
    if [ -f "${work:-}/out" ]; then
        echo "--- output:" >&2
        cat "$work/out" >&2
        echo "--- errors:" >&2
        cat "$work/err" >&2
    fi
    exit 1
}

expect_eq() {
    [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"
}

# The value of KEY in record number N (from 1) of a TARVO.LOG.
log_value() {
    awk -v n="$2" -v key="$3" '
        BEGIN { record = 1 }
        /^$/ { record++; next }
        record == n && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
    ' "$1"
}

# The entry names of record N, in order, blank-separated.
log_entries() {
    awk -v n="$2" '
        BEGIN { record = 1 }
        /^$/ { record++; next }
        record == n && /^entry=/ { printf "%s%s", sep, substr($0, 7); sep = " " }
    ' "$1"
}

# How many records a TARVO.LOG holds.
log_records() {
    grep -c '^mode=' "$1" || true
}
