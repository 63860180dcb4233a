#!/usr/bin/env bash
# Whether the objects of a library call each other in a circle: reads
# each object's defined and undefined symbols with nm, makes the graph of
# which object calls (or reads the data of) which, and fails on the first
# circle it finds, naming each call of it.  The front end's files call
# one way only, driver down to the stages, the stages down to the plan,
# so that each can be read, and changed, knowing only what is below it.
#
#   scripts/frontend-calls.sh [--nm NM] LIBRARY.a|OBJECT.o...
#
# Exit status: 0 no circle; 1 a circle, or nothing to judge (no object
# with a global definition, or no call between objects); 2 a usage error.
set -euo pipefail

nm_tool=nm
if [ "${1:-}" = "--nm" ]; then
    [ "$#" -ge 2 ] || {
        echo "usage: frontend-calls.sh [--nm NM] LIBRARY.a|OBJECT.o..." >&2
        exit 2
    }
    nm_tool=$2
    shift 2
fi
if [ "$#" -eq 0 ]; then
    echo "usage: frontend-calls.sh [--nm NM] LIBRARY.a|OBJECT.o..." >&2
    exit 2
fi

demangle() {
    if command -v c++filt >/dev/null; then c++filt "$1"; else echo "$1"; fi
}

# "FILE[MEMBER]: NAME TYPE ..." for an archive's member, "FILE: NAME TYPE
# ..." for an object: each line as OBJECT NAME TYPE.
symbols=$("$nm_tool" -P -A "$@" | sed -E 's/^([^[]*\[([^]]*)\]|([^:]*)): /\2\3 /' |
    awk '{ n = split($1, p, "/"); print p[n], $2, $3 }')

declare -A defined_in # symbol -> the object that defines it
declare -A objects    # object -> 1
while read -r object name type; do
    objects[$object]=1
    # A global definition; weak ones (inline functions, emitted by every
    # object that uses them) belong to none.
    case "$type" in
    T | D | R | B | C | G | S) defined_in[$name]=$object ;;
    esac
done <<<"$symbols"

declare -A calls # "FROM TO" -> the first symbol FROM takes of TO
declare -A next  # object -> the objects it calls, blank-separated
while read -r object name type; do
    [ "$type" = U ] || continue
    to=${defined_in[$name]:-}
    [ -n "$to" ] && [ "$to" != "$object" ] || continue
    if [ -z "${calls["$object $to"]:-}" ]; then
        calls["$object $to"]=$name
        next[$object]="${next[$object]:-} $to"
    fi
done <<<"$symbols"

if [ "${#defined_in[@]}" -eq 0 ] || [ "${#calls[@]}" -eq 0 ]; then
    echo "frontend-calls: nothing to judge in $*: no object defines a global symbol that" \
        "another takes" >&2
    exit 1
fi

# Depth first from each object: one met again while it is on the path
# closes a circle.
declare -A state # object -> "on" while on the path, "done" after
path=()
circle() {
    local from=$1 to=$2 i start=-1
    for i in "${!path[@]}"; do
        [ "${path[$i]}" = "$to" ] && start=$i
    done
    echo "frontend-calls: the objects call each other in a circle:" >&2
    local hops=("${path[@]:$start}" "$to")
    for ((i = 0; i + 1 < ${#hops[@]}; i++)); do
        echo "  ${hops[$i]} -> ${hops[$((i + 1))]}" \
            "($(demangle "${calls["${hops[$i]} ${hops[$((i + 1))]}"]}"))" >&2
    done
}
visit() {
    local object=$1 to
    state[$object]=on
    path+=("$object")
    for to in ${next[$object]:-}; do
        case "${state[$to]:-}" in
        on)
            circle "$object" "$to"
            return 1
            ;;
        done) ;;
        *) visit "$to" || return 1 ;;
        esac
    done
    unset 'path[-1]'
    state[$object]=done
}
for object in $(printf '%s\n' "${!objects[@]}" | sort); do
    [ -n "${state[$object]:-}" ] || visit "$object" || exit 1
done
echo "frontend-calls: ${#objects[@]} objects, ${#calls[@]} calls between them, no circle"
