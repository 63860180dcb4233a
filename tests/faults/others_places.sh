#!/usr/bin/env bash
# Targets in a shared directory (world-writable and sticky, as a common
# projects area is), where another user plants links and directories for
# a victim's run: a link for db_inst, for db_type, for the target itself,
# and a target directory of the other user's own.  Each is refused by the
# check before anything changes, with a message that names the place and
# its owner, and the victim's private directory, which the links point
# to, stays byte for byte as it was.  A target that is a link the victim
# made to a directory of the victim's own runs as before; one the victim
# made into a directory the victim cannot write is refused.  The victim is
# root, then an ordinary user; the other user is a third id.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: making files of other users and running as them needs root"
    exit 77
fi

other=4300 # the user who plants the links
as_other=(setpriv --reuid="$other" --regid="$other" --clear-groups)
own_hint='; a run writes only into directories of its own user, reached through links of that user or root: choose a directory of your own'

chmod 755 "$work" "$work/f"
chmod -R a+rX "$work/c" "$work/e"

# Every entry below a host directory: kind, owner, mode, link text, and
# each file's checksum.
tree_of() {
    (cd "$1" && find . -printf '%y %U %m %p -> %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# One planted case: the run is refused with the line and reason given,
# and neither the shared directory nor the victim's private one changed.
expect_refused() {
    local what=$1 target=$2 line=$3 reason=$4
    tree_of "$shared" >"$work/before.shared"
    tree_of "$private" >"$work/before.private"
    remember
    run_kestra 'E:\PUMPS' 300 "$target"
    expect_status 1 "$what"
    expect_line "$line" "$what"
    grep -qxF -- "kestra: $reason$own_hint" "$work/err" || fail "$what: no reason on standard error"
    grep -q '^Creating' "$work/out" && fail "$what: the run created a directory"
    tree_of "$shared" | cmp -s - "$work/before.shared" || fail "$what: the shared directory changed"
    tree_of "$private" | cmp -s - "$work/before.private" ||
        fail "$what: the victim's private directory changed"
    expect_nothing_lost "$what"
}

for victim in 0 4200; do
    if [ "$victim" = 0 ]; then
        run_as=()
    else
        run_as=(setpriv --reuid="$victim" --regid="$victim" --clear-groups)
    fi
    who="victim uid $victim"
    shared="$drive_f/shared$victim"
    mkdir -m 1777 "$shared"
    # The victim's private directory, which only the victim can read.
    private="$work/private$victim"
    mkdir -p "$private/db"
    echo "the victim's own template" >"$private/db/WDN.DBD"
    echo "the victim's notes" >"$private/NOTES.TXT"
    chown -R "$victim:$victim" "$private"
    chmod -R go-rwx "$private"

    # A target of the victim's that others may write into, with another
    # user's link for a database directory in it.
    for db in db_inst db_type; do
        "${run_as[@]}" mkdir -m 777 "$shared/P_$db"
        "${as_other[@]}" ln -s "$private/db" "$shared/P_$db/$db"
        expect_refused "$who, $db a link of another user" "F:\\shared$victim\\P_$db" \
            "The Wendle DB directory is not a place of the user's own: F:\\shared$victim\\P_$db\\$db is a symbolic link that another user made, uid $other" \
            "F:\\shared$victim\\P_$db\\$db is a symbolic link that another user made, uid $other"
    done

    # The target itself a link of another user's.
    "${as_other[@]}" ln -s "$private/db" "$shared/LINKED"
    expect_refused "$who, target a link of another user" "F:\\shared$victim\\LINKED" \
        "The Wendle project directory is not a place of the user's own: F:\\shared$victim\\LINKED is a symbolic link that another user made, uid $other" \
        "F:\\shared$victim\\LINKED is a symbolic link that another user made, uid $other"

    # A target directory of another user's, with a link for db_inst in it.
    "${as_other[@]}" mkdir -m 777 "$shared/THEIRS"
    "${as_other[@]}" ln -s "$private/db" "$shared/THEIRS/db_inst"
    expect_refused "$who, target of another user" "F:\\shared$victim\\THEIRS" \
        "The Wendle project directory is not a place of the user's own: F:\\shared$victim\\THEIRS belongs to another user, uid $other" \
        "F:\\shared$victim\\THEIRS belongs to another user, uid $other"

    # A link of the victim's own into a directory the victim cannot write
    # (root's, so root itself can).
    if [ "$victim" != 0 ]; then
        mkdir -p "$work/roots"
        "${run_as[@]}" ln -s "$work/roots" "$shared/ROOTS"
        expect_refused "$who, own link into a directory not the victim's to write" \
            "F:\\shared$victim\\ROOTS" \
            "The Wendle project directory is not a place of the user's own: F:\\shared$victim\\ROOTS is a symbolic link into a directory that its owner, uid $victim, could not write" \
            "F:\\shared$victim\\ROOTS is a symbolic link into a directory that its owner, uid $victim, could not write"
    fi

    # A second run into a target others may write into, where another user
    # has put the folder of the files that runs keep: a link of theirs,
    # then a directory of theirs.  Both are refused by the check.
    "${run_as[@]}" mkdir -m 777 "$shared/P_keep"
    run_kestra 'E:\PUMPS' 300 "F:\\shared$victim\\P_keep"
    expect_status 0 "$who, the first run into a target others may write into"
    "${as_other[@]}" ln -s "$private" "$shared/P_keep/KESTRA.OLD"
    expect_refused "$who, the folder of kept files a link of another user" "F:\\shared$victim\\P_keep" \
        "The folder of the files that runs keep is not a place of the user's own: F:\\shared$victim\\P_keep\\KESTRA.OLD is a symbolic link that another user made, uid $other" \
        "F:\\shared$victim\\P_keep\\KESTRA.OLD is a symbolic link that another user made, uid $other"
    rm "$shared/P_keep/KESTRA.OLD"
    "${as_other[@]}" mkdir -m 777 "$shared/P_keep/KESTRA.OLD"
    expect_refused "$who, the folder of kept files a directory of another user" "F:\\shared$victim\\P_keep" \
        "The folder of the files that runs keep is not a place of the user's own: F:\\shared$victim\\P_keep\\KESTRA.OLD belongs to another user, uid $other" \
        "F:\\shared$victim\\P_keep\\KESTRA.OLD belongs to another user, uid $other"

    # The victim's own link to a directory of the victim's own runs.
    mine="$work/mine$victim"
    mkdir -p "$mine/PROJ"
    chown -R "$victim:$victim" "$mine"
    "${run_as[@]}" ln -s "$mine/PROJ" "$shared/MINE"
    run_kestra 'E:\PUMPS' 300 "F:\\shared$victim\\MINE"
    expect_status 0 "$who, a link of the victim's own"
    for db in db_type db_inst; do
        is_whole_copy "$mine/PROJ/$db/WDN.DBD" || fail "$who, own link: $db not seeded"
        [ "$(stat -c %u "$mine/PROJ/$db/WDN.DBD")" = "$victim" ] ||
            fail "$who, own link: $db\\WDN.DBD is not the victim's"
    done
done
echo "ok"
