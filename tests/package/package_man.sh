#!/usr/bin/env bash
# The manual pages: each renders with groff's man macros without a single
# warning, and its NAME line is one that whatis and apropos can read.
#   package_man.sh MAN_DIR
set -euo pipefail
man_dir=$1
command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }
status=0
for page in kestra kestra-cmd; do
    file="$man_dir/$page.1"
    [ -f "$file" ] || { echo "FAIL: $file is missing" >&2; status=1; continue; }
    warnings=$(groff -man -ww -z "$file" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "FAIL: $page.1 renders with warnings:" >&2
        echo "$warnings" >&2
        status=1
    fi
    if command -v lexgrog >/dev/null; then
        whatis=$(lexgrog "$file" 2>&1) || true
        case "$whatis" in
        *": \"$page - "*) ;;
        *) echo "FAIL: $page.1 has no NAME line for whatis: $whatis" >&2; status=1 ;;
        esac
    fi
done
[ "$status" = 0 ] && echo "PASS"
exit "$status"
