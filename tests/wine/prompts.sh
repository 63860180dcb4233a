#!/usr/bin/env bash
# The directory prompts answered through a pipe, as a Windows console
# sends them (CR LF) and as a Unix pipe does (LF), and left with an empty
# answer or the end of input.
. "$(dirname "$0")/wine_lib.sh"
wine_setup "$@"

prompts='Ostrel project directory (<CR> to exit): Ostrel revision [300]: Wendle project directory (<CR> to exit): '

run_kestra < <(printf 'S:\\PUMPS\r\n\r\nT:\\PIPED\r\n')
expect_eq "$status" 0 "exit status, CR LF answers"
expect_crlf
expect_output <<OUT
${prompts}Creating Wendle project directory: T:\\PIPED
Creating Wendle DB directory: T:\\PIPED\\db_inst
Creating Wendle DB directory: T:\\PIPED\\db_type
TARVO: would convert S:\\PUMPS revision 300 into T:\\PIPED\\db_type (type database)
TARVO: would convert S:\\PUMPS revision 300 into T:\\PIPED\\db_inst (instance database)
OUT
for db in db_type db_inst; do
    expect_seeded "$work/t/PIPED/$db"
    log="$work/t/PIPED/$db/TARVO.LOG"
    expect_eq "$(log_value "$log" 1 source)" 'S:\PUMPS' "$db source, no carriage return kept"
    expect_eq "$(log_value "$log" 1 revision)" 300 "$db default revision"
    expect_eq "$(log_value "$log" 1 dbdir)" "T:\\PIPED\\$db" "$db dbdir"
done

# LF answers; a refused answer (no drive) is asked again.
run_kestra -d < <(printf 'PUMPS\nS:\\PUMPS\n7\nT:\\UNIX\n')
expect_eq "$status" 0 "exit status, LF answers"
expect_eq "$(log_value "$work/t/UNIX/db_inst/TARVO.LOG" 1 revision)" 7 "typed revision"
expect_eq "$(grep -o 'Ostrel project directory' "$work/out" | wc -l)" 2 "the source asked again"
grep -qx '"K:\\Program Files\\KESTRA\\BIN\\TARVO" -l S:\\PUMPS 7 T:\\UNIX\\db_inst' "$work/out" ||
    fail "the -l command was not echoed"

# Leaving a prompt: an empty answer, then the end of input; nothing made.
for input in $'\r\n' ''; do
    run_kestra < <(printf '%s' "$input")
    expect_eq "$status" 2 "exit status, prompt left with [$input]"
done
expect_eq "$(ls "$work/t")" "$(printf 'PIPED\nUNIX')" "targets after leaving the prompt"
echo "ok"
