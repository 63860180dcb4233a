#!/usr/bin/env bash
# The Windows ZIP: built by CPack from the cross build, unpacked, and, when
# a prepared Wine prefix is at hand (WINEPREFIX), a whole migration run by
# the kestra.exe found in it, through Wine's own cmd.exe.
#   package_zip.sh CPACK BUILD_DIR TARVO_EXE DEMO_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_lib.sh"

cpack=$1 build=$2 tarvo=$3 demo=$4
command -v unzip >/dev/null || { echo "SKIP: unzip is not installed"; exit 77; }
scratch_setup

(cd "$work" && "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G ZIP failed"; }
zip="$work/pkg/kestra-2.53.1-win64.zip"
[ -f "$zip" ] || fail "no kestra-2.53.1-win64.zip in: $(ls "$work/pkg")"

# One folder holding the tool, an empty DB folder and the README: no
# converter, no samples, no interpreter of our own.
mkdir "$work/z"
unzip -q "$zip" -d "$work/z"
[ "$(ls -A "$work/z")" = kestra-2.53.1-win64 ] || fail "the ZIP's top level is: $(ls -A "$work/z")"
got=$(files_under "$work/z/kestra-2.53.1-win64")
expected='README.md
bin/kestra.exe'
[ "$got" = "$expected" ] || fail "the ZIP holds:$(echo; echo "$got")"
[ -d "$work/z/kestra-2.53.1-win64/DB" ] || fail "the ZIP has no DB folder"

if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/dosdevices" ] || ! command -v wine >/dev/null; then
    echo "PASS (contents only; the migration under Wine needs a prepared WINEPREFIX)"
    exit 0
fi

# Unpacked under a short name, as a user might (C:\KESTRA), since every
# command must fit in 123 characters; the project paths are relative to
# the working directory for the same reason.
install="$work/K"
mv "$work/z/kestra-2.53.1-win64" "$install"
lay_out_site "$install" "$demo" "$tarvo" TARVO.EXE
status=0
(cd "$work" && env -i HOME="$HOME" PATH=/usr/bin:/bin WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    timeout -k 5 "${KESTRA_WINE_TIMEOUT:-120}" wine "$install/bin/kestra.exe" \
    'e\PUMPS' 300 'f\PUMPS' </dev/null) >"$work/out" 2>"$work/err" || status=$?
[ "$status" != 124 ] || fail "kestra.exe did not end in time"
[ "$status" = 0 ] || fail "kestra.exe from the ZIP exited with status $status"
expect_migrated "$install" "$(dos_on_z "$install/bin")" "$work/f/PUMPS"
echo "PASS"
