#!/usr/bin/env bash
# Values as typed, in a fresh prefix: a name with a character that the ANSI
# code page cannot hold (Ł, which a best-fit conversion makes L) is never
# taken for its look-alike.  T:\Lukasz and S:\Lukasz stand where the
# look-alikes of T:\Łukasz and S:\Łukasz would lead, with a user's file in
# each that must stay byte for byte.  On the command line and at a console
# prompt (tmux gives Wine a console on a terminal) the value is refused
# with the question asked again; where the code page holds Ł (Polish,
# 1250) the target is made under its own name.
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"

mkdir -p "$work/t/Lukasz/db_type"
printf 'the user own SYMBOLS\r\n' >"$work/t/Lukasz/db_type/SYMBOLS.DBD"
cp "$work/t/Lukasz/db_type/SYMBOLS.DBD" "$work/users"
cp -R "$work/s/PUMPS" "$work/s/Lukasz"
cp -R "$work/s/PUMPS" "$work/s/Łukasz"

expect_untouched() {
    cmp -s "$work/users" "$work/t/Lukasz/db_type/SYMBOLS.DBD" ||
        fail "$1: the user's T:\\Lukasz\\db_type\\SYMBOLS.DBD was changed"
    expect_eq "$(find "$work/t/Lukasz" | wc -l)" 3 "$1: entries under T:\\Lukasz"
}

# The Western code page (1252) has no Ł: refused, nothing made.
extra_env=(LANG=C.UTF-8)
run_kestra 'S:\PUMPS' 300 'T:\Łukasz' </dev/null
expect_eq "$status" 1 "exit status, target T:\\Łukasz"
grep -qx 'Command line holds a character the code page cannot hold.' "$work/out" ||
    fail "no refusal line: $(cat "$work/out")"
grep -q '^kestra: the command-line value T:\\?ukasz holds U+0141, which the ANSI code page 1252 cannot hold' "$work/err" ||
    fail "the reason does not name the value: $(cat "$work/err")"
expect_untouched "target"
expect_eq "$(ls "$work/t")" Lukasz "entries of T:\\ after the refused target"

run_kestra 'S:\Łukasz' 300 'T:\CONV' </dev/null
expect_eq "$status" 1 "exit status, source S:\\Łukasz"
grep -q 'value S:\\?ukasz holds U+0141' "$work/err" || fail "source reason: $(cat "$work/err")"
[ ! -e "$work/t/CONV" ] || fail "T:\\CONV was made from a source that was refused"
expect_untouched "source"

# A locale whose code page holds Ł: the value is exact, and the target is
# made under its own name beside the untouched look-alike.
if mkdir -p "$work/locale" && localedef -i pl_PL -f UTF-8 "$work/locale/pl_PL.UTF-8" 2>/dev/null; then
    extra_env=(LANG=pl_PL.UTF-8 LOCPATH="$work/locale")
    run_kestra 'S:\Łukasz' 300 'T:\Łukasz' </dev/null
    expect_eq "$status" 0 "exit status, Polish code page: $(cat "$work/err")"
    expect_seeded "$work/t/Łukasz/db_type"
    expect_seeded "$work/t/Łukasz/db_inst"
    expect_untouched "Polish code page"
    rm -rf "$work/t/Łukasz"
else
    echo "note: no pl_PL locale could be made (the locales package), so the Polish case is left out"
fi
extra_env=()

# A console answer: read as characters, refused and asked again.
if ! command -v tmux >/dev/null; then
    echo "SKIP: the console case needs tmux, which is not installed"
    exit 77
fi
socket=kestra-values-$$
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; wine_cleanup' EXIT
# Waits until the screen shows the text the given number of times.
wait_screen() {
    local i
    for ((i = 0; i < wine_timeout * 10; i++)); do
        [ "$(tmux_ capture-pane -p -S -100 | grep -cF -- "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    fail "the screen never showed \"$1\" $2 times: $(tmux_ capture-pane -p)"
}
# The pane's program as words, which tmux runs itself, not through the
# account's shell (for a service account nologin).
tmux_ new-session -d -x 250 -y 50 /bin/sh -c "cd '$work/t' && env -i HOME='$HOME' PATH=/usr/bin:/bin \
WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all LANG=C.UTF-8 TERM=xterm \
timeout --foreground $wine_timeout wine '$kestra_dos' 2>'$work/err'; echo \$? >'$work/rc'; sleep 600"
wait_screen 'Ostrel project directory' 1
tmux_ send-keys -l 'S:\PUMPS'
tmux_ send-keys Enter
wait_screen 'Ostrel revision' 1
tmux_ send-keys Enter
wait_screen 'Wendle project directory' 1
tmux_ send-keys -l 'T:\Łukasz'
tmux_ send-keys Enter
wait_screen 'Wendle project directory' 2
tmux_ send-keys Enter
for ((i = 0; i < wine_timeout * 10; i++)); do
    [ -s "$work/rc" ] && break
    sleep 0.1
done
screen=$(tmux_ capture-pane -p -S -100)
expect_eq "$(cat "$work/rc")" 2 "exit status, prompt left after the refused answer"
grep -qx 'Answer holds a character the code page cannot hold.' <<<"$screen" ||
    fail "the console answer was not refused: $screen"
grep -q '^kestra: the answer T:\\?ukasz holds U+0141' "$work/err" ||
    fail "console reason: $(cat "$work/err")"
expect_untouched "console answer"
expect_eq "$(ls "$work/t")" Lukasz "entries of T:\\ after the console answer"
echo "ok"
