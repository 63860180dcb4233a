#!/usr/bin/env bash
# A signal sent to kestra's own process ends the whole run: kestra sends
# it on to the command it runs (kestra-cmd, which sends it on to the
# program it runs), waits for it, and then ends by the same signal, with
# status 128 plus its number.  Once kestra has ended no process the run
# started is still running, the old file a copy was replacing is whole and
# no temporary file is left.  Each run is stopped at a known point: the
# converter stand-in, and in the copy a test build of kestra-cmd, write
# their process id into a FIFO and then wait for the signal.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"
bin_dir=$1
ulimit -c 0

if ! env --default-signal=INT true 2>/dev/null; then
    echo "skipped: env cannot reset a signal to its default action"
    exit 77
fi
# A failed check can leave the run's processes behind, waiting at the
# known point; the cleanup ends every one the test saw.
seen=()
trap 'kill -KILL "${seen[@]}" 2>/dev/null || true; faults_cleanup' EXIT
ready="$work/ready"
mkfifo "$ready"
exec 3<>"$ready" # held open both ways, so that neither side's open waits
extra_env=(KESTRA_CMD_TEST_FILL_STOP="$ready")

# Starts kestra in the background with every signal at its default action
# (a shell leaves INT and QUIT ignored in a background job); $job is
# kestra's own process, as the subshell execs it.
start_kestra() {
    base_env_for
    (cd "$work/c" && exec env --default-signal env -i "${base_env[@]}" "${extra_env[@]}" \
        "$install/BIN/kestra" "$@") >"$work/out" 2>"$work/err" &
    job=$!
    seen+=("$job")
}

# The process id the paused process wrote: waited for while kestra runs,
# for two minutes at most.
paused_pid() {
    local pid tries
    for ((tries = 0; tries < 120; tries++)); do
        read -r -t 1 -u 3 pid && echo "$pid" && return
        kill -0 "$job" 2>/dev/null || fail "$1: the run ended before the point where it waits"
    done
    fail "$1: the run never reached the point where it waits"
}

parent_of() {
    ps -o ppid= -p "$1" | tr -d ' '
}

# Sends the signal to kestra, waits for it, and checks how it ended and
# that none of the given processes is still running.
interrupt() {
    local what=$1 sig=$2
    shift 2
    kill -s "$sig" "$job"
    # kestra ends once its child has; two minutes bound only a failure.
    timeout 120 tail --pid="$job" -s 0.05 -f /dev/null ||
        fail "$what: kestra did not end ($(ps -o pid=,args= --ppid "$job"))"
    status=0
    wait "$job" || status=$?
    expect_status $((128 + $(kill -l "$sig"))) "$what"
    local pid
    for pid; do
        ! kill -0 "$pid" 2>/dev/null || fail "$what: process $pid ($(ps -o args= -p "$pid")) still runs"
    done
    ! grep -q 'ended with exit status' "$work/out" || fail "$what: the run reported on the signal"
}

# A second run that a signal stopped names on standard error the folder
# of what it kept, as a run that failed does, also with --quiet, and that
# folder holds the old files it names.  $1 the case, $2 the target's
# directory on F:, $3 how many files were kept, then the kept files' paths
# in the folder, each with the text its old file held.
expect_kept_named() {
    local what=$1 dir=$2 count=$3 files
    shift 3
    files=$([ "$count" = 1 ] && echo file || echo files)
    local prefix="kestra: the run stopped after keeping $count $files it replaces, in F:\\$dir\\KESTRA.OLD\\"
    local line
    line=$(grep -F -- "$prefix" "$work/err") || fail "$what: the kept folder is not named"
    local run=${line#"$prefix"}
    [[ "$run" =~ ^[0-9]{8}-[0-9]{6}(-[0-9]{2})?$ ]] || fail "$what: the line names no kept folder: $line"
    [ "$(find "$drive_f/$dir/KESTRA.OLD/$run" -type f | wc -l)" = "$count" ] ||
        fail "$what: the folder named does not hold $count files"
    while [ $# -gt 0 ]; do
        [ "$(cat "$drive_f/$dir/KESTRA.OLD/$run/$1")" = "$2" ] ||
            fail "$what: $1 is not kept in the folder named"
        shift 2
    done
}

# ---- a slow converter -------------------------------------------------------
cp "$install/BIN/TARVO" "$work/TARVO.REAL"
block="$work/block"
mkfifo "$block"
cat >"$install/BIN/TARVO" <<SCRIPT
#!/bin/sh
echo \$\$ >"\$KESTRA_CMD_TEST_FILL_STOP"
read x <"$block"
SCRIPT
chmod +x "$install/BIN/TARVO"
n=0
for sig in TERM INT HUP; do
    n=$((n + 1))
    what="SIG$sig during the converter"
    # A second run: the old WDN.DBD of each database is kept.
    for db in db_type db_inst; do
        mkdir -p "$drive_f/C$n/$db"
        echo "the old WDN.DBD" >"$drive_f/C$n/$db/WDN.DBD"
    done
    remember
    quiet=()
    [ "$sig" != HUP ] || quiet=(--quiet)
    start_kestra "${quiet[@]}" 'E:\PUMPS' 300 "F:\\C$n"
    tarvo=$(paused_pid "$what")
    cmd=$(parent_of "$tarvo")
    seen+=("$tarvo" "$cmd")
    [ "$(parent_of "$cmd")" = "$job" ] || fail "$what: the converter is not kestra's grandchild"
    interrupt "$what" "$sig" "$tarvo" "$cmd"
    [ ! -e "$drive_f/C$n/db_inst/TARVO.LOG" ] || fail "$what: the second run took place"
    expect_nothing_lost "$what"
    expect_kept_named "$what" "C$n" 2 db_type/WDN.DBD "the old WDN.DBD" \
        db_inst/WDN.DBD "the old WDN.DBD"
done
cp "$work/TARVO.REAL" "$install/BIN/TARVO"

# ---- a 1 GiB copy, with unnamed and with named temporary files -------------
# Its first 32 MiB are data, the rest a hole, so that it takes little disk.
head -c 32M /dev/urandom >"$install/DB/BIG.DBD"
truncate -s 1G "$install/DB/BIG.DBD"
# The old files are made and the installation is summed once: the sums
# of the big file are what takes time here.
m=$n
for build in kestra-cmd-paused kestra-cmd-paused-named; do
    for sig in TERM INT HUP; do
        m=$((m + 1))
        mkdir -p "$drive_f/C$m/db_type" "$drive_f/C$m/db_inst"
        echo "the old BIG.DBD" >"$drive_f/C$m/db_type/BIG.DBD"
        echo "the old BIG.DBD" >"$drive_f/C$m/db_inst/BIG.DBD"
    done
done
remember
for build in kestra-cmd-paused kestra-cmd-paused-named; do
    cp "$bin_dir/$build" "$install/BIN/kestra-cmd"
    for sig in TERM INT HUP; do
        n=$((n + 1))
        what="SIG$sig during the copy ($build)"
        start_kestra 'E:\PUMPS' 300 "F:\\C$n"
        cmd=$(paused_pid "$what")
        seen+=("$cmd")
        [ "$(parent_of "$cmd")" = "$job" ] || fail "$what: the copy is not kestra's child"
        interrupt "$what" "$sig" "$cmd"
        for db in db_type db_inst; do
            [ "$(cat "$drive_f/C$n/$db/BIG.DBD")" = "the old BIG.DBD" ] ||
                fail "$what: $db\\BIG.DBD is not the old file"
        done
        [ -z "$(find "$drive_f/C$n" -name '.kestra-copy-*')" ] || fail "$what: a temporary was left"
        [ -z "$(find "$drive_f" -name TARVO.LOG)" ] || fail "$what: a database was converted"
        expect_kept_named "$what" "C$n" 1 db_type/BIG.DBD "the old BIG.DBD"
        expect_target_whole "$what"
    done
done
cp "$bin_dir/kestra-cmd" "$install/BIN/kestra-cmd"
expect_untouched "the interrupted copies"

# ---- a copy that keeps what it replaces itself ----------------------------
# The big file among the tool's own: the first copy replaces it and the
# old WDN.DBD.  The run keeps the first itself, kestra-cmd would keep the
# other as it copies, and the signal comes while it writes the first.
mv "$install/DB/BIG.DBD" "$install/BIN/BIG.DBD"
cp "$bin_dir/kestra-cmd-paused" "$install/BIN/kestra-cmd"
n=$((n + 1))
mkdir -p "$drive_f/C$n/db_type" "$drive_f/C$n/db_inst"
echo "the old BIG.DBD" >"$drive_f/C$n/db_type/BIG.DBD"
echo "the old WDN.DBD" >"$drive_f/C$n/db_type/WDN.DBD"
remember
what="SIGTERM during a copy that keeps its files"
start_kestra 'E:\PUMPS' 300 "F:\\C$n"
cmd=$(paused_pid "$what")
seen+=("$cmd")
interrupt "$what" TERM "$cmd"
[ "$(cat "$drive_f/C$n/db_type/BIG.DBD")" = "the old BIG.DBD" ] || fail "$what: BIG.DBD was replaced"
expect_kept_named "$what" "C$n" 1 db_type/BIG.DBD "the old BIG.DBD"
expect_target_whole "$what"
mv "$install/BIN/BIG.DBD" "$install/DB/BIG.DBD"
cp "$bin_dir/kestra-cmd" "$install/BIN/kestra-cmd"

# ---- a signal between two commands ------------------------------------------
# strace sends SIGTERM as kestra links the first file it keeps, while no
# command runs: the keeping goes on to its end, and the run ends by the
# signal before its first copy starts, naming the file it kept.
if can_trace; then
    n=$((n + 1))
    mkdir -p "$drive_f/C$n/db_type" "$drive_f/C$n/db_inst"
    echo "the old WDN.DBD" >"$drive_f/C$n/db_type/WDN.DBD"
    remember
    what="SIGTERM between two commands"
    base_env_for
    status=0
    (cd "$work/c" && exec env --default-signal strace -o /dev/null -e trace=linkat,link \
        -e inject=linkat,link:signal=SIGTERM:when=1 env -i "${base_env[@]}" \
        "$install/BIN/kestra" 'E:\PUMPS' 300 "F:\\C$n") >"$work/out" 2>"$work/err" || status=$?
    expect_status 143 "$what"
    expect_kept_named "$what" "C$n" 1 db_type/WDN.DBD "the old WDN.DBD"
    [ "$(cat "$drive_f/C$n/db_type/WDN.DBD")" = "the old WDN.DBD" ] || fail "$what: a copy ran"
    [ -z "$(find "$drive_f/C$n" -name TARVO.LOG)" ] || fail "$what: a database was converted"
    expect_nothing_lost "$what"
else
    echo "note: strace cannot run here: a signal between two commands is left untested"
fi
echo "ok"
