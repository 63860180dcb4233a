// The copy rule, shared by kestra-cmd's copy and the POSIX host's plan.
#include "copy_rule.h"

#include "name_template.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// The file system as it stands, through dospath's own calls.
class RealFiles : public FileView {
  public:
    bool find_names(const DriveMap &map, const std::string &pattern, std::string *host_dir,
                    std::vector<std::string> *names) const override {
        return dos::find_names(map, pattern, host_dir, names);
    }
    bool to_host(const DriveMap &map, const std::string &dos_path,
                 std::string *host_path) const override {
        return dos::to_host(map, dos_path, host_path);
    }
    Entry entry(const std::string &host_path) const override {
        struct stat st;
        if (stat(host_path.c_str(), &st) != 0)
            return Entry::none;
        if (S_ISDIR(st.st_mode))
            return Entry::dir;
        if (!S_ISREG(st.st_mode))
            return Entry::other;
        return is_normal_file(host_path) ? Entry::normal_file : Entry::other_file;
    }
    bool read_dir_names(const std::string &host_dir, DirNames *names) const override {
        return dos::read_dir_names(host_dir, names);
    }
};

// Joins a DOS directory and a name, keeping "C:" and "C:\" as they are.
std::string join_dos(const std::string &dir, const std::string &name) {
    if (dir.empty())
        return name;
    char last = dir.back();
    if (last == '\\' || last == '/' || last == ':')
        return dir + name;
    return dir + "\\" + name;
}

// Drops, of the names that are the same without regard to case, all but
// the first in byte order: as a destination name, each of them would land
// on the same file.  The names come in byte order, which a stable sort
// without regard to case keeps within each group of equal names.
void keep_first_of_each_name(std::vector<std::string> *names) {
    const std::vector<std::string> &all = *names;
    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return strcasecmp(all[a].c_str(), all[b].c_str()) < 0;
    });
    std::vector<bool> drop(all.size());
    for (size_t k = 1; k < order.size(); ++k)
        drop[order[k]] = strcasecmp(all[order[k]].c_str(), all[order[k - 1]].c_str()) == 0;
    size_t kept = 0;
    for (size_t i = 0; i < names->size(); ++i)
        if (!drop[i])
            (*names)[kept++].swap((*names)[i]);
    names->resize(kept);
}

bool fail(std::string *message, const std::string &text) {
    *message = text;
    return false;
}

// Lists the normal files a wildcard pattern matches.
bool find_matches(const DriveMap &map, const FileView &view, const std::string &pattern,
                  CopySources *files, std::string *message) {
    if (!view.find_names(map, pattern, &files->host_dir, &files->names))
        return fail(message, "Path not found - " + pattern);
    if (files->names.empty())
        return fail(message, "File not found - " + pattern);
    keep_first_of_each_name(&files->names);
    return true;
}

// The directory part of a DOS path, with its separator or drive, and its
// last component.
void split_dos(const std::string &dos_path, std::string *dir, std::string *last) {
    size_t cut = dos_path.find_last_of("\\/");
    if (cut == std::string::npos && dos_path.size() >= 2 && dos_path[1] == ':')
        cut = 1;
    *dir = cut == std::string::npos ? "" : dos_path.substr(0, cut + 1);
    *last = cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
}

// Resolves a destination whose last component is a template: its
// directory must exist, and each "*" must end a part of the template.
bool find_template_destination(const DriveMap &map, const FileView &view, CopyPlacement *dest,
                               std::string *message) {
    std::string dir;
    split_dos(dest->dos_path, &dir, &dest->name_template);
    if (!cmd::template_is_valid(dest->name_template))
        return fail(message, "Cannot copy to " + dest->dos_path +
                                 ": a * must end the name or its extension");
    if (!view.to_host(map, dir.empty() ? "." : dir, &dest->host_path))
        return fail(message, "Invalid drive - " + dest->dos_path);
    if (view.entry(dest->host_path) != Entry::dir)
        return fail(message, "Path not found - " + dest->dos_path);
    dest->is_dir = true;
    if (!view.read_dir_names(dest->host_path, &dest->names))
        return fail(message, "Cannot read " + shown_dos_path(map, dest->host_path) + ": " +
                                 std::strerror(errno));
    return true;
}

// Resolves the destination and finds out whether it is a directory; one
// that ends in a separator must be an existing directory.
bool find_destination(const DriveMap &map, const FileView &view, CopyPlacement *dest,
                      std::string *message) {
    if (has_wildcard(dest->dos_path))
        return find_template_destination(map, view, dest, message);
    std::string lookup = dest->dos_path.empty() ? "." : dest->dos_path;
    if (!view.to_host(map, lookup, &dest->host_path)) {
        if (dest->dos_path.empty())
            return fail(message, "Cannot copy: the current directory is on no drive");
        return fail(message, "Invalid drive - " + dest->dos_path);
    }
    Entry there = view.entry(dest->host_path);
    dest->is_dir = there == Entry::dir;
    if (!dest->is_dir && ends_in_separator(dest->dos_path))
        return fail(message,
                    std::string(there != Entry::none ? "Invalid directory" : "Path not found") +
                        " - " + dest->dos_path);
    if (dest->is_dir && !view.read_dir_names(dest->host_path, &dest->names))
        return fail(message, "Cannot read " + shown_dos_path(map, dest->host_path) + ": " +
                                 std::strerror(errno));
    return true;
}

} // namespace

const FileView &real_files() {
    static const RealFiles files;
    return files;
}

std::string dir_name(const std::string &host_path) {
    size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : host_path.substr(0, slash);
}

bool ends_in_separator(const std::string &dos_path) {
    return !dos_path.empty() && (dos_path.back() == '\\' || dos_path.back() == '/');
}

bool has_wildcard(const std::string &dos_path) {
    size_t last = dos_path.find_last_of("\\/:");
    last = last == std::string::npos ? 0 : last + 1;
    return dos_path.find_first_of("*?", last) != std::string::npos;
}

std::string join_host_name(const std::string &dir, const std::string &name) {
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

std::string shown_dos_path(const DriveMap &map, const std::string &host_path) {
    std::string dos_path;
    if (to_dos(map, host_path, &dos_path))
        return dos_path;
    return host_path;
}

bool pick_sources(const DriveMap &map, const FileView &view, const std::string &source,
                  CopySources *files, std::string *message) {
    if (has_wildcard(source))
        return find_matches(map, view, source, files, message);
    std::string host_path;
    if (!view.to_host(map, source, &host_path))
        return fail(message, "Path not found - " + source);
    Entry there = view.entry(host_path);
    if (there == Entry::dir)
        return find_matches(map, view, join_dos(source, "*"), files, message);
    files->host_dir = dir_name(host_path);
    if (view.entry(files->host_dir) != Entry::dir)
        return fail(message, "Path not found - " + source);
    if (!ends_in_separator(source) && there == Entry::other)
        return fail(message, "Not a regular file - " + source);
    if (ends_in_separator(source) || there != Entry::normal_file)
        return fail(message, "File not found - " + source);
    files->names = {host_path.substr(host_path.find_last_of('/') + 1)};
    return true;
}

bool name_targets(const DriveMap &map, const CopySources &files, const std::string &dos_path,
                  const std::string &host_path, bool is_dir, const std::string &name_template,
                  const DirNames &dir_names, std::vector<std::string> *targets,
                  std::string *message) {
    if (!is_dir && files.names.size() > 1)
        return fail(message, "Cannot copy " + std::to_string(files.names.size()) +
                                 " files into one file - " + dos_path);
    std::vector<std::string> &names = *targets;
    names.clear();
    std::string source_dir = join_host_name(files.host_dir, "");
    for (const std::string &source : files.names) {
        std::string wanted = source;
        if (!is_dir) {
            names.push_back(host_path.substr(host_path.find_last_of('/') + 1));
            continue;
        }
        if (!name_template.empty() && !cmd::apply_template(name_template, source, &wanted))
            return fail(message, "Cannot copy " + shown_dos_path(map, source_dir + source) +
                                     " to " + dos_path + ": the destination gives it no name");
        std::string found = find_name(dir_names, wanted);
        names.push_back(found.empty() ? wanted : found);
    }
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return strcasecmp(names[a].c_str(), names[b].c_str()) < 0;
    });
    for (size_t k = 1; k < order.size(); ++k) {
        size_t a = std::min(order[k - 1], order[k]), b = std::max(order[k - 1], order[k]);
        if (strcasecmp(names[a].c_str(), names[b].c_str()) == 0)
            return fail(message, "Cannot copy " + shown_dos_path(map, source_dir + files.names[a]) +
                                     " and " + shown_dos_path(map, source_dir + files.names[b]) +
                                     " to one file " +
                                     shown_dos_path(map, join_host_name(host_path, names[a])));
    }
    return true;
}

bool place_files(const DriveMap &map, const FileView &view, const std::string &dest,
                 const CopySources &files, CopyPlacement *placement, std::string *message) {
    placement->dos_path = dest;
    return find_destination(map, view, placement, message) &&
           name_targets(map, files, placement->dos_path, placement->host_path, placement->is_dir,
                        placement->name_template, placement->names, &placement->targets, message);
}

bool is_read_only_at(int dir_fd, const char *name) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    return faccessat(dir_fd, name, W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

std::string target_path(const CopyPlacement &placement, size_t i) {
    if (!placement.is_dir)
        return placement.host_path;
    return join_host_name(placement.host_path, placement.targets[i]);
}

} // namespace dos
