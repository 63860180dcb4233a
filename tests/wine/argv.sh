#!/usr/bin/env bash
# The converter's command line as its C runtime reads it, in a fresh
# prefix: a stand-in TARVO records its arguments as CommandLineToArgvW
# splits its whole command line, and must see its own path, then exactly
# -p SOURCE REVISION DB_DIR (and -l for the second run), for installations
# whose path holds a percent sign, blanks and brackets.  A source with a
# pair of percent signs round a known name (%OS%) reaches it unchanged.
# A program path with two percent signs, which the interpreter could read
# as a name, is refused with nothing created.
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"
argv_probe=$4

# The tool at the host directory $1 (its BIN), the stand-in as TARVO.
install_probe_at() {
    mkdir -p "$1"
    cp "$kestra_exe" "$1/KESTRA.EXE"
    cp "$argv_probe" "$1/TARVO.EXE"
    cp "$demo_dir/install/bin/"* "$1/"
    cp -R "$demo_dir/install/DB" "$1/../DB"
}

cp -R "$work/s/PUMPS" "$work/s/P%OS%Q R"
n=0
while IFS='|' read -r top source; do
    n=$((n + 1))
    dos="K:\\$top\\bin"
    install_probe_at "$work/k/${top//\\//}/bin"
    kestra_dos="$dos\\KESTRA.EXE"
    record="$work/record$n"
    extra_env=(KESTRA_PROBE_RECORD="Z:${record//\//\\}")
    run_kestra "$source" 300 "T:\\RUN$n" </dev/null
    expect_eq "$status" 0 "exit status, tool in $dos: $(cat "$work/err")"
    expect_eq "$(cat "$record")" "argv0:$dos\\TARVO
arg:-p
arg:$source
arg:300
arg:T:\\RUN$n\\db_type
--
argv0:$dos\\TARVO
arg:-l
arg:$source
arg:300
arg:T:\\RUN$n\\db_inst
--" "the converter's arguments, tool in $dos"
done <<'CASES'
50%OFF|S:\PUMPS
A B%C D|S:\PUMPS
Program Files (x86)\KESTRA|S:\PUMPS
Program Files (x86)\KESTRA|S:\P%OS%Q R
CASES

install_probe_at "$work/k/T%OS%U/bin"
kestra_dos='K:\T%OS%U\bin\KESTRA.EXE'
extra_env=(KESTRA_PROBE_RECORD='Z:\nothing')
run_kestra 'S:\PUMPS' 300 'T:\TWO' </dev/null
expect_eq "$status" 1 "exit status, two percent signs in the program's path"
grep -q "'%'" "$work/out" || fail "the refusal does not name the percent sign: $(cat "$work/out")"
[ ! -e "$work/t/TWO" ] || fail "T:\\TWO was made for a converter that cannot be started right"
echo "ok"
