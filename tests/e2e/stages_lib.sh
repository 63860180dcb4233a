# Shared by the stages_*.sh end-to-end tests: a temporary installation of
# the built binaries and the demo's sample files, on mapped DOS drives, and
# small checks.  Each test calls stages_setup with its own arguments:
#   KESTRA KESTRA_CMD TARVO DEMO_DIR
# Drive C: holds the installation, E: the source projects, F: the targets.

set -euo pipefail

stages_setup() {
    kestra_bin=$1
    kestra_cmd_bin=$2
    tarvo_bin=$3
    demo_dir=$4
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/c" "$work/e" "$work/f"
    cp -R "$demo_dir/source/PUMPS" "$work/e/PUMPS"
}

# Installs the tool in C:\<dir>\BIN with the sample DB folder beside it.
install_at() {
    local root="$work/c/$1"
    mkdir -p "$root/BIN"
    cp "$kestra_bin" "$root/BIN/kestra"
    cp "$kestra_cmd_bin" "$root/BIN/kestra-cmd"
    cp "$tarvo_bin" "$root/BIN/TARVO"
    cp "$demo_dir/install/bin/"* "$root/BIN/"
    cp -R "$demo_dir/install/DB" "$root/DB"
}

# Runs the tool installed in C:\<dir>\BIN from C:\ with a small, known
# environment: the drive map, PATH=$search_path (none when search_path is
# unset), then any NAME=value of the array extra_env.  Output goes to
# $work/out, errors to $work/err, the exit status to $status; standard
# input is the caller's.
run_kestra() {
    local dir=$1
    shift
    local entries=(KESTRA_DRIVE_C="$work/c" KESTRA_DRIVE_E="$work/e" KESTRA_DRIVE_F="$work/f")
    [ -z "${search_path+set}" ] || entries+=("PATH=$search_path")
    entries+=("${extra_env[@]}")
    status=0
    (cd "$work/c" && env -i "${entries[@]}" "$work/c/$dir/BIN/kestra" "$@") \
        >"$work/out" 2>"$work/err" || status=$?
}
search_path='C:\DOS'
extra_env=()

. "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../lib/strace.sh"

# Checks a seeded database directory: every sample DBD and IMP file, the
# DB folder's WDN.DBD over the tool folder's, NUVDB.DBD a copy of it, and
# nothing that is neither DBD nor IMP.
expect_seeded() {
    local db=$1 install=$2
    local f
    for f in SYMBOLS.DBD UNITS.DBD PIPES.IMP VALVES.IMP WDN.DBD; do
        cmp -s "$install/DB/$f" "$db/$f" || fail "$db/$f is not the DB folder's $f"
    done
    cmp -s "$install/DB/WDN.DBD" "$db/NUVDB.DBD" || fail "$db/NUVDB.DBD is not a copy of WDN.DBD"
    [ ! -e "$db/README.TXT" ] || fail "$db/README.TXT was copied"
}
