#!/usr/bin/env bash
# cmake --install into a prefix that holds a blank, as a site might choose,
# then a whole migration run by the installed kestra with its own command
# interpreter, found beside it; a second one into the same project; and a
# third one by name, through a link in the user's own bin directory, as
# the README suggests.
#   package_install.sh CMAKE BUILD_DIR TARVO DEMO_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_lib.sh"

cmake=$1 build=$2 tarvo=$3 demo=$4
scratch_setup

install="$work/Program Files/KESTRA"
"$cmake" --install "$build" --prefix "$install" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
expected='bin/kestra
bin/kestra-cmd
share/doc/kestra/LICENSE
share/doc/kestra/README.md
share/man/man1/kestra-cmd.1
share/man/man1/kestra.1'
got=$(files_under "$install")
[ "$got" = "$expected" ] || fail "the installation holds:$(echo; echo "$got")"
[ -d "$install/DB" ] && [ -z "$(ls -A "$install/DB")" ] || fail "DB is not an empty directory"

lay_out_site "$install" "$demo" "$tarvo" TARVO
status=0
(cd "$work/e" && env -i PATH='C:\DOS' KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f" \
    "$install/bin/kestra" 'E:\PUMPS' 300 'F:\PUMPS') >"$work/out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the installed kestra exited with status $status"
expect_migrated "$install" "$install/bin" "$work/f/PUMPS"

# A second run into the same project replaces the seeded files with the
# installation's current ones.
echo changed >"$install/DB/UNITS.DBD"
status=0
(cd "$work/e" && env -i PATH='C:\DOS' KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f" \
    "$install/bin/kestra" 'E:\PUMPS' 300 'F:\PUMPS') >"$work/out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the second run exited with status $status"
expect_migrated "$install" "$install/bin" "$work/f/PUMPS"

# The link leads to the installation: its directory, not the link's, is
# the tool's own.
mkdir "$work/bin"
ln -s "$install/bin/kestra" "$work/bin/kestra"
status=0
(cd "$work/e" && env -i PATH="$work/bin:/usr/bin:/bin" KESTRA_DRIVE_E="$work/e" \
    KESTRA_DRIVE_F="$work/f" bash -c 'exec kestra "$@"' kestra 'E:\PUMPS' 300 'F:\LINKED') \
    >"$work/out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "kestra through the link exited with status $status"
expect_migrated "$install" "$install/bin" "$work/f/LINKED"
echo "PASS"
