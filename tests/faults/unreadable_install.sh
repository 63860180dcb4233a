#!/usr/bin/env bash
# An installed file that the user who runs the migration cannot read:
# the check refuses the run, the dry run too, naming the file, before
# anything is made.  Run as root, the file is root's alone and the tool
# runs as another user; run as another user, the file is that user's
# without any read bit while the tool runs (the record of what was there
# before reads it).
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

file="$install/DB/UNITS.DBD"
if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || { echo "skipped: running as another user needs setpriv"; exit 77; }
    user=4200
    chmod 755 "$work"
    chmod -R a+rX "$work/c" "$work/e"
    chown "$user:$user" "$work/f"
    chmod 600 "$file"
    run_as=(setpriv --reuid="$user" --regid="$user" --clear-groups)
fi

for dry in -n ""; do
    what="unreadable installed file${dry:+, dry run}"
    remember
    [ "$(id -u)" = 0 ] || chmod 000 "$file"
    run_kestra $dry 'E:\PUMPS' 300 'F:\NEW'
    [ "$(id -u)" = 0 ] || chmod 600 "$file"
    expect_status 1 "$what"
    expect_line 'An installed file cannot be read: C:\KESTRA\DB\UNITS.DBD' "$what"
    grep -qxF 'kestra: C:\KESTRA\DB\UNITS.DBD: it cannot be opened for reading; let the user who runs the migration read it' \
        "$work/err" || fail "$what: no reason on standard error: $(cat "$work/err")"
    [ ! -e "$drive_f/NEW" ] || fail "$what: the target was made"
    expect_nothing_lost "$what"
done
echo "PASS: unreadable_install"
