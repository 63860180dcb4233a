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
            "Usage: kestra [-n] [-d] [--quiet] [--no-keep] [SOURCE [REVISION [TARGET]]]" \
            "$what: first line"
        for word in -n -d --dry-run --verbose --quiet --no-keep --help -h '/?' --version \
            SOURCE REVISION TARGET; do
            grep -qF -- "$word" "$work/out" || fail "$what: the usage does not name $word"
        done
        grep -qxF 'See kestra(1).' "$work/out" || fail "$what: the usage does not point to kestra(1)"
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
# The program file itself holds the version the banner gives, for tools
# that read it from the file: the seven-byte marker, a zero byte, then the
# bytes 2, 5, 3 and 1 (version 2.53, build 001).
LC_ALL=C grep -q -aP 'KESTRAV\x00\x02\x05\x03\x01' "$1" ||
    fail "the program file lacks the marker and the version bytes 2 5 3 1"

# Single-dash words in first place that are no option stay values: the
# check then refuses each as a source that does not exist.
for arg in -H '-?' -nn; do
    run_kestra KESTRA "$arg" 300 'F:\NEW' </dev/null
    expect_eq "$status" 1 "exit status, $arg"
    expect_output <<<"The Ostrel project directory does not exist: $arg"
    expect_unchanged "$work/before" "$arg"
done

# Usage errors: exit status 2, a "kestra: " line that says what was wrong
# and the short usage on standard error, nothing on standard output, no
# child started and the tree as it was.  Options stand before the values;
# an option after them would be ignored, so it is refused.
usage_cases=(
    "unknown option --bogus|--bogus E:\\PUMPS 300 F:\\NEW"
    "unknown option --HELP|--HELP 300 F:\\NEW"
    "unknown option --version=2|--version=2 300 F:\\NEW"
    "--help comes alone, as the first argument|-d --help 300 F:\\NEW"
    "-n after the three values: options come before the values|E:\\PUMPS 300 F:\\NEW -n"
    "--dry-run after the three values: options come before the values|E:\\PUMPS 300 F:\\NEW --dry-run"
    "-nd after the three values: options come before the values|E:\\PUMPS 300 F:\\NEW -nd"
    "--bogus after the three values: options come before the values|E:\\PUMPS 300 F:\\NEW more --bogus"
)
for c in "${usage_cases[@]}"; do
    IFS='|' read -r line words <<<"$c"
    read -r -a args <<<"$words"
    : >"$work/starts"
    run_kestra KESTRA "${args[@]}" </dev/null
    expect_eq "$status" 2 "exit status, ${args[*]}"
    [ ! -s "$work/out" ] || fail "${args[*]}: wrote to standard output"
    expect_eq "$(head -n 1 "$work/err")" "kestra: $line" "${args[*]}: the reason"
    expect_eq "$(sed -n 2p "$work/err")" \
        "Usage: kestra [-n] [-d] [--quiet] [--no-keep] [SOURCE [REVISION [TARGET]]]" \
        "${args[*]}: the short usage"
    [ ! -s "$work/starts" ] || fail "${args[*]}: a command was started"
    expect_unchanged "$work/before" "${args[*]}"
done

# The revision left out: the target stands in its place, which is a usage
# error that says where the revision goes, even where the directory would
# fit the revision's nine characters.
for target in 'F:\NETWORK\M2' 'F:\P50'; do
    : >"$work/starts"
    run_kestra KESTRA 'E:\PUMPS' "$target" </dev/null
    expect_eq "$status" 2 "exit status, the revision left out ($target)"
    [ ! -s "$work/out" ] || fail "the revision left out ($target): wrote to standard output"
    expect_eq "$(head -n 1 "$work/err")" "kestra: the second value, $target, looks like a directory: the revision comes between the two directories (kestra SOURCE REVISION TARGET)" \
        "the revision left out ($target): the reason"
    [ ! -s "$work/starts" ] || fail "the revision left out ($target): a command was started"
    expect_unchanged "$work/before" "the revision left out ($target)"
done

# The dry run in each spelling, before the values: the plan, nothing made.
for spelling in -n --dry-run -nd -dn "--verbose -n" "--dry-run --quiet"; do
    read -r -a opts <<<"$spelling"
    : >"$work/starts"
    run_kestra KESTRA "${opts[@]}" 'E:\PUMPS' 300 'F:\NEW' </dev/null
    expect_eq "$status" 0 "exit status, $spelling"
    grep -qxF 'Dry run: nothing is created, copied or run.' "$work/out" ||
        fail "$spelling: no dry run"
    [ ! -s "$work/starts" ] || fail "$spelling: a command was started"
    expect_unchanged "$work/before" "$spelling"
done

# -D in first place is a source directory, as it always was: the run goes
# through from the directory -D of the working directory, on drive C:.
mkdir -p "$work/c/-D"
cp -R "$work/e/PUMPS/." "$work/c/-D/"
run_kestra KESTRA -D 300 'F:\DASH' </dev/null
expect_eq "$status" 0 "exit status, -D as the source$(echo; cat "$work/out" "$work/err")"
for db in db_type db_inst; do
    expect_seeded "$work/f/DASH/$db" "$work/c/KESTRA"
done
echo "ok"
