#!/usr/bin/env bash
# A target that is a file: it cannot be made the project directory, the
# check refuses the run with status 1 and a message before anything is
# made, and the file stays as it was.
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
echo "ok"
