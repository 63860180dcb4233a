#!/usr/bin/env bash
# Standard input closed, or at its end.  A prompt then counts as left: the
# run ends with status 2 and creates nothing, whichever prompt meets it.
# When the command line gives everything, no input is needed and the run
# goes through.
. "$(dirname "$0")/faults_lib.sh"
faults_setup "$@"

question_source='Ostrel project directory (<CR> to exit): '
question_target='Wendle project directory (<CR> to exit): '
for how in closed empty; do
    # The source prompt, then the target prompt after the revision's default.
    for args in "" "E:\\PUMPS"; do
        what="stdin $how, arguments [$args]"
        remember
        if [ "$how" = closed ]; then
            run_kestra $args <&-
        else
            run_kestra $args </dev/null
        fi
        expect_status 2 "$what"
        expect_banner "$what"
        last=$(tail -n 1 "$work/out")
        if [ -z "$args" ]; then
            expect_line "$question_source" "$what"
        else
            [ "$last" = "Ostrel revision [300]: $question_target" ] ||
                fail "$what: the dialogue ends with [$last]"
        fi
        [ -z "$(ls -A "$drive_f")" ] || fail "$what: something was created"
        expect_nothing_lost "$what"
    done
done

remember
run_kestra 'E:\PUMPS' 300 'F:\FULL' <&-
expect_status 0 "stdin closed, all arguments"
for db in db_type db_inst; do
    [ -f "$drive_f/FULL/$db/TARVO.LOG" ] || fail "stdin closed: $db not converted"
done
expect_nothing_lost "stdin closed, all arguments"
echo "ok"
