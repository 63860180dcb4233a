#!/usr/bin/env bash
# Values as a shell or a list delivers them, on the real binary: a word of
# the tool in the revision's or the target's place, a directory in the
# revision's place, F:NAME from the command line (what a shell leaves of an
# unquoted DOS path), a host path, a value with an escape byte.  Each is a
# usage error: status 2, a "kestra: " line that says what and why, the
# short usage, nothing on standard output, no child started and the tree as
# it was.  Then the same values typed at the questions, where no shell
# took part: F:NAME and a word of the tool keep their meaning there; a host
# path and an escape byte are asked again.
#   values.sh KESTRA KESTRA_CMD TARVO DEMO_DIR
. "$(dirname "$0")/dry_run_lib.sh"
stages_setup "$1" "$2" "$3" "$4"
install_at KESTRA
make_recorder KESTRA
snapshot >"$work/before"

usage_line='Usage: kestra [-n] [-d] [--quiet] [--no-keep] [SOURCE [REVISION [TARGET]]]'
esc=$'\e'

# Runs one command line that must be a usage error whose first line
# begins with "kestra: " and then the text given.
expect_usage_error() {
    local line=$1
    shift
    : >"$work/starts"
    run_kestra KESTRA "$@" </dev/null
    local what="[$*]"
    expect_eq "$status" 2 "$what: exit status"
    [ ! -s "$work/out" ] || fail "$what: wrote to standard output"
    case "$(head -n 1 "$work/err")" in
    "kestra: $line"*) ;;
    *) fail "$what: the reason does not begin [kestra: $line]" ;;
    esac
    expect_eq "$(sed -n 2p "$work/err")" "$usage_line" "$what: the short usage"
    expect_unchanged "$work/before" "$what"
}

for word in -n -d -nd -dn --dry-run --verbose --quiet --no-keep --help --version --target; do
    expect_usage_error "$word stands where the revision goes" 'E:\PUMPS' "$word" 'F:\NEW'
    expect_usage_error "$word stands where the Wendle project directory goes" \
        'E:\PUMPS' 300 "$word"
    expect_usage_error "$word stands where the revision goes" -n 'E:\PUMPS' "$word"
done

# The revision left out: the target in its place, a short one that would fit too.
for dir in 'F:\P50' 'F:\NETWORK\PUMPS' 'F:' '\P50'; do
    expect_usage_error "the second value, $dir, looks like a directory: the revision comes between the two directories" \
        'E:\PUMPS' "$dir"
    expect_usage_error "the second value, $dir, looks like a directory" 'E:\PUMPS' "$dir" 'F:\NEW'
done

# F:NAME as a shell leaves it: the command line typed unquoted, through a
# real shell, and the value given so by a list.
quote_hint="has a drive and no backslash, as a shell leaves a DOS path whose backslashes it took: put the value in single quotes"
expect_usage_error "the Wendle project directory: F:NETWORKX3 $quote_hint" \
    'E:\PUMPS' 300 'F:NETWORKX3'
expect_usage_error "the Ostrel project directory: E:PROJECTSPUMPS $quote_hint" \
    'E:PROJECTSPUMPS' 300 'F:\NEW'
: >"$work/starts"
status=0
(cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
    KESTRA_DRIVE_F="$work/f" "${extra_env[@]}" K="$work/c/KESTRA/BIN/kestra" \
    bash -c '"$K" E:\\PUMPS 300 F:\NETWORK\X3') </dev/null >"$work/out" 2>"$work/err" || status=$?
expect_eq "$status" 2 "an unquoted target through a shell: exit status"
expect_eq "$(head -n 1 "$work/err")" \
    "kestra: the Wendle project directory: F:NETWORKX3 $quote_hint ('F:\\DIR\\NAME'); for a directory in the current one of drive F:, give F:.\\NETWORKX3" \
    "an unquoted target through a shell: the reason"
expect_unchanged "$work/before" "an unquoted target through a shell"

# A host path: the DOS path it is on the drive that holds it; on Z: alone,
# which stands for the whole file system, that path and the entry to set.
expect_usage_error "the Ostrel project directory: $work/e/PUMPS is a host path: give it as the DOS path E:\\PUMPS" \
    "$work/e/PUMPS" 300 'F:\NEW'
expect_usage_error "the Wendle project directory: $work/f/NEW is a host path: give it as the DOS path F:\\NEW" \
    'E:\PUMPS' 300 "$work/f/NEW"
zpath="Z:${work//\//\\}\\elsewhere"
expect_usage_error "the Wendle project directory: $work/elsewhere is a host path: give it as the DOS path $zpath, or set KESTRA_DRIVE_<L>" \
    'E:\PUMPS' 300 "$work/elsewhere"

# An escape byte, as an arrow key leaves it where no line editing takes it,
# in each value; a line feed and DEL too.
ctl="holds the control character"
expect_usage_error "the Ostrel project directory $ctl 0x1B at character 9" "E:\\PUMPS${esc}[D" 300 'F:\NEW'
expect_usage_error "the Ostrel revision $ctl 0x1B at character 3" 'E:\PUMPS' "30${esc}[A" 'F:\NEW'
expect_usage_error "the Wendle project directory $ctl 0x1B at character 12" \
    'E:\PUMPS' 300 "F:\\NETWORK\\${esc}[S"
expect_usage_error "the Wendle project directory $ctl 0x0A at character 7" 'E:\PUMPS' 300 $'F:\\NEW\n'
expect_usage_error "the Wendle project directory $ctl 0x7F at character 7" 'E:\PUMPS' 300 $'F:\\NEW\x7f'

# ---- the same values typed at the questions ---------------------------------

src_q='Ostrel project directory (<CR> to exit): '
rev_q='Ostrel revision [300]: '
tgt_q='Wendle project directory (<CR> to exit): '

# A dry run whose answers come from standard input: F:NAME is a directory
# of F:'s current one, and a word of the tool is a revision like another.
: >"$work/starts"
run_kestra KESTRA -n <<<$'E:\\PUMPS\n-d\nF:NETWORKX3'
expect_eq "$status" 0 "F:NAME and -d typed: exit status"
grep -qxF 'Would create Wendle project directory: F:NETWORKX3' "$work/out" ||
    fail "F:NAME typed: not the target"
grep -qF 'TARVO -p E:\PUMPS -d F:NETWORKX3\db_type' "$work/out" ||
    fail "F:NAME and -d typed: not the converter's command"
expect_unchanged "$work/before" "F:NAME and -d typed"

# A host path and an escape byte typed: refused, with the reason, and asked
# again; the next answer is taken.
run_kestra KESTRA -n <<<"$work/e/PUMPS"$'\n'"E:\\PU${esc}[DMPS"$'\nE:\\PUMPS\n\nF:\\NEW'
expect_eq "$status" 0 "a host path and an escape byte typed: exit status"
head -n 5 "$work/out" | tail -n 3 >"$work/dialogue"
printf '%s\n' "${src_q}Directory must include the drive." \
    "${src_q}Directory name cannot include control characters." \
    "${src_q}${rev_q}${tgt_q}Dry run: nothing is created, copied or run." >"$work/expected"
cmp -s "$work/expected" "$work/dialogue" ||
    fail "a host path and an escape byte typed:$(echo; diff "$work/expected" "$work/dialogue")"
expect_eq "$(head -n 2 "$work/err")" "kestra: $work/e/PUMPS is a host path: give it as the DOS path E:\\PUMPS
kestra: the answer holds the control character 0x1B at character 6, as a terminal's keys give where no line editing takes them: give the value without it" \
    "a host path and an escape byte typed: the reasons"
expect_unchanged "$work/before" "a host path and an escape byte typed"

# The revision typed with an escape byte: asked again.
run_kestra KESTRA -n 'E:\PUMPS' <<<$'30\e[A\n301\nF:\\NEW'
expect_eq "$status" 0 "a revision with an escape byte typed: exit status"
grep -qF "${rev_q}Revision cannot include control characters." "$work/out" ||
    fail "a revision with an escape byte typed: not refused"
grep -qF 'TARVO -p E:\PUMPS 301 F:\NEW\db_type' "$work/out" ||
    fail "a revision with an escape byte typed: the next answer was not taken"
expect_unchanged "$work/before" "a revision with an escape byte typed"

echo "ok"
