#!/usr/bin/env bash
# The progress line of a long copy.  At a real terminal, driven through
# tmux, a copy shows one line on standard error that says how far it has
# come, and the screen ends clean: no trace of the line, each of the
# interpreter's own lines whole.  With standard error a pipe or a file, or
# with --quiet, the interpreter is handed no socket for its reports and
# not one byte of a progress line is written.
#
# The interpreter is a test build of kestra-cmd that reports from its
# first file (no wait of a second) and stops after its first report while
# a FIFO is there, so that the line is looked at while the copy stands at
# a known point.  It is run through a wrapper that logs, for each command,
# the KESTRA_CMD_PROGRESS entry it gets.
#   progress_tty.sh KESTRA KESTRA_CMD_TEST_BUILD TARVO DEMO_DIR
. "$(dirname "$0")/stages_lib.sh"
if ! command -v tmux >/dev/null; then
    echo "SKIP: progress_tty needs tmux, which is not installed"
    exit 77
fi
stages_setup "$@"
install_at KESTRA
# A long first copy: C:\KESTRA\BIN\*.DBD brings 2001 files.
for i in $(seq 2000); do
    printf 'b%s' "$i" >"$work/c/KESTRA/BIN/B$i.DBD"
done
mkdir "$work/c/REC"
cat >"$work/c/REC/kestra-cmd" <<WRAP
#!/bin/bash
printf '%s\n' "\${KESTRA_CMD_PROGRESS-none}" >>"$work/entries"
exec "$work/c/KESTRA/BIN/kestra-cmd" "\$@"
WRAP
chmod +x "$work/c/REC/kestra-cmd"
extra_env=('COMSPEC=C:\REC\kestra-cmd' "KESTRA_CMD_TEST_PROGRESS_PAUSE=$work/pause")

socket="kestra-progress-tty-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
screen() { tmux_ capture-pane -p -J -t kestra | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# Waits until the screen shows a line that matches the pattern.
await() {
    local deadline=$((SECONDS + 60))
    until screen | grep -q -x -e "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$2$(echo; screen)"
        sleep 0.05
    done
}

# Runs kestra with the arguments in a new tmux window of 120 columns.
run_at_terminal() {
    local script="$work/run.sh"
    {
        printf 'cd %q || exit\n' "$work/c"
        printf 'env -i TERM=xterm KESTRA_DRIVE_C=%q KESTRA_DRIVE_E=%q KESTRA_DRIVE_F=%q PATH=%q' \
            "$work/c" "$work/e" "$work/f" "$search_path"
        printf ' %q' "${extra_env[@]}" "$work/c/KESTRA/BIN/kestra" "$@"
        printf '\necho status=$?\n'
    } >"$script"
    # A server of its own for each run: one just told to end may still
    # hold the old socket, and a new session there would die with it.
    tmux_ kill-server 2>/dev/null || true
    runs=$((${runs:-0} + 1))
    socket="kestra-progress-tty-$$-$runs"
    : >"$work/entries"
    # The pane's program as words, which tmux runs itself, not through
    # the account's shell (for a service account nologin).
    tmux_ new-session -d -s kestra -x 120 -y 60 /bin/bash -c 'bash "$1"; sleep 600' run "$script"
}

# ---- at a terminal, verbose: the line while the first copy stands, then a
# clean screen with each "file(s) copied" line whole.
mkfifo "$work/pause"
run_at_terminal -d 'E:\PUMPS' 300 'F:\T'
await 'Copying into F:\\T\\db_type: 1 of 2001 files' "no progress line at the first report"
[ "$(screen | tail -n 2)" = 'copy C:\KESTRA\BIN\*.DBD F:\T\db_type 
Copying into F:\T\db_type: 1 of 2001 files' ] || fail "the progress line is not the one below the copy$(echo; screen)"
# Let the copy go on, once; the later copies do not stop.
exec 4>"$work/pause"
rm "$work/pause"
exec 4>&-
await 'status=[0-9]*' "the run did not end"
screen >"$work/screen"
grep -qx 'status=0' "$work/screen" || fail "the run failed$(echo; cat "$work/screen")"
! grep -q 'Copying' "$work/screen" || fail "a progress line is left on the screen$(echo; cat "$work/screen")"
expect_eq "$(grep -c 'file(s) copied' "$work/screen")" 8 "copied lines$(echo; cat "$work/screen")"
! grep 'file(s) copied' "$work/screen" | grep -qvx '        [0-9]* file(s) copied\.' ||
    fail "a copied line is not whole$(echo; cat "$work/screen")"
grep -qx 'kestra: done: F:\\T\\db_type got 2006 files (0 replaced a file), F:\\T\\db_inst got 2006 files (0 replaced a file); both TARVO runs ended with status 0' "$work/screen" ||
    fail "no closing line as it should be$(echo; cat "$work/screen")"
# Each of the eight copies gets the socket; the two converter runs, which
# the interpreter runs too, do not.
expect_eq "$(sed 's/^[0-9][0-9]*$/fd/' "$work/entries" | uniq -c | tr -s ' ')" " 8 fd
 2 none" "the entries the interpreter got"

# ---- at a terminal, a second run, not verbose: the line of its first copy,
# then a screen that holds what a run without the line shows.
mkfifo "$work/pause"
run_at_terminal 'E:\PUMPS' 300 'F:\T'
await 'Copying into F:\\T\\db_type: 1 of 2001 files' "no progress line on the second run"
exec 4>"$work/pause"
rm "$work/pause"
exec 4>&-
await 'status=[0-9]*' "the second run did not end"
screen >"$work/screen"
{
    echo 'KESTRA version 2.53 build 001'
    echo 'Copyright (C) 1994-2026 Kestra Software. All rights reserved.'
    echo 'TARVO: would convert E:\PUMPS revision 300 into F:\T\db_type (type database)'
    echo 'TARVO: would convert E:\PUMPS revision 300 into F:\T\db_inst (instance database)'
    echo 'kestra: done: F:\T\db_type got 2006 files (2006 replaced a file), F:\T\db_inst got 2006 files (2006 replaced a file); both TARVO runs ended with status 0'
    echo 'kestra: kept 4012 files that this run replaced, in F:\T\KESTRA.OLD\STAMP'
    echo 'status=0'
} >"$work/want"
sed -i 's/KESTRA\.OLD\\[0-9]\{8\}-[0-9]\{6\}$/KESTRA.OLD\\STAMP/' "$work/screen"
cmp -s "$work/want" "$work/screen" || fail "the screen does not end clean:$(echo; diff "$work/want" "$work/screen")"

# ---- at a terminal with --quiet: no socket handed over, so no line.
run_at_terminal --quiet 'E:\PUMPS' 300 'F:\T'
await 'status=[0-9]*' "the quiet run did not end"
grep -qx 'status=0' <(screen) || fail "the quiet run failed$(echo; screen)"
expect_eq "$(sort -u "$work/entries")" none "entries of a quiet run at a terminal"

# ---- standard error a pipe, and a file: no socket, and not a byte of a line.
: >"$work/entries"
status=0
(cd "$work/c" && env -i TERM=xterm KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" \
    KESTRA_DRIVE_F="$work/f" PATH='C:\DOS' "${extra_env[@]}" "$work/c/KESTRA/BIN/kestra" \
    'E:\PUMPS' 300 'F:\T' 2>&1 >"$work/out" | cat >"$work/err.pipe") || status=$?
expect_eq "$status" 0 "exit status, standard error a pipe"
expect_eq "$(sort -u "$work/entries")" none "entries with standard error a pipe"
: >"$work/entries"
run_kestra KESTRA 'E:\PUMPS' 300 'F:\T'
expect_eq "$status" 0 "exit status, standard error a file"
expect_eq "$(sort -u "$work/entries")" none "entries with standard error a file"
for err in "$work/err.pipe" "$work/err"; do
    ! LC_ALL=C grep -q "[$(printf '\r\033')]" "$err" || fail "control bytes on standard error"
    expect_eq "$(grep -c 'Copying' "$err" || true)" 0 "progress lines on standard error"
    expect_eq "$(wc -l <"$err")" 2 "lines on standard error"
done
echo "ok"
