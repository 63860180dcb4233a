// The plan of a run's copies on Windows: the system's own listing, read by
// cmd.exe's copy rules.  A copy takes every normal file that the source
// matches, in the order the system lists them; into a directory each lands
// on the name there that is the same without regard to case, or its own;
// a file that stands there is written in place.  The files that the
// earlier copies of the list write count as standing already.
#include "host.h"

#include "file_identity.h"

#include "reason.h"
#include "wide.h"

#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A name of the system's listing that the code page cannot hold exactly:
// the plan is not formed, as its look-alike would be another file (the
// reason names it).
struct Inexact {};

// A name of the system's listing in the code page, exactly.
std::string listed_name(const wchar_t *name, const std::wstring &dir) {
    std::string ansi;
    if (exact_ansi(name, &ansi))
        return ansi;
    inexact_reason("", dir + name);
    throw Inexact();
}

// Names and paths compared as the system compares them: without case.
struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const {
        return compare_nocase(a, b) < 0;
    }
};

// One planned file as this host holds it: host_planned_file with its
// texts of any length, checked against the record's fields when the plan
// is formed.
struct PlannedFile {
    std::string source, dest;
    unsigned char stands = HOST_STANDS_NOTHING;
    unsigned short refused = 0;
    long replaces = -1;
    unsigned long long size = 0, blocks = 0, old_size = 0, old_blocks = 0;
    host_file_id was = {};       // the file that stands there, as the plan saw it
    bool replaced_later = false; // a later planned file writes the same name
    host_file_id left = {};      // what its copy left, as host_plan_note_file() says
};

struct Plan {
    std::vector<host_planned_copy> copies;
    // For each copy, where the hidden and system files of its source would
    // land where nothing stands: the system's copy leaves them out, and
    // one that lands is reported after the copy.
    std::vector<std::vector<std::string>> unplanned;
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
    size_t past = past_last_separator(path);
    if (past == std::string::npos && path.size() >= 2 && path[1] == ':')
        past = 2;
    return past == std::string::npos ? "" : path.substr(0, past);
}

std::string join(const std::string &dir, const std::string &name) {
    if (ends_bare(dir))
        return dir + name;
    return dir + "\\" + name;
}

// The full path the system makes of a path, for comparing two.
std::string full_path(const std::string &path) {
    wchar_t buf[MAX_PATH * 4];
    std::wstring wide = wide_or_empty(path.c_str());
    DWORD len = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), MAX_PATH * 4, buf, nullptr);
    std::string full;
    if (len == 0 || len >= MAX_PATH * 4 || !exact_ansi(std::wstring(buf, len), &full))
        return path;
    while (full.size() > 3 && ends_bare(full) && full.back() != ':')
        full.pop_back();
    return full;
}

char fold(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether name matches a wildcard pattern as the system's listing does for
// the long name: "*" any run, "?" one character, without case; ".*" at the
// end also matches a name without a dot.  Both are walked character by
// character: a double-byte character is one, and only a single-byte
// letter folds.
bool wild(const char *p, const char *n) {
    if (*p == '\0')
        return *n == '\0';
    if (*p == '*') {
        for (;; n += host_char_bytes(n)) {
            if (wild(p + 1, n))
                return true;
            if (*n == '\0')
                return false;
        }
    }
    if (*n == '\0')
        return strcmp(p, ".*") == 0;
    size_t pn = host_char_bytes(p), nn = host_char_bytes(n);
    if (*p == '?')
        return wild(p + 1, n + nn);
    if (pn != nn || (pn == 1 ? fold(*p) != fold(*n) : memcmp(p, n, pn) != 0))
        return false;
    return wild(p + pn, n + nn);
}

bool is_normal(DWORD attributes) {
    return (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

bool is_dir(const Plan &plan, const std::string &path) {
    if (plan.made.count(full_path(path)) != 0)
        return true;
    std::wstring wide = wide_or_empty(path.c_str());
    DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The names of the normal files the source gives, in the system's order,
// then those that earlier copies bring; the hidden and system files it
// gives into hidden.
std::vector<std::string> source_names(const Plan &plan, const std::string &source, std::string *dir,
                                      std::vector<std::string> *hidden) {
    std::string pattern = source;
    if (pattern.find_first_of("*?") == std::string::npos && is_dir(plan, pattern))
        pattern = join(pattern, "*");
    *dir = dir_part(pattern);
    std::string last = pattern.substr(dir->size());
    std::vector<std::string> names;
    std::set<std::string, NoCase> seen;
    WIN32_FIND_DATAW entry;
    std::wstring wide_pattern = wide_or_empty(pattern.c_str());
    std::wstring wide_dir = wide_or_empty(dir->c_str());
    HANDLE search =
        wide_pattern.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(wide_pattern.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        try {
            do
                if (is_normal(entry.dwFileAttributes)) {
                    std::string name = listed_name(entry.cFileName, wide_dir);
                    names.push_back(name);
                    seen.insert(name);
                } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    hidden->push_back(listed_name(entry.cFileName, wide_dir));
                }
            while (FindNextFileW(search, &entry));
        } catch (...) {
            FindClose(search);
            throw;
        }
        FindClose(search);
    }
    std::string full_dir = full_path(dir->empty() ? "." : *dir);
    for (const auto &w : plan.written) {
        std::string wdir = dir_part(w.first);
        std::string wname = w.first.substr(wdir.size());
        if (compare_nocase(full_path(wdir), full_dir) == 0 && wild(last.c_str(), wname.c_str()) &&
            seen.insert(wname).second)
            names.push_back(wname);
    }
    return names;
}

// The name that a file called name takes in the directory dir: the name
// of the file there that is the same without case, or its own.
std::string name_there(const std::string &dir, const std::string &name) {
    WIN32_FIND_DATAW entry;
    std::wstring wide = wide_or_empty(join(dir, name).c_str());
    HANDLE search = wide.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(wide.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return name;
    FindClose(search);
    std::wstring wide_name = wide_or_empty(name.c_str());
    // The short name of another file may match too: only the same long
    // name without regard to case counts.
    if (CompareStringOrdinal(entry.cFileName, -1, wide_name.c_str(), -1, TRUE) != CSTR_EQUAL)
        return name;
    return listed_name(entry.cFileName, wide_or_empty(join(dir, "").c_str()));
}

// Whether another program holds the file open in a way that stops the run
// from replacing it: the keeping moves it (delete access), a copy with
// nothing kept writes it in place.  Opened with that access, sharing
// everything as the copy and the move do, and closed at once.
bool in_use(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    DWORD code = GetLastError();
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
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
    std::wstring wide = wide_or_empty(target.c_str());
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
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
    // The interpreter's copy writes over neither.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        file->refused |= HOST_REFUSED_READ_ONLY;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        file->refused |= HOST_REFUSED_HIDDEN;
    if (compare_nocase(full_path(source), full_path(target)) == 0)
        file->refused |= HOST_REFUSED_SOURCE;
    else if (file->refused == 0 && in_use(wide))
        file->refused |= HOST_REFUSED_IN_USE;
}

// The size of a source, and whether it can be read.
void look_at_source(const Plan &plan, const std::string &source, PlannedFile *file) {
    auto earlier = plan.written.find(full_path(source));
    if (earlier != plan.written.end()) {
        file->size = plan.files[size_t(earlier->second)].size;
        return;
    }
    std::wstring wide = wide_or_empty(source.c_str());
    HANDLE h = wide.empty()
                   ? INVALID_HANDLE_VALUE
                   : CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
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
    std::vector<std::string> hidden;
    std::vector<std::string> names = source_names(*plan, order.source, &dir, &hidden);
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
        if (file.replaces >= 0)
            plan->files[size_t(file.replaces)].replaced_later = true;
        plan->written[full_path(target)] = long(plan->files.size());
        plan->files.push_back(file);
    }
    // A hidden or system file of the source: where a file of the user's
    // stands at its place, a copy that takes it would write over that file
    // unkept, so it is a planned file the copy cannot write; where none
    // stands, one that lands is reported after the copy.
    plan->unplanned.emplace_back();
    for (size_t i = 0; copy.failure == nullptr && i < hidden.size(); i++) {
        std::string target = into_dir ? join(order.dest, name_there(order.dest, hidden[i]))
                                      : std::string(order.dest);
        if (plan->written.count(full_path(target)) != 0)
            continue; // the run's own copy of an earlier file, planned there
        std::wstring wide = wide_or_empty(target.c_str());
        if (wide.empty() || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
            plan->unplanned.back().push_back(target);
            continue;
        }
        if (target.size() >= HOST_PLAN_PATH_SIZE)
            throw std::length_error("path");
        PlannedFile file;
        file.source = join(dir, hidden[i]);
        file.dest = target;
        file.stands = HOST_STANDS_FILE;
        file.refused = HOST_REFUSED_HIDDEN_SOURCE;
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
            if (made[i][0] != '\0' &&
                GetFileAttributesW(wide_or_empty(made[i]).c_str()) == INVALID_FILE_ATTRIBUTES)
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
    } catch (const Inexact &) {
        delete own; // the reason names the file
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

void host_plan_note_file(host_plan *plan, size_t k, const char *dir, const char *name) {
    Plan *own = static_cast<Plan *>(plan->own);
    if (own == nullptr || k >= own->files.size() || !own->files[k].replaced_later)
        return;
    if (!host_file_id_in(dir, name, &own->files[k].left))
        own->files[k].left = host_file_id{};
}

int host_plan_extra(const host_plan *plan, size_t copy, char *path, size_t size) {
    const Plan *own = static_cast<const Plan *>(plan->own);
    if (own == nullptr || copy >= own->unplanned.size() || size == 0)
        return 0;
    for (const std::string &target : own->unplanned[copy]) {
        std::wstring wide = wide_or_empty(target.c_str());
        if (wide.empty() || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        snprintf(path, size, "%s", target.c_str());
        return 1;
    }
    return 0;
}

void host_plan_free(host_plan *plan) {
    delete static_cast<Plan *>(plan->own);
    *plan = host_plan{};
}
