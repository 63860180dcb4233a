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

socket="kestra-driver-tty-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

src_q='Ostrel project directory (<CR> to exit): '
rev_q='Ostrel revision [300]: '
tgt_q='Wendle project directory (<CR> to exit): '

screen() { tmux_ capture-pane -p -t kestra; }

# What the screen is waited for: each wait polls until its condition holds,
# and gives up only after a minute, however slow or busy the machine.
wait_limit=60

# Waits until the screen's last line that is not empty is exactly line
# (trailing blanks aside) and the cursor stands at column col of it.
wait_for_last() {
    local line=$1 col=$2 last x deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        last=$(screen | sed -e 's/ *$//' | sed -e '/^$/d' | tail -n 1)
        x=$(tmux_ display-message -p -t kestra '#{cursor_x}')
        if [ "$last" = "${line% }" ] && [ "$x" = "$col" ]; then
            return 0
        fi
        sleep 0.05
    done
    fail_screen "waited for [$line] with the cursor at $col; last line [$last], cursor at $x"
}

# Waits until a whole line of the screen is exactly text.
wait_for_line() {
    local deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if screen | grep -q -x -F "$1"; then
            return 0
        fi
        sleep 0.05
    done
    fail_screen "waited for the line [$1]"
}

fail_screen() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    screen >&2
    exit 1
}

# Types an answer and Enter.
type_line() {
    tmux_ send-keys -t kestra -l "$1"
    tmux_ send-keys -t kestra Enter
}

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
