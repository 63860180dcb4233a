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
