#!/usr/bin/env bash
# The Debian package of the README's release build (package_deb_build.sh),
# as dpkg and lintian see it: its control fields and maintainer scripts,
# every entry of its file system tree, release programs, compressed pages
# and documents as Debian policy has them, and a lintian report with no tag
# but the ones its override file justifies.
#   package_deb.sh BUILD_DIR SOURCE_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_lib.sh"

build=$1 src=$2
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed"; exit 77; }
scratch_setup
deb=$(one_deb "$build")

arch=$(dpkg --print-architecture)
for field in Package=kestra Version=2.53.1 "Maintainer=KESTRA developers <kestra@example.org>" \
    Architecture="$arch" Section=utils Priority=optional; do
    got=$(dpkg-deb -f "$deb" "${field%%=*}")
    [ "$got" = "${field#*=}" ] || fail "${field%%=*} is [$got], expected [${field#*=}]"
done

# The maintainer scripts are the packaging's own, executable.
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst postrm; do
    cmp -s "$src/packaging/debian/$script" "$work/control/$script" ||
        fail "the package's $script is not packaging/debian/$script"
    [ -x "$work/control/$script" ] || fail "the package's $script is not executable"
done

# Every entry, with its mode, owner and link target: the programs under
# /opt/kestra, the links into the site's tree /var/opt/kestra and onto the
# default path, the pages and documents under /usr/share, and neither /opt
# (base-files makes it) nor /var/opt/kestra (postinst makes it).
got=$(dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; gsub(/  +/, " "); print }')
expected='drwxr-xr-x 0/0 ./opt/kestra/
lrwxr-xr-x 0/0 ./opt/kestra/DB -> /var/opt/kestra/DB
drwxr-xr-x 0/0 ./opt/kestra/bin/
lrwxr-xr-x 0/0 ./opt/kestra/bin/TARVO -> /var/opt/kestra/bin/TARVO
-rwxr-xr-x 0/0 ./opt/kestra/bin/kestra
-rwxr-xr-x 0/0 ./opt/kestra/bin/kestra-cmd
drwxr-xr-x 0/0 ./usr/
drwxr-xr-x 0/0 ./usr/bin/
lrwxr-xr-x 0/0 ./usr/bin/kestra -> /opt/kestra/bin/kestra
lrwxr-xr-x 0/0 ./usr/bin/kestra-cmd -> /opt/kestra/bin/kestra-cmd
drwxr-xr-x 0/0 ./usr/share/
drwxr-xr-x 0/0 ./usr/share/doc/
drwxr-xr-x 0/0 ./usr/share/doc/kestra/
-rw-r--r-- 0/0 ./usr/share/doc/kestra/README.md
-rw-r--r-- 0/0 ./usr/share/doc/kestra/changelog.gz
-rw-r--r-- 0/0 ./usr/share/doc/kestra/copyright
drwxr-xr-x 0/0 ./usr/share/lintian/
drwxr-xr-x 0/0 ./usr/share/lintian/overrides/
-rw-r--r-- 0/0 ./usr/share/lintian/overrides/kestra
drwxr-xr-x 0/0 ./usr/share/man/
drwxr-xr-x 0/0 ./usr/share/man/man1/
-rw-r--r-- 0/0 ./usr/share/man/man1/kestra-cmd.1.gz
-rw-r--r-- 0/0 ./usr/share/man/man1/kestra.1.gz'
[ "$got" = "$expected" ] || fail "the package holds:$(echo; diff <(echo "$expected") <(echo "$got"))"

dpkg-deb -x "$deb" "$work/root"
root="$work/root"

# Release programs: the build's own, stripped as CMake strips them and
# without the compiler's .comment notes, and linked statically, as only a
# release build links them by default.
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
for program in kestra kestra-cmd; do
    packed="$root/opt/kestra/bin/$program"
    "$strip" -o "$work/$program" "$build/bin/$program"
    "$strip" --remove-section=.comment "$work/$program"
    cmp -s "$work/$program" "$packed" ||
        fail "$program in the package is not the release build's, stripped"
    sections=$(readelf -S -W "$packed")
    for section in .comment .symtab .debug_info; do
        ! grep -q " \\$section " <<<"$sections" || fail "$program keeps its $section section"
    done
    ! readelf -l -W "$packed" | grep -q 'Requesting program interpreter' ||
        fail "$program is linked dynamically: the package was not made from a release build"
done
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
    fail "the build in $build is not a Release build"

# gzip -9n, as Debian wants: no name, no time stamp, best compression.
gzipped_as_debian_wants() {
    local header
    header=$(od -An -tx1 -N9 "$1" | tr -d ' \n')
    # ID 1f8b, method 08, flags 00 (no name), mtime 00000000, XFL 02 (best).
    [ "$header" = 1f8b08000000000002 ] || fail "${1#"$root"} is not compressed with gzip -9n: $header"
}
for page in kestra kestra-cmd; do
    gz="$root/usr/share/man/man1/$page.1.gz"
    gzipped_as_debian_wants "$gz"
    gzip -dc "$gz" | cmp -s - "$src/man/$page.1" || fail "$page.1.gz is not man/$page.1"
done

doc="$root/usr/share/doc/kestra"
gzipped_as_debian_wants "$doc/changelog.gz"
gzip -dc "$doc/changelog.gz" | cmp -s - "$src/packaging/debian/changelog" ||
    fail "changelog.gz is not packaging/debian/changelog"
if command -v dpkg-parsechangelog >/dev/null; then
    gzip -dc "$doc/changelog.gz" >"$work/changelog"
    for field in Source=kestra Version=2.53.1 "Maintainer=KESTRA developers <kestra@example.org>"; do
        got=$(dpkg-parsechangelog -l "$work/changelog" -S "${field%%=*}")
        [ "$got" = "${field#*=}" ] ||
            fail "the changelog's latest ${field%%=*} is [$got], expected [${field#*=}]"
    done
fi
license_lines=$(wc -l <"$src/LICENSE")
tail -n "$license_lines" "$doc/copyright" | cmp -s - "$src/LICENSE" ||
    fail "the copyright file does not end with the LICENSE file"
cmp -s "$doc/README.md" "$src/README.md" || fail "the package's README.md is not README.md"
cmp -s "$root/usr/share/lintian/overrides/kestra" "$src/packaging/debian/lintian-overrides" ||
    fail "the package's lintian overrides are not packaging/debian/lintian-overrides"

# The programs are static: naming the owner of another user's directory
# must not go through a name-service module, which a static program cannot
# load safely.  A uid that /etc/passwd does not list is the case that
# crashed; it needs root to make such a directory.
if [ "$(id -u)" = 0 ]; then
    uid=4300
    while cut -d: -f3 /etc/passwd | grep -qx "$uid"; do uid=$((uid + 1)); done
    mkdir -p "$work/owned/dst"
    echo a >"$work/owned/A.DBD"
    chown "$uid" "$work/owned/dst"
    status=0
    KESTRA_DRIVE_K="$work/owned" "$root/opt/kestra/bin/kestra-cmd" /c copy 'K:\A.DBD' 'K:\dst' \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "kestra-cmd on a directory of uid $uid: status $status, expected 1"
    grep -qxF "Cannot copy to K:\\dst: K:\\dst belongs to another user, uid $uid" "$work/err" ||
        fail "kestra-cmd on a directory of uid $uid said: $(cat "$work/err")"
fi

if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is not installed (the rest passed)"
    exit 77
fi
# Every tag lintian knows, informational, pedantic and experimental ones
# included; overridden tags are silent, and an override that matches
# nothing is itself a tag.  dir-or-file-in-opt is overridden too, so none
# is allowed.
status=0
lintian --info --pedantic --display-experimental --no-tag-display-limit "$deb" \
    >"$work/lintian" 2>&1 || status=$?
tags=$(grep -E '^[A-Z]: ' "$work/lintian" || true)
[ -z "$tags" ] && [ "$status" = 0 ] ||
    fail "lintian (status $status) reports:$(echo; cat "$work/lintian")"
echo "PASS"
