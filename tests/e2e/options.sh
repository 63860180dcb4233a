#!/usr/bin/env bash
# --help, -h, /? and --version as the first argument: the usage text or
# the version on standard output, exit status 0, and nothing else done:
# no question, nothing created, no child started, whatever follows.
#   options.sh KESTRA KESTRA_CMD TARVO DEMO_DIR PACKAGE_VERSION
. "$(dirname "$0")/dry_run_lib.sh"
stages_setup "$1" "$2" "$3" "$4"
package_version=$5
install_at KESTRA
make_recorder KESTRA
snapshot >"$work/before"

for request in --help -h '/?'; do
    for tail in "" "E:\\PUMPS 300 F:\\NEW"; do
        what="$request${tail:+ with values}"
        # shellcheck disable=SC2086 # the values are three words
        run_kestra KESTRA "$request" $tail </dev/null
        expect_eq "$status" 0 "exit status, $what"
        [ ! -s "$work/err" ] || fail "$what: wrote to standard error"
        expect_eq "$(head -n 1 "$work/out")" \
            "Usage: kestra [-n] [-d] [SOURCE [REVISION [TARGET]]]" "$what: first line"
        for word in -n -d --help -h '/?' --version SOURCE REVISION TARGET; do
            grep -qF -- "$word" "$work/out" || fail "$what: the usage does not name $word"
        done
        if [ -f "$work/usage" ]; then
            cmp -s "$work/usage" "$work/out" || fail "$what: another usage text"
        fi
        cp "$work/out" "$work/usage"
        expect_unchanged "$work/before" "$what"
    done
done
grep -qF '(<CR> to exit)' "$work/usage" && fail "a question was asked"
awk 'length > 79 { exit 1 }' "$work/usage" || fail "a usage line is over 79 characters"

run_kestra KESTRA --version E:\\PUMPS 300 F:\\NEW </dev/null
expect_eq "$status" 0 "exit status, --version"
printf 'KESTRA version 2.53 build 001\nkestra %s\n' "$package_version" >"$work/expected"
cmp -s "$work/expected" "$work/out" ||
    fail "--version:$(echo; diff "$work/expected" "$work/out")"
expect_unchanged "$work/before" "--version"

# Only as the first argument and spelt exactly: otherwise a value, which
# the check then refuses as a source that does not exist.
for arg in --HELP -H --version=2 '-?'; do
    run_kestra KESTRA "$arg" 300 'F:\NEW' </dev/null
    expect_eq "$status" 1 "exit status, $arg"
    expect_output <<<"The Ostrel project directory does not exist: $arg"
    expect_unchanged "$work/before" "$arg"
done
run_kestra KESTRA -d --help 300 'F:\NEW' </dev/null
expect_eq "$status" 1 "exit status, -d --help"
expect_output <<<"The Ostrel project directory does not exist: --help"
echo "ok"
