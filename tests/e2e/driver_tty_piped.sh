#!/usr/bin/env bash
# At a real terminal, driven through tmux, with standard output a pipe (as
# in "kestra | tee log"): the answers are still edited with the arrow keys
# on the screen where they are typed, and no escape byte of those keys
# reaches an answer.  Then Ctrl-D at a question: the question's line is
# ended, so that the reason and the shell's next line start lines of their
# own.
#   driver_tty_piped.sh KESTRA
. "$(dirname "$0")/driver_lib.sh"
if ! command -v tmux >/dev/null; then
    echo "SKIP: driver_tty_piped needs tmux, which is not installed"
    exit 77
fi
driver_setup "$@"
mkdir "$drive/SRC"

tty_socket="kestra-driver-tty-piped-$$"
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# The server runs the session's command with a shell named here, whatever
# shell the user running the test has.
run_env="cd '$drive' && env -i TERM=xterm KESTRA_DRIVE_X='$drive' 'COMSPEC=X:\\INST\\BIN\\stubcmd' '$drive/INST/BIN/kestra'"
tmux_ start-server \; set-option -g default-shell /bin/sh \; new-session -d -s kestra -x 220 -y 40 \
    "/bin/sh -c \"{ $run_env; echo status=\\\$? >&2; } | cat >'$work/piped'; \
     { $run_env; echo second=\\\$? >&2; } | cat >'$work/piped2'; sleep 600\""

# The source: a letter put in with Left; the revision and the target plain.
wait_for_last "$src_q" ${#src_q}
type_text 'X:\SC'
press Left
type_text 'R'
press End
wait_for_last "${src_q}X:\\SRC" $((${#src_q} + 6))
press Enter
wait_for_last "$rev_q" ${#rev_q}
type_text '30'
press Home
type_text '1'
press Enter
wait_for_last "$tgt_q" ${#tgt_q}
type_text 'X:\OU'
press Left Right
type_text 'T'
press Enter
# The second run asks its first question once the first has ended.
wait_for_last "$src_q" ${#src_q}
screen | grep -q -x 'status=0 *' || fail_screen "the first run did not end with status 0"
grep -q -F 'TARVO -p X:\SRC 130 X:\OUT\db_type' "$work/commands" ||
    fail_screen "the converter did not get the edited answers: $(cat "$work/commands")"
! grep -q $'\e' "$work/commands" || fail_screen "an escape byte reached a command"
grep -q -F "$src_q" "$work/piped" || fail_screen "the questions did not go to standard output"

# Ctrl-D at the second run's first question: the reason stands on a line of
# its own below the question, then the status (the screen is wide enough
# for the reason to stand on one line).
press C-d
wait_for_last 'second=2' 0
screen | sed -e 's/ *$//' | sed -e '/^$/d' | tail -n 3 >"$work/end"
# The question's line holds the question and, as the terminal echoes the
# key, ^D; nothing of what follows.
case "$(sed -n 1p "$work/end")" in
"${src_q% }" | "${src_q}^D") ;;
*) fail_screen "the end of input did not end the question's line" ;;
esac
printf '%s\n' \
    'kestra: no Ostrel project directory: the input ended at its question, and nothing was changed; give the values on the command line (kestra SOURCE REVISION TARGET)' \
    'second=2' >"$work/expected"
sed -n '2,$p' "$work/end" | cmp -s "$work/expected" - ||
    fail_screen "the reason does not stand on a line of its own after the question"

echo "PASS: driver_tty_piped"
