// The plan of a run's copies on Windows: the system's own listing, read by
// cmd.exe's copy rules.  A copy takes every normal file that the source
// matches, in the order the system lists them; into a directory each lands
// on the name there that is the same without regard to case, or its own;
// a file that stands there is written in place.  The files that the
// earlier copies of the list write count as standing already.
#include "host.h"

#include "file_identity.h"

#include "reason.h"

#include <windows.h>

#include <errno.h>
#include <string.h>

#include <deque>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Names and paths compared as the system compares them: without case.
struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const {
        return _stricmp(a.c_str(), b.c_str()) < 0;
    }
};

// One planned file as this host holds it: host_planned_file with its
// texts of any length, checked against the record's fields when the plan
// is formed.
struct PlannedFile {
    std::string source, dest;
    unsigned char stands = HOST_STANDS_NOTHING;
    unsigned char refused = 0;
    long replaces = -1;
    unsigned long long size = 0, blocks = 0, old_size = 0, old_blocks = 0;
    host_file_id was = {};  // the file that stands there, as the plan saw it
    host_file_id left = {}; // what its copy left, as host_plan_note_file() says
};

struct Plan {
    std::vector<host_planned_copy> copies;
    std::vector<PlannedFile> files;
    std::deque<std::string> texts;
    std::map<std::string, long, NoCase> written; // full path -> its planned file
    std::set<std::string, NoCase> made;          // directories the run makes
};

const char *keep(Plan *plan, const std::string &text) {
    plan->texts.push_back(text);
    return plan->texts.back().c_str();
}

std::string dir_part(const std::string &path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':')
        cut = 1;
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

std::string join(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':')
        return dir + name;
    return dir + "\\" + name;
}

// The full path the system makes of a path, for comparing two.
std::string full_path(const std::string &path) {
    char buf[MAX_PATH * 4];
    DWORD len = GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
    if (len == 0 || len >= sizeof buf)
        return path;
    std::string full(buf, len);
    while (full.size() > 3 && (full.back() == '\\' || full.back() == '/'))
        full.pop_back();
    return full;
}

char fold(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether name matches a wildcard pattern as the system's listing does for
// the long name: "*" any run, "?" one character, without case; ".*" at the
// end also matches a name without a dot.
bool wild(const char *p, const char *n) {
    if (*p == '\0')
        return *n == '\0';
    if (*p == '*') {
        for (;; n++) {
            if (wild(p + 1, n))
                return true;
            if (*n == '\0')
                return false;
        }
    }
    if (*n == '\0')
        return strcmp(p, ".*") == 0;
    if (*p == '?' || fold(*p) == fold(*n))
        return wild(p + 1, n + 1);
    return false;
}

bool is_normal(DWORD attributes) {
    return (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

bool is_dir(const Plan &plan, const std::string &path) {
    if (plan.made.count(full_path(path)) != 0)
        return true;
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The names of the normal files the source gives, in the system's order,
// then those that earlier copies bring.
std::vector<std::string> source_names(const Plan &plan, const std::string &source,
                                      std::string *dir) {
    std::string pattern = source;
    if (pattern.find_first_of("*?") == std::string::npos && is_dir(plan, pattern))
        pattern = join(pattern, "*");
    *dir = dir_part(pattern);
    std::string last = pattern.substr(dir->size());
    std::vector<std::string> names;
    std::set<std::string, NoCase> seen;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do
            if (is_normal(entry.dwFileAttributes)) {
                names.push_back(entry.cFileName);
                seen.insert(entry.cFileName);
            }
        while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    std::string full_dir = full_path(dir->empty() ? "." : *dir);
    for (const auto &w : plan.written) {
        std::string wdir = dir_part(w.first);
        std::string wname = w.first.substr(wdir.size());
        if (_stricmp(full_path(wdir).c_str(), full_dir.c_str()) == 0 &&
            wild(last.c_str(), wname.c_str()) && seen.insert(wname).second)
            names.push_back(wname);
    }
    return names;
}

// The name that a file called name takes in the directory dir: the name
// of the file there that is the same without case, or its own.
std::string name_there(const std::string &dir, const std::string &name) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(join(dir, name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return name;
    FindClose(search);
    return _stricmp(entry.cFileName, name.c_str()) == 0 ? std::string(entry.cFileName) : name;
}

void look_at_target(const Plan &plan, const std::string &source, const std::string &target,
                    PlannedFile *file) {
    auto earlier = plan.written.find(full_path(target));
    if (earlier != plan.written.end()) {
        const PlannedFile &e = plan.files[size_t(earlier->second)];
        file->replaces = earlier->second;
        file->stands = HOST_STANDS_FILE;
        file->old_size = e.size;
        file->old_blocks = e.blocks;
        return;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(target.c_str(), GetFileExInfoStandard, &data))
        return;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        file->stands = HOST_STANDS_DIR;
        file->refused |= HOST_REFUSED_NOT_FILE;
        return;
    }
    file->stands = HOST_STANDS_FILE;
    if (!file_identity(target.c_str(), &file->was))
        file->was = host_file_id{};
    file->old_size = (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    file->old_blocks = (file->old_size + 4095) / 4096 * 4096;
    if (data.dwFileAttributes &
        (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        file->refused |= HOST_REFUSED_READ_ONLY;
    if (_stricmp(full_path(source).c_str(), full_path(target).c_str()) == 0)
        file->refused |= HOST_REFUSED_SOURCE;
}

// The size of a source, and whether it can be read.
void look_at_source(const Plan &plan, const std::string &source, PlannedFile *file) {
    auto earlier = plan.written.find(full_path(source));
    if (earlier != plan.written.end()) {
        file->size = plan.files[size_t(earlier->second)].size;
        return;
    }
    HANDLE h = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) {
        file->refused |= HOST_REFUSED_UNREADABLE;
    } else {
        file->size = (unsigned long long)size.QuadPart;
    }
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

void plan_copy(Plan *plan, const host_copy_order &order) {
    host_planned_copy copy = {};
    copy.first = plan->files.size();
    std::string dir;
    std::vector<std::string> names = source_names(*plan, order.source, &dir);
    copy.runs = !names.empty();
    bool into_dir = is_dir(*plan, order.dest);
    copy.into_dir = into_dir;
    if (!into_dir && names.size() > 1)
        copy.failure = keep(plan, "Cannot copy more than one file into one file");
    for (size_t i = 0; copy.failure == nullptr && i < names.size(); i++) {
        PlannedFile file;
        std::string source = join(dir, names[i]);
        std::string target =
            into_dir ? join(order.dest, name_there(order.dest, names[i])) : std::string(order.dest);
        if (source.size() >= HOST_PLAN_PATH_SIZE || target.size() >= HOST_PLAN_PATH_SIZE)
            throw std::length_error("path");
        file.source = source;
        file.dest = target;
        look_at_source(*plan, source, &file);
        // cmd.exe's copy keeps no holes: the new file takes its whole size.
        file.blocks = (file.size + 4095) / 4096 * 4096;
        look_at_target(*plan, source, target, &file);
        plan->written[full_path(target)] = long(plan->files.size());
        plan->files.push_back(file);
    }
    copy.count = plan->files.size() - copy.first;
    plan->copies.push_back(copy);
}

} // namespace

int host_plan_copies(const host_copy_order *orders, size_t count, const char *const *made,
                     size_t made_count, host_plan *plan) {
    *plan = host_plan{};
    Plan *own = nullptr;
    try {
        own = new Plan;
        for (size_t i = 0; i < made_count; i++)
            if (made[i][0] != '\0' && GetFileAttributesA(made[i]) == INVALID_FILE_ATTRIBUTES)
                own->made.insert(full_path(made[i]));
        for (size_t i = 0; i < count; i++)
            plan_copy(own, orders[i]);
    } catch (const std::bad_alloc &) {
        delete own;
        set_reason(strerror(ENOMEM));
        return -1;
    } catch (const std::length_error &) {
        delete own;
        set_reason(strerror(ENAMETOOLONG));
        return -1;
    }
    plan->own = own;
    plan->copy_count = own->copies.size();
    plan->copies = own->copies.data();
    plan->file_count = own->files.size();
    return 0;
}

int host_plan_file(const host_plan *plan, size_t k, host_planned_file *file) {
    *file = host_planned_file{};
    file->replaces = -1;
    const Plan *own = static_cast<const Plan *>(plan->own);
    if (own == nullptr || k >= own->files.size())
        return -1;
    const PlannedFile &f = own->files[k];
    memcpy(file->source, f.source.c_str(), f.source.size() + 1);
    memcpy(file->dest, f.dest.c_str(), f.dest.size() + 1);
    file->stands = f.stands;
    file->refused = f.refused;
    file->replaces = f.replaces;
    file->size = f.size;
    file->blocks = f.blocks;
    file->old_size = f.old_size;
    file->old_blocks = f.old_blocks;
    file->was = f.replaces >= 0 ? own->files[size_t(f.replaces)].left : f.was;
    return 0;
}

void host_plan_note_file(host_plan *plan, size_t k, const host_file_id *id) {
    Plan *own = static_cast<Plan *>(plan->own);
    if (own != nullptr && k < own->files.size())
        own->files[k].left = *id;
}

void host_plan_free(host_plan *plan) {
    delete static_cast<Plan *>(plan->own);
    *plan = host_plan{};
}

int host_file_size(const char *path, unsigned long long *size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path[0] == '\0' || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        set_reason("no such file: ", path);
        return 0;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        set_reason("a directory, not a file: ", path);
        return 0;
    }
    *size = (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    return 1;
}

int host_free_files(const char *path, unsigned long long *files) {
    (void)path;
    (void)files;
    set_reason("the file system sets no limit of files");
    return -1;
}

int host_copy_in_place(void) {
    return 1;
}

// The system's identity of an existing directory: its volume and index.
static bool dir_identity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(h, info) &&
              (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(h);
    return ok;
}

int host_same_dir(const char *a, const char *b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (a[0] == '\0' || b[0] == '\0' || !dir_identity(a, &ia) || !dir_identity(b, &ib))
        return 0;
    if (ia.dwVolumeSerialNumber != ib.dwVolumeSerialNumber ||
        ia.nFileIndexHigh != ib.nFileIndexHigh || ia.nFileIndexLow != ib.nFileIndexLow)
        return 0;
    return _stricmp(a, b) == 0 ? HOST_SAME_NAME : HOST_SAME_BY_LINK;
}

// Access lists decide whether a directory takes entries, and the
// system's own calls say so when it does not.
int host_takes_entries(const char *) {
    return 1;
}

size_t host_full_path_length(const char *path) {
    char buf[32768];
    if (path[0] == '\0')
        return 0;
    DWORD len = GetFullPathNameA(path, sizeof buf, buf, nullptr);
    return len >= sizeof buf ? (size_t)len - 1 : (size_t)len;
}

size_t host_max_copy_path(void) {
    return MAX_PATH - 1;
}
