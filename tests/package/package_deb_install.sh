#!/usr/bin/env bash
# The Debian package installed for real on this machine, as a site meets
# it: over a tree laid out as earlier installations had it (the converter
# in /opt/kestra/bin, the site's files in /opt/kestra/DB), which the
# package moves to /var/opt/kestra, first refusing a clash without
# changing a thing; then kestra run by name with a clean PATH, its pages
# found by man, a reinstallation, a removal that keeps the site's files and
# a purge that names them; and last an installation without site files
# whose purge leaves nothing at all.
#
# It changes /opt/kestra, /var/opt/kestra, /usr/bin and /usr/share/man, so
# it runs only when asked (KESTRA_TEST_SYSTEM=1 in the environment, as
# CI sets it), only as root, only when none of the package's paths exist and no
# kestra package is known to dpkg, and one at a time on the machine (a
# lock); it leaves the machine as it found it.  Otherwise it exits 77.
#   package_deb_install.sh BUILD_DIR TARVO DEMO_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_lib.sh"

build=$1 tarvo=$2 demo=$3
skip() {
    echo "SKIP: $*"
    exit 77
}
[ "${KESTRA_TEST_SYSTEM:-}" = 1 ] ||
    skip "it installs the package system-wide; set KESTRA_TEST_SYSTEM=1 (as root) to run it"
[ "$(id -u)" = 0 ] || skip "installing the package needs root"
for tool in dpkg dpkg-query flock man; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
scratch_setup
deb=$(one_deb "$build")

lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/kestra-package-install-test.lock"
flock -w 900 9 || fail "another package installation test held the lock for 15 minutes"

tree=/opt/kestra
site=/var/opt/kestra
paths=("$tree" "$site" /usr/bin/kestra /usr/bin/kestra-cmd
    /usr/share/man/man1/kestra.1.gz /usr/share/man/man1/kestra-cmd.1.gz /usr/share/doc/kestra)
if dpkg-query -W kestra >/dev/null 2>&1; then
    skip "dpkg knows a kestra package here already ($(dpkg-query -W -f '${Version} ${Status}' kestra))"
fi
for p in "${paths[@]}"; do
    [ ! -e "$p" ] && [ ! -L "$p" ] || skip "$p exists, and this test would change it"
done

# From here on the test owns those paths; whatever happens, they go.
cleanup() {
    if dpkg-query -W kestra >/dev/null 2>&1; then
        dpkg --purge kestra >/dev/null 2>&1 || true
    fi
    rm -rf "${paths[@]}" "$work"
}
trap cleanup EXIT

# Runs dpkg with ARGS, its output in $work/out; fails unless it ends with
# status 0 and without a warning.
dpkg_ok() {
    local status=0
    dpkg "$@" >"$work/out" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "dpkg $* exited with status $status"
    ! grep -qi 'warning' "$work/out" || fail "dpkg $* warned"
}

# The site's files as they were, to compare with: the sample database files
# and the built stand-in converter.
site_files='DB/PIPES.IMP
DB/README.TXT
DB/SYMBOLS.DBD
DB/UNITS.DBD
DB/VALVES.IMP
DB/WDN.DBD
bin/TARVO'
expect_site_files() {
    local got f
    got=$(files_under "$site")
    [ "$got" = "$site_files" ] || fail "$site holds, $1:$(echo; echo "$got")"
    for f in "$demo/install/DB/"*; do
        cmp -s "$f" "$site/DB/${f##*/}" || fail "$site/DB/${f##*/} changed, $1"
    done
    cmp -s "$tarvo" "$site/bin/TARVO" || fail "$site/bin/TARVO changed, $1"
}

# ---- 1. Over the earlier layout, with a clash: refused, nothing changed.
mkdir -p "$tree/bin" "$tree/DB"
cp "$tarvo" "$tree/bin/TARVO"
cp "$demo/install/DB/"* "$tree/DB/"
mkdir -p "$site/DB"
echo "the site's newer WDN.DBD" >"$site/DB/WDN.DBD"
status=0
dpkg -i "$deb" >"$work/out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "dpkg -i went through over a clash in $site/DB"
grep -q "kestra: cannot move $tree/DB/WDN.DBD to $site/DB/WDN.DBD: $site/DB/WDN.DBD exists." \
    "$work/out" || fail "no message names the clash"
[ "$(cat "$site/DB/WDN.DBD")" = "the site's newer WDN.DBD" ] || fail "$site/DB/WDN.DBD changed"
[ "$(files_under "$site")" = DB/WDN.DBD ] || fail "files moved into $site despite the clash"
[ -d "$tree/DB" ] && [ ! -L "$tree/DB" ] || fail "$tree/DB is no longer the site's directory"
for f in "$demo/install/DB/"*; do
    cmp -s "$f" "$tree/DB/${f##*/}" || fail "$tree/DB/${f##*/} changed after the refusal"
done
cmp -s "$tarvo" "$tree/bin/TARVO" || fail "$tree/bin/TARVO changed after the refusal"
[ ! -e /usr/bin/kestra ] || fail "the refused package put /usr/bin/kestra in place"
if dpkg-query -W -f '${Status}' kestra 2>/dev/null | grep -q ' installed$'; then
    fail "dpkg counts the refused package as installed"
fi

# ---- 2. The clash resolved: the site's files move, and the tool finds them.
rm -r "$site"
dpkg_ok -i "$deb"
grep -q "kestra: moved the site's files from $tree/DB to $site/DB." "$work/out" ||
    fail "dpkg -i did not say that it moved the DB files"
grep -q "kestra: moved the site's converter $tree/bin/TARVO to $site/bin/TARVO." "$work/out" ||
    fail "dpkg -i did not say that it moved the converter"
expect_site_files "after the installation"
[ "$(readlink "$tree/DB")" = "$site/DB" ] || fail "$tree/DB is not the package's link"
[ "$(readlink "$tree/bin/TARVO")" = "$site/bin/TARVO" ] || fail "$tree/bin/TARVO is not the package's link"
# Every installed file matches the checksums the package lists.
verify=$(dpkg --verify kestra 2>&1) || fail "dpkg --verify kestra failed: $verify"
[ -z "$verify" ] || fail "dpkg --verify kestra reports:$(echo; echo "$verify")"

mkdir -p "$work/e" "$work/f"
cp -R "$demo/source/PUMPS" "$work/e/PUMPS"
clean_env=(env -i PATH=/usr/bin:/bin)
for program in kestra kestra-cmd; do
    got=$("${clean_env[@]}" bash -c "command -v $program") || true
    [ "$got" = "/usr/bin/$program" ] || fail "$program by name with PATH=/usr/bin:/bin is [$got]"
done
status=0
(cd "$work/e" && "${clean_env[@]}" KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f" \
    kestra 'E:\PUMPS' 300 'F:\PUMPS') >"$work/out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "kestra by name exited with status $status"
# Its own directory, found through the link in /usr/bin, leads the
# converter's PATH.
expect_migrated "$tree" /opt/kestra/bin "$work/f/PUMPS"

for page in kestra kestra-cmd; do
    got=$("${clean_env[@]}" man -w "$page" 2>&1) || true
    [ "$got" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page gives [$got]"
done
"${clean_env[@]}" MANWIDTH=80 man -P cat kestra >"$work/out" 2>&1 || fail "man kestra failed"
grep -q 'Ostrel project' "$work/out" || fail "man kestra shows no manual"

# ---- 3. Installed again, as an upgrade would: the site's files stay.
dpkg_ok -i "$deb"
! grep -q "kestra: moved" "$work/out" || fail "the reinstallation moved files again"
expect_site_files "after the reinstallation"

# ---- 4. Removed: the package's files go, the site's stay.
dpkg_ok -r kestra
grep -q "kestra: kept the site's files in $site; a purge keeps them too." "$work/out" ||
    fail "dpkg -r did not say that it kept the site's files"
for p in "$tree" /usr/bin/kestra /usr/bin/kestra-cmd /usr/share/man/man1/kestra.1.gz; do
    [ ! -e "$p" ] && [ ! -L "$p" ] || fail "$p is still there after dpkg -r"
done
expect_site_files "after the removal"

# ---- 5. Purged: the site's files stay, each one named.
dpkg_ok -P kestra
grep -q "kestra: left the site's own files in $site" "$work/out" ||
    fail "the purge did not say what it left"
while read -r f; do
    grep -qx "  $site/$f" "$work/out" || fail "the purge did not name $site/$f"
done <<<"$site_files"
expect_site_files "after the purge"
! dpkg-query -W kestra >/dev/null 2>&1 || fail "dpkg still knows kestra after the purge"

# ---- 6. Without site files: the purge leaves nothing.
rm -r "$site"
dpkg_ok -i "$deb"
grep -q "kestra: install the site's converter as $site/bin/TARVO" "$work/out" ||
    fail "the installation did not say where the converter goes"
[ -d "$site/DB" ] && [ -d "$site/bin" ] || fail "the installation did not make $site/DB and $site/bin"
dpkg_ok -P kestra
! grep -q "kestra: left" "$work/out" || fail "the purge says it left something"
for p in "${paths[@]}"; do
    [ ! -e "$p" ] && [ ! -L "$p" ] || fail "$p is still there after the purge"
done
echo "PASS"
