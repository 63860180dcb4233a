#!/usr/bin/env bash
# At a real terminal, driven through tmux: each question stands on the
# screen, the cursor after it, before its answer is typed; a refused answer
# is followed at once by the question again.
#   driver_tty.sh KESTRA
. "$(dirname "$0")/driver_lib.sh"
if ! command -v tmux >/dev/null; then
    echo "SKIP: driver_tty needs tmux, which is not installed"
    exit 77
fi
driver_setup "$@"
mkdir "$drive/SRC"

tty_socket="kestra-driver-tty-$$"
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

tty_session

wait_for_last "$src_q" ${#src_q}
type_line 'SRC'
wait_for_line 'Directory must include the drive.'
wait_for_last "$src_q" ${#src_q}
# The refusal stands between the refused answer and the new question.
screen | grep -A1 -x 'Directory must include the drive\.' | tail -n 1 | grep -q -F "${src_q% }" ||
    fail_screen "no question right after the refusal"
screen | grep -q -F "${src_q}SRC" || fail_screen "the refused answer is not where it was typed"

type_line 'X:\SRC'
wait_for_last "$rev_q" ${#rev_q}
type_line ''
wait_for_last "$tgt_q" ${#tgt_q}
type_line 'X:\T*'
wait_for_line 'Directory name cannot include wildcards.'
wait_for_last "$tgt_q" ${#tgt_q}
screen | grep -A1 -x 'Directory name cannot include wildcards\.' | tail -n 1 |
    grep -q -F "${tgt_q% }" || fail_screen "no question right after the wildcard refusal"
type_line 'X:\OUT'
wait_for_last 'status=0' 0
screen | grep -q -x 'Creating Wendle DB directory: X:\\OUT\\db_type' ||
    fail_screen "the last directory was not announced"
expect_dir OUT/db_type

echo "PASS: driver_tty"
