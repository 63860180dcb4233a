#!/usr/bin/env bash
# The tool's own directory under Wine, in a fresh prefix, where a wrong
# reading of it would find another installation: a directory whose name
# the ANSI code page cannot hold (Łukasz, which a best-fit conversion
# makes Lukasz), and one whose name cmd.exe would expand.  Each decoy
# installation beside it holds other DB files and a TARVO that is not the
# converter.  A path with two percent signs is refused.  The tool seeds from its own directory and runs its own TARVO.
# (Where no short form of the path can be named either, it refuses with
# nothing created; Wine gives every name a short form in ASCII, so here it
# must go through.)
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"
probe_exe=$4

# The tool, its converter and its data, in the BIN directory $1 (a host
# path) and the DB directory beside it.
install_at() {
    mkdir -p "$1"
    cp "$kestra_exe" "$1/KESTRA.EXE"
    cp "$tarvo_exe" "$1/TARVO.EXE"
    cp "$demo_dir/install/bin/"* "$1/"
    cp -R "$demo_dir/install/DB" "$1/../DB"
}

# What a wrong own directory $1 would give: other files under the same
# names, and for TARVO a program that ends with status 100.
decoy_at() {
    local f
    mkdir -p "$1" "$1/../DB"
    for f in SYMBOLS.DBD UNITS.DBD WDN.DBD PIPES.IMP VALVES.IMP; do
        printf 'decoy %s\r\n' "$f" >"$1/../DB/$f"
    done
    printf 'decoy WDN.DBD\r\n' >"$1/WDN.DBD"
    cp "$probe_exe" "$1/TARVO.EXE"
}

# Runs the tool installed at the DOS directory $1 (host directory $2, the
# installation's top) into T:\$3, and checks what it did.
expect_own_installation() {
    local dos=$1 host=$2 target=$3 db log first
    kestra_dos="$dos\\BIN\\KESTRA.EXE"
    extra_env=(LANG=C.UTF-8) # Wine reads the program's UTF-8 path by the locale
    run_kestra 'S:\PUMPS' 300 "T:\\$target" </dev/null
    extra_env=()
    expect_eq "$status" 0 "exit status, tool in $dos"
    install=$host
    for db in db_type db_inst; do
        expect_seeded "$work/t/$target/$db"
        log="$work/t/$target/$db/TARVO.LOG"
        expect_eq "$(log_records "$log")" 1 "$db records, tool in $dos"
        first=$(log_value "$log" 1 PATH)
        first=${first%%;*}
        printf '%s\n' "$first" >>"$work/own_dirs"
    done
    grep -q decoy -r "$work/t/$target" && fail "a decoy file was copied"
    return 0
}

install_at "$work/k/Users/Łukasz/KESTRA/BIN"
decoy_at "$work/k/Users/Lukasz/KESTRA/BIN"
: >"$work/own_dirs"
expect_own_installation 'K:\Users\Łukasz\KESTRA' "$work/k/Users/Łukasz/KESTRA" OWN1
# The converter's search path begins with the own directory as the tool
# names it: its short form here, never the best-fit "Lukasz".
while read -r dir; do
    case "$dir" in
    'K:\Users\Lukasz\'*) fail "the own directory was taken to be the best-fit $dir" ;;
    'K:\Users\'*'\KESTRA\BIN\') ;;
    *) fail "the search path does not begin with the own directory: $dir" ;;
    esac
done <"$work/own_dirs"

# A percent sign, a caret and exclamation marks: none of them is read as
# anything but itself, by the interpreter or by the converter.
install_at "$work/k/T%OS+^ !OS!/BIN"
decoy_at "$work/k/TWindows_NT+^ Windows_NT/BIN"
decoy_at "$work/k/T%OS+^ Windows_NT/BIN"
: >"$work/own_dirs"
expect_own_installation 'K:\T%OS+^ !OS!' "$work/k/T%OS+^ !OS!" OWN2
while read -r dir; do
    expect_eq "$dir" 'K:\T%OS+^ !OS!\BIN\' "the converter's own directory on its PATH"
done <"$work/own_dirs"

# Two percent signs round a name the interpreter knows: the converter's
# path cannot be handed over whole, so the check refuses it, nothing made.
install_at "$work/k/T%OS%U/BIN"
decoy_at "$work/k/TWindows_NTU/BIN"
kestra_dos='K:\T%OS%U\BIN\KESTRA.EXE'
run_kestra 'S:\PUMPS' 300 'T:\OWN3' </dev/null
expect_eq "$status" 1 "exit status, tool in K:\T%OS%U"
grep -q "'%'" "$work/out" || fail "the refusal does not name the percent sign: $(cat "$work/out")"
[ ! -e "$work/t/OWN3" ] || fail "T:\OWN3 was made for a converter that cannot be started right"
echo "ok"
