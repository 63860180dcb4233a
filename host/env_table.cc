// The process environment table shared by the platform hosts.
#include "env_table.h"

#include "host.h"
#include "reason.h"

#include <errno.h>
#include <string.h>

#include <new>

// Finds, replaces and appends entries in one vector of pointers to "NAME=value" texts. Lookup and
// setting both go through env_find(), which leaves the comparison of names to env_name_equal().
// Setting stores the caller's pointer, so the text must outlive its place in the table.
// env_table_after() applies the same replace-or-append rule to a copy and leaves the table itself
// unchanged.
std::vector<const char *> env_table;

long env_find(const char *name, size_t len) {
    for (size_t i = 0; i < env_table.size(); ++i) {
        const char *entry = env_table[i];
        // The test for '=' turns away longer names: PATH with len 4 does not match PATHEXT=x,
        // whose entry[4] is 'E'.
        if (env_name_equal(entry, name, len) && entry[len] == '=')
            return long(i);
    }
    return -1;
}

const char *host_getenv(const char *name) {
    long i = env_find(name, strlen(name));
    return i < 0 ? nullptr : strchr(env_table[size_t(i)], '=') + 1;
}

int host_setenv(const char *entry) {
    const char *equals = strchr(entry, '=');
    if (equals == nullptr) {
        set_reason("the entry has no '='");
        return -1;
    }
    long i = env_find(entry, size_t(equals - entry));
    if (i >= 0) {
        env_table[size_t(i)] = entry;
        return 0;
    }
    try {
        env_table.push_back(entry);
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
        return -1;
    }
    return 0;
}

bool env_table_after(const char *const *entries, size_t count, std::vector<const char *> *out) {
    try {
        *out = env_table;
        for (size_t i = 0; i < count; ++i) {
            const char *equals = strchr(entries[i], '=');
            if (equals == nullptr)
                continue;
            size_t len = size_t(equals - entries[i]);
            bool replaced = false;
            // Entries appended earlier in this call are searched too, so of two with the same name
            // the later one stands.
            for (const char *&entry : *out) {
                if (env_name_equal(entry, entries[i], len) && entry[len] == '=') {
                    entry = entries[i];
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                out->push_back(entries[i]);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
