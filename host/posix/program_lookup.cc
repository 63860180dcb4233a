// The interpreter's rule for finding a program file.
#include "program_lookup.h"

#include <strings.h>
#include <sys/stat.h>

namespace dos {

const char *const kProgramSuffixes[3] = {".COM", ".EXE", ".BAT"};

bool find_program_file(const DriveMap &map, const std::string &name, std::string *host_path) {
    if (name.empty())
        return false;
    // The start at -1 tries the name as given: FOO, then FOO.COM, FOO.EXE, FOO.BAT. Each try may
    // overwrite *host_path, so it means something only after a true return.
    for (int i = -1; i < 3; i++) {
        struct stat st;
        std::string tried = i < 0 ? name : name + kProgramSuffixes[i];
        if (to_host(map, tried, host_path) && stat(host_path->c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

bool is_batch_file(const std::string &host_path) {
    // The length test comes first, so that the pointer never starts before the text.
    return host_path.size() >= 4 &&
           strcasecmp(host_path.c_str() + host_path.size() - 4, ".bat") == 0;
}

} // namespace dos
