# Shared by the driver_*.sh end-to-end tests: the built kestra installed in
# a temporary directory that is mapped as drive X:, and small checks.
#
# Drive X: is $drive; the test's own files stay outside it in $work.  The
# tool is installed as X:\INST\BIN\kestra.  COMSPEC names a small stand-in
# interpreter beside it that records each command text in $work/commands
# and ends with status 0, so a run that gets through the driver's steps
# ends with status 0 and prints only what the driver prints.

set -euo pipefail

banner='KESTRA version 2.53 build 001
Copyright (C) 1994-2026 Kestra Software. All rights reserved.'

driver_setup() {
    kestra_bin=$1
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    drive="$work/x"
    mkdir "$drive"
    install_at INST/BIN
}

# Installs the tool and the stand-in interpreter in X:\<dir>.
install_at() {
    local dir="$drive/$1"
    mkdir -p "$dir"
    cp "$kestra_bin" "$dir/kestra"
    cat >"$dir/stubcmd" <<STUB
#!/bin/sh
# Called as: stubcmd /c TEXT, where TEXT ends with its line feed.
printf '%s' "\$2" >>"$work/commands"
exit 0
STUB
    chmod +x "$dir/stubcmd"
    # The converter the check looks for; the stand-in interpreter never runs it.
    printf '#!/bin/sh\nexit 0\n' >"$dir/TARVO"
    chmod +x "$dir/TARVO"
}

# Runs the tool installed in X:\<dir> from X:\ with a small, known
# environment.  Output goes to $work/out, errors to $work/err, the exit
# status to $status; standard input is the caller's.
run_kestra_at() {
    local dir=$1
    shift
    local dos_dir=${dir//\//\\}
    status=0
    (cd "$drive" && env -i KESTRA_DRIVE_X="$drive" "COMSPEC=X:\\$dos_dir\\stubcmd" PATH='X:\' \
        "$drive/$dir/kestra" "$@") >"$work/out" 2>"$work/err" || status=$?
}

run_kestra() {
    run_kestra_at INST/BIN "$@"
}

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$work/out" ]; then
        echo "--- output:" >&2
        cat -A "$work/out" >&2
        echo "--- errors:" >&2
        cat "$work/err" >&2
    fi
    exit 1
}

expect_eq() {
    [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"
}

# Compares the output, byte for byte, with the banner followed by exactly
# the text given.
expect_output() {
    {
        printf '%s\n' "$banner"
        printf '%s' "$1"
    } >"$work/expected"
    cmp -s "$work/expected" "$work/out" ||
        fail "output differs:$(echo; diff -u <(cat -A "$work/expected") <(cat -A "$work/out"))"
}

expect_dir() {
    [ -d "$drive/$1" ] || fail "$1 is not a directory"
}

expect_missing() {
    [ ! -e "$drive/$1" ] || fail "$1 exists"
}

# The command texts the stand-in interpreter was given, one a line.
commands_run() {
    if [ -f "$work/commands" ]; then cat "$work/commands"; fi
}

reset_commands() {
    rm -f "$work/commands"
}

# ---- At a terminal, through tmux ----------------------------------------------
#
# The terminal tests' own tmux server, on the socket that the test names
# in tty_socket, with no configuration file of the user's.
tmux_() { tmux -L "$tty_socket" -f /dev/null "$@"; }

# The questions, as the tool asks them.
src_q='Ostrel project directory (<CR> to exit): '
rev_q='Ostrel revision [300]: '
tgt_q='Wendle project directory (<CR> to exit): '

screen() { tmux_ capture-pane -p -t kestra; }

fail_screen() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    screen >&2
    exit 1
}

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

# Types text as it is, or presses the keys named, or types an answer and Enter.
type_text() { tmux_ send-keys -t kestra -l "$1"; }
press() { tmux_ send-keys -t kestra "$@"; }
type_line() {
    type_text "$1"
    press Enter
}

# Starts the terminal tests' tmux server (through the caller's tmux_) with
# one 120x40 window, session "kestra", that runs the tool installed in
# X:\INST\BIN from X:\ with the arguments given, then shows "status=N" and
# stays.  The pane's program is given as words, which tmux runs itself:
# a single command text would go to the account's shell (SHELL, else its
# login shell, which for a service account is nologin).  The pane is one
# bash that ignores SIGINT, so that a Ctrl-C, which the terminal sends to
# the whole foreground group, ends the tool but not the pane; a dash
# running the text would die of it at once, and the server with its last
# pane.  The tool starts with SIGINT at its default action, as a trapped
# signal is reset in the programs bash starts.
tty_session() {
    tmux_ new-session -d -s kestra -x 120 -y 40 /bin/bash -c '
        trap : INT
        drive=$1
        shift
        cd "$drive" && env -i TERM=xterm KESTRA_DRIVE_X="$drive" "COMSPEC=X:\INST\BIN\stubcmd" \
            "$drive/INST/BIN/kestra" "$@"
        echo "status=$?"
        sleep 600' tty_session "$drive" "$@"
}
