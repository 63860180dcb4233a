#!/usr/bin/env bash
# The manual pages: each renders with groff's man macros without a single
# warning, passes mandoc's lint without a message, and has a NAME line
# that whatis and apropos can read.  A checker that is not installed is
# left out and named; with none at all the test is skipped.
#   package_man.sh MAN_DIR
set -euo pipefail
man_dir=$1
checkers=()
for tool in groff mandoc lexgrog; do
    if command -v "$tool" >/dev/null; then
        checkers+=("$tool")
    else
        echo "note: $tool is not installed, so its check is left out"
    fi
done
[ "${#checkers[@]}" -gt 0 ] || { echo "SKIP: neither groff, mandoc nor lexgrog is installed"; exit 77; }

status=0
complain() {
    echo "FAIL: $1" >&2
    [ -z "${2:-}" ] || echo "$2" >&2
    status=1
}
for page in kestra kestra-cmd; do
    file="$man_dir/$page.1"
    [ -f "$file" ] || { complain "$file is missing"; continue; }
    for tool in "${checkers[@]}"; do
        case $tool in
        groff)
            warnings=$(groff -man -ww -z "$file" 2>&1 >/dev/null) || true
            [ -z "$warnings" ] || complain "$page.1 renders with warnings:" "$warnings"
            ;;
        mandoc)
            warnings=$(mandoc -Tlint "$file" 2>&1) || true
            [ -z "$warnings" ] || complain "mandoc -Tlint finds fault with $page.1:" "$warnings"
            ;;
        lexgrog)
            whatis=$(lexgrog "$file" 2>&1) || true
            case "$whatis" in
            *": \"$page - "*) ;;
            *) complain "$page.1 has no NAME line for whatis: $whatis" ;;
            esac
            ;;
        esac
    done
done
[ "$status" = 0 ] && echo "PASS (${checkers[*]})"
exit "$status"
