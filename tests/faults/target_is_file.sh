#!/usr/bin/env bash
# A target that is a file: it cannot be made the project directory, the
# check refuses the run with status 1 and a message before anything is
# made, and the file stays as it was.  A link to something that does not
# exist, in the place of the target or of db_type, is refused as that.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

echo "a file of the user's" >"$drive_f/PROJECT"
remember
run_kestra 'E:\PUMPS' 300 'F:\PROJECT'
expect_status 1 "target is a file"
expect_line 'The Wendle project directory is a file, not a directory: F:\PROJECT' "target is a file"
grep -qxF 'kestra: F:\PROJECT: it is a file; move it away or choose another directory' "$work/err" ||
    fail "target is a file: no reason on standard error"
expect_nothing_lost "target is a file"
[ "$(cat "$drive_f/PROJECT")" = "a file of the user's" ] || fail "the file changed"
# Links that lead nowhere: the check names them as links, not as files,
# and leaves them as they are.
mkdir -p "$drive_f/WITHLINK"
ln -s "$work/gone" "$drive_f/LINKED"
ln -s "$work/gone" "$drive_f/WITHLINK/db_type"
for c in 'F:\LINKED|Wendle project directory|F:\LINKED' \
    'F:\WITHLINK|Wendle DB directory|F:\WITHLINK\db_type'; do
    IFS='|' read -r target what link <<<"$c"
    remember
    run_kestra 'E:\PUMPS' 300 "$target"
    expect_status 1 "$link a link to nothing"
    expect_line "The $what is a link to something that does not exist: $link" "$link"
    grep -qxF "kestra: $link: a link to something that does not exist; remove it or choose another directory" \
        "$work/err" || fail "$link: no reason on standard error"
    expect_nothing_lost "$link a link to nothing"
done
[ "$(readlink "$drive_f/LINKED")" = "$work/gone" ] || fail "the target's link changed"
[ "$(readlink "$drive_f/WITHLINK/db_type")" = "$work/gone" ] || fail "db_type's link changed"
[ ! -e "$work/gone" ] || fail "something was made where the link leads"
echo "ok"
