# Shared by the test libraries: whether strace is here and may trace this
# process's children (a container or a ptrace policy can forbid it).

can_trace() {
    command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null
}

# Ends a test that cannot go without strace as skipped (status 77).
need_strace() {
    can_trace && return
    echo "skipped: strace is missing or cannot trace here"
    exit 77
}
