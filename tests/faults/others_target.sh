#!/usr/bin/env bash
# A second run by an ordinary user into a target that root's first run
# made: root's directories and files, which that user may not write nor
# make writable.  The run is refused before anything changes, with a
# reason that names the owner and says that the user running kestra
# cannot change it, not that the user should make it writable: for a
# file root made read-only as much as for the files and directories the
# user could not replace anyway.  A read-only file of the user's own is
# still the user's to make writable.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: a target of root's and a run as another user need root"
    exit 77
fi

user=4200
chmod 755 "$work" "$work/f"
chmod -R a+rX "$work/c" "$work/e"

run_kestra 'E:\PUMPS' 300 'F:\ROOTS'
expect_status 0 "root's first run ($(cat "$work/err"))"
owner="root (uid 0)"
tail="and the user running kestra cannot change it; run kestra as that user, or choose another Wendle project directory"

# Each case: what | how the target is arranged (a shell text, run as
# root) | the line on standard output | the reason on standard error.
cases=(
    "root's files and directories|:|A file the run would replace is read-only: F:\\ROOTS\\db_type\\WDN.DBD|kestra: F:\\ROOTS\\db_type\\WDN.DBD: it belongs to $owner, $tail"
    "root's directory, the user's file there|chown $user '$drive_f/ROOTS/db_type/WDN.DBD'|The run cannot write into the directory of: F:\\ROOTS\\db_type\\WDN.DBD|kestra: F:\\ROOTS\\db_type\\WDN.DBD: its directory F:\\ROOTS\\db_type belongs to $owner, $tail"
)
run_as=(setpriv --reuid="$user" --regid="$user" --clear-groups)
for c in "${cases[@]}"; do
    IFS='|' read -r what arrange line reason <<<"$c"
    bash -c "$arrange"
    remember
    run_kestra 'E:\PUMPS' 300 'F:\ROOTS'
    expect_status 1 "$what"
    expect_line "$line" "$what"
    grep -qxF -- "$reason" "$work/err" || fail "$what: the reason is not [$reason]: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "$what: not one line on standard error"
    ! grep -q 'make it writable' "$work/err" || fail "$what: told to make it writable"
    expect_nothing_lost "$what"
done

# A file the user's own, read-only: making it writable is the user's to do.
run_as=()
chown -R "$user:$user" "$drive_f/ROOTS"
chmod 444 "$drive_f/ROOTS/db_type/WDN.DBD"
run_as=(setpriv --reuid="$user" --regid="$user" --clear-groups)
remember
run_kestra 'E:\PUMPS' 300 'F:\ROOTS'
expect_status 1 "the user's own read-only file"
grep -qxF "kestra: F:\\ROOTS\\db_type\\WDN.DBD: make it writable, or move it away" "$work/err" ||
    fail "the user's own read-only file: $(cat "$work/err")"
expect_nothing_lost "the user's own read-only file"
echo "ok"
