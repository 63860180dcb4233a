# shellcheck shell=bash
# Shared by the dry_run_*.sh and options end-to-end tests, on top of
# stages_lib.sh: a COMSPEC that records every start, a snapshot of the
# whole tree, and the plan a dry run printed, turned into what the
# recorder logs for a real run.
#
# The recorder, C:\REC\recorder, is called as "recorder /c TEXT".  It logs
# "Ran: TEXT" into $work/starts, runs the installed kestra-cmd on it, and
# after a copy logs each file on drive F: that the copy wrote, as
# "  DOS-PATH (new) SHA256" or "  DOS-PATH (replaced) SHA256" (replaced:
# the name held a file before and now holds another one, as the
# interpreter's copy writes each file under a temporary name and renames
# it into place).
. "$(dirname "${BASH_SOURCE[0]}")/stages_lib.sh"

make_recorder() {
    mkdir -p "$work/c/REC"
    local tool
    {
        echo '#!/bin/bash'
        printf 'log=%q\nkcmd=%q\nfdir=%q\n' "$work/starts" "$work/c/$1/BIN/kestra-cmd" "$work/f"
        for tool in find sort sha256sum; do
            printf '%s=%q\n' "$tool" "$(command -v "$tool")"
        done
        cat <<'RECORDER'
printf 'Ran: %s' "$2" >>"$log"
snap() { "$find" "$fdir" -type f -printf '%i\t%P\n' | LC_ALL=C "$sort"; }
before=$(snap)
"$kcmd" "$@"
status=$?
case "$2" in
copy*) ;;
*) exit "$status" ;;
esac
declare -A old
while IFS=$'\t' read -r ino path; do
    [ -z "$path" ] || old[$path]=$ino
done <<<"$before"
while IFS=$'\t' read -r ino path; do
    [ -n "$path" ] || continue
    # The files a copy keeps, as kestra asks its own copies to, are no files it writes.
    case $path in */KESTRA.OLD/*) continue ;; esac
    if [ -z "${old[$path]+set}" ]; then
        what=new
    elif [ "${old[$path]}" != "$ino" ]; then
        what=replaced
    else
        continue
    fi
    sum=$("$sha256sum" <"$fdir/$path")
    printf '  F:\\%s (%s) %s\n' "${path//\//\\}" "$what" "${sum%% *}" >>"$log"
done <<<"$(snap)"
exit "$status"
RECORDER
    } >"$work/c/REC/recorder"
    chmod +x "$work/c/REC/recorder"
    extra_env=('COMSPEC=C:\REC\recorder')
}

# Every entry of drives C:, E: and F:, with its type, size, mode and
# inode, and every file's checksum; the recorder's log stays outside.
snapshot() {
    (cd "$work" && find c e f -printf '%p %y %s %m %i\n' | LC_ALL=C sort &&
        find c e f -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# Checks that the tree is as the snapshot in $1 shows it, and that no
# child process was started.
expect_unchanged() {
    snapshot >"$work/after"
    cmp -s "$1" "$work/after" || fail "$2: the tree changed:$(echo; diff "$1" "$work/after")"
    [ ! -s "$work/starts" ] || fail "$2: a child was started: $(cat "$work/starts")"
}

# The host path of a DOS path on C:, E: or F:.
host_path() {
    local dos=$1
    local letter=${dos:0:1}
    local rest=${dos:2}
    printf '%s/%s%s' "$work" "${letter,,}" "${rest//\\//}"
}

# What the recorder would log for the plan in $work/plan: each command as
# "Ran: TEXT", and under a copy each destination, new or replaced, with
# the checksum of its source as it is now.  Each file of a command in
# byte order, as sorted_log gives them.
plan_as_log() {
    local line src dest what sum
    while IFS= read -r line; do
        case "$line" in
        'Would run: '*) printf 'Ran: %s\n' "${line#Would run: }" ;;
        '  '*' -> '*)
            line=${line#  }
            src=${line%% -> *}
            line=${line#* -> }
            case "$line" in
            *' (new)') what=new dest=${line% (new)} ;;
            *) what=replaced dest=${line%% (replaces *} ;;
            esac
            sum=$(sha256sum <"$(host_path "$src")")
            printf '  %s (%s) %s\n' "$dest" "$what" "${sum%% *}"
            ;;
        esac
    done <"$work/plan"
}

# A recorder's log, or plan_as_log's, with the files under each command
# in byte order.
sorted_log() {
    awk '/^Ran: / { n++ } { printf "%06d\t%d\t%s\n", n, !/^Ran: /, $0 }' "$1" |
        LC_ALL=C sort | cut -f 3-
}
