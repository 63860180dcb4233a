#!/usr/bin/env bash
# At a real terminal, driven through tmux: Ctrl-C while a command runs
# reaches the tool and the command at once, from the terminal, as it
# always has; the command ends, and so does the tool, by SIGINT (status
# 130), with nothing of the run left running.  The command interpreter is
# a stand-in that writes its process id into a FIFO and then waits there.
#   driver_tty_interrupt.sh KESTRA
. "$(dirname "$0")/driver_lib.sh"
if ! command -v tmux >/dev/null; then
    echo "SKIP: driver_tty_interrupt needs tmux, which is not installed"
    exit 77
fi
driver_setup "$@"
mkdir "$drive/SRC"
mkfifo "$work/ready" "$work/block"
exec 3<>"$work/ready" # held open both ways, so that neither side's open waits
cat >"$drive/INST/BIN/stubcmd" <<STUB
#!/bin/sh
echo \$\$ >"$work/ready"
read x <"$work/block"
STUB

tty_socket="kestra-driver-tty-int-$$"
trap 'tmux_ kill-server 2>/dev/null || true; { [ -z "${stub:-}" ] || kill -KILL "$stub" 2>/dev/null || true; }; rm -rf "$work"' EXIT

tty_session 'X:\SRC' 300 'X:\OUT'

read -r -t 60 -u 3 stub || { echo "FAIL: the first command never started" >&2; screen >&2; exit 1; }
tmux_ send-keys -t kestra C-c
deadline=$((SECONDS + 60))
until screen | grep -q -x 'status=[0-9]*'; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: the tool did not end" >&2; screen >&2; exit 1; }
    sleep 0.05
done
screen | grep -q -x 'status=130' || { echo "FAIL: not ended by SIGINT" >&2; screen >&2; exit 1; }
! kill -0 "$stub" 2>/dev/null || fail "the command still runs after the tool has ended"
echo "PASS: driver_tty_interrupt"
