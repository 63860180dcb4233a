// Whose the directories are that a run writes into: a walk of the path
// that follows each link itself, so that no link is followed before its
// owner is known.
#include "own_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace own {

namespace {

// The links a walk follows before it gives up, as the system does.
const int kMaxLinks = 40;

// Whether the user this process runs as, or root, owns the entry.
bool is_ours(uid_t uid) {
    return uid == geteuid() || uid == 0;
}

// Pushes the components of a path onto the stack of those still to walk,
// so that the first is taken next.
void push_components(const std::string &path, std::vector<std::string> *todo) {
    size_t end = path.size();
    while (end > 0) {
        size_t start = path.rfind('/', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        if (end > start)
            todo->push_back(path.substr(start, end - start));
        end = start == 0 ? 0 : start - 1;
    }
}

// The path walked so far, as it would be written, after one more step.
void step_shown(std::string *shown, const std::string &component) {
    if (component == "..") {
        size_t slash = shown->rfind('/');
        shown->resize(slash == std::string::npos ? 0 : slash);
    } else {
        *shown += "/" + component;
    }
}

// Whether the user this process runs as may write into the open
// directory: the system's own answer, or, where it cannot give one for a
// descriptor, the permission bits.
bool may_write(int fd, const struct stat &st) {
    if (faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    if (geteuid() == 0)
        return true;
    if (st.st_uid == geteuid())
        return (st.st_mode & S_IWUSR) != 0;
    return (st.st_mode & (st.st_gid == getegid() ? S_IWGRP : S_IWOTH)) != 0;
}

int fail(Check *check, Fault fault, const std::string &place, uid_t owner, int err) {
    check->fault = fault;
    check->place = place;
    check->owner = owner;
    check->err = err;
    errno = err;
    return -1;
}

// The walk: the current directory, open as a path, and what is left.
struct Walk {
    int dir = -1;
    std::string shown; // its path, as it would be written
    std::vector<std::string> todo;
    std::vector<std::pair<std::string, uid_t>> last_links; // links in the last component
    int links = 0;

    Walk() = default;
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;
    ~Walk() {
        if (dir >= 0)
            close(dir);
    }
};

// Starts the walk over at the root.
bool to_root(Walk *walk) {
    if (walk->dir >= 0)
        close(walk->dir);
    walk->dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    walk->shown.clear();
    return walk->dir >= 0;
}

// Takes one step: into a directory, or along a link that the rule lets
// it follow.  Gives -1 on a fault, 0 otherwise.
int step(Walk *walk, const std::string &component, Check *check) {
    int next = openat(walk->dir, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    std::string place = walk->shown + "/" + component;
    struct stat st;
    if (next < 0 || fstat(next, &st) != 0) {
        int err = errno;
        if (next >= 0)
            close(next);
        return fail(check, Fault::failed, place, 0, err);
    }
    if (S_ISDIR(st.st_mode)) {
        close(walk->dir);
        walk->dir = next;
        step_shown(&walk->shown, component);
        return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
        close(next);
        return fail(check, Fault::failed, place, 0, ENOTDIR);
    }
    // The owner and the text come from the one link opened, so a link put
    // in its place meanwhile is not the one followed.
    char text[4096];
    ssize_t len = readlinkat(next, "", text, sizeof text);
    int err = errno;
    close(next);
    if (!is_ours(st.st_uid))
        return fail(check, Fault::others_link, place, st.st_uid, 0);
    if (len < 0 || len == ssize_t(sizeof text) || ++walk->links > kMaxLinks)
        return fail(check, Fault::failed, place, 0, len < 0 ? err : ELOOP);
    if (walk->todo.empty())
        walk->last_links.emplace_back(place, st.st_uid);
    std::string target(text, size_t(len));
    push_components(target, &walk->todo);
    if (target[0] == '/' && !to_root(walk))
        return fail(check, Fault::failed, "/", 0, errno);
    return 0;
}

} // namespace

int open_dir(const std::string &host_path, int flags, Scope scope, Check *check) {
    *check = Check();
    if (host_path.empty() || host_path[0] != '/')
        return fail(check, Fault::failed, host_path, 0, EINVAL);
    Walk walk;
    if (!to_root(&walk))
        return fail(check, Fault::failed, "/", 0, errno);
    push_components(host_path, &walk.todo);
    while (!walk.todo.empty()) {
        std::string component = walk.todo.back();
        walk.todo.pop_back();
        if (component != "." && step(&walk, component, check) != 0)
            return -1;
    }
    std::string shown = walk.shown.empty() ? "/" : walk.shown;
    int fd = openat(walk.dir, ".", flags | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        err = fd < 0 ? err : errno;
        if (fd >= 0)
            close(fd);
        return fail(check, Fault::failed, shown, 0, err);
    }
    Fault fault = Fault::none;
    const std::string *place = &shown; // no copy, which could throw, while fd is open
    uid_t owner = st.st_uid;
    if (scope == Scope::dir && !is_ours(st.st_uid))
        fault = Fault::others_dir;
    for (const auto &link : walk.last_links)
        if (fault == Fault::none && link.second != 0 && !may_write(fd, st)) {
            fault = Fault::link_unwritable;
            place = &link.first;
            owner = link.second;
        }
    if (fault == Fault::none)
        return fd;
    close(fd);
    return fail(check, fault, *place, owner, 0);
}

// The name comes from /etc/passwd itself, never through the system's user
// database: the programs are linked statically, and a static program that
// loads a name-service module (systemd's, LDAP's) can crash inside it.  A
// user the file does not list is shown by number.
std::string owner_name(uid_t uid) {
    std::string id = "uid " + std::to_string(uid);
    FILE *file = fopen("/etc/passwd", "re");
    if (file == nullptr)
        return id;
    std::string found;
    char line[1024];
    while (found.empty() && fgets(line, sizeof line, file) != nullptr) {
        char *name_end = strchr(line, ':');
        char *uid_field = name_end ? strchr(name_end + 1, ':') : nullptr;
        if (uid_field == nullptr || name_end == line)
            continue;
        char *end = nullptr;
        errno = 0;
        unsigned long value = strtoul(uid_field + 1, &end, 10);
        if (errno == 0 && end != uid_field + 1 && *end == ':' && value == uid)
            found.assign(line, size_t(name_end - line));
    }
    fclose(file);
    return found.empty() ? id : found + " (" + id + ")";
}

std::string describe(const Check &check, const std::string &place) {
    std::string owner = owner_name(check.owner);
    switch (check.fault) {
    case Fault::others_dir:
        return place + " belongs to another user, " + owner;
    case Fault::others_link:
        return place + " is a symbolic link that another user made, " + owner;
    case Fault::link_unwritable:
        return place + " is a symbolic link into a directory that its owner, " + owner +
               ", could not write";
    default:
        return place;
    }
}

} // namespace own
