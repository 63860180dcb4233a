#!/usr/bin/env bash
# At a real terminal, driven through tmux: the questions' answers are
# edited with the arrow keys, Home, End, Delete and Backspace before they
# are taken, and no escape byte of those keys reaches an answer; a letter
# beyond ASCII is taken byte for byte as typed, with no locale set.
#   driver_tty_edit.sh KESTRA
. "$(dirname "$0")/driver_lib.sh"
if ! command -v tmux >/dev/null; then
    echo "SKIP: driver_tty_edit needs tmux, which is not installed"
    exit 77
fi
driver_setup "$@"
mkdir "$drive/SRCÜ"

tty_socket="kestra-driver-tty-edit-$$"
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

tty_session

# The source: a letter put in with Left, a stray one taken out with Delete.
wait_for_last "$src_q" ${#src_q}
type_text 'X:\SCÜ'
press Left Left
type_text 'R'
press End
type_text 'Q'
press Left
press DC
# Each edit stands on the screen as it is made, after the question; the
# seven characters take seven columns.
wait_for_last "${src_q}X:\\SRCÜ" $((${#src_q} + 7))
press Enter
# The revision: Home and End, and Backspace.
wait_for_last "$rev_q" ${#rev_q}
type_text '00'
press Home
type_text '3'
press End
type_text '9'
press BSpace
press Enter
# The target: the drive put in front with Home, Right past it, a slip
# taken back with Backspace.
wait_for_last "$tgt_q" ${#tgt_q}
type_text 'OUT'
press Home
type_text 'X:\'
press Right Right Right
type_text 'x'
press BSpace
press Enter
wait_for_last 'status=0' 0
! screen | grep -q -F '^[' || fail_screen "an escape code stands on the screen"
! screen | grep -q -e 'must include' -e 'cannot include' -e 'does not exist' ||
    fail_screen "an edited answer was refused"
expect_dir OUT/db_type
grep -q -F 'TARVO -p X:\SRCÜ 300 X:\OUT\db_type' "$work/commands" ||
    fail "the converter did not get the edited answers: $(cat "$work/commands")"
! grep -q $'\e' "$work/commands" || fail "an escape byte reached a command"

echo "PASS: driver_tty_edit"
