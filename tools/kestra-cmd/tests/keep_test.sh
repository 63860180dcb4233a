#!/usr/bin/env bash
# kestra-cmd's copy keeping what it replaces, as kestra asks its own copies
# to (KESTRA_CMD_KEEP): each file that a copy replaces is linked into the
# folder, byte for byte the old file, a name the folder holds already
# stays as it is, and a file the copy does not replace is not kept; seen
# through strace, no old file loses its name before a sync that began
# after its kept link (for a few files, one by one, and for a big copy
# that names while it fills); a big copy killed at a known call leaves
# each name old or new and the folder with old files alone; a link that
# fails stops the copy with the old file whole; a folder that is not
# there refuses the copy.
. "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
real_root=$(readlink -f "$root")
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# Makes SRC with count new files and DST with the old files of the first
# replaced of them, and an empty KEEP; NOTE.TXT in DST is no copy's.
lay_out() {
    local count=$1 replaced=$2
    rm -rf SRC DST KEEP && mkdir SRC DST KEEP
    awk -v n="$count" -v r="$replaced" 'BEGIN { for (i = 0; i < n; i++) {
        f = sprintf("SRC/F%05d.DBD", i); print "new " i >f; close(f)
        if (i < r) { f = sprintf("DST/F%05d.DBD", i); print "old " i >f; close(f) } } }'
    echo "the user's" >DST/NOTE.TXT
}

# Checks DST all new and KEEP the old files of the first replaced, whole.
check_kept() {
    local what=$1 count=$2 replaced=$3 got want
    diff -r -x NOTE.TXT SRC DST >/dev/null || fail "$what: DST is not the new files"
    got=$(cd KEEP && ls -A | LC_ALL=C sort | awk '{ f = $0; getline line <f; print f, line }')
    want=$(awk -v r="$replaced" 'BEGIN { for (i = 0; i < r; i++) printf "F%05d.DBD old %d\n", i, i }')
    [ "$got" = "$want" ] || fail "$what: KEEP holds $(diff <(echo "$got") <(echo "$want") | head -5)"
    check_content DST/NOTE.TXT "the user's"
}

# -- What is kept: a few files, one file, and a big copy.
for c in "few 6 2" "one 1 1" "big 5000 4500"; do
    read -r what count replaced <<<"$c"
    lay_out "$count" "$replaced"
    KESTRA_CMD_KEEP='X:\KEEP' "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >"$root.out" 2>"$root.err" ||
        fail "$what: status $? ($(cat "$root.err"))"
    check_content "$root.out" "        $count file(s) copied."
    check_kept "$what" "$count" "$replaced"
done

# -- A name the folder holds already (an earlier copy of the same run kept
# the oldest file) stays as it is; a user's own copy keeps nothing.
lay_out 3 2
echo "oldest 0" >KEEP/F00000.DBD
KESTRA_CMD_KEEP='X:\KEEP' "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >/dev/null 2>"$root.err" ||
    fail "a name kept already: status $? ($(cat "$root.err"))"
check_content KEEP/F00000.DBD "oldest 0"
check_content KEEP/F00001.DBD "old 1"
lay_out 3 2
"$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >/dev/null 2>&1 || fail "without KESTRA_CMD_KEEP: status $?"
check_names KEEP
# An empty entry names no folder: the copy keeps nothing, as without one.
lay_out 3 2
KESTRA_CMD_KEEP= "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >/dev/null 2>"$root.err" ||
    fail "an empty KESTRA_CMD_KEEP: status $? ($(cat "$root.err"))"
diff -r -x NOTE.TXT SRC DST >/dev/null || fail "an empty KESTRA_CMD_KEEP: DST is not the new files"
check_names KEEP

# -- A folder that is not there refuses the copy before anything changes.
lay_out 3 2
KESTRA_CMD_KEEP='X:\NOPE' run_cmd 'copy X:\SRC\*.DBD X:\DST'
[ "$status" = 1 ] || fail "no folder: status $status"
case "$err" in
*'Cannot keep the replaced files in X:\NOPE: No such file or directory'*) ;;
*) fail "no folder: message '$err'" ;;
esac
check_content DST/F00000.DBD "old 0"
check_names DST F00000.DBD F00001.DBD NOTE.TXT
# So does one on a drive that is not there, saying which.
lay_out 3 2
KESTRA_CMD_KEEP='Q:\KEEP' run_cmd 'copy X:\SRC\*.DBD X:\DST'
[ "$status" = 1 ] || fail "no drive: status $status"
case "$err" in
*'Cannot keep the replaced files: invalid drive - Q:\KEEP'*) ;;
*) fail "no drive: message '$err'" ;;
esac
check_content DST/F00000.DBD "old 0"
check_names DST F00000.DBD F00001.DBD NOTE.TXT

if ! can_trace; then
    echo "note: strace cannot run here: the order of keeping and naming is left untested"
    finish
    exit
fi

# -- The order: each kept link is made, and a sync that began after it has
# ended (a syncfs, or an fsync of the folder), before the old file's name
# goes (renamed over, or removed), for every kept name.  Checked for a few
# files (each synced by itself) and for the big copy that names chunks
# while the next is filled.
check_order() {
    local what=$1 count=$2 replaced=$3 kept gone early
    lay_out "$count" "$replaced"
    KESTRA_CMD_KEEP='X:\KEEP' strace -f -y -o "$root.trace" \
        -e trace=linkat,unlinkat,renameat,renameat2,syncfs,fsync \
        "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >/dev/null 2>"$root.err" ||
        fail "$what under strace: status $? ($(cat "$root.err"))"
    check_kept "$what under strace" "$count" "$replaced"
    read -r kept gone early <<<"$(awk -v keep="$real_root/KEEP" '
        function quoted(l, n) { while (n-- > 0) sub(/^[^"]*"[^"]*"/, "", l)
                                sub(/^[^"]*"/, "", l); sub(/".*/, "", l); return l }
        / <unfinished \.\.\.>$/ { held[$1] = $0; started[$1] = NR; next }
        { line = $0; start = NR }
        /^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/ { line = held[$1] " " $0; start = started[$1] }
        line !~ / = 0$/ { next }
        line ~ /linkat\(/ && index(line, "<" keep ">") {
            name = quoted(line, 0); kept++; was_kept[name] = 1; pending[name] = start; next }
        line ~ /syncfs\(/ || (line ~ /fsync\(/ && index(line, "<" keep ">")) {
            for (n in pending) if (pending[n] < start) { covered[n] = 1; delete pending[n] }
            next }
        line ~ /renameat2?\(/ { name = quoted(line, 1) }
        line ~ /unlinkat\(/ { name = quoted(line, 0) }
        line ~ /(renameat2?|unlinkat)\(/ && (name in was_kept) {
            gone++; if (name in pending) early++ }
        END { print kept + 0, gone + 0, early + 0 }' "$root.trace")"
    [ "$kept" = "$replaced" ] || fail "$what: $kept kept links seen, not $replaced"
    [ "$gone" = "$replaced" ] || fail "$what: $gone old names seen going, not $replaced"
    [ "$early" = 0 ] || fail "$what: $early old file(s) lost their names before their kept links were synced"
    rm -f "$root.trace" "$root.err"
}
check_order "a few files" 3 2
check_order "the big copy" 5000 4500

# -- The big copy, whose filling threads keep the old files while the
# namer names the files before them and the syncer syncs those between:
# stopped at a known call, every name in DST holds its old file or its
# whole new one (or is not there yet, for a name that is new), the folder
# holds nothing but old files under their own names, byte for byte, and
# each old file whose name holds its new one is in it.
# Checks that after a copy that was stopped; F0$1 is to be old and not kept.
check_stopped() {
    local what=$1 at=${2:-} bad
    bad=$(awk -v n=5000 -v r=4500 -v at="$at" 'BEGIN {
        for (i = 0; i < n; i++) {
            f = sprintf("F%05d.DBD", i); dst = ""; kept = ""
            if ((getline dst <("DST/" f)) < 0) dst = ""
            if ((getline kept <("KEEP/" f)) < 0) kept = ""
            close("DST/" f); close("KEEP/" f)
            if (dst != "new " i && !(i < r && dst == "old " i) && !(i >= r && dst == ""))
                print f " holds \"" dst "\""
            if (kept != "" && (i >= r || kept != "old " i)) print "KEEP/" f " holds \"" kept "\""
            if (i < r && dst == "new " i && kept != "old " i) print f " replaced and not kept"
            if (at != "" && i == at + 0 && (dst != "old " i || kept != "")) print f " replaced or kept"
        } }')
    [ -z "$bad" ] || fail "$what: $(echo "$bad" | head -3 | tr '\n' ' ')"
    bad=$(cd DST && ls -A | grep -Ev '^(F[0-9]{5}\.DBD|NOTE\.TXT|\.kestra-copy-[0-9]+-[0-9]+)$')
    [ -z "$bad" ] || fail "$what: DST holds $(echo "$bad" | head -3 | tr '\n' ' ')"
    bad=$(cd KEEP && ls -A | grep -Ev '^F[0-9]{5}\.DBD$')
    [ -z "$bad" ] || fail "$what: KEEP holds $(echo "$bad" | head -3 | tr '\n' ' ')"
    check_content DST/NOTE.TXT "the user's"
}
# Killed at the link that keeps F02500 (a filling thread's), at the
# 2000th rename (the namer's), at the second sync (the syncer's; where
# there are no unnamed files, the second file's); then copied again into
# the same folder, which then holds every old file.
for c in "the keep of F02500:linkat:-P F02500.DBD:1:2500" "the 2000th rename:renameat::2000:" \
    "the second sync:syncfs,fsync::2:"; do
    IFS=: read -r what call filter when at <<<"$c"
    what="the big copy killed at $what"
    lay_out 5000 4500
    # shellcheck disable=SC2086
    KESTRA_CMD_KEEP='X:\KEEP' run_killed_at "$call" "$when" 'copy X:\SRC\*.DBD X:\DST' $filter
    [ "$status" != 0 ] || fail "$what: the copy was not killed"
    check_stopped "$what" "$at"
    KESTRA_CMD_KEEP='X:\KEEP' run_cmd 'copy X:\SRC\*.DBD X:\DST'
    [ "$status" = 0 ] || fail "$what, the next copy: status $status ($err)"
    check_kept "$what, the next copy" 5000 4500
done
# A keep that fails in a filling thread stops the copy at that file: the
# files before it are placed, it and those after are not, the folder
# holds the old files of those before it alone, and the message names it.
lay_out 5000 4500
KESTRA_CMD_KEEP='X:\KEEP' strace -f -o /dev/null -P F02500.DBD -e trace=linkat \
    -e inject=linkat:error=EMLINK:when=1 "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >"$root.out" 2>"$root.err"
status=$?
[ "$status" = 1 ] || fail "a failed keep in the big copy: status $status ($(cat "$root.err"))"
check_content "$root.err" 'Cannot keep X:\DST\F02500.DBD in X:\KEEP: Too many links'
check_content "$root.out" "        2500 file(s) copied."
got=$(cd DST && ls -A | LC_ALL=C sort | awk '{ f = $0; getline line <f; print f, line }')
want=$(awk 'BEGIN { for (i = 0; i < 4500; i++) printf "F%05d.DBD %s %d\n", i, i < 2500 ? "new" : "old", i
    print "NOTE.TXT the user'"'"'s" }')
[ "$got" = "$want" ] || fail "a failed keep in the big copy: DST holds $(diff <(echo "$got") <(echo "$want") | head -5)"
got=$(cd KEEP && ls -A | LC_ALL=C sort | awk '{ f = $0; getline line <f; print f, line }')
want=$(awk 'BEGIN { for (i = 0; i < 2500; i++) printf "F%05d.DBD old %d\n", i, i }')
[ "$got" = "$want" ] || fail "a failed keep in the big copy: KEEP holds $(diff <(echo "$got") <(echo "$want") | head -5)"
rm -f "$root.out" "$root.err"

# -- What the caller kept in the folder before the copy (kestra links the
# first file itself) is synced by the copy too, before any name goes.
lay_out 3 1
ln DST/F00000.DBD KEEP/F00000.DBD
KESTRA_CMD_KEEP='X:\KEEP' strace -f -y -o "$root.trace" -e trace=renameat,renameat2,syncfs,fsync \
    "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >/dev/null 2>"$root.err" ||
    fail "kept before: status $? ($(cat "$root.err"))"
check_kept "kept before" 3 1
awk -v keep="$real_root/KEEP" '
    / = 0$/ && (/syncfs\(/ || (/fsync\(/ && index($0, "<" keep ">"))) { synced = 1 }
    / = 0$/ && /renameat2?\(/ && !synced { early = 1 }
    END { exit early }' "$root.trace" || fail "kept before: a name went before the folder was synced"
rm -f "$root.trace" "$root.err"

# -- A kept link that fails (a file with the most links the file system
# takes) stops the copy at that file: the old file stays whole, nothing
# is kept, and no other file is copied over its name.
lay_out 3 2
KESTRA_CMD_KEEP='X:\KEEP' strace -f -o /dev/null -e trace=linkat -e inject=linkat:error=EMLINK:when=1 \
    "$cmd" /c 'copy X:\SRC\*.DBD X:\DST' >"$root.out" 2>"$root.err"
status=$?
[ "$status" = 1 ] || fail "a failed link: status $status"
grep -qF 'Cannot keep X:\DST\F00000.DBD in X:\KEEP: Too many links' "$root.err" ||
    fail "a failed link: message '$(cat "$root.err")'"
check_content DST/F00000.DBD "old 0"
check_content DST/F00001.DBD "old 1"
check_names KEEP
check_names DST F00000.DBD F00001.DBD NOTE.TXT
rm -f "$root.out" "$root.err"

finish
