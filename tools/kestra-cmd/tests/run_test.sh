#!/usr/bin/env bash
# kestra-cmd running programs: lookup of the program file, its arguments
# and exit status, redirections, and its own command line.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1

# Writes a program file that runs the shell text given.
program() {
    printf '#!/bin/sh\n%s\n' "$2" >"$1"
    chmod +x "$1"
}

mkdir BIN "MY BIN"
program BIN/echoargs 'for a; do printf "[%s]" "$a"; done; echo'
program BIN/progexe.exe 'echo exe "$@"'
program BIN/PROGCOM.COM 'echo com "$@"'
program BIN/EXIT7 'exit 7'
program BIN/TWO 'echo plain'
program BIN/TWO.EXE 'echo exe'
program BIN/three.com 'echo com'
program BIN/THREE.EXE 'echo exe'
program BIN/run.bat 'echo ran'
program BIN/kill 'kill -TERM $$'
program BIN/cat 'cat'
program BIN/env 'echo "$KESTRA_TEST_VALUE"'
program BIN/sigpipe 'mask=$(sed -n "s/^SigIgn:[[:space:]]*//p" /proc/$$/status)
[ $((0x$mask & 0x1000)) = 0 ] && echo default || echo ignored'
program "MY BIN/Prog" 'echo mine "$@"'
# A program that shows the argv[0] it was given: bash -c shows it as $0.
ln -s "$(command -v bash)" BIN/argv0
# The PATH entries a program was started with, one a line, as given.
program BIN/showpath '/usr/bin/tr "\0" "\n" </proc/$$/environ | /bin/sed -n "s/^PATH=/[/p" | /bin/sed "s/$/]/"'
program BIN/helper 'echo helper found'
program BIN/caller 'helper'
printf 'no program\n' >BIN/plain.exe
chmod +x BIN/plain.exe
printf 'no program\n' >BIN/LOCKED
chmod 644 BIN/LOCKED
echo "from input" >in.txt

# -- Lookup, arguments and exit status: what, status, stdout, stderr piece, text.
check_run "as given, other case" 0 "[a][b c][][d]" "" 'X:\BIN\ECHOARGS a "b c" "" d'
check_run "with .EXE" 0 "exe one" "" 'X:\BIN\PROGEXE one'
check_run "with .COM" 0 "com" "" 'x:\bin\progcom'
check_run "given with extension" 0 "com" "" 'X:\BIN\PROGCOM.COM'
check_run "as given first" 0 "plain" "" 'X:\BIN\TWO'
check_run ".COM before .EXE" 0 "com" "" 'X:\BIN\THREE'
check_run "relative path" 0 "[x]" "" 'BIN\echoargs x'
check_run "quoted path with blank" 0 "mine a b" "" '"X:\MY BIN\PROG" a b'
check_run "no special characters" 0 "[%PATH%][a&b|c^d][(x)]" "" 'X:\BIN\ECHOARGS %PATH% a&b|c^d (x)'
check_run "exit status" 7 "" "" 'X:\BIN\EXIT7'
check_run "argv[0] its host path" 0 "$root/BIN/argv0" "" 'X:\BIN\ARGV0 -c "echo $0"'
check_run "signal" 143 "" "signal 15" 'X:\BIN\KILL'
# Not found is 127, found but not started 126, as shells give them; the
# reason goes to standard error, where "> nul" does not hide it.
check_run "not found" 127 "" "Bad command or file name" 'X:\BIN\NOPE a'
check_run "unmapped drive" 127 "" "Bad command or file name" 'Q:\TARVO'
check_run "directory" 127 "" "Bad command or file name" 'X:\BIN'
check_run "batch file" 126 "" "Batch files are not supported - X:\BIN\run.bat" 'X:\BIN\RUN'
check_run "not a program" 126 "" "Cannot run X:\BIN\plain.exe: it is not a program this system starts (no binary it knows, no script with a #! line): Exec format error" 'X:\BIN\PLAIN'
check_run "not executable" 126 "" "Cannot run X:\BIN\LOCKED: it is not executable (mode 0644)" 'X:\BIN\locked'
check_run "empty text" 0 "" "" ''
KESTRA_TEST_VALUE=inherited check_run "environment" 0 "inherited" "" 'X:\BIN\ENV'
# -- A program gets PATH in host terms: DOS elements become host
# directories (on an unmapped drive: left out), host elements stay as they
# are, a host list whole; joined with ":".  The table: PATH given, PATH the
# program gets ("-" for none).
real_root=$(readlink -f "$root")
while IFS='|' read -r given want; do
    if [ "$given" = - ]; then
        got=$(env -u PATH "$cmd" /c 'X:\BIN\SHOWPATH' 2>&1)
    else
        got=$(env "PATH=$given" "$cmd" /c 'X:\BIN\SHOWPATH' 2>&1)
    fi
    want=${want//@/$real_root}
    [ "$want" = - ] && want= || want="[$want]"
    [ "$got" = "$want" ] || fail "PATH '$given': the program got '$got', wanted '$want'"
done <<'CASES'
X:\BIN\;/usr/local/bin:/usr/bin:/bin|@/BIN:/usr/local/bin:/usr/bin:/bin
x:\bin;Q:\NOPE;;/sbin|@/BIN:/sbin
\MY BIN;Z:\usr\bin|@/MY BIN:/usr/bin
/usr/local/bin:/usr/bin|/usr/local/bin:/usr/bin
Q:\DOS|
-|-
CASES
got=$(env "PATH=X:\BIN\;/usr/bin:/bin" "$cmd" /c 'X:\BIN\CALLER' 2>&1)
[ "$got" = "helper found" ] || fail "a program beside the one run is not found by name: '$got'"

# A program gets SIGPIPE at its default action, also from an interpreter
# started with it ignored (as the tool starts it, and as an ignored signal
# would otherwise pass through exec).
[ "$(trap '' PIPE; BIN/sigpipe)" = ignored ] || fail "the check cannot see an ignored SIGPIPE"
got=$(trap '' PIPE; "$cmd" /c 'X:\BIN\SIGPIPE' 2>&1)
[ "$got" = default ] || fail "SIGPIPE in a program run with it ignored: $got"
check_run "SIGPIPE at its default" 0 "default" "" 'X:\BIN\SIGPIPE'

# -- Redirections, in their spellings.
check_run "> file" 0 "" "" 'X:\BIN\ECHOARGS one > X:\OUT.TXT'
check_content OUT.TXT "[one]"
check_run ">> file" 0 "" "" 'X:\BIN\ECHOARGS two >>X:\out.txt'
check_content OUT.TXT "$(printf '[one]\n[two]')"
check_run "> file again" 0 "" "" 'X:\BIN\ECHOARGS three >X:\OUT.TXT'
check_content OUT.TXT "[three]"
check_run "< file" 0 "from input" "" 'X:\BIN\CAT < IN.TXT'
check_run "<file attached" 0 "from input" "" 'X:\BIN\CAT <X:\in.txt'
check_run "quoted > is a word" 0 "[>][x]" "" 'X:\BIN\ECHOARGS ">" x'
for nul in '> nul' '>nul' '> NUL:' '>X:\NUL' '> C:\nul' '>>Nul' '> X:\BIN\NUL'; do
    check_run "null device '$nul'" 0 "" "" "X:\\BIN\\ECHOARGS gone $nul"
done
check_names "$root" BIN "MY BIN" OUT.TXT in.txt
# With standard output (and input) closed, the file opened takes the
# stream's own number and must stay open as that stream.
"$cmd" /c 'X:\BIN\ECHOARGS closed > X:\CLOSED.TXT' >&- 2>"$root.err" ||
    fail "stdout closed: status $? ($(cat "$root.err"))"
check_content CLOSED.TXT "[closed]"
"$cmd" /c 'X:\BIN\CAT < X:\IN.TXT > X:\CLOSED.TXT' <&- >&- 2>"$root.err" ||
    fail "stdin and stdout closed: status $? ($(cat "$root.err"))"
check_content CLOSED.TXT "from input"
rm -f CLOSED.TXT "$root.err"
check_run "redirection without file" 1 "" "The syntax of the command is incorrect." 'X:\BIN\ECHOARGS >'
check_run "input missing" 1 "" "Cannot open X:\MISSING: No such file or directory" \
    'X:\BIN\CAT < X:\MISSING'
check_run "output on unmapped drive" 1 "" "Q:\OUT" 'X:\BIN\ECHOARGS > Q:\OUT'
check_run "not found, output to nul" 127 "" "Bad command or file name" 'X:\BIN\NOPE > nul'

# -- Its own command line; the outputs wanted are beginnings ("" for none).
starts_with() {
    if [ -z "$2" ]; then [ -z "$1" ]; else [[ "$1" == "$2"* ]]; fi
}
check_own() {
    local what=$1 want_status=$2 want_out=$3 want_err=$4
    shift 4
    local got_out got_err got_status
    got_out=$("$cmd" "$@" 2>"$root.err")
    got_status=$?
    got_err=$(cat "$root.err")
    rm -f "$root.err"
    [ "$got_status" = "$want_status" ] || fail "$what: status $got_status"
    starts_with "$got_out" "$want_out" || fail "$what: stdout '$got_out'"
    starts_with "$got_err" "$want_err" || fail "$what: stderr '$got_err'"
}
check_own "--version" 0 "kestra-cmd version 2.53 build 001" "" --version
check_own "--help" 0 "usage: kestra-cmd /c" "" --help
"$cmd" --help | grep -q '\.COM, \.EXE' && "$cmd" --help | grep -q '\.BAT' ||
    fail "--help does not name every suffix tried"
check_own "no /c" 1 "" "usage: kestra-cmd /c" X:\\BIN\\TWO
check_own "nothing" 1 "" "usage: kestra-cmd /c"
check_own "/C" 0 "plain" "" /C 'X:\BIN\TWO'
check_own "words joined" 0 "[a][b]" "" /c 'X:\BIN\ECHOARGS' a b
check_own "line feed only" 0 "[a]" "" /c $'X:\\BIN\\ECHOARGS a\n'

finish
