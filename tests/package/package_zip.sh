#!/usr/bin/env bash
# The Windows ZIP: built by CPack from the cross build and unpacked into a
# folder of the user's, as the README says (C:\KESTRA): what lands there is
# what the README's table under "Install on Windows" names, and nothing
# else: README.txt and the page for Windows users, neither of which speaks
# of the POSIX host.  Then, when a prepared Wine
# prefix is at hand (WINEPREFIX), a whole migration run by the kestra.exe
# found in it, through Wine's own cmd.exe.
#   package_zip.sh CPACK BUILD_DIR TARVO_EXE SOURCE_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_lib.sh"

cpack=$1 build=$2 tarvo=$3 src=$4
demo="$src/demo"
command -v unzip >/dev/null || { echo "SKIP: unzip is not installed"; exit 77; }
scratch_setup

(cd "$work" && "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G ZIP failed"; }
zip="$work/pkg/kestra-2.53.1-win64.zip"
[ -f "$zip" ] || fail "no kestra-2.53.1-win64.zip in: $(ls "$work/pkg")"

# Unpacked under a short name, as a user might (C:\KESTRA), which keeps
# the own directory well within its field.
install="$work/K"
mkdir "$install"
unzip -q "$zip" -d "$install"

# The paths in the first column of the README's table, with slashes: a
# directory ends in one.
named=$(awk '/^## Install on Windows/ { on = 1; next } /^## / { on = 0 } on' "$src/README.md" |
    grep '^| `' | cut -d'|' -f2 | grep -oE '`[^`]+`' | tr -d '`' | tr '\\' / | LC_ALL=C sort)
[ -n "$named" ] || fail "the README's Install on Windows section has no table of paths"
while read -r path; do
    case $path in
    */) [ -d "$install/$path" ] || fail "the README names ${path//\//\\}, which the ZIP has no folder for" ;;
    *) [ -f "$install/$path" ] || fail "the README names ${path//\//\\}, which the ZIP does not hold" ;;
    esac
done <<<"$named"
got=$(files_under "$install")
expected=$(grep -v '/$' <<<"$named")
[ "$got" = "$expected" ] ||
    fail "the ZIP holds what the README does not name:$(echo; diff <(echo "$expected") <(echo "$got"))"
top=$(ls -A "$install" | LC_ALL=C sort)
expected_top=$(sed 's|/.*||' <<<"$named" | LC_ALL=C sort -u)
[ "$top" = "$expected_top" ] || fail "the ZIP's top level is: $(echo $top), not: $(echo $expected_top)"
[ -z "$(ls -A "$install/DB")" ] || fail "the ZIP's DB folder is not empty"
cmp -s "$src/packaging/windows/README.txt" "$install/README.txt" ||
    fail "the ZIP's README.txt is not packaging/windows/README.txt"
cmp -s "$src/LICENSE" "$install/LICENSE.txt" || fail "the ZIP's LICENSE.txt is not LICENSE"
cmp -s "$src/doc/windows.html" "$install/doc/kestra.html" ||
    fail "the ZIP's doc/kestra.html is not doc/windows.html"
# Written for Windows: nothing of the POSIX host, and what a user needs.
for doc in README.txt doc/kestra.html; do
    ! grep -nE 'KESTRA_DRIVE|kestra-cmd|POSIX|Linux|Debian|\(1\)' "$install/$doc" ||
        fail "$doc speaks of the POSIX host"
done
grep -q 'doc\\kestra.html' "$install/README.txt" || fail "README.txt does not say where the page is"
for word in TARVO.EXE 'DB\' -n --dry-run -d --verbose --quiet --no-keep '/?' --version \
    'Exit status' 'cmd.exe' 'C:\&gt;'; do
    grep -qF -- "$word" "$install/doc/kestra.html" || fail "doc/kestra.html does not speak of $word"
done
awk '!/\r$/ { bad = 1 } END { exit bad }' "$install/README.txt" ||
    fail "a line of README.txt does not end in CR LF"

if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/dosdevices" ] || ! command -v wine >/dev/null; then
    echo "PASS (contents only; the migration under Wine needs a prepared WINEPREFIX)"
    exit 0
fi

# The project paths are relative to the working directory, for the
# command length.
lay_out_site "$install" "$demo" "$tarvo" TARVO.EXE
status=0
(cd "$work" && env -i HOME="$HOME" PATH=/usr/bin:/bin WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    timeout -k 5 "${KESTRA_WINE_TIMEOUT:-120}" wine "$install/bin/kestra.exe" \
    'e\PUMPS' 300 'f\PUMPS' </dev/null) >"$work/out" 2>"$work/err" || status=$?
[ "$status" != 124 ] || fail "kestra.exe did not end in time"
[ "$status" = 0 ] || fail "kestra.exe from the ZIP exited with status $status"
expect_migrated "$install" "$(dos_on_z "$install/bin")" "$work/f/PUMPS"
echo "PASS"
