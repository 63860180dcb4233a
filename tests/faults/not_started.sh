#!/usr/bin/env bash
# A converter that cannot be started: the check refuses each one it can
# know (an empty file, a program file cut short, mode 644, a file on a
# noexec mount, a link to nothing), with exit 1 and nothing made; one it
# cannot know (a script without its #! line) is reported by the run as not
# started, with the command and kestra-cmd's reason, never as "ended with
# exit status".
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"
tarvo=$1/tarvo
bin="$install/BIN"
real_bin=$(readlink -f "$bin")
# Where the loaded part of the program ends: a file cut before it lacks code.
loaded=0
while read -r offset filesz; do
    ((offset + filesz > loaded)) && loaded=$((offset + filesz))
done < <(readelf -lW "$tarvo" | awk '$1 == "LOAD" { print $2, $5 }')

# Puts one kind of unstartable TARVO in place.
make_tarvo() {
    rm -f "$bin/TARVO"
    case "$1" in
    empty) : >"$bin/TARVO" ;;
    cut-headers) head -c 200 "$tarvo" >"$bin/TARVO" ;;
    cut-code) head -c $((loaded / 2)) "$tarvo" >"$bin/TARVO" ;;
    mode-644) cp "$tarvo" "$bin/TARVO" ;;
    noexec) cp "$tarvo" "$bin/TARVO" ;;
    no-shebang) printf 'echo converted\n' >"$bin/TARVO" ;;
    dangling) ln -s "$work/site/bin/TARVO" "$bin/TARVO" ;;
    esac
    [ "$1" = mode-644 ] || [ "$1" = dangling ] || chmod 755 "$bin/TARVO"
    [ "$1" != mode-644 ] || chmod 644 "$bin/TARVO"
}

# The noexec row runs the tool in a private mount namespace, where TARVO
# alone is bound onto itself and remounted noexec; nothing outside the
# test's directory changes, and the mount ends with the namespace.
noexec_prefix=(unshare -m --propagation private bash -c
    'mount --bind "$0" "$0" && mount -o remount,bind,noexec "$0" && exec "$@"' "$bin/TARVO")
can_noexec() {
    [ "$(id -u)" = 0 ] && command -v unshare >/dev/null &&
        unshare -m --propagation private true 2>/dev/null
}

# kind | refused by the check (yes) or by the run (run) | the reason on stderr
n=0
while IFS='|' read -r kind by reason; do
    n=$((n + 1))
    what="TARVO $kind"
    run_as=()
    if [ "$kind" = noexec ]; then
        if ! can_noexec; then
            echo "skipped $what: no private mount namespace can be made here (needs root and unshare)"
            continue
        fi
        run_as=("${noexec_prefix[@]}")
    fi
    make_tarvo "$kind"
    remember
    run_kestra 'E:\PUMPS' 300 "F:\\N$n"
    reason=${reason//@BIN@/$real_bin}
    reason=${reason//@WORK@/$work}
    expect_status 1 "$what"
    grep -qxF -- "$reason" "$work/err" || fail "$what: no line [$reason] on standard error"
    ! grep -q 'ended with exit status' "$work/out" "$work/err" || fail "$what: reported as ended"
    case "$by" in
    yes)
        case "$kind" in
        dangling) expect_line 'The converter TARVO was not found in C:\KESTRA\BIN\' "$what" ;;
        *) expect_line 'The converter TARVO in C:\KESTRA\BIN\ cannot be run' "$what" ;;
        esac
        [ ! -e "$drive_f/N$n" ] || fail "$what: the check let the run make the target"
        ;;
    run)
        expect_line "'C:\\KESTRA\\BIN\\TARVO -p E:\\PUMPS 300 F:\\N$n\\db_type" "$what"
        expect_line "' failed." "$what"
        grep -qxF "kestra: TARVO could not be started: the command interpreter's status 126: it found the program but could not start it, or the program itself ended so; its message above says which" "$work/err" ||
            fail "$what: the run is not reported as not started"
        ! grep -q 'TARVO -l' "$work/out" || fail "$what: the second run was tried after the first did not start"
        ;;
    esac
    expect_nothing_lost "$what"
done <<'CASES'
empty|yes|kestra: C:\KESTRA\BIN\TARVO: it is an empty file, not a program
cut-headers|yes|kestra: C:\KESTRA\BIN\TARVO: it is a program file cut short, not a whole program
cut-code|yes|kestra: C:\KESTRA\BIN\TARVO: it is a program file cut short, not a whole program
mode-644|yes|kestra: C:\KESTRA\BIN\TARVO: it is not executable (mode 0644): chmod +x makes it so
noexec|yes|kestra: C:\KESTRA\BIN\TARVO: it is on a file system mounted noexec, where no program is started
dangling|yes|kestra: C:\KESTRA\BIN\TARVO is a link to @WORK@/site/bin/TARVO, which does not exist; put the program there: install -m 755 YOUR-TARVO @WORK@/site/bin/TARVO
no-shebang|run|Cannot run C:\KESTRA\BIN\TARVO: it is not a program this system starts (no binary it knows, no script with a #! line): Exec format error
CASES
echo "ok"
