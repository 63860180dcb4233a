#!/usr/bin/env bash
# Every end says why: each run that does not go through writes a line on
# standard error that begins "kestra: ", with nothing changed: the end of
# input at each question (a closed standard input too), an empty answer,
# Ctrl-Z, a batch list whose line lacks a value, and usage errors.
#   ends.sh KESTRA KESTRA_CMD TARVO DEMO_DIR
. "$(dirname "$0")/dry_run_lib.sh"
stages_setup "$1" "$2" "$3" "$4"
install_at KESTRA
make_recorder KESTRA
snapshot >"$work/before"

src_q='Ostrel project directory (<CR> to exit): '
rev_q='Ostrel revision [300]: '
tgt_q='Wendle project directory (<CR> to exit): '
ended='the input ended at its question, and nothing was changed; give the values on the command line (kestra SOURCE REVISION TARGET)'
empty='an empty answer leaves the run, and nothing was changed'

# Each case: a name, the input ("<closed>" for a closed standard input),
# the exit status, the dialogue the output ends with, the reason line, then
# the arguments.
check_end() {
    local what=$1 input=$2 want=$3 dialogue=$4 reason=$5
    shift 5
    : >"$work/starts"
    if [ "$input" = "<closed>" ]; then
        run_kestra KESTRA "$@" <&-
    else
        printf '%s' "$input" >"$work/in"
        run_kestra KESTRA "$@" <"$work/in"
    fi
    expect_eq "$status" "$want" "$what: exit status"
    expect_eq "$(tail -n 1 "$work/out")" "$dialogue" "$what: the dialogue's end"
    expect_eq "$(cat "$work/err")" "kestra: $reason" "$what: the reason"
    expect_unchanged "$work/before" "$what"
}

check_end "end of input at the source" "" 2 "$src_q" "no Ostrel project directory: $ended"
check_end "standard input closed" "<closed>" 2 "$src_q" "no Ostrel project directory: $ended"
check_end "end of input at the revision" "" 2 "$rev_q$tgt_q" \
    "no Wendle project directory: $ended" 'E:\PUMPS'
check_end "end of input at the target" "" 2 "$tgt_q" "no Wendle project directory: $ended" \
    'E:\PUMPS' 300
check_end "end of input after a refused answer" $'E:\\PUMPS\n\nPUMPS' 2 "$tgt_q" \
    "no Wendle project directory: $ended"
check_end "Ctrl-Z at the source" $'\x1aE:\\PUMPS\n' 2 "$src_q" "no Ostrel project directory: $ended"
check_end "an empty answer at the source" $'\n' 2 "$src_q" "no Ostrel project directory: $empty"
check_end "an empty answer at the target" $'\n' 2 "$tgt_q" "no Wendle project directory: $empty" \
    -n 'E:\PUMPS' 300

# A batch list whose line lacks the target: xargs gives each run no input,
# and the run's reason says what was missing.
printf '%s\n' "'E:\\PUMPS' 300" >"$work/list"
: >"$work/starts"
status=0
(cd "$work/c" && env -i KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
    KESTRA_DRIVE_F="$work/f" "${extra_env[@]}" \
    xargs -L 1 "$work/c/KESTRA/BIN/kestra" <"$work/list") >"$work/out" 2>"$work/err" || status=$?
expect_eq "$status" 123 "a batch line without its target: xargs's status"
expect_eq "$(cat "$work/err")" "kestra: no Wendle project directory: $ended" \
    "a batch line without its target: the reason"
expect_unchanged "$work/before" "a batch line without its target"

# Usage errors, a refused value and a refused run: each non-zero status has its line.
for args in "--bogus" "E:\\PUMPS|-n|F:\\NEW" "E:\\PUMPS|F:\\P50" "E:PUMPS|300|F:\\NEW" \
    "-n|E:\\NONE|300|F:\\NEW"; do
    IFS='|' read -r -a words <<<"$args"
    : >"$work/starts"
    run_kestra KESTRA "${words[@]}" </dev/null
    [ "$status" != 0 ] || fail "[${words[*]}]: went through"
    grep -q '^kestra: ' "$work/err" || fail "[${words[*]}]: status $status without a reason"
    expect_unchanged "$work/before" "[${words[*]}]"
done

echo "ok"
