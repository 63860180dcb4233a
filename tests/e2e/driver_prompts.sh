#!/usr/bin/env bash
# Runs that ask their questions, with standard input from a pipe: the
# console output byte for byte, the directories on disk and the exit status.
#   driver_prompts.sh KESTRA
. "$(dirname "$0")/driver_lib.sh"
driver_setup "$@"
mkdir "$drive/SRC"

src_q='Ostrel project directory (<CR> to exit): '
rev_q='Ostrel revision [300]: '
tgt_q='Wendle project directory (<CR> to exit): '
drive_msg=$'Directory must include the drive.\n'
wild_msg=$'Directory name cannot include wildcards.\n'

# Runs the tool with these answers (printf %b escapes) on a pipe.
answer() {
    local input=$1
    shift
    run_kestra "$@" < <(printf '%b' "$input")
}

# Sets made_lines to the three lines of a target made whole.
made() {
    made_lines="Creating Wendle project directory: $1
Creating Wendle DB directory: $1\\db_inst
Creating Wendle DB directory: $1\\db_type
"
}

# All three questions, in order; an empty revision is 300.
answer 'X:\\SRC\n\nX:\\ONE\n'
expect_eq "$status" 0 "exit status, all asked"
made 'X:\ONE'
expect_output "$src_q$rev_q$tgt_q$made_lines"
expect_dir ONE/db_inst
expect_dir ONE/db_type
expect_eq "$(commands_run | grep -c 'TARVO -p X:\\SRC 300 X:\\ONE\\db_type$')" 1 "default revision"

# Refused answers, each followed by the question again, then accepted ones.
reset_commands
answer 'SRC\nX:\\S*\n*\nX:\\SRC\n12345678901\n7\nX:\\T?\nX:\\TWO\n'
expect_eq "$status" 0 "exit status, refusals"
made 'X:\TWO'
expect_output "$src_q$drive_msg$src_q$wild_msg$src_q$drive_msg$wild_msg$src_q\
${rev_q}Revision is too long.
$rev_q$tgt_q$wild_msg$tgt_q$made_lines"
expect_dir TWO/db_type
expect_eq "$(commands_run | grep -c 'TARVO -l X:\\SRC 7 X:\\TWO\\db_inst$')" 1 "answers taken"

# Lines ending in CR LF; a line too long for its field is refused whole.
long="X:\\$(printf 'L%.0s' $(seq 100))"
answer "X:\\\\SRC\r\n\r\n$long\r\nX:\\\\THREE\r\n"
expect_eq "$status" 0 "exit status, CR LF"
made 'X:\THREE'
expect_output "$src_q$rev_q${tgt_q}Directory name is too long.
$tgt_q$made_lines"
expect_dir THREE/db_inst

# The source prompt left: no more questions, nothing made, status 2.
for input in '\n' '' '\x1aX:\\SRC\n' '\r\n'; do
    answer "$input"
    expect_eq "$status" 2 "exit status, source left [$input]"
    expect_output "$src_q"
done

# The target prompt left, after a given source; the end of input at the
# revision question gives 300 and then leaves the target prompt.
answer '301\n\n' 'X:\SRC'
expect_eq "$status" 2 "exit status, target left"
expect_output "$rev_q$tgt_q"
run_kestra 'X:\SRC' </dev/null
expect_eq "$status" 2 "exit status, input ended at the revision"
expect_output "$rev_q$tgt_q"

# Ctrl-Z inside the source answer: the answer stands, later questions meet
# the end of input.
answer 'X:\\SRC\x1a301\nX:\\FOUR\n'
expect_eq "$status" 2 "exit status, Ctrl-Z"
expect_output "$src_q$rev_q$tgt_q"
expect_missing FOUR

echo "PASS: driver_prompts"
