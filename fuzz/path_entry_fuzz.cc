// The PATH entry that prepare_environment sets, for any inherited search
// path and any own directory.  The new entry is "PATH=", program_dir and
// ";", followed by the whole old value, never cut; an old value that holds
// program_dir (letters a to z in any case) stays as it was.  WD and IMP
// are set in every case.
#include "environment.h"
#include "fuzz_host.h"
#include "run_state.h"

#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const char wd[] = "WD=XXXXXXXXXXXXXXXXXXXXXXX";
const char imp[] = "IMP=XXXXXXXXXXXXXXXXXXXXXXX";

std::string upper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return text;
}

bool holds(const std::string &old_value, const std::string &dir) {
    return !old_value.empty() && upper(old_value).find(upper(dir)) != std::string::npos;
}

const char *entry_named(const char *name) {
    size_t len = strlen(name);
    for (const char *entry : fuzz_host::table())
        if (strncmp(entry, name, len) == 0 && entry[len] == '=')
            return entry;
    return nullptr;
}

// The input: a flag byte (bit 0: a PATH entry is inherited; bit 1: so is
// an entry named "Path"), program_dir up to the first zero byte (cut to
// its field), then the old search path.
struct Case {
    bool has_path;
    bool has_mixed_case;
    std::string program_dir;
    std::string path_entry; // "PATH=" and the old value
};

Case case_from(const uint8_t *data, size_t size) {
    Case c;
    c.has_path = (data[0] & 1) != 0;
    c.has_mixed_case = (data[0] & 2) != 0;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t zero = rest.find('\0');
    c.program_dir = rest.substr(0, zero).substr(0, DIR_SIZE - 1);
    std::string old_value = zero == std::string::npos ? "" : rest.substr(zero + 1);
    c.path_entry = "PATH=" + old_value.substr(0, old_value.find('\0'));
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    Case c = case_from(data, size);
    fuzz_host::reset(nullptr, 0);
    static const char mixed[] = "Path=C:\\OTHER";
    if (c.has_mixed_case)
        fuzz_host::table().push_back(mixed);
    if (c.has_path)
        fuzz_host::table().push_back(c.path_entry.c_str());
    run_state state;
    memset(&state, 0, sizeof state);
    memcpy(state.program_dir, c.program_dir.c_str(), c.program_dir.size() + 1);

    // The entry the plan forms, then the stage that sets it.
    state.path_entry = form_path_entry(state.program_dir, &state.path_too_long);
    prepare_environment(&state);

    std::string old_value = c.has_path ? c.path_entry.substr(5) : "";
    const char *entry = entry_named("PATH");
    if (entry == nullptr)
        abort();                             // no search path for the converter
    size_t place = c.has_mixed_case ? 1 : 0; // replaced in its place, or added last
    if (fuzz_host::table().size() <= place || fuzz_host::table()[place] != entry)
        abort(); // the search path moved in the table
    std::string now = entry;
    if (holds(old_value, c.program_dir)) {
        if (entry != c.path_entry.c_str())
            abort(); // a search path that held program_dir was changed
    } else {
        std::string whole = "PATH=" + c.program_dir + ";" + old_value;
        if (now != whole)
            abort(); // not "PATH=", program_dir, ";" and the whole old value
    }
    if (c.has_mixed_case && entry_named("Path") != mixed)
        abort(); // an entry not named exactly PATH was touched
    if (entry_named("WD") == nullptr || strcmp(entry_named("WD"), wd) != 0 ||
        entry_named("IMP") == nullptr || strcmp(entry_named("IMP"), imp) != 0)
        abort(); // WD or IMP missing or wrong
    return 0;
}
