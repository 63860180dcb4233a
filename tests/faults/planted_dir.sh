#!/usr/bin/env bash
# A directory another user plants between the check and the run's mkdir,
# in a shared directory (world-writable and sticky): the target, then a
# database directory in a target others may write into.  The run is held
# at its mkdir by strace, which fails that one call with EEXIST, as the
# planted directory makes it fail, and stops the run there with SIGSTOP;
# the other user's directory is made while it waits, then the run goes
# on.  It judges the directory that stands as the check would, and is
# refused: nothing is made in the other user's directory, nothing else is
# made after it.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: making directories of another user needs root"
    exit 77
fi
strace_bin=$(command -v strace) || { echo "skipped: strace is missing" && exit 77; }
"$strace_bin" -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here" && exit 77; }

other=4300
as_other=(setpriv --reuid="$other" --regid="$other" --clear-groups)
own_hint='; a run writes only into directories of its own user, reached through links of that user or root: choose a directory of your own'
chmod 755 "$work" "$work/f"
shared="$drive_f/shared"
mkdir -m 1777 "$shared"
# LeakSanitizer cannot work under a tracer.
extra_env=(ASAN_OPTIONS=detect_leaks=0)

# Runs kestra into target, held at its mkdir call number when; while it
# waits there the other user makes the host directory planted.
run_planted() {
    local target=$1 when=$2 planted=$3 line pid=
    mkfifo "$work/trace"
    run_as=("$strace_bin" -f -o "$work/trace" -e trace=mkdir,mkdirat
        -e "inject=mkdir,mkdirat:error=EEXIST:signal=SIGSTOP:when=$when")
    (
        run_kestra 'E:\PUMPS' 300 "$target"
        echo "$status" >"$work/status"
    ) &
    local runner=$!
    exec 3<"$work/trace"
    while IFS= read -r line <&3; do
        case "$line" in
        *"--- stopped by SIGSTOP ---"*)
            pid=${line%% *}
            break
            ;;
        esac
    done
    [ -n "$pid" ] || fail "$target: the run was not held at its mkdir"
    "${as_other[@]}" mkdir -m 777 "$planted"
    cat <&3 >/dev/null &
    local reader=$!
    kill -CONT "$pid"
    wait "$runner"
    wait "$reader"
    exec 3<&-
    rm "$work/trace"
    run_as=()
    status=$(cat "$work/status")
}

# One planted case: refused with the line and reason given, the planted
# directory empty, and no directory made after it.
expect_planted_refused() {
    local what=$1 target=$2 when=$3 planted=$4 line=$5 reason=$6 not_made=$7
    remember
    run_planted "$target" "$when" "$planted"
    expect_status 1 "$what"
    expect_line "$line" "$what"
    grep -qxF -- "kestra: $reason$own_hint" "$work/err" || fail "$what: no reason on standard error"
    [ -z "$(ls -A "$planted")" ] || fail "$what: something was made in the other user's directory"
    [ ! -e "$not_made" ] || fail "$what: $not_made was made after it"
    [ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "$what: a database was converted"
    expect_untouched "$what"
}

expect_planted_refused "the target planted" 'F:\shared\PLANTED' 1 "$shared/PLANTED" \
    "The Wendle project directory is not a place of the user's own: F:\\shared\\PLANTED belongs to another user, uid $other" \
    "F:\\shared\\PLANTED belongs to another user, uid $other" "$shared/PLANTED/db_type"

# A target of the user's that others may write into: db_inst is made
# first, then db_type.
mkdir -m 777 "$shared/OPEN_INST" "$shared/OPEN_TYPE"
expect_planted_refused "db_inst planted" 'F:\shared\OPEN_INST' 1 "$shared/OPEN_INST/db_inst" \
    "The Wendle DB directory is not a place of the user's own: F:\\shared\\OPEN_INST\\db_inst belongs to another user, uid $other" \
    "F:\\shared\\OPEN_INST\\db_inst belongs to another user, uid $other" "$shared/OPEN_INST/db_type"
expect_planted_refused "db_type planted" 'F:\shared\OPEN_TYPE' 2 "$shared/OPEN_TYPE/db_type" \
    "The Wendle DB directory is not a place of the user's own: F:\\shared\\OPEN_TYPE\\db_type belongs to another user, uid $other" \
    "F:\\shared\\OPEN_TYPE\\db_type belongs to another user, uid $other" "$shared/OPEN_TYPE/db_inst/WDN.DBD"

# A run into the shared directory that nobody meets goes through.
run_kestra 'E:\PUMPS' 300 'F:\shared\OWN'
expect_status 0 "a run into the shared directory"
echo "ok"
