#!/usr/bin/env bash
# Standard descriptors closed at the start: the tool opens the null device
# on each before anything else, so that no file or directory of the run,
# nor of a program it starts, ever takes their number.  strace shows every
# descriptor the run and its children are given; the output lost on a
# closed standard output is reported as before, and the run goes through.
. "$(dirname "$0")/faults_lib.sh"
need_strace
strace_bin=$(command -v strace)
faults_setup "$@"

# The calls that give a process the lowest free descriptor number (dup2
# and dup3, which name the number they fill, are a redirection's own).
calls=open,openat,openat2,creat,dup,fcntl,pipe,pipe2,socket,accept,accept4,eventfd2,memfd_create,inotify_init1,signalfd4,timerfd_create,epoll_create1

n=0
for closed in 1 0 2 "0 1 2"; do
    n=$((n + 1))
    what="descriptors [$closed] closed"
    redirect=" >'$work/out'"
    for fd in $closed; do redirect+=" $fd>&-"; done
    remember
    # LeakSanitizer, in a checked build, cannot work under ptrace.
    run_kestra_shell "ASAN_OPTIONS=detect_leaks=0 '$strace_bin' -f -qq -o '$work/trace' -e trace=$calls \"\$K\" 'E:\\PUMPS' 300 'F:\\T$n' $redirect"
    case " $closed " in
    *" 1 "*)
        expect_status 1 "$what"
        grep -qx "kestra: standard output could not be written: Bad file descriptor; some of the output is lost" \
            "$work/err" || [ "$closed" = "0 1 2" ] || fail "$what: no line that says output was lost"
        ;;
    *) expect_status 0 "$what" ;;
    esac
    for db in db_type db_inst; do
        [ -f "$drive_f/T$n/$db/TARVO.LOG" ] || fail "$what: $db not converted"
    done
    main=$(head -n 1 "$work/trace" | cut -d ' ' -f 1)
    # Before the tool's first own open, only the loader opens its libraries
    # (and closes them); from the null device on, no closed number is given.
    awk -v main="$main" -v closed="$closed" '
        BEGIN { split(closed, c, " "); for (i in c) want[c[i]] = 1 }
        $1 == main && /"\/dev\/null"/ { started = 1; next }
        !started && $1 == main { next }
        / = [0-9]+$/ && !/^[0-9]+ +fcntl\(.*F_(GET|SET)/ {
            fd = $NF
            if (fd in want && (/open|creat|dup|socket|accept|fd|memfd|inotify|epoll|F_DUPFD/)) {
                print "given descriptor " fd ": " $0; bad = 1
            }
        }
        /pipe2?\(\[/ {
            if (match($0, /\[[0-9]+, [0-9]+\]/)) {
                split(substr($0, RSTART + 1, RLENGTH - 2), p, ", ")
                if ((p[1] in want) || (p[2] in want)) { print "given a pipe end: " $0; bad = 1 }
            }
        }
        END { exit bad }
    ' "$work/trace" >"$work/taken" || fail "$what: a standard descriptor was taken:$(echo; cat "$work/taken")"
    grep -q "^$main .*\"/dev/null\"" "$work/trace" || fail "$what: the null device was not opened"
    expect_nothing_lost "$what"
done
echo "ok"
