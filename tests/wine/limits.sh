#!/usr/bin/env bash
# Windows' own limits under Wine, in a fresh prefix, in place of DOS's: a
# 60-character target (its duplicate copies are over 123 characters), a
# search path over 300 characters and a 20 KB environment go through, and
# the converter gets its search path whole.  An environment over the
# limit of 32767 bytes is refused before anything is created.
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix=1
wine_setup "$@"

target_name=LONG_TARGET_FOR_THE_WINDOWS_LIMITS_0123456789_ABCDEFGHIJK
target="T:\\$target_name"
expect_eq "${#target}" 60 "length of the target"

# Wine puts WINEPATH in front of the system's own search path.
wine_path='C:\KESTRA_PATH_00'
for i in $(seq 1 30); do
    wine_path="$wine_path;C:\\KESTRA_PATH_$(printf %02d "$i")"
done
[ "${#wine_path}" -gt 300 ] || fail "the search path is not over 300 characters"
big=$(head -c 20480 /dev/zero | tr '\0' 'z')

extra_env=(WINEPATH="$wine_path" KESTRA_BIG="$big")
run_kestra -d 'S:\PUMPS' 300 "$target" </dev/null
extra_env=()
expect_eq "$status" 0 "exit status"
grep -qxF "copy $target\\db_type\\WDN.DBD $target\\db_type\\NUVDB.DBD " "$work/out" ||
    fail "the duplicate copy was not run as one command"
for db in db_type db_inst; do
    expect_seeded "$work/t/$target_name/$db"
    log="$work/t/$target_name/$db/TARVO.LOG"
    expect_eq "$(log_records "$log")" 1 "$db records"
    expect_eq "$(log_value "$log" 1 dbdir)" "$target\\$db" "$db dbdir"
    path=$(log_value "$log" 1 PATH)
    case "$path" in
    "K:\\Program Files\\KESTRA\\BIN\\;$wine_path;C:\\windows\\system32;"*) ;;
    *) fail "$db PATH is not the own directory and the whole search path: $path" ;;
    esac
    case " $(log_entries "$log" 1) " in
    *" KESTRA_BIG "*) ;;
    *) fail "$db: the 20 KB entry did not reach the converter" ;;
    esac
done

# Over the limit: refused with nothing created.
bigger=$(head -c 33000 /dev/zero | tr '\0' 'z')
extra_env=(KESTRA_BIG="$bigger")
run_kestra 'S:\PUMPS' 300 'T:\TOO_BIG' </dev/null
extra_env=()
expect_eq "$status" 1 "exit status, environment over the limit"
grep -q "^The environment the copies would get is [0-9]* bytes, [0-9]* over the limit of 32767\.\$" \
    "$work/out" || fail "no refusal of the environment"
[ ! -e "$work/t/TOO_BIG" ] || fail "the target was created for a refused run"
echo "ok"
