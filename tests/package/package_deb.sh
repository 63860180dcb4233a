#!/usr/bin/env bash
# The Debian package: built by CPack from the build tree, unpacked into a
# scratch directory, and a whole migration run by the kestra found in it
# through a symbolic link on PATH.
#   package_deb.sh CPACK BUILD_DIR TARVO DEMO_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_lib.sh"

cpack=$1 build=$2 tarvo=$3 demo=$4
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed"; exit 77; }
scratch_setup

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work/pkg"/kestra_2.53.1_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single kestra_2.53.1 .deb in: $(ls "$work/pkg")"
deb=${debs[0]}

for field in Package=kestra Version=2.53.1 "Maintainer=KESTRA developers"; do
    got=$(dpkg-deb -f "$deb" "${field%%=*}")
    [ "$got" = "${field#*=}" ] || fail "${field%%=*} is [$got], expected [${field#*=}]"
done

# Only the tool's own files, under /opt/kestra: no converter, no samples.
dpkg-deb -x "$deb" "$work/root"
install="$work/root/opt/kestra"
expected='bin/kestra
bin/kestra-cmd
share/doc/kestra/README.md
share/man/man1/kestra-cmd.1
share/man/man1/kestra.1'
got=$(files_under "$install")
[ "$got" = "$expected" ] || fail "the package holds:$(echo; echo "$got")"
[ -d "$install/DB" ] || fail "the package has no DB directory"
[ -z "$(ls -A "$install/DB")" ] || fail "the package's DB directory is not empty"
[ -z "$(ls -A "$work/root" | grep -v '^opt$')" ] || fail "the package installs outside /opt"

# The user's own bin directory on PATH holds only a link to the tool.
lay_out_site "$install" "$demo" "$tarvo" TARVO
mkdir "$work/bin"
ln -s "$install/bin/kestra" "$work/bin/kestra"

status=0
(cd "$work/e" && env -i PATH="$work/bin:/usr/bin:/bin" \
    KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f" \
    bash -c 'exec kestra "$@"' kestra 'E:\PUMPS' 300 'F:\PUMPS') \
    >"$work/out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "kestra through the link exited with status $status"
expect_migrated "$install" "$install/bin" "$work/f/PUMPS"
echo "PASS"
