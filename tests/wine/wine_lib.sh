# shellcheck shell=bash
# Shared by the Wine end-to-end tests: kestra.exe and TARVO.EXE installed in
# a directory whose name holds a blank, run under Wine through Wine's own
# cmd.exe.  Each test calls wine_setup with its own arguments:
#   KESTRA_EXE TARVO_EXE DEMO_DIR
# Drive K: holds the installation (K:\Program Files\KESTRA\BIN and the DB
# folder beside it), S: the source projects, T: the targets; each is a
# temporary directory linked in the prefix's dosdevices.
#
# The prefix is the one WINEPREFIX names (scripts/test-windows.sh makes a
# fresh one for the whole run); without it, or when the test sets
# wine_fresh_prefix=1 before wine_setup, the test makes its own and stops
# its wineserver at the end.  Every Wine call runs under a timeout, so
# a program that waits on a question fails the test instead of blocking it.

set -euo pipefail

wine_timeout=${KESTRA_WINE_TIMEOUT:-60}
install_dos='K:\Program Files\KESTRA\BIN'
kestra_dos="$install_dos\\KESTRA.EXE"

wine_setup() {
    kestra_exe=$1
    tarvo_exe=$2
    demo_dir=$3
    work=$(mktemp -d)
    own_prefix=0
    mapped=()
    immutable=()
    trap wine_cleanup EXIT
    export WINEDEBUG=-all
    if [ -z "${WINEPREFIX:-}" ] || [ "${wine_fresh_prefix:-0}" = 1 ]; then
        own_prefix=1
        export WINEPREFIX="$work/prefix"
        mkdir -p "$WINEPREFIX"
        timeout 30 wineserver -p
        WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 ||
            fail "wineboot could not make a prefix: $(cat "$work/wineboot.log")"
    fi
    [ -d "$WINEPREFIX/dosdevices" ] || fail "$WINEPREFIX is no Wine prefix"
    install="$work/k/Program Files/KESTRA"
    mkdir -p "$install/BIN" "$work/s" "$work/t"
    cp "$kestra_exe" "$install/BIN/KESTRA.EXE"
    cp "$tarvo_exe" "$install/BIN/TARVO.EXE"
    cp "$demo_dir/install/bin/"* "$install/BIN/"
    cp -R "$demo_dir/install/DB" "$install/DB"
    cp -R "$demo_dir/source/PUMPS" "$work/s/PUMPS"
    map_drive k "$work/k"
    map_drive s "$work/s"
    map_drive t "$work/t"
}

# Links drive letter L: to a host directory in the prefix.
map_drive() {
    local link="$WINEPREFIX/dosdevices/$1:"
    if [ -e "$link" ] || [ -L "$link" ]; then
        fail "drive $1: is mapped already in $WINEPREFIX"
    fi
    ln -s "$2" "$link"
    mapped+=("$link")
}

# Makes a file that Wine cannot write: read-only (Wine keeps the DOS
# attribute as the Unix write permission), and immutable when that does
# not bind (as for root).  Fails when neither can be had here.
make_unwritable() {
    chmod a-w "$1"
    [ -w "$1" ] || return 0
    chattr +i "$1" 2>/dev/null || return 1
    immutable+=("$1")
}

wine_cleanup() {
    local link file
    for link in "${mapped[@]}"; do
        rm -f "$link"
    done
    for file in "${immutable[@]}"; do
        chattr -i "$file" || true
    done
    if [ "$own_prefix" = 1 ]; then
        timeout 30 wineserver -k || true
    fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}

# Runs kestra.exe from T:\ (or the host directory run_dir names) under
# Wine with a small Linux environment plus any NAME=value of the array
# extra_env.  Standard input is the caller's.
# What it prints goes to $work/out.crlf as it came and to $work/out without
# carriage returns; errors to $work/err; the exit status to $status.
run_kestra() {
    local try
    for try in 1 2; do
        status=0
        (cd "${run_dir:-$work/t}" && env -i HOME="$HOME" PATH=/usr/bin:/bin WINEPREFIX="$WINEPREFIX" \
            WINEDEBUG=-all "${extra_env[@]}" \
            timeout -k 5 "$wine_timeout" wine "$kestra_dos" "$@") >"$work/out.crlf" 2>"$work/err" ||
            status=$?
        # kestra.exe prints at least its banner or its usage, so a failure
        # with nothing on either stream is Wine not starting it (seen once
        # on a loaded two-core machine); that alone is tried again.
        if [ "$try" = 2 ] || [ "$status" = 0 ] || [ "$status" = 124 ] ||
            [ -s "$work/out.crlf" ] || [ -s "$work/err" ]; then
            break
        fi
        echo "note: Wine did not start kestra.exe (status $status, no output); trying once more" >&2
    done
    [ "$status" != 124 ] || fail "kestra.exe did not end within $wine_timeout seconds"
    tr -d '\r' <"$work/out.crlf" >"$work/out"
}
extra_env=()

# Every line that kestra.exe and its children printed ends in CR LF.
expect_crlf() {
    awk '!/\r$/ { bad = 1 } END { exit bad }' "$work/out.crlf" ||
        fail "a line of the output does not end in CR LF"
}

. "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

# Checks a seeded database directory: every sample DBD and IMP file, the
# DB folder's WDN.DBD over the tool folder's, NUVDB.DBD a copy of it, and
# nothing that is neither DBD nor IMP.
expect_seeded() {
    local db=$1
    local f
    for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD; do
        cmp -s "$install/DB/$f" "$db/$f" || fail "$db/$f is not the DB folder's $f"
    done
    cmp -s "$install/DB/WDN.DBD" "$db/NUVDB.DBD" || fail "$db/NUVDB.DBD is not a copy of WDN.DBD"
    [ ! -e "$db/README.TXT" ] || fail "$db/README.TXT was copied"
}
