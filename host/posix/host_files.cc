// The file services of the POSIX host: entries, listings, whose a place
// is, volumes, and what the interpreter's copy can write.  Each service
// maps its DOS path through the drive map of the process environment
// table (posix_host.h); each one that allocates gives its failure result
// when memory runs out, and an empty path fails in the mapping.
#include "host.h"

#include "copy_batch.h"
#include "copy_rule.h"
#include "dospath.h"
#include "own_dir.h"
#include "posix_host.h"
#include "reason.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <new>
#include <string>

using posix_host::change_marks;
using posix_host::errno_reason;
using posix_host::map_dos_path;
using posix_host::table_drive_map;

namespace {

// Leaves the reason of a walk that own::open_dir refused or could not
// make: the place at fault as a DOS path, where a drive holds it, and its
// owner; or the system's reason.
void own_reason(const own::Check &check) {
    if (check.fault == own::Fault::failed) {
        errno_reason(check.err);
        return;
    }
    try {
        std::string shown;
        if (!dos::to_dos(table_drive_map(), check.place, &shown))
            shown = check.place;
        set_reason(own::describe(check, shown).c_str());
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
    }
}

// The directory host_file_in() looked in last, held open until the next
// command runs, which may change what the name leads to.
struct LookedIn {
    std::string dir;
    int fd = -1;
};
LookedIn looked_in;

// dir, a separator where it needs one, and name.
std::string dos_join(const char *dir, const char *name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
        path += '\\';
    return path + name;
}

// Whether st is of a file, anything but a directory, with the reason when not.
int is_file_status(int found, const struct stat &st) {
    if (found != 0) {
        errno_reason(errno);
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        errno_reason(EISDIR);
        return 0;
    }
    return 1;
}

// Gives the reason a pattern matched nothing: its drive or its path, as
// map_path finds them, or no normal file.  Asked only once the scan has
// failed, since mapping a wildcard component reads its whole directory.
void no_match(const char *pattern) {
    std::string host_path;
    if (map_dos_path(pattern, &host_path))
        set_reason("no normal file matches ", pattern);
}

// An open listing: the matching names, read once, and the next to give.
struct Listing {
    std::string host_dir;
    dos::NameList names;
    size_t next = 0;
    int dir_fd = -1; // the directory, so that no path is walked for each file
    ~Listing() {
        if (dir_fd >= 0)
            close(dir_fd);
    }
};

// Fills found with the next name of the listing that fits and still
// stands; returns false at its end.
bool next_listed(Listing *listing, host_found *found) {
    while (listing->next < listing->names.size()) {
        const char *name = listing->names[listing->next++];
        size_t len = strlen(name);
        struct stat st;
        if (len >= HOST_NAME_SIZE || fstatat(listing->dir_fd, name, &st, 0) != 0)
            continue;
        memcpy(found->name, name, len + 1);
        found->size = static_cast<unsigned long long>(st.st_size);
        return true;
    }
    return false;
}

// Opens the listed directory, where each file's status is then asked.
bool open_dir(Listing *listing) {
    listing->dir_fd = open(listing->host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return listing->dir_fd >= 0;
}

void end_listing(host_found *found) {
    delete static_cast<Listing *>(found->search);
    found->search = nullptr;
}

} // namespace

void posix_host::forget_looked_in() {
    if (looked_in.fd >= 0)
        close(looked_in.fd);
    looked_in = LookedIn();
}

// Asked of the entry opened.
int posix_host::change_marks(int dir_fd, const char *name, bool dir) {
    int fd = openat(dir_fd, name,
                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (dir ? O_DIRECTORY : 0));
    if (fd < 0)
        return 0;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    close(fd);
    return flags & (FS_IMMUTABLE_FL | FS_APPEND_FL);
}

// ---- Entries ------------------------------------------------------------

int host_is_dir(const char *path) {
    std::string host_path;
    struct stat st;
    if (!map_dos_path(path, &host_path))
        return 0;
    if (stat(host_path.c_str(), &st) != 0) {
        errno_reason(errno);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno_reason(ENOTDIR);
        return 0;
    }
    return 1;
}

int host_exists(const char *path) {
    std::string host_path;
    struct stat st;
    if (!map_dos_path(path, &host_path))
        return 0;
    if (lstat(host_path.c_str(), &st) != 0) {
        errno_reason(errno);
        return 0;
    }
    return 1;
}

int host_file_id_in(const char *dir, const char *name, host_file_id *id) {
    try {
        if (looked_in.fd < 0 || looked_in.dir != dir) {
            posix_host::forget_looked_in();
            std::string host_dir;
            if (!map_dos_path(dir, &host_dir))
                return 0;
            looked_in.fd = open(host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            looked_in.dir = dir;
        }
        // The entry itself, whose identity it is; a link is then followed
        // to say whether it leads to a file.
        struct stat st, reached;
        int found = -1, at = AT_FDCWD;
        std::string host_path;
        // The exact name first; another case of it by the drive map's rule.
        if (looked_in.fd >= 0 && strchr(name, '\\') == nullptr && strchr(name, '/') == nullptr &&
            fstatat(looked_in.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            found = 0;
            at = looked_in.fd;
        } else {
            if (!map_dos_path(dos_join(dir, name).c_str(), &host_path))
                return 0;
            name = host_path.c_str();
            found = fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW);
        }
        if (found == 0)
            *id = host_file_id{(unsigned long long)st.st_dev, (unsigned long long)st.st_ino, 0};
        if (found == 0 && S_ISLNK(st.st_mode))
            return is_file_status(fstatat(at, name, &reached, 0), reached);
        return is_file_status(found, st);
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return 0;
    }
}

int host_file_in(const char *dir, const char *name) {
    host_file_id id;
    return host_file_id_in(dir, name, &id);
}

int host_is_dangling_link(const char *path) {
    std::string host_path;
    struct stat st;
    if (!map_dos_path(path, &host_path))
        return 0;
    return lstat(host_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
           stat(host_path.c_str(), &st) != 0 && errno == ENOENT;
}

int host_make_dir(const char *path) {
    std::string host_path;
    if (!map_dos_path(path, &host_path))
        return -1;
    // The parent is reached under the rule for links, so that a link
    // planted after the check cannot place the directory elsewhere.
    size_t slash = host_path.find_last_of('/');
    std::string name;
    own::Check check;
    int parent = -1;
    try {
        name = host_path.substr(slash + 1);
        parent = own::open_dir(slash == 0 ? "/" : host_path.substr(0, slash), O_PATH,
                               own::Scope::links, &check);
    } catch (const std::bad_alloc &) {
        check.fault = own::Fault::failed;
        check.err = ENOMEM;
    }
    if (parent < 0) {
        own_reason(check);
        return -1;
    }
    int made = name.empty() ? -1 : mkdirat(parent, name.c_str(), 0777);
    int err = name.empty() ? EEXIST : errno;
    close(parent);
    if (made != 0) {
        errno_reason(err);
        return -1;
    }
    return 0;
}

int host_own_copy(const char *dir, const char *name) {
    (void)dir, (void)name; // kestra-cmd's copies are writable by their owner as made
    return 0;
}

int host_file_size(const char *path, unsigned long long *size) {
    try {
        std::string host_path;
        struct stat st;
        if (!map_dos_path(path, &host_path))
            return 0;
        if (stat(host_path.c_str(), &st) != 0) {
            set_reason(strerror(errno));
            return 0;
        }
        if (S_ISDIR(st.st_mode)) {
            set_reason(strerror(EISDIR));
            return 0;
        }
        *size = (unsigned long long)st.st_size;
        return 1;
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
        return 0;
    }
}

// ---- Listings -----------------------------------------------------------

int host_find_first(const char *pattern) {
    try {
        if (dos::find_first(table_drive_map(), pattern))
            return 1;
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return 0;
    }
    no_match(pattern);
    return 0;
}

int host_find_first_file(const char *pattern, host_found *found) {
    found->search = nullptr;
    try {
        Listing *listing = new Listing;
        found->search = listing;
        if (dos::list_names(table_drive_map(), pattern, &listing->host_dir, &listing->names) &&
            open_dir(listing) && next_listed(listing, found))
            return 1;
    } catch (const std::bad_alloc &) {
        end_listing(found);
        errno_reason(ENOMEM);
        return 0;
    }
    end_listing(found);
    no_match(pattern);
    return 0;
}

int host_find_next_file(host_found *found) {
    Listing *listing = static_cast<Listing *>(found->search);
    if (listing != nullptr && next_listed(listing, found))
        return 1;
    end_listing(found);
    return 0;
}

void host_find_close(host_found *found) {
    end_listing(found);
}

// ---- Whose a place is -----------------------------------------------------

int host_is_own_dir(const char *path, int scope) {
    std::string host_path;
    if (!map_dos_path(path, &host_path))
        return 1;
    own::Check check;
    int fd = -1;
    try {
        fd = own::open_dir(host_path, O_PATH,
                           scope == HOST_OWN_LINKS ? own::Scope::links : own::Scope::dir, &check);
    } catch (const std::bad_alloc &) {
        check.fault = own::Fault::failed; // it cannot be looked at: the copy still judges it
        check.err = ENOMEM;
    }
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    own_reason(check);
    return check.fault == own::Fault::failed;
}

int host_may_change(const char *path, char *owner, size_t size) {
    if (size > 0)
        owner[0] = '\0';
    try {
        std::string host_path;
        struct stat st;
        if (!map_dos_path(path, &host_path) || lstat(host_path.c_str(), &st) != 0 ||
            geteuid() == 0 || st.st_uid == geteuid())
            return 1;
        if (size > 0)
            snprintf(owner, size, "%s", own::owner_name(st.st_uid).c_str());
        return 0;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int host_takes_entries(const char *path) {
    try {
        std::string host_path;
        struct stat st;
        if (!map_dos_path(path, &host_path) || stat(host_path.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode))
            return 1;
        // The mark first: the access test refuses a marked directory too,
        // with a reason that does not say why.
        if (change_marks(AT_FDCWD, host_path.c_str(), true) != 0) {
            set_reason("it is marked immutable or append-only");
            return 0;
        }
        if (faccessat(AT_FDCWD, host_path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            set_reason(strerror(errno));
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

// ---- Volumes ------------------------------------------------------------

// The counts of the volume that holds the DOS path.  Returns 0, or -1
// with the reason set.
static int volume_of(const char *path, struct statvfs *fs) {
    try {
        std::string host_path;
        if (!map_dos_path(path, &host_path))
            return -1;
        if (statvfs(host_path.c_str(), fs) != 0) {
            errno_reason(errno);
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return -1;
    }
}

// The blocks that an unprivileged writer may still take, as df shows them.
int host_free_space(const char *path, unsigned long long *bytes) {
    struct statvfs fs;
    if (volume_of(path, &fs) != 0)
        return -1;
    *bytes = (unsigned long long)fs.f_bavail * fs.f_frsize;
    return 0;
}

int host_free_files(const char *path, unsigned long long *files) {
    struct statvfs fs;
    if (volume_of(path, &fs) != 0)
        return -1;
    if (fs.f_files == 0) {
        set_reason("the file system sets no limit of files");
        return -1;
    }
    *files = (unsigned long long)fs.f_favail;
    return 0;
}

int host_volume_id(const char *path, unsigned long long *id) {
    try {
        std::string host_path;
        struct stat st;
        if (!map_dos_path(path, &host_path))
            return -1;
        if (stat(host_path.c_str(), &st) != 0) {
            errno_reason(errno);
            return -1;
        }
        *id = (unsigned long long)st.st_dev;
        return 0;
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return -1;
    }
}

int host_same_dir(const char *a, const char *b) {
    try {
        std::string host_a, host_b;
        struct stat st_a, st_b;
        if (!map_dos_path(a, &host_a) || !map_dos_path(b, &host_b) ||
            stat(host_a.c_str(), &st_a) != 0 || stat(host_b.c_str(), &st_b) != 0 ||
            !S_ISDIR(st_a.st_mode) || st_a.st_dev != st_b.st_dev || st_a.st_ino != st_b.st_ino)
            return 0;
        if (host_a == host_b)
            return HOST_SAME_NAME;
        // Links resolved, one directory has one path; two paths to it are
        // two places where it is mounted.
        char real_a[PATH_MAX], real_b[PATH_MAX];
        if (realpath(host_a.c_str(), real_a) != nullptr &&
            realpath(host_b.c_str(), real_b) != nullptr && strcmp(real_a, real_b) != 0)
            return HOST_SAME_BY_MOUNT;
        return HOST_SAME_BY_LINK;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int host_sync_volume(const char *path) {
    try {
        std::string host_path;
        if (!map_dos_path(path, &host_path))
            return -1;
        int fd = open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || syncfs(fd) != 0) {
            errno_reason(errno);
            if (fd >= 0)
                close(fd);
            return -1;
        }
        close(fd);
        return 0;
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return -1;
    }
}

// ---- What the interpreter's copy writes -----------------------------------

size_t host_copy_batch(void) {
    return dos::kCopyBatchFiles;
}

int host_copy_in_place(void) {
    return 0;
}

size_t host_full_path_length(const char *path) {
    try {
        std::string host_path;
        if (!map_dos_path(path, &host_path))
            return 0;
        if (host_path[0] == '/')
            return host_path.size();
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) == nullptr ? host_path.size()
                                                  : strlen(cwd) + 1 + host_path.size();
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

size_t host_max_copy_path(void) {
    return PATH_MAX - 1;
}
