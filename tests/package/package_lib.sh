# Shared by the package_*.sh tests: a scratch directory, a sample site's
# database files and source project, a migration run, and its checks.

set -euo pipefail

# log_value and the other record readers; fail below is this file's own.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

# Makes the scratch directory $work, removed at exit.
scratch_setup() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$work/out" ]; then
        echo "--- output:" >&2
        cat "$work/out" >&2
    fi
    exit 1
}

# The one kestra 2.53.1 package in DIR, printed.
one_deb() {
    local debs=("$1"/kestra_2.53.1_*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] ||
        fail "no single kestra_2.53.1 package in $1: $(cd "$1" && echo *.deb)"
    echo "${debs[0]}"
}

# The files (not directories) under a tree, relative to it, sorted.
files_under() {
    (cd "$1" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

# Lays a site out in an installation: the sample DB files into DIR/DB, the
# sample WDN.DBD that the DB folder's must win over into DIR/bin, and the
# built stand-in converter as DIR/bin/NAME.  Then the source project in
# $work/e/PUMPS and an empty $work/f for the new project.
lay_out_site() {
    local install=$1 demo=$2 tarvo=$3 name=$4
    cp "$demo/install/DB/"* "$install/DB/"
    cp "$demo/install/bin/"* "$install/bin/"
    cp "$tarvo" "$install/bin/$name"
    mkdir -p "$work/e" "$work/f"
    cp -R "$demo/source/PUMPS" "$work/e/PUMPS"
}

# Checks that the project TARGET (a host directory) was made and both of
# its databases seeded from the installation DIR, and that each converter
# run saw the installation's own directory, BIN, in front of its search
# path: a DOS path and ";" on Windows (letter case aside, as Windows may
# give it either way), a host directory and ":" or nothing on POSIX, where
# kestra-cmd hands the converter PATH in host terms.
expect_migrated() {
    local install=$1 bin=$2 target=$3
    local db f path
    for db in db_type db_inst; do
        [ -d "$target/$db" ] || fail "$target/$db was not created"
        for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD; do
            cmp -s "$install/DB/$f" "$target/$db/$f" || fail "$db/$f is not the DB folder's $f"
        done
        cmp -s "$install/DB/WDN.DBD" "$target/$db/NUVDB.DBD" ||
            fail "$db/NUVDB.DBD is not a copy of WDN.DBD"
        [ ! -e "$target/$db/README.TXT" ] || fail "README.TXT was copied into $db"
        [ -f "$target/$db/TARVO.LOG" ] || fail "the converter did not run on $db"
        path=$(log_value "$target/$db/TARVO.LOG" 1 PATH)
        case "${path,,}" in
        "${bin,,};"* | "${bin,,}:"* | "${bin,,}") ;;
        *) fail "the converter's PATH on $db is [$path], not [$bin;...]" ;;
        esac
    done
}

# The DOS path of a host directory on drive Z: (which is /), with a
# trailing backslash.
dos_on_z() {
    printf 'Z:%s\\' "$(printf '%s' "$1" | tr / '\\')"
}
